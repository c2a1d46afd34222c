// Tests of the fake HTTP server's answers from its folder: ranges, fault modes, and files far
// larger than the memory the server may use, driven by a raw socket client.
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/temp_folder.h"

using vexa_test::CTempFolder;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Set under GCC's sanitizer macro or under Clang's __has_feature check; the address-space test
// below skips when it is set.
#define VEXA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_TEST_ASAN 1
#endif
#endif

// A status of 0 means no complete header block was received, for example because the connect or
// the send failed.
struct HTTP_ANSWER {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool ended = false;  // the server closed the connection

    // An absent header reads as an empty string; the range cases compare content-range against ""
    // when the server must not send one.
    std::string Header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends one raw request and reads the answer until the server closes the connection, or until
// maxBody bytes of body are in (then the client leaves).
HTTP_ANSWER Fetch(int port, const std::string& request, size_t maxBody = std::string::npos)
{
    HTTP_ANSWER answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A failed socket, connect or short send returns the empty answer: status 0 and ended false.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        if (fd >= 0)
            ::close(fd);
        return answer;
    }
    std::string received;
    size_t headEnd = std::string::npos;
    // 30 seconds in all, however many reads are needed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<char> buf(1 << 16);
    while (std::chrono::steady_clock::now() < deadline) {
        // Body bytes so far are received.size() - headEnd - 4. The check runs before each read, so
        // up to one 64 KiB read past maxBody can arrive. With the default npos it never triggers.
        if (headEnd != std::string::npos && received.size() - headEnd - 4 >= maxBody)
            break;
        pollfd p{fd, POLLIN, 0};
        // Polling in 100 ms slices keeps the deadline checked even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        // Orderly close or a receive error both count as the server ending the connection.
        if (n <= 0) {
            answer.ended = true;
            break;
        }
        received.append(buf.data(), static_cast<size_t>(n));
        // The search repeats over everything received until the blank line is found; after that
        // only body bytes are appended.
        if (headEnd == std::string::npos)
            headEnd = received.find("\r\n\r\n");
    }
    ::close(fd);
    if (headEnd == std::string::npos)
        return answer;
    const std::string head = received.substr(0, headEnd);
    answer.body = received.substr(headEnd + 4);
    // The status is the number after the first space, e.g. 206 from "HTTP/1.1 206 Partial
    // Content". Without a space the search yields npos + 1 = 0, and atoi reads "HTTP..." as 0.
    answer.status = std::atoi(head.c_str() + head.find(' ') + 1);
    // The status line is skipped. Each pass takes the text between one CRLF and the next, and the
    // last line runs to the end of the head.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Names are stored lower-cased, so lookups must use lower case, and a repeated header
            // keeps its last value. Spaces after the colon are skipped.
            answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        pos = next;
    }
    return answer;
}

// No Connection header is sent. Fetch reads until the server closes, which is why the tests expect
// ended to be true.
std::string Get(const std::string& path, const std::string& range = std::string(), const char* method = "GET")
{
    std::string request = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.empty())
        request += "Range: " + range + "\r\n";
    return request + "\r\n";
}

// Several of the server's file pieces long, and no piece like another.
std::string Payload(size_t size)
{
    // A fixed linear congruential generator with seed 12345 fills the buffer. The top byte of each
    // state becomes one byte, so the written file and the expected bytes are always the same.
    std::string data(size, '\0');
    uint32_t state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// 716817 bytes, not a whole number of KiB.
constexpr size_t kFileSize = 700 * 1024 + 17;

class FakeHttpServerFolder : public ::testing::Test {
protected:
    // The file is written before the server starts with the folder as its root.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsCreated());
        m_data = Payload(kFileSize);
        vexa_test::WriteBytes(m_folder.Path("pkg.zip"), m_data);
        m_server.SetRoot(m_folder.Root());
        ASSERT_TRUE(m_server.Start());
    }

    CTempFolder m_folder{"vexa_http_server"};
    CFakeHttpServer m_server;
    std::string m_data;
};

// One range request and the answer it must get; first and length pick the expected body out of the
// file.
struct RANGE_CASE {
    const char* name;
    const char* method;
    std::string range;
    int status;
    size_t first;   // of the body's bytes in the file
    size_t length;  // of the body (Content-Length)
    std::string contentRange;
};

class FakeHttpServerRange : public FakeHttpServerFolder, public ::testing::WithParamInterface<RANGE_CASE> {};

// A file of the folder answers every kind of range as a file held in memory does.
TEST_P(FakeHttpServerRange, AnswersFromTheFile)
{
    const RANGE_CASE& c = GetParam();
    const HTTP_ANSWER answer = Fetch(m_server.Port(), Get("/pkg.zip", c.range, c.method));
    // Every answer must end with the server closing the connection.
    EXPECT_TRUE(answer.ended);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Header("content-length"), std::to_string(c.length));
    EXPECT_EQ(answer.Header("content-range"), c.contentRange);
    const bool head = std::string(c.method) == "HEAD";
    // HEAD announces the full Content-Length but carries no body.
    ASSERT_EQ(answer.body.size(), head ? 0 : c.length);
    if (!head) {
        // A comparison with == rather than EXPECT_EQ keeps a failure from printing two strings of
        // hundreds of kilobytes.
        EXPECT_TRUE(answer.body == m_data.substr(c.first, c.length));
    }
}

// "716817" and "716816", the total size and the last offset used in Content-Range.
const std::string kSize = std::to_string(kFileSize);
const std::string kLast = std::to_string(kFileSize - 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeHttpServerRange,
    ::testing::Values(
        RANGE_CASE{"Whole", "GET", "", 200, 0, kFileSize, ""},
        RANGE_CASE{"Head", "HEAD", "", 200, 0, kFileSize, ""},
        RANGE_CASE{"FromOffset", "GET", "bytes=300000-", 206, 300000, kFileSize - 300000,
                   "bytes 300000-" + kLast + "/" + kSize},
        RANGE_CASE{"Span", "GET", "bytes=262000-530000", 206, 262000, 268001, "bytes 262000-530000/" + kSize},
        RANGE_CASE{"Suffix", "GET", "bytes=-5000", 206, kFileSize - 5000, 5000,
                   "bytes " + std::to_string(kFileSize - 5000) + "-" + kLast + "/" + kSize},
        RANGE_CASE{"PastTheEnd", "GET", "bytes=" + kSize + "-", 416, 0, 0, "bytes */" + kSize}),
    [](const ::testing::TestParamInfo<RANGE_CASE>& info) { return std::string(info.param.name); });

// One fault mode and the slice of the file that must still arrive before the connection ends.
struct FAULT_CASE {
    const char* name;
    const char* fault;
    std::string range;
    size_t first;  // of the bytes that arrive
    size_t bytes;  // that arrive
};

class FakeHttpServerFault : public FakeHttpServerFolder, public ::testing::WithParamInterface<FAULT_CASE> {};

// Each fault mode sends the same bytes of a file of the folder as of a file held in memory.
TEST_P(FakeHttpServerFault, SendsWhatTheFaultLets)
{
    const FAULT_CASE& c = GetParam();
    HTTP_FAULT fault;
    // Every fault string in the table must parse; a typo stops the case here.
    ASSERT_TRUE(ParseHttpFault(c.fault, fault));
    m_server.SetFault("/pkg.zip", fault);
    const HTTP_ANSWER answer = Fetch(m_server.Port(), Get("/pkg.zip", c.range));
    EXPECT_TRUE(answer.ended);
    ASSERT_EQ(answer.body.size(), c.bytes);
    EXPECT_TRUE(answer.body == m_data.substr(c.first, c.bytes));
}

// drop cuts the body after the given count, counted from the range start (400000 in DropMidRange).
// stall and throttle deliver everything. ignore-range sends the whole file from 0. no-length still
// honours the suffix range, and the body ends at the close.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeHttpServerFault,
    ::testing::Values(FAULT_CASE{"DropMidBody", "drop,after=300000", "", 0, 300000},
                      FAULT_CASE{"DropMidRange", "drop,after=1000", "bytes=400000-", 400000, 1000},
                      FAULT_CASE{"Stall", "stall,after=1000,ms=1", "bytes=100-", 100, kFileSize - 100},
                      FAULT_CASE{"Throttle", "throttle,chunk=100000,delay=0", "", 0, kFileSize},
                      FAULT_CASE{"IgnoreRange", "ignore-range", "bytes=100-", 0, kFileSize},
                      FAULT_CASE{"NoContentLength", "no-length", "bytes=-100", kFileSize - 100, 100}),
    [](const ::testing::TestParamInfo<FAULT_CASE>& info) { return std::string(info.param.name); });

// The stand-alone server (what the demo runs) serves a package larger than all the memory it may
// use: its address space is limited below the file's size, so holding the file whole fails.
TEST(FakeHttpServerProgram, ServesAPackageLargerThanItsAddressSpace)
{
#ifdef VEXA_TEST_ASAN
    // Sanitizer shadow memory needs more address space than the limit allows.
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#endif
    const std::string program = std::string(VEXA_BINARY_DIR) + "/bin/fake_http_server";
    // The program is optional; without it the test skips rather than fails.
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0)
        GTEST_SKIP() << program << " is not built";

    CTempFolder folder("vexa_http_large");
    ASSERT_TRUE(folder.IsCreated());
    // A 3 GiB file against a 512 MiB address-space limit.
    constexpr off_t kLarge = 3LL << 30;
    constexpr rlim_t kAddressSpace = 512ULL << 20;
    const std::string head = "first bytes of the package";
    const std::string tail = "last bytes of the package";
    {
        // Sparse: no disk space taken but what the two marks need.
        const int fd = ::open(folder.Path("big.zip").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate extends the file without writing data; the two pwrite calls place the marks at
        // offset 0 and at the very end.
        ASSERT_EQ(::ftruncate(fd, kLarge), 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kLarge - static_cast<off_t>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    vexa_test::CPeerProcess peer;
    ASSERT_TRUE(peer.Start({program, "--port", "0", "--root", folder.Root()}));
    const rlimit limit{kAddressSpace, kAddressSpace};
    // Soft and hard limits are both set on the running child. The result is asserted only after
    // the port wait.
    const bool limited = ::prlimit(peer.Pid(), RLIMIT_AS, &limit, nullptr) == 0;
    // Port 0 lets the system choose; the real port is read from the server's startup line.
    const int port = peer.WaitForPort("listening on http://127.0.0.1:");

    ASSERT_TRUE(limited) << "the server's address space could not be limited";
    ASSERT_GT(port, 0) << peer.Output();

    const std::string size = std::to_string(kLarge);
    // Range 0-65535 is inclusive, hence 65536 bytes that begin with the head mark.
    const HTTP_ANSWER first = Fetch(port, Get("/big.zip", "bytes=0-65535"));
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.Header("content-range"), "bytes 0-65535/" + size);
    ASSERT_EQ(first.body.size(), 65536u);
    EXPECT_EQ(first.body.substr(0, head.size()), head);

    // The last 65536 bytes must end with the tail mark written at the file's end.
    const HTTP_ANSWER last = Fetch(port, Get("/big.zip", "bytes=-65536"));
    EXPECT_EQ(last.status, 206);
    ASSERT_EQ(last.body.size(), 65536u);
    EXPECT_EQ(last.body.substr(last.body.size() - tail.size()), tail);

    // The whole file: its length announced, its bytes coming; the client leaves early.
    const HTTP_ANSWER whole = Fetch(port, Get("/big.zip"), 8u << 20);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("content-length"), size);
    EXPECT_GE(whole.body.size(), 8u << 20);
    EXPECT_EQ(whole.body.substr(0, head.size()), head);
    // The client left mid-body, and the server must survive that as well as the size.
    EXPECT_TRUE(peer.Running()) << "the server ended while serving";
}

}  // namespace
