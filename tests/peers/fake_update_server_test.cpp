// Tests of the fake update server, driven by a raw socket client that plays the update client.
#include "support/fake_update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_process.h"

using namespace vexa::test;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// The serial used in the scripts and spelled out in the expected login replies.
const std::string kSerial = "986890000001";

// A client that speaks the frames by hand, as the update client does on the wire.
class CRawClient {
public:
    // Closing on destruction means each client's connection ends at the end of its scope.
    ~CRawClient() { Close(); }

    // Any earlier connection is closed first. On failure errno is kept for Error(), and the socket
    // is closed again.
    bool Connect(int nPort)
    {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            m_nError = errno;
            Close();
            return false;
        }
        return true;
    }

    // Drops the socket and any buffered bytes; calling it when already closed does nothing.
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_received.clear();
    }

    int Error() const { return m_nError; }

    // True only when the whole buffer went out in one call. MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE.
    bool Send(const std::string& bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Frame prefixes the payload with its four-byte length word.
    bool SendFrame(const std::string& payload) { return Send(Frame(payload)); }

    // One frame's payload; nothing on time-out or when the server closed first.
    std::optional<std::string> ReadFrame(std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The length word is little-endian: bytes 3 down to 0 are folded in, so "\x04\0\0\0"
            // is 4. Bytes after one frame stay buffered for the next call.
            if (m_received.size() >= 4) {
                uint32_t n = 0;
                for (int i = 3; i >= 0; --i)
                    n = (n << 8) | static_cast<unsigned char>(m_received[i]);
                if (m_received.size() >= 4 + static_cast<size_t>(n)) {
                    std::string payload = m_received.substr(4, n);
                    m_received.erase(0, 4 + static_cast<size_t>(n));
                    return payload;
                }
            }
            // A time-out or close returns nothing, but the partial frame stays buffered.
            if (!Fill(deadline))
                return std::nullopt;
        }
    }

    // Exactly n raw bytes.
    std::optional<std::string> ReadBytes(size_t n, std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_received.size() < n) {
            if (!Fill(deadline))
                return std::nullopt;
        }
        std::string bytes = m_received.substr(0, n);
        m_received.erase(0, n);
        return bytes;
    }

    // True when the server closes the connection within the time (bytes before it are dropped).
    bool WaitClosed(std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Keeps reading and dropping data until Fill fails. Only a seen close makes the result
        // true; a time-out gives false.
        while (Fill(deadline)) {
        }
        return m_bEof;
    }

    // True when nothing at all arrives within the time.
    bool QuietFor(std::chrono::milliseconds time)
    {
        // A single wait that ends at the first arrival; any byte or a close makes the result
        // false.
        Fill(std::chrono::steady_clock::now() + time);
        return m_received.empty() && !m_bEof;
    }

private:
    // One poll and at most one 4096-byte receive. It fails when the deadline has passed, there is
    // no socket, a close was already seen, or the poll times out or fails. A receive of 0 or less
    // marks the close.
    bool Fill(std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fd < 0 || m_bEof)
            return false;
        pollfd fd = {m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            m_bEof = true;
            return false;
        }
        m_received.append(buf, static_cast<size_t>(n));
        return true;
    }

    int m_fd = -1;
    int m_nError = 0;
    bool m_bEof = false;
    std::string m_received;
};

// A fixed generator, so the scrambled field is known; the server must not rely on it.
std::function<int()> Counter(int start)
{
    // Yields start*7919, (start+1)*7919, and so on, e.g. 23757, 31676, ... for Counter(3).
    return [n = start]() mutable { return n++ * 7919; };
}

// The version as two bytes, low first (only for versions below 65536), then two zero bytes.
// Version 3 gives "<PV>\x03\0\0\0".
std::string ProtocolVersion(int version)
{
    return std::string("<PV>") + static_cast<char>(version & 0xFF) + static_cast<char>(version >> 8) +
        std::string(2, '\0');
}

// The password field is inserted verbatim, so tests can send fields the client would never
// produce.
std::string LoginRequest(const std::string& account, const std::string& passwordField)
{
    return "<LG><AS>" + account + "<AE><PS>" + passwordField + "<PE>";
}

// The challenge goes after the scrambled password, still inside <PS>...<PE>.
std::string ScrambledLogin(const std::string& account, const std::string& password, const std::string& challenge = {})
{
    return LoginRequest(account, ScramblePasswordLikeClient(password, Counter(3)) + challenge);
}

// The second memo holds a non-ASCII letter, so the UTF-16 encoding of the list is exercised.
std::vector<SOFT_ITEM> TwoItems()
{
    return {
        SOFT_ITEM{u"BENZ", u"BENZ_V10.20.zip", u"V10.20", u"2010-05-12", u"New models"},
        SOFT_ITEM{u"BMW", u"BMW_V12.00.zip", u"V12.00", u"2010-06-01", u"\u00c4nderungen"},
    };
}

// One account: its login lists the serial with EN and DE. A request for that serial in DE gets the
// two items, and any other software request gets an empty list.
SCRIPT AliceScript()
{
    SCRIPT script;
    ACCOUNT alice;
    alice.name = "alice";
    alice.password = "s3cret";
    alice.onLogin = {SendFrame(LoginReply({{kSerial, {"EN", "DE"}}}))};
    alice.onGetSoftFor[kSerial + "|DE"] = {SendFrame(SoftListReply(TwoItems()))};
    alice.onGetSoft = {SendFrame(SoftListReply({}))};
    script.accounts.push_back(alice);
    return script;
}

class FakeUpdateServerTest : public ::testing::Test {
protected:
    // An ASSERT in this helper only returns from the helper. The calling test goes on, and its
    // first use of the port then fails.
    void StartServer(SCRIPT script)
    {
        m_server.SetScript(std::move(script));
        m_nPort = m_server.Start();
        ASSERT_GT(m_nPort, 0) << m_server.LastError();
    }

    CFakeUpdateServer m_server;
    int m_nPort = 0;
};

}  // namespace

TEST_F(FakeUpdateServerTest, AnswersVersionLoginAndSoftwareRequest)
{
    StartServer(AliceScript());
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ProtocolVersion(3)));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
    // The login reply lists each serial with its languages after "1|".
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN,DE"));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|DE|PC"));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(SoftListReply(TwoItems())));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|FR|PC"));
    // A language without a scripted list falls to onGetSoft, the empty list.
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<UPD_SOFT>"));
    // The client sends its language codes in lower case.
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|de|PC"));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(SoftListReply(TwoItems())));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|d|PC"));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<UPD_SOFT>"));
    // The version frame is logged but not answered.
    EXPECT_TRUE(client.QuietFor(50ms)) << "no reply to the protocol version by default";

    // Six frames: the version, the login and four software requests.
    ASSERT_TRUE(m_server.WaitForFrames(6, 5s));
    const auto log = m_server.Received();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].tag, "<PV>");
    EXPECT_EQ(log[0].nProtocolVersion, 3);
    EXPECT_EQ(log[1].tag, "<LG>");
    EXPECT_EQ(log[1].account, "alice");
    EXPECT_EQ(log[1].password, std::optional<std::string>("s3cret"));
    EXPECT_EQ(log[1].loginResult, LOGIN_RESULT::ACCEPTED);
    EXPECT_FALSE(log[1].challenge.has_value());
    EXPECT_EQ(log[2].tag, "<GET_SOFT>");
    EXPECT_EQ(log[2].serial, kSerial);
    EXPECT_EQ(log[2].language, "DE");
    EXPECT_EQ(log[2].third, "PC");
    EXPECT_EQ(log[3].language, "FR");
    // Connections are numbered from 1, and all of these frames came over the first one.
    for (const auto& f : log)
        EXPECT_EQ(f.nConnection, 1);
    // The log line keeps the recovered password out unless asked for it.
    EXPECT_EQ(log[1].Describe().find("s3cret"), std::string::npos);
    // Describe(true) is the only way the recovered password reaches the log text.
    EXPECT_NE(log[1].Describe(true).find("s3cret"), std::string::npos);
}

TEST_F(FakeUpdateServerTest, RefusesUnknownAccountsAndWrongPasswords)
{
    StartServer(AliceScript());
    struct Case {
        const char* name;
        std::string request;
        std::string reply;
        LOGIN_RESULT result;
        std::optional<std::string> password;
    };
    // Scrambled with Counter(1) so the malformed cases reuse one fixed field.
    const std::string scrambled = ScramblePasswordLikeClient("s3cret", Counter(1));
    // Account names are matched case-sensitively. A field the server cannot unscramble (odd
    // length, zero byte) yields no password and a <PW> reply. A missing <AE> or <PE> is MALFORMED
    // but answered with <AW>.
    const Case cases[] = {
        {"right password", ScrambledLogin("alice", "s3cret"), "<LOGIN>1|986890000001,EN,DE", LOGIN_RESULT::ACCEPTED,
         "s3cret"},
        {"unknown account", ScrambledLogin("bob", "s3cret"), "<AW>", LOGIN_RESULT::UNKNOWN_ACCOUNT, "s3cret"},
        {"account differs in case", ScrambledLogin("Alice", "s3cret"), "<AW>", LOGIN_RESULT::UNKNOWN_ACCOUNT, "s3cret"},
        {"wrong password", ScrambledLogin("alice", "s3creT"), "<PW>", LOGIN_RESULT::WRONG_PASSWORD, "s3creT"},
        {"empty password", ScrambledLogin("alice", ""), "<PW>", LOGIN_RESULT::WRONG_PASSWORD, ""},
        {"odd-length field", LoginRequest("alice", scrambled + "x"), "<PW>", LOGIN_RESULT::WRONG_PASSWORD,
         std::nullopt},
        {"zero byte in the field", LoginRequest("alice", std::string(6, '\x05') + std::string(6, '\0')), "<PW>",
         LOGIN_RESULT::WRONG_PASSWORD, std::nullopt},
        {"no <AE>", "<LG><AS>alice<PS>" + scrambled + "<PE>", "<AW>", LOGIN_RESULT::MALFORMED, std::nullopt},
        {"no <PE>", "<LG><AS>alice<AE><PS>" + scrambled, "<AW>", LOGIN_RESULT::MALFORMED, std::nullopt},
    };
    // Each case uses a new connection and sends one frame, so the log grows by one and back() is
    // this case's frame.
    size_t nFrames = 0;
    for (const Case& c : cases) {
        CRawClient client;
        ASSERT_TRUE(client.Connect(m_nPort)) << c.name;
        ASSERT_TRUE(client.SendFrame(c.request)) << c.name;
        EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(c.reply)) << c.name;
        ASSERT_TRUE(m_server.WaitForFrames(++nFrames, 5s)) << c.name;
        const RECEIVED_FRAME f = m_server.Received().back();
        EXPECT_EQ(f.loginResult, c.result) << c.name;
        EXPECT_EQ(f.password, c.password) << c.name;
    }
}

// After a refused login the software request gets no answer, though both later frames are logged.
TEST_F(FakeUpdateServerTest, SoftwareRequestWithoutLoginGetsNoAnswer)
{
    StartServer(AliceScript());
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "wrong")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<PW>"));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|DE|PC"));
    ASSERT_TRUE(client.SendFrame(std::string("<BT>") + '\0'));
    ASSERT_TRUE(m_server.WaitForFrames(3, 5s));
    EXPECT_TRUE(client.QuietFor(100ms));
    const auto log = m_server.Received();
    EXPECT_EQ(log[2].tag, "<BT>");
    // The bytes after the <BT> tag, here one zero byte, are kept in the frame's tail.
    EXPECT_EQ(log[2].tail, std::string(1, '\0'));
}

TEST(FakeUpdateServerPassword, RecoversWhatTheClientScrambled)
{
    struct Case {
        const char* name;
        std::string password;
        std::function<int()> rng;
    };
    std::string allBytes;
    // Byte values 1 to 255; zero is left out.
    for (int b = 1; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const Case cases[] = {
        {"plain text", "s3cret", Counter(0)},
        {"every byte value", allBytes, Counter(11)},
        {"sums that wrap to zero", std::string(8, '\x02'), [] { return 253; }},  // pad 254 + 2 = 256
        {"largest pad", std::string(4, '\xFF'), [] { return 253; }},
        {"smallest pad", "abc", [] { return 0; }},
        {"empty password", "", Counter(0)},
    };
    for (const Case& c : cases) {
        const std::string field = ScramblePasswordLikeClient(c.password, c.rng);
        // Two field bytes per password byte, so an empty password gives an empty field.
        EXPECT_EQ(field.size(), 2 * c.password.size()) << c.name;
        // No zero byte may appear, even when a sum wraps past 255.
        EXPECT_EQ(field.find('\0'), std::string::npos) << c.name;
        EXPECT_EQ(RecoverPassword(field), std::optional<std::string>(c.password)) << c.name;
    }
    // Pad 254 and byte 2 make a zero sum: the field carries sum 1 and pad 255.
    EXPECT_EQ(ScramblePasswordLikeClient("\x02", [] { return 253; }), "\xFF\x01");
    // An odd length or a zero byte in the field cannot be recovered.
    EXPECT_FALSE(RecoverPassword("abc").has_value());
    EXPECT_FALSE(RecoverPassword(std::string("a\0", 2)).has_value());
}

TEST_F(FakeUpdateServerTest, ReadsFramesSplitAndJoinedByTheClient)
{
    StartServer(AliceScript());
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    // One login, a byte at a time.
    const std::string login = Frame(ScrambledLogin("alice", "s3cret"));
    for (char ch : login) {
        ASSERT_TRUE(client.Send(std::string(1, ch)));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN,DE"));
    // Three frames in one write, the last one empty.
    ASSERT_TRUE(client.Send(Frame("<GET_SOFT>986890000001|DE|PC") + Frame(std::string("<BT>") + '\0') + Frame("")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(SoftListReply(TwoItems())));
    ASSERT_TRUE(m_server.WaitForFrames(4, 5s));
    const auto log = m_server.Received();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].loginResult, LOGIN_RESULT::ACCEPTED);
    EXPECT_EQ(log[1].tag, "<GET_SOFT>");
    EXPECT_EQ(log[2].tag, "<BT>");
    EXPECT_EQ(log[3].payload, "");
    // An empty payload is logged with an empty tag.
    EXPECT_EQ(log[3].tag, "");
}

TEST_F(FakeUpdateServerTest, SplitsItsWritesIntoPieces)
{
    StartServer(AliceScript());
    // Every server write is cut to at most 3 bytes.
    m_server.SetSplit(3, 2);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
    const std::string reply = "<LOGIN>1|986890000001,EN,DE";
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(reply));
    const auto writes = m_server.Writes();
    size_t total = 0;
    for (const WRITE_RECORD& w : writes) {
        EXPECT_LE(w.nBytes, 3u);
        total += w.nBytes;
    }
    EXPECT_EQ(total, reply.size() + 4);
    // The 27-byte reply plus its 4-byte length word is 31 bytes, which takes (31 + 2) / 3 = 11
    // writes.
    EXPECT_EQ(writes.size(), (reply.size() + 4 + 2) / 3);
}

TEST_F(FakeUpdateServerTest, JoinsTheFramesOfOneReplyIntoOneWrite)
{
    SCRIPT script = AliceScript();
    // Login now answers with two frames.
    script.accounts[0].onLogin.push_back(SendFrame(ShowMessageReply("Welcome")));
    StartServer(script);
    for (bool bJoin : {false, true}) {
        m_server.SetJoin(bJoin);
        // The log is cleared so Writes counts only this round's connection.
        m_server.ClearLog();
        CRawClient client;
        ASSERT_TRUE(client.Connect(m_nPort));
        ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
        EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN,DE")) << bJoin;
        EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<SHOW_MSG>Welcome")) << bJoin;
        const auto writes = m_server.Writes();
        ASSERT_EQ(writes.size(), bJoin ? 1u : 2u);
        if (bJoin) {
            // Login reply 4 + 27 bytes and "<SHOW_MSG>Welcome" 4 + 17 bytes, 52 in one write.
            EXPECT_EQ(writes[0].nBytes, 4 + 27 + 4 + 17u);
        }
    }
}

TEST_F(FakeUpdateServerTest, DropsConnectionsWhereScripted)
{
    struct Case {
        const char* name;
        REPLY onConnect;
        REPLY onLogin;
        bool bDropNow;
        std::optional<std::string> firstFrame;
    };
    // Each case drops the connection at a different point; <MP> is the wait reply that comes first
    // where one is scripted.
    const Case cases[] = {
        {"at once on connect", {Drop()}, {}, false, std::nullopt},
        {"instead of the login answer", {}, {Drop()}, false, std::nullopt},
        {"after the login answer", {}, {SendFrame(WaitReply()), Drop()}, false, std::optional<std::string>("<MP>")},
        {"when the test says so", {}, {SendFrame(WaitReply())}, true, std::optional<std::string>("<MP>")},
    };
    for (const Case& c : cases) {
        // A fresh server per case, because each case needs its own script.
        CFakeUpdateServer server;
        SCRIPT script = AliceScript();
        script.onConnect = c.onConnect;
        script.accounts[0].onLogin = c.onLogin;
        server.SetScript(script);
        const int nPort = server.Start();
        ASSERT_GT(nPort, 0);
        CRawClient client;
        ASSERT_TRUE(client.Connect(nPort)) << c.name;
        // The result is not checked, because in the first case the server may already have closed.
        client.SendFrame(ScrambledLogin("alice", "s3cret"));
        if (c.firstFrame) {
            EXPECT_EQ(client.ReadFrame(), c.firstFrame) << c.name;
        }
        if (c.bDropNow) {
            // An explicit drop closes the one open connection from the test side.
            EXPECT_EQ(server.OpenConnectionCount(), 1) << c.name;
            server.DropConnections();
        }
        EXPECT_TRUE(client.WaitClosed()) << c.name;
        // The server must also count the connection as closed, not only the client.
        EXPECT_TRUE(server.WaitForOpenConnections(0, 5s)) << c.name;
    }
}

TEST_F(FakeUpdateServerTest, StaysSilentButStillLogs)
{
    StartServer(AliceScript());
    m_server.SetSilent(true);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
    ASSERT_TRUE(m_server.WaitForFrames(1, 5s));
    EXPECT_EQ(m_server.Received()[0].loginResult, LOGIN_RESULT::ACCEPTED);
    // In silent mode the login is still evaluated and logged, but nothing is written.
    EXPECT_TRUE(client.QuietFor(150ms));
    EXPECT_TRUE(m_server.Writes().empty());

    m_server.SetSilent(false);
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|DE|PC"));
    // Once silence ends, the connection that stayed open is still logged in.
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>(SoftListReply(TwoItems())));
}

TEST_F(FakeUpdateServerTest, RefusesConnectionsAndListensAgainOnTheSamePort)
{
    StartServer(AliceScript());
    ASSERT_TRUE(m_server.SetRefusing(true));
    CRawClient client;
    // While refusing, the port actively rejects connects rather than letting them hang.
    EXPECT_FALSE(client.Connect(m_nPort));
    EXPECT_EQ(client.Error(), ECONNREFUSED);
    ASSERT_TRUE(m_server.SetRefusing(false));
    // Listening again reuses the same port number.
    EXPECT_EQ(m_server.GetPort(), m_nPort);
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN,DE"));
    // The refused attempt does not count as a connection.
    EXPECT_EQ(m_server.ConnectionCount(), 1);
}

TEST_F(FakeUpdateServerTest, DropsAClientWhoseLengthWordPassesTheBound)
{
    StartServer(AliceScript());
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    // 0xFFFFFFF0 is 4294967280, far beyond any allowed frame length.
    ASSERT_TRUE(client.Send(LengthWord(0xFFFFFFF0u) + "<LG>"));
    EXPECT_TRUE(client.WaitClosed());
    ASSERT_TRUE(m_server.WaitForFrames(1, 5s));
    // The error names the rejected length in decimal.
    EXPECT_NE(m_server.Received()[0].error.find("4294967280"), std::string::npos);
}

TEST_F(FakeUpdateServerTest, LogsAFrameCutShortByTheClient)
{
    StartServer(AliceScript());
    {
        CRawClient client;
        ASSERT_TRUE(client.Connect(m_nPort));
        // The frame claims 20 bytes, but only the 10 of "<GET_SOFT>" follow.
        ASSERT_TRUE(client.Send(LengthWord(20) + "<GET_SOFT>"));
        // Waiting until the connection is accepted makes sure the close at scope end happens
        // inside the frame.
        ASSERT_TRUE(m_server.WaitForConnections(1, 5s));
    }
    ASSERT_TRUE(m_server.WaitForFrames(1, 5s));
    const RECEIVED_FRAME f = m_server.Received()[0];
    EXPECT_NE(f.error.find("closed inside a frame"), std::string::npos);
    // The logged payload keeps the raw bytes, length word included.
    EXPECT_EQ(f.payload, LengthWord(20) + "<GET_SOFT>");
}

TEST_F(FakeUpdateServerTest, SendsRawBytesAndPausesAsScripted)
{
    SCRIPT script = AliceScript();
    const std::string frame = Frame(ShowMessageReply("hello"));
    // The first 6 bytes are the length word plus two payload bytes; the rest follows after a 30 ms
    // pause. A bare length word of 0xFFFFFFFF with no payload comes last.
    script.accounts[0].onLogin = {SendRaw(frame.substr(0, 6)), Pause(30), SendRaw(frame.substr(6)),
                                  SendRaw(LengthWord(0xFFFFFFFFu))};
    StartServer(script);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<SHOW_MSG>hello"));
    EXPECT_EQ(client.ReadBytes(4), std::optional<std::string>("\xFF\xFF\xFF\xFF"));
    const auto writes = m_server.Writes();
    // Three raw sends make three writes; the pause writes nothing.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].nBytes, 6u);
}

TEST_F(FakeUpdateServerTest, RecognisesTheAnswerToItsPasswordCheck)
{
    // One challenge contains "<PE>", to check that the server still finds the challenge after the
    // scrambled password. The other is empty.
    for (const std::string challenge : {"N0nce<PE>", ""}) {
        CFakeUpdateServer server;
        SCRIPT script = AliceScript();
        script.accounts[0].onLogin = {SendFrame(PasswordCheckRequest(challenge))};
        script.accounts[0].onChallengeAnswer = {SendFrame(ShowMessageReply("checked"))};
        server.SetScript(script);
        const int nPort = server.Start();
        ASSERT_GT(nPort, 0);
        CRawClient client;
        ASSERT_TRUE(client.Connect(nPort));
        ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret")));
        // The login is answered only with the check request carrying the challenge.
        ASSERT_EQ(client.ReadFrame(), std::optional<std::string>("<CHKPWD_REQ>" + challenge));
        ASSERT_TRUE(client.SendFrame(ScrambledLogin("alice", "s3cret", challenge)));
        EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<SHOW_MSG>checked")) << challenge;
        ASSERT_TRUE(server.WaitForFrames(2, 5s));
        const RECEIVED_FRAME f = server.Received()[1];
        // Even an empty challenge is recorded as present, unlike a plain login, where it has no
        // value.
        EXPECT_EQ(f.challenge, std::optional<std::string>(challenge));
        EXPECT_EQ(f.password, std::optional<std::string>("s3cret"));
        EXPECT_EQ(f.loginResult, LOGIN_RESULT::ACCEPTED);
    }
}

TEST_F(FakeUpdateServerTest, AnswersTheLinkRequestAndPushesFrames)
{
    SCRIPT script = AliceScript();
    script.onForgetPassword = {SendFrame(ForgetPasswordReply("http://127.0.0.1/forget"))};
    StartServer(script);
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    // <GP> needs no login; it is answered with onForgetPassword.
    ASSERT_TRUE(client.SendFrame("<GP>"));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<GP>http://127.0.0.1/forget"));
    ASSERT_TRUE(m_server.WaitForFrames(1, 5s));
    // PushFrame sends a frame that no request asked for over the open connection.
    EXPECT_TRUE(m_server.PushFrame(LanguageReply("DE")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LA>DE"));
    // Push with 99 as its second argument reports failure.
    EXPECT_FALSE(m_server.Push("x", 99));
}

TEST(FakeUpdateServerBuilders, ProduceTheRepliesByteForByte)
{
    struct Case {
        const char* name;
        std::string built;
        std::string expected;
    };
    // Separators default to '|' and ','. Tagged joins tag and body verbatim. Frame and LengthWord
    // are little-endian. Utf16Le puts each unit's low byte first, so € becomes AC 20.
    // SoftListReply leaves out fields given as nullopt. The odd-length list is 10 + 12 + 1 = 23
    // bytes.
    const Case cases[] = {
        {"login, two serial numbers", LoginReply({{"986890000001", {"EN"}}, {"986890000002", {"DE", "FR"}}}),
         "<LOGIN>1|986890000001,EN|986890000002,DE,FR"},
        {"login, other separators", LoginReply({{"A", {}}}, ';', ':'), "<LOGIN>1;A:"},
        {"account file", AccountFileReply("notes.txt", "text"), "<LF><FB>notes.txt<FE>text"},
        {"account and password", ReplaceAccountReply("bob", "pw"), "<SR><AS>bob<AE><PS>pw<PE>"},
        {"account", AccountReply("bob"), "<AC>bob"},
        {"errors and wait", AccountErrorReply() + PasswordErrorReply() + WaitReply(), "<AW><PW><MP>"},
        {"message", ShowMessageReply("Hi"), "<SHOW_MSG>Hi"},
        {"zero byte inside", ShowMessageReply(std::string_view("a\0b", 3)), std::string("<SHOW_MSG>a\0b", 13)},
        {"no closing bracket", Tagged("<LOGIN", "1|x"), "<LOGIN1|x"},
        {"language", LanguageReply("FR"), "<LA>FR"},
        {"password check", PasswordCheckRequest("xyz"), "<CHKPWD_REQ>xyz"},
        {"link", ForgetPasswordReply("http://h/"), "<GP>http://h/"},
        {"frame", Frame("<MP>"), std::string("\x04\0\0\0<MP>", 8)},
        {"length word", LengthWord(0x01020304u), "\x04\x03\x02\x01"},
        {"software list, one item with two fields",
         SoftListReply({SOFT_ITEM{u"A\u00e9", std::nullopt, u"V1", std::nullopt, std::nullopt}}),
         "<UPD_SOFT>" + Utf16Le(u"<Item><Name>A\u00e9</Name><Version>V1</Version></Item>")},
        {"utf-16le", Utf16Le(u"A\u20ac"), std::string("A\0\xAC\x20", 4)},
        {"odd-length list", Tagged("<UPD_SOFT>", Utf16Le(u"<Item>") + "x"),
         std::string("<UPD_SOFT><\0I\0t\0e\0m\0>\0x", 23)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;
}

namespace {

// Reads a field the way the client does: its attribute of the same name, else its text.
std::string FieldOf(TiXmlElement* parent, const char* name)
{
    // "(missing)" tells an absent element apart from one with empty text.
    TiXmlElement* e = parent->FirstChildElement(name);
    if (e == nullptr)
        return "(missing)";
    if (const char* a = e->Attribute(name))
        return a;
    return e->GetText() ? e->GetText() : "";
}

}  // namespace

TEST(FakeUpdateServerBuilders, VersionListReadsBackInBothForms)
{
    // Each form is built and parsed back. The full package uses &, quotes and < so the escaping
    // must round-trip. The partial package has only a title. The second serial has no packages and
    // its own element name.
    for (XML_FORM form : {XML_FORM::ATTRIBUTE, XML_FORM::TEXT}) {
        XML_PACKAGE full{"BMW & Mini", "17", "2010-06-01 12:30:00", "V12.00", "Say \"hi\" <now>", "bmw/BMW.zip", form};
        XML_PACKAGE partial;
        partial.title = "manager_pc";
        partial.form = form;
        XML_SERIAL first{"986890000001", {full, partial}, form};
        XML_SERIAL second{"986890000002", {}, form, "Other"};
        const std::string reply = VersionListReply({first, second});
        ASSERT_EQ(reply.substr(0, 4), "<UD>");

        TiXmlDocument doc;
        // The 4-byte "<UD>" tag is skipped before parsing.
        doc.Parse(reply.c_str() + 4, nullptr, TIXML_ENCODING_LEGACY);
        ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();
        TiXmlElement* root = doc.RootElement();
        ASSERT_NE(root, nullptr);
        TiXmlElement* sn = root->FirstChildElement("SN");
        ASSERT_NE(sn, nullptr);
        // The attribute form carries the serial in an SN attribute; the text form carries it as
        // the element's text.
        const char* serial = form == XML_FORM::ATTRIBUTE ? sn->Attribute("SN") : sn->GetText();
        ASSERT_NE(serial, nullptr);
        EXPECT_STREQ(serial, "986890000001");
        TiXmlElement* diag = sn->FirstChildElement("EveryDiag");
        ASSERT_NE(diag, nullptr);
        EXPECT_EQ(FieldOf(diag, "ENTitle"), "BMW & Mini");
        EXPECT_EQ(FieldOf(diag, "DownLoadID"), "17");
        EXPECT_EQ(FieldOf(diag, "PubDate"), "2010-06-01 12:30:00");
        EXPECT_EQ(FieldOf(diag, "Ver"), "V12.00");
        EXPECT_EQ(FieldOf(diag, "Memo"), "Say \"hi\" <now>");
        EXPECT_EQ(FieldOf(diag, "FilePath"), "bmw/BMW.zip");
        TiXmlElement* next = diag->NextSiblingElement();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(FieldOf(next, "ENTitle"), "manager_pc");
        EXPECT_EQ(FieldOf(next, "Ver"), "(missing)");
        TiXmlElement* other = sn->NextSiblingElement();
        ASSERT_NE(other, nullptr);
        EXPECT_STREQ(other->Value(), "Other");
        EXPECT_EQ(other->FirstChildElement(), nullptr);
    }
}

TEST(FakeUpdateServerAccounts, ReadsTheAccountFile)
{
    // Covers # comments, CRLF endings, a password with inner spaces and trailing space cut off,
    // tab separators, an indented line, and a package with and one without a memo.
    const std::string text = "# demo accounts\r\n"
                             "account alice my pass word \r\n"
                             "serial 986890000001 EN,DE\n"
                             "package BMW V12.00 BMW_V12.00.zip 2010-06-01 Reads faults faster\n"
                             "package BENZ V10.20 BENZ.zip 2010-05-12\n"
                             "\n"
                             "account bob\tpw\n"
                             "\tserial 986890000002 FR\n";
    std::vector<DEMO_ACCOUNT> accounts;
    std::string error;
    ASSERT_TRUE(ParseAccountFile(text, accounts, error)) << error;
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].name, "alice");
    EXPECT_EQ(accounts[0].password, "my pass word");
    ASSERT_EQ(accounts[0].serials.size(), 1u);
    EXPECT_EQ(accounts[0].serials[0].languages, (std::vector<std::string>{"EN", "DE"}));
    ASSERT_EQ(accounts[0].serials[0].packages.size(), 2u);
    EXPECT_EQ(accounts[0].serials[0].packages[0].memo, "Reads faults faster");
    EXPECT_EQ(accounts[0].serials[0].packages[1].path, "BENZ.zip");
    EXPECT_EQ(accounts[0].serials[0].packages[1].memo, "");
    EXPECT_EQ(accounts[1].password, "pw");
    EXPECT_EQ(accounts[1].serials[0].serial, "986890000002");
}

// Each case fails with its exact message, with a line number where one applies, and leaves the
// account list empty.
TEST(FakeUpdateServerAccounts, RejectsBadAccountFiles)
{
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "# nothing\n", "no account given"},
        {"serial first", "serial 986890000001 EN\n", "line 1: serial number before any account"},
        {"package before serial", "account a b\npackage X V1 x.zip 2010-01-01\n",
         "line 2: package before any serial number"},
        {"unknown keyword", "account a b\nserials 1 EN\n", "line 2: unknown keyword \"serials\""},
        {"no serial", "account a b\n", "account \"a\" has no serial number"},
        {"twice", "account a b\nserial 1 EN\naccount a c\n", "line 3: account \"a\" given twice"},
        {"no languages", "account a b\nserial 986890000001\n", "line 2: expected: serial SERIAL LANG[,LANG...]"},
        {"empty language", "account a b\nserial 986890000001 EN,\n", "line 2: empty language code"},
        {"short package", "account a b\nserial 1 EN\npackage X V1 x.zip\n",
         "line 3: expected: package NAME VERSION PATH DATE [MEMO...]"},
    };
    for (const Case& c : cases) {
        std::vector<DEMO_ACCOUNT> accounts;
        std::string error;
        EXPECT_FALSE(ParseAccountFile(c.text, accounts, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_TRUE(accounts.empty()) << c.name;
    }
}

TEST_F(FakeUpdateServerTest, DemoScriptOffersTheAccountsPackages)
{
    std::vector<DEMO_ACCOUNT> accounts;
    std::string error;
    ASSERT_TRUE(ParseAccountFile("account demo pw\nserial 986890000001 EN\n"
                                 "package BMW V12.00 BMW_V12.00.zip 2010-06-01 Faster\n",
                                 accounts, error));
    // The demo script lists the serial at login, offers its packages, and answers <GP> with the
    // given HTTP base.
    StartServer(BuildDemoScript(accounts, "http://127.0.0.1:8080/"));
    CRawClient client;
    ASSERT_TRUE(client.Connect(m_nPort));
    ASSERT_TRUE(client.SendFrame(ScrambledLogin("demo", "pw")));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN"));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|EN|x"));
    EXPECT_EQ(client.ReadFrame(),
              std::optional<std::string>(
                  SoftListReply({SOFT_ITEM{u"BMW", u"BMW_V12.00.zip", u"V12.00", u"2010-06-01", u"Faster"}})));
    ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000009|EN|x"));
    // A serial the account does not own gets an empty list.
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<UPD_SOFT>"));
    ASSERT_TRUE(client.SendFrame("<GP>"));
    EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<GP>http://127.0.0.1:8080/"));
}

// The stand-alone program, when it has been built beside the tests.
TEST(FakeUpdateServerProgram, ServesTheDefaultDemoAccount)
{
    // The build folder, from the environment or from where this test program sits
    // (<build>/tests/peers/).
    std::string buildDir;
    // The environment variable wins; otherwise readlink gives this program's path, which is not
    // NUL-terminated, hence the length-based assign.
    if (const char* env = std::getenv("VEXA_BINARY_DIR")) {
        buildDir = env;
    } else {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        ASSERT_GT(n, 0);
        buildDir.assign(self, static_cast<size_t>(n));
        // Cutting three path parts, the program name, peers and tests, leaves <build>.
        for (int i = 0; i < 3; ++i)
            buildDir = buildDir.substr(0, buildDir.rfind('/'));
    }
    const std::string program = buildDir + "/bin/fake_update_server";
    struct stat st;
    if (::stat(program.c_str(), &st) != 0)
        GTEST_SKIP() << program << " is not built";

    vexa_test::CPeerProcess peer;
    // Port 0 lets the system choose; the port is read from the "listening on" line.
    ASSERT_TRUE(peer.Start(
        {program, "--port", "0", "--account", "demo", "--password", "pw", "--http", "http://127.0.0.1:1/upfile/"}));
    const int nPort = peer.WaitForPort("listening on 127.0.0.1:");
    ASSERT_GT(nPort, 0) << peer.Output();
    {
        CRawClient client;
        ASSERT_TRUE(client.Connect(nPort));
        ASSERT_TRUE(client.SendFrame(ScrambledLogin("demo", "pw")));
        EXPECT_EQ(client.ReadFrame(), std::optional<std::string>("<LOGIN>1|986890000001,EN"));
        ASSERT_TRUE(client.SendFrame("<GET_SOFT>986890000001|EN|x"));
        const auto list = client.ReadFrame();
        ASSERT_TRUE(list.has_value());
        // The list is UTF-16, so the path is searched for in that encoding.
        EXPECT_NE(list->find(Utf16Le(u"<Path>BMW_V12.00.zip</Path>")), std::string::npos);
    }
    // Stop returns the wait status, and a clean exit with code 0 is expected.
    const int status = peer.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string& output = peer.Output();
    // The output must show the download URL, which is the HTTP base followed by the package path,
    // and the accepted login.
    EXPECT_NE(output.find("http://127.0.0.1:1/upfile/BMW_V12.00.zip"), std::string::npos) << output;
    EXPECT_NE(output.find("account=\"demo\" accepted"), std::string::npos) << output;
}
