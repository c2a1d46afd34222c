// Tests of the pull-style HTTP requests against the fake download server.
#include "platform/net/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/core/clock.h"
#include "support/fake_http_server.h"
#include "support/wait_until.h"
#include "support/watched_clock.h"
#include "support/loopback.h"

namespace {

// Builds a deterministic body of capital letters: each byte steps 7 letters on, and the i / 251
// term shifts the cycle once every 251 bytes, so a body read from a wrong offset does not match by
// accident. For example, i = 0 gives 'A' and i = 1 gives 'H'; i = 251 gives (1757 + 1) % 26 = 16,
// which is 'Q', where the plain cycle would give 15 ('P').
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return s;
}

// Reads until the end or a failure; failures and time-outs are counted, not retried.
struct ReadResult {
    std::string body;
    int result = 0;  // the last Read's result
    // Idle is only the starting value; ReadAll overwrites it with the request's state once reading
    // stops.
    CHttpRequest::State state = CHttpRequest::State::Idle;
};

// Calls Read with a buffer of chunk bytes until it returns 0 or less, appending every positive
// count. The state is sampled after the loop, so callers can tell Ended from Failed or TimedOut
// even though both stop the loop.
ReadResult ReadAll(CHttpRequest& request, int chunk = 4096)
{
    ReadResult r;
    std::string buf(static_cast<size_t>(chunk), '\0');
    for (;;) {
        r.result = request.Read(buf.data(), chunk);
        // Zero (end of body) and negative values (failure, time-out or cancel) both stop the loop;
        // r.result keeps which one it was.
        if (r.result <= 0)
            break;
        r.body.append(buf.data(), static_cast<size_t>(r.result));
    }
    r.state = request.GetState();
    return r;
}

// The names of the request's header lines, in order.
std::vector<std::string> HeaderNames(const std::string& head)
{
    std::vector<std::string> names;
    std::stringstream lines(head);
    std::string line;
    // Discards the request line (method, target, version), so only header lines are split into
    // names.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Lines without a colon, such as the empty line that ends the head, are skipped. Names
        // keep their case, and a trailing '\r' stays with the value, not the name.
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            names.push_back(line.substr(0, colon));
    }
    return names;
}

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vexa_test::ClearProxies();
        // An ASSERT in SetUp stops the test before its body runs, so no test talks to a server
        // that failed to start.
        ASSERT_TRUE(m_server.Start());
        m_content = Pattern(5000);
        m_server.AddFile("/pkg/file.zip", m_content);
    }

    // A rangeStart of -1 sends no Range line at all (the "plain request" case logs an empty range
    // and gets 200); a start of 0 or more sends "bytes=N-".
    HTTP_REQUEST_OPTIONS Options(const std::string& path, long long rangeStart, DWORD timeoutMs = 5000)
    {
        HTTP_REQUEST_OPTIONS o;
        o.url = m_server.Url(path);
        o.rangeStart = rangeStart;
        o.receiveTimeoutMs = timeoutMs;
        return o;
    }

    CFakeHttpServer m_server;
    std::string m_content;
};

}  // namespace

// The server answers 206 even for an offset of 0, because a Range line was sent; the Content-Range
// "bytes 0-4999/5000" follows from the 5000-byte fixture body.
TEST_F(HttpRequestTest, RangeZeroSendsOneRangeLineAndGetsTheWholeBody)
{
    CHttpRequest request(Options("/pkg/file.zip", 0));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(206u, request.GetStatus());
    std::string range;
    ASSERT_TRUE(request.GetHeader("content-range", range));
    EXPECT_EQ("bytes 0-4999/5000", range);
    ULONGLONG length = 0;
    ASSERT_TRUE(request.GetContentLength(length));
    EXPECT_EQ(5000u, length);
    const ReadResult r = ReadAll(request);
    EXPECT_EQ(m_content, r.body);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(CHttpRequest::State::Ended, r.state);
    // A Read after the end keeps returning 0; the range string's buffer serves only as one byte of
    // scratch space.
    EXPECT_EQ(0, request.Read(range.data(), 1)) << "the end stays the end";

    const auto log = m_server.Requests();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("GET", log[0].method);
    EXPECT_EQ("bytes=0-", log[0].range);
    // rangeStart is the start the server parsed from the Range line, checked apart from the raw
    // text above it.
    EXPECT_EQ(0, log[0].rangeStart);
    // Only the library's usual lines and the one Range line: no Accept-Encoding, no cache lines.
    const std::vector<std::string> names = HeaderNames(log[0].head);
    // The vector comparison checks order as well as names, so an extra or reordered header line
    // fails the test.
    const std::vector<std::string> expected = {"Host", "User-Agent", "Accept", "Range"};
    EXPECT_EQ(expected, names) << log[0].head;
    EXPECT_NE(std::string::npos, log[0].head.find("User-Agent: VexaUpdate/1.0"));
}

TEST_F(HttpRequestTest, AnswersToRangesAndFaults)
{
    m_server.AddFile("/empty.zip", "");
    HTTP_FAULT ignore;
    ignore.mode = HttpFault::IgnoreRange;
    m_server.SetFault("/ignored.zip", ignore);
    m_server.AddFile("/ignored.zip", m_content);
    HTTP_FAULT noLength;
    noLength.mode = HttpFault::NoContentLength;
    m_server.SetFault("/nolength.zip", noLength);
    m_server.AddFile("/nolength.zip", m_content);
    HTTP_FAULT error;
    error.mode = HttpFault::ServerError;
    m_server.SetFault("/broken.zip", error);

    // One request per case: the expected status, Content-Length, body and the Range text the
    // server logged.
    struct Case {
        const char* name;
        const char* path;
        long long start;
        DWORD status;
        bool hasLength;
        ULONGLONG length;
        std::string body;
        const char* rangeSent;
    };
    // Lengths follow from the 5000-byte body: resumed at 1000 leaves 4000 bytes; starting at 5000
    // or beyond gets 416 with length 0. The 404 and 500 lengths are the sizes of the server's text
    // bodies ("Not Found\n" is 10 bytes, "Internal Server Error\n" is 22). "range ignored" sends a
    // Range line but gets 200 and the whole file.
    const Case cases[] = {
        {"resumed", "/pkg/file.zip", 1000, 206, true, 4000, m_content.substr(1000), "bytes=1000-"},
        {"at the end", "/pkg/file.zip", 5000, 416, true, 0, "", "bytes=5000-"},
        {"beyond the end", "/pkg/file.zip", 7000, 416, true, 0, "", "bytes=7000-"},
        {"plain request", "/pkg/file.zip", -1, 200, true, 5000, m_content, ""},
        {"range ignored", "/ignored.zip", 1000, 200, true, 5000, m_content, "bytes=1000-"},
        {"no length", "/nolength.zip", 4000, 206, false, 0, m_content.substr(4000), "bytes=4000-"},
        {"empty file", "/empty.zip", 0, 416, true, 0, "", "bytes=0-"},
        {"missing", "/missing.zip", 0, 404, true, 10, "Not Found\n", "bytes=0-"},
        {"server error", "/broken.zip", 0, 500, true, 22, "Internal Server Error\n", "bytes=0-"},
    };
    for (const Case& c : cases) {
        // The log is cleared for each case, so the single-entry check below sees only that case's
        // request.
        m_server.ClearRequests();
        CHttpRequest request(Options(c.path, c.start));
        ASSERT_TRUE(request.Open()) << c.name;
        EXPECT_EQ(c.status, request.GetStatus()) << c.name;
        // Preset to a non-zero value, so an expected length of 0 proves that GetContentLength
        // wrote it.
        ULONGLONG length = 12345;
        EXPECT_EQ(c.hasLength, request.GetContentLength(length)) << c.name;
        if (c.hasLength) {
            EXPECT_EQ(c.length, length) << c.name;
        }
        const ReadResult r = ReadAll(request);
        EXPECT_EQ(c.body, r.body) << c.name;
        // Error answers (404, 416, 500) still read to Ended; their text is an ordinary body.
        EXPECT_EQ(CHttpRequest::State::Ended, r.state) << c.name;
        const auto log = m_server.Requests();
        ASSERT_EQ(1u, log.size()) << c.name;
        EXPECT_EQ(c.rangeSent, log[0].range) << c.name;
    }
}

// Time-outs run on the installed clock, so a busy machine neither ends the wait for the answer
// early nor lets the stall pass before the read that waits in it has timed out.
TEST_F(HttpRequestTest, StalledBodyTimesOutAndTheTransferLivesOn)
{
    HTTP_FAULT stall;
    stall.mode = HttpFault::Stall;
    // The server stops for 2000 ms after 1000 bytes, while the request's receive time-out is only
    // 150 ms.
    stall.afterBytes = 1000;
    stall.stallMs = 2000;
    m_server.SetFault("/pkg/file.zip", stall);
    vexa_test::CWatchedClock clock;
    // Declared before the request, so the override outlives it: locals are destroyed in reverse
    // order.
    CClockOverride installed(&clock);
    CHttpRequest request(Options("/pkg/file.zip", 0, 150));
    ASSERT_TRUE(request.Open());
    std::string body;
    std::atomic<int> timeouts{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[4096];
        // At most 100 reads, so a request that keeps timing out cannot loop forever; a 0 result
        // ends the loop at once.
        for (int i = 0; i < 100; ++i) {
            const int n = request.Read(buf, sizeof(buf));
            if (n > 0) {
                body.append(buf, static_cast<size_t>(n));
            } else if (n < 0) {
                EXPECT_EQ(CHttpRequest::State::TimedOut, request.GetState());
                ++timeouts;
            } else {
                break;
            }
        }
        done = true;
    });
    // A step of a whole time-out ends the read that waits in the silence.
    EXPECT_TRUE(vexa_test::WaitUntil([&] {
        // Each check advances fake time by one full 150 ms time-out, until a read has timed out or
        // the reader has finished.
        clock.Advance(150);
        return timeouts.load() > 0 || done.load();
    }));
    reader.join();
    EXPECT_GE(timeouts.load(), 1) << "the silence is longer than the time-out";
    EXPECT_EQ(m_content, body) << "bytes that come after a time-out are still read";
}

TEST_F(HttpRequestTest, DropMidBodyIsAFailure)
{
    HTTP_FAULT drop;
    drop.mode = HttpFault::DropMidBody;
    // The server closes the connection after 2000 of the 5000 bytes without ending the body
    // properly.
    drop.afterBytes = 2000;
    m_server.SetFault("/pkg/file.zip", drop);
    CHttpRequest request(Options("/pkg/file.zip", 0));
    ASSERT_TRUE(request.Open());
    const ReadResult r = ReadAll(request);
    EXPECT_EQ(m_content.substr(0, 2000), r.body);
    EXPECT_EQ(-1, r.result) << "a short body is not its end";
    EXPECT_EQ(CHttpRequest::State::Failed, r.state);
    char buf[16];
    // The failure is sticky: later reads also return -1.
    EXPECT_EQ(-1, request.Read(buf, sizeof(buf)));
}

TEST_F(HttpRequestTest, NoAnswerWithinTheTimeoutOpensNothing)
{
    HTTP_FAULT never;
    never.mode = HttpFault::NeverAnswer;
    m_server.SetFault("/pkg/file.zip", never);
    // With no answer at all, Open waits 200 ms, then fails with TimedOut instead of Failed.
    CHttpRequest request(Options("/pkg/file.zip", 0, 200));
    EXPECT_FALSE(request.Open());
    EXPECT_EQ(CHttpRequest::State::TimedOut, request.GetState());
    // Exactly one request reached the server: the time-out does not resend it.
    EXPECT_EQ(1u, m_server.RequestCount());
}

TEST_F(HttpRequestTest, RequestsThatCannotBeOpened)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(vexa_test::ClosedPort()) + "/file.zip";
    // A refused connection, two schemes other than http, a URL without a scheme, one without a
    // host, and an empty string.
    const char* const urls[] = {
        refused.c_str(), "ftp://127.0.0.1/file.zip", "file:///etc/hostname", "127.0.0.1/file.zip", "http://", "",
    };
    for (const char* url : urls) {
        HTTP_REQUEST_OPTIONS o;
        o.url = url;
        o.rangeStart = 0;
        o.receiveTimeoutMs = 2000;
        CHttpRequest request(o);
        EXPECT_FALSE(request.Open()) << url;
        char buf[8];
        // Read on a request whose Open failed returns -1 instead of blocking or returning 0.
        EXPECT_EQ(-1, request.Read(buf, sizeof(buf))) << url;
    }
}

TEST_F(HttpRequestTest, RedirectsAreFollowedWithTheRange)
{
    HTTP_FAULT redirect;
    redirect.mode = HttpFault::Redirect;
    // /old.zip answers with a redirect to the fixture file, which has no fault of its own.
    redirect.location = "/pkg/file.zip";
    m_server.SetFault("/old.zip", redirect);
    CHttpRequest request(Options("/old.zip", 3000));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(206u, request.GetStatus());
    std::string location;
    // GetHeader sees only the final answer's headers, so the redirect's Location line is gone.
    EXPECT_FALSE(request.GetHeader("Location", location)) << "the headers are the last answer's";
    EXPECT_EQ(m_content.substr(3000), ReadAll(request).body);
    const auto log = m_server.Requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("/old.zip", log[0].target);
    EXPECT_EQ("/pkg/file.zip", log[1].target);
    // The followed request carries the same Range start, so the body begins at byte 3000 of the
    // real file.
    EXPECT_EQ(3000, log[1].rangeStart);
}

TEST_F(HttpRequestTest, ThrottledBodyArrivesWhole)
{
    HTTP_FAULT throttle;
    throttle.mode = HttpFault::Throttle;
    // The server sends 700 bytes every 5 ms, so each 10239-byte read can return only part of what
    // it asked for.
    throttle.chunkBytes = 700;
    throttle.delayMs = 5;
    m_server.SetFault("/pkg/file.zip", throttle);
    CHttpRequest request(Options("/pkg/file.zip", 0));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(m_content, ReadAll(request, 10239).body);
}

TEST_F(HttpRequestTest, CancelEndsAWaitingOpenAndRead)
{
    HTTP_FAULT never;
    never.mode = HttpFault::NeverAnswer;
    m_server.SetFault("/never.zip", never);
    {
        CHttpRequest request(Options("/never.zip", 0, 0));
        std::thread stopper([&] {
            // The stopper waits until the server has logged the request, so Cancel comes while
            // Open is waiting for the answer.
            m_server.WaitForRequests(1, 5000);
            request.Cancel();
        });
        EXPECT_FALSE(request.Open());
        stopper.join();
        EXPECT_EQ(CHttpRequest::State::Cancelled, request.GetState());
    }
    HTTP_FAULT stall;
    stall.mode = HttpFault::Stall;
    // A stall after 0 bytes: headers arrive and Open succeeds, but the body never starts.
    stall.afterBytes = 0;
    m_server.SetFault("/pkg/file.zip", stall);
    CHttpRequest request(Options("/pkg/file.zip", 0, 0));
    ASSERT_TRUE(request.Open());
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        request.Cancel();
    });
    char buf[64];
    EXPECT_EQ(-1, request.Read(buf, sizeof(buf)));
    stopper.join();
    EXPECT_EQ(CHttpRequest::State::Cancelled, request.GetState());
    // After a cancel, reads keep returning -1.
    EXPECT_EQ(-1, request.Read(buf, sizeof(buf)));
}

TEST_F(HttpRequestTest, ReceiveTimeoutFollowsTheInstalledClock)
{
    HTTP_FAULT stall;
    stall.mode = HttpFault::Stall;
    // The body stops after 100 bytes; the 60000 ms time-out is counted only on the fake clock.
    stall.afterBytes = 100;
    m_server.SetFault("/pkg/file.zip", stall);
    vexa_test::CWatchedClock clock;
    CClockOverride installed(&clock);
    CHttpRequest request(Options("/pkg/file.zip", 0, 60000));
    ASSERT_TRUE(request.Open());
    // Starts at 1, a value the loop cannot leave with, so the checks below show that the reader
    // really ended.
    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[4096];
        int n;
        while ((n = request.Read(buf, sizeof(buf))) > 0) {
        }
        result = n;
        done = true;
    });
    // Three reads: a read that took the bytes sent, and one that has looked at the time past its
    // start and waits on.
    EXPECT_TRUE(vexa_test::WaitUntil([&] { return clock.Reads() >= 3; }));
    EXPECT_FALSE(done.load()) << "no fake time has passed";
    // Whenever the waiting read took its start, a later step of a whole time-out ends it.
    EXPECT_TRUE(vexa_test::WaitUntil([&] {
        // Each check advances fake time by one whole time-out, so the read ends however late it
        // took its start time.
        clock.Advance(60000);
        return done.load();
    }));
    reader.join();
    EXPECT_EQ(-1, result.load());
    EXPECT_EQ(CHttpRequest::State::TimedOut, request.GetState());
}

TEST_F(HttpRequestTest, AddressesAreEscapedOnTheWire)
{
    m_server.AddFile("/pkg/my file.zip", "spaced");
    CHttpRequest request(Options("/pkg/my file.zip", 0));
    ASSERT_TRUE(request.Open());
    EXPECT_EQ(206u, request.GetStatus());
    EXPECT_EQ("spaced", ReadAll(request).body);
    // The space is sent as %20, but the server finds the file under its unescaped name.
    EXPECT_EQ("/pkg/my%20file.zip", m_server.Requests().at(0).target);

    struct Case {
        const char* in;
        const char* out;
    };
    // Text that is already escaped, and the '?', '=' and '&' of a query, stay as they are. Each
    // byte of a non-ASCII sequence, backslash, quote, angle brackets, tab, CR and LF becomes %XX
    // with upper-case hex digits.
    const Case cases[] = {
        {"http://h/a b", "http://h/a%20b"},
        {"http://h/a%20b?x=1&y=2", "http://h/a%20b?x=1&y=2"},
        {"http://h/\xC3\xA9", "http://h/%C3%A9"},
        {"http://h/a\\b\"<>", "http://h/a%5Cb%22%3C%3E"},
        {"http://h/a\tb\r\n", "http://h/a%09b%0D%0A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, HttpEscapeUrl(c.in)) << c.in;
}

TEST_F(HttpRequestTest, ServerFaultsCanBeLimitedToTheFirstRequests)
{
    HTTP_FAULT drop;
    // times=1 limits the drop after 100 bytes to the first request that reaches the path.
    ASSERT_TRUE(ParseHttpFault("drop,after=100,times=1", drop));
    m_server.SetFault("/pkg/file.zip", drop);
    {
        CHttpRequest first(Options("/pkg/file.zip", 0));
        ASSERT_TRUE(first.Open());
        EXPECT_EQ(100u, ReadAll(first).body.size());
    }
    // Resumes at byte 100, where the cut-off request stopped; the fault is used up, so this body
    // is complete.
    CHttpRequest second(Options("/pkg/file.zip", 100));
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(m_content.substr(100), ReadAll(second).body);
    const auto log = m_server.Requests();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0, log[0].rangeStart);
    EXPECT_EQ(100, log[1].rangeStart);
}

// The "Range" lines of a logged request head (names compared without regard to case).
int RangeLineCount(const std::string& head)
{
    int n = 0;
    for (const std::string& name : HeaderNames(head)) {
        std::string lower = name;
        // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The bool adds 1 for each name that matches, so a doubled Range line counts 2.
        n += lower == "range";
    }
    return n;
}

// One request after another to a server that keeps connections open: the second goes out on
// the first one's connection, and each carries exactly its own Range line; a request left in the
// middle of its body does not hand its connection on; a body many times the size of the layer's
// buffers (paused and continued on the way) arrives whole on a reused connection.
TEST_F(HttpRequestTest, ConnectionsAreReusedWithOneRangeLinePerRequest)
{
    // The server keeps connections open between answers, which makes connection reuse possible.
    m_server.SetKeepAlive(true);
    // A little over 3 MiB; the extra 17 bytes keep the size from being a multiple of 10239-byte
    // reads.
    const std::string big = Pattern(3 * 1024 * 1024 + 17);
    m_server.AddFile("/pkg/big.zip", big);
    struct STEP {
        const char* pszPath;
        long long nStart;
        size_t nReadAtMost;  // bytes read before the request is dropped; 0: all
    };
    // Fourth step: 4096 bytes of the big file from offset 100, then the request is dropped with
    // its body unfinished. Fifth step: starting at 4999 leaves one byte of the small file.
    const STEP steps[] = {
        {"/pkg/file.zip", 0, 0},     {"/pkg/file.zip", 1234, 0}, {"/pkg/big.zip", 0, 0},
        {"/pkg/big.zip", 100, 4096}, {"/pkg/file.zip", 4999, 0},
    };
    for (const STEP& step : steps) {
        // Binds a reference to the whole body the step's path names; only those two paths appear
        // in the steps.
        const std::string& whole = std::string(step.pszPath) == "/pkg/big.zip" ? big : m_content;
        CHttpRequest request(Options(step.pszPath, step.nStart));
        ASSERT_TRUE(request.Open()) << step.pszPath << " from " << step.nStart;
        // Only one read is made; leaving the iteration destroys the request mid-body.
        if (step.nReadAtMost != 0) {
            std::string buf(step.nReadAtMost, '\0');
            EXPECT_GT(request.Read(buf.data(), static_cast<int>(buf.size())), 0);
            continue;
        }
        // The download worker's read size.
        const ReadResult r = ReadAll(request, 10239);
        EXPECT_EQ(CHttpRequest::State::Ended, r.state);
        // EXPECT_TRUE on == is used so that a failure prints the byte count instead of two
        // multi-megabyte strings.
        EXPECT_TRUE(r.body == whole.substr(static_cast<size_t>(step.nStart)))
            << step.pszPath << " from " << step.nStart << ": " << r.body.size() << " bytes";
    }
    const auto log = m_server.Requests();
    // Every step logs exactly one request, the dropped one included.
    ASSERT_EQ(std::size(steps), log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(log[i].head);
        EXPECT_EQ(1, RangeLineCount(log[i].head));
        EXPECT_EQ(steps[i].nStart, log[i].rangeStart);
        EXPECT_EQ("bytes=" + std::to_string(steps[i].nStart) + "-", log[i].range);
        EXPECT_EQ(std::string::npos, log[i].head.find("Accept-Encoding"));
    }
    // The first four requests share the first connection; the dropped fourth request takes its
    // connection with it, so the fifth needs a new one.
    EXPECT_EQ(log[0].connection, log[1].connection);
    EXPECT_EQ(log[0].connection, log[2].connection);
    EXPECT_EQ(log[0].connection, log[3].connection);
    EXPECT_NE(log[3].connection, log[4].connection) << "the dropped request's connection went with it";
}

TEST(FakeHttpServer, ParsesFaultDescriptions)
{
    struct Case {
        const char* text;
        bool ok;
        HttpFault mode;
        size_t after;
        int ms;
        int times;
    };
    // A key that is left out leaves after at 0 and ms and times at -1, the same value that "ms=-1"
    // sets explicitly. An unknown mode, a value that is not a number, an unknown key or empty text
    // makes parsing fail.
    const Case cases[] = {
        {"stall,after=4096,ms=3000,times=1", true, HttpFault::Stall, 4096, 3000, 1},
        {"stall,ms=-1", true, HttpFault::Stall, 0, -1, -1},
        {"drop,after=10", true, HttpFault::DropMidBody, 10, -1, -1},
        {"ignore-range", true, HttpFault::IgnoreRange, 0, -1, -1},
        {"no-length", true, HttpFault::NoContentLength, 0, -1, -1},
        {"never-answer", true, HttpFault::NeverAnswer, 0, -1, -1},
        {"error,times=2", true, HttpFault::ServerError, 0, -1, 2},
        {"sideways", false, HttpFault::None, 0, -1, -1},
        {"stall,after=x", false, HttpFault::None, 0, -1, -1},
        {"stall,colour=red", false, HttpFault::None, 0, -1, -1},
        {"", false, HttpFault::None, 0, -1, -1},
    };
    for (const Case& c : cases) {
        HTTP_FAULT fault;
        EXPECT_EQ(c.ok, ParseHttpFault(c.text, fault)) << c.text;
        // The fields are not checked after a failed parse.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.mode, fault.mode) << c.text;
        EXPECT_EQ(c.after, fault.afterBytes) << c.text;
        EXPECT_EQ(c.ms, fault.stallMs) << c.text;
        EXPECT_EQ(c.times, fault.times) << c.text;
    }
    HTTP_FAULT redirect;
    // The redirect target and the throttle's chunk size and delay are parsed from their own keys.
    ASSERT_TRUE(ParseHttpFault("redirect,to=/other.zip", redirect));
    EXPECT_EQ(HttpFault::Redirect, redirect.mode);
    EXPECT_EQ("/other.zip", redirect.location);
    HTTP_FAULT throttle;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=512,delay=20", throttle));
    EXPECT_EQ(512u, throttle.chunkBytes);
    EXPECT_EQ(20, throttle.delayMs);
}
