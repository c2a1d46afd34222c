// Tests of the engine's HTTP client against the fake download server and a real nginx.
#include "engine/httpclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/fake_http_server.h"
#include "support/loopback.h"
#include "support/nginx_fixture.h"
#include "support/temp_folder.h"

namespace {

// Builds a body whose byte i is (i * 31 + i / 97) & 0xFF, so every test can compare a body or a
// tail of it byte for byte; for example, i = 100 gives 3100 + 1 = 3101, and 3101 & 0xFF = 29.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return s;
}

// Reads the body the way the download worker does: chunks of at most 10239 bytes until a read
// gives 0.
std::string ReadBody(CHttpResponseT& response)
{
    std::string body;
    BYTE buf[10240];
    for (;;) {
        // Asks for sizeof(buf) - 1 = 10239 bytes each time, and only a 0 ends the loop, so a
        // dropped connection or a time-out must come back as 0 for the read to finish.
        const DWORD n = response.ReadContent(buf, sizeof(buf) - 1);
        if (n == 0)
            break;
        body.append(reinterpret_cast<const char*>(buf), n);
    }
    return body;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vexa_test::ClearProxies();
        ASSERT_TRUE(m_server.Start());
        // Every fixture test compares against these 5000 bytes, served at /upfile/pkg.zip unless a
        // fault is set for that path.
        m_content = Pattern(5000);
        m_server.AddFile("/upfile/pkg.zip", m_content);
    }

    // Turns the server's UTF-8 address into the CString that the wide client's RequestGet takes.
    CString Url(const std::string& path) const { return CString::FromUtf8(m_server.Url(path)); }

    CFakeHttpServer m_server;
    std::string m_content;
};

}  // namespace

TEST(HttpClient, KeepsItsRangeStartAndTimeout)
{
    CHttpClient client;
    client.SetRangeStart(1234);
    EXPECT_EQ(1234, client.GetRangeStart());
    // A negative start is kept as given; PlainRequestSendsNoRange shows that -1 sends no Range
    // line.
    client.SetRangeStart(-1);
    EXPECT_EQ(-1, client.GetRangeStart());
    EXPECT_TRUE(client.SetReceiveTimeout(1000));
    EXPECT_EQ(1000u, client.GetReceiveTimeout());

    CHttpClient other;
    EXPECT_TRUE(other.SetReceiveTimeout(10000));
    // The other client's 10000 leaves this client's 1000 unchanged.
    EXPECT_EQ(1000u, client.GetReceiveTimeout()) << "each client has its own time-out";
}

TEST_F(HttpClientTest, RangeZeroGetsTheWholeFile)
{
    CHttpClient client;
    // A start of 0 still sends "bytes=0-", so the answer is 206 with a Content-Range, not a plain
    // 200.
    client.SetRangeStart(0);
    client.SetReceiveTimeout(5000);
    std::unique_ptr<CHttpResponseT> response(client.RequestGet(Url("/upfile/pkg.zip"), FALSE));
    ASSERT_TRUE(response);
    EXPECT_EQ(206u, response->GetStatus());
    DWORD length = 0;
    ASSERT_TRUE(response->GetContentLength(length));
    EXPECT_EQ(5000u, length);
    ASSERT_NE(nullptr, response->GetHeader(u"Content-Range"));
    // A lower-case name finds the same header, and the narrow overload on the next line returns
    // the same text.
    EXPECT_EQ(CString(u"bytes 0-4999/5000"), CString(response->GetHeader(u"content-range")));
    EXPECT_STREQ("bytes 0-4999/5000", response->GetHeader("Content-Range"));
    EXPECT_EQ(nullptr, response->GetHeader(u"Location"));
    // Index 1 asks for a second Content-Range header; the answer has only one, so the result is
    // null.
    EXPECT_EQ(nullptr, response->GetHeader(u"Content-Range", 1));
    EXPECT_EQ(m_content, ReadBody(*response));

    const auto log = m_server.Requests();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("bytes=0-", log[0].range);
    size_t ranges = 0;
    // Each search starts one past the last hit, so this counts every "Range:" in the raw request
    // head; 1 means the client added no second Range line.
    for (size_t pos = 0; (pos = log[0].head.find("Range:", pos)) != std::string::npos; ++pos)
        ++ranges;
    EXPECT_EQ(1u, ranges) << "exactly one Range line";
}

TEST_F(HttpClientTest, AnswersTheDownloadWorkerRelieson)
{
    HTTP_FAULT ignore;
    ignore.mode = HttpFault::IgnoreRange;
    m_server.SetFault("/upfile/ignored.zip", ignore);
    m_server.AddFile("/upfile/ignored.zip", m_content);
    HTTP_FAULT noLength;
    noLength.mode = HttpFault::NoContentLength;
    m_server.SetFault("/upfile/nolength.zip", noLength);
    m_server.AddFile("/upfile/nolength.zip", m_content);

    struct Case {
        const char* name;
        const char* path;
        int start;
        DWORD status;
        BOOL hasLength;
        DWORD length;
        std::string body;
    };
    // Trace of the rows: a start of 3000 gives 206 and 5000 - 3000 = 2000 bytes; a start of 5000
    // equals the size and gives 416 with length 0; a server that ignores ranges gives 200 and all
    // 5000 bytes; a missing file gives 404 with the 10-byte "Not Found\n".
    const Case cases[] = {
        {"resume", "/upfile/pkg.zip", 3000, 206, TRUE, 2000, m_content.substr(3000)},
        {"offset at the end", "/upfile/pkg.zip", 5000, 416, TRUE, 0, ""},
        {"server ignores ranges", "/upfile/ignored.zip", 3000, 200, TRUE, 5000, m_content},
        {"no Content-Length", "/upfile/nolength.zip", 0, 206, FALSE, 0, m_content},
        {"missing file", "/upfile/none.zip", 0, 404, TRUE, 10, "Not Found\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh client, so one case's start and time-out never carry into the
        // next.
        CHttpClient client;
        client.SetRangeStart(c.start);
        client.SetReceiveTimeout(5000);
        std::unique_ptr<CHttpResponseT> response(client.RequestGet(Url(c.path), FALSE));
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(c.status, response->GetStatus()) << c.name;
        // Seeded with 77; after a FALSE the value is not checked, only the BOOL result.
        DWORD length = 77;
        EXPECT_EQ(c.hasLength, response->GetContentLength(length)) << c.name;
        if (c.hasLength) {
            EXPECT_EQ(c.length, length) << c.name;
        }
        EXPECT_EQ(c.body, ReadBody(*response)) << c.name;
    }
}

TEST_F(HttpClientTest, PlainRequestSendsNoRange)
{
    CHttpClient client;
    // -1 sends no Range line: the server answers 200 and records an empty range.
    client.SetRangeStart(-1);
    std::unique_ptr<CHttpResponseT> response(client.RequestGet(Url("/upfile/pkg.zip")));
    ASSERT_TRUE(response);
    EXPECT_EQ(200u, response->GetStatus());
    EXPECT_EQ(m_content, ReadBody(*response));
    ASSERT_EQ(1u, m_server.RequestCount());
    EXPECT_EQ("", m_server.Requests()[0].range);
}

TEST_F(HttpClientTest, ReadFailuresBecomeZeroBytes)
{
    HTTP_FAULT drop;
    drop.mode = HttpFault::DropMidBody;
    // The server announces 5000 bytes but cuts the connection after 2500 bytes.
    drop.afterBytes = 2500;
    m_server.SetFault("/upfile/pkg.zip", drop);
    CHttpClient client;
    client.SetRangeStart(0);
    client.SetReceiveTimeout(5000);
    std::unique_ptr<CHttpResponseT> response(client.RequestGet(Url("/upfile/pkg.zip")));
    ASSERT_TRUE(response);
    DWORD length = 0;
    ASSERT_TRUE(response->GetContentLength(length));
    EXPECT_EQ(5000u, length);
    // The caller sees fewer bytes than announced and decides from its counts.
    EXPECT_EQ(2500u, ReadBody(*response).size());
    BYTE buf[16];
    // A read after the body has ended still gives 0 rather than an error value.
    EXPECT_EQ(0u, response->ReadContent(buf, sizeof(buf)));
}

TEST_F(HttpClientTest, StallEndsAReadAfterTheReceiveTimeout)
{
    HTTP_FAULT stall;
    stall.mode = HttpFault::Stall;
    stall.afterBytes = 1000;
    m_server.SetFault("/upfile/pkg.zip", stall);
    CHttpClient client;
    client.SetRangeStart(0);
    // The server stops sending after 1000 bytes; the 200 ms receive time-out ends the blocked read
    // with 0, so ReadBody returns those 1000 bytes instead of hanging.
    client.SetReceiveTimeout(200);
    std::unique_ptr<CHttpResponseT> response(client.RequestGet(Url("/upfile/pkg.zip")));
    ASSERT_TRUE(response);
    EXPECT_EQ(1000u, ReadBody(*response).size());
}

TEST_F(HttpClientTest, NoResponseWhenNoRequestCanBeOpened)
{
    HTTP_FAULT never;
    never.mode = HttpFault::NeverAnswer;
    m_server.SetFault("/upfile/never.zip", never);
    const std::string refused = "http://127.0.0.1:" + std::to_string(vexa_test::ClosedPort()) + "/upfile/pkg.zip";
    // Each address must give a null response: a loopback port from ClosedPort, a path the server
    // never answers, text that is no address, a non-http scheme, and an empty string.
    const CString urls[] = {
        CString::FromUtf8(refused),
        Url("/upfile/never.zip"),
        CString(u"not an address"),
        CString(u"ftp://127.0.0.1/upfile/pkg.zip"),
        CString(),
    };
    for (const CString& url : urls) {
        CHttpClient client;
        client.SetRangeStart(0);
        // The 200 ms time-out bounds the never-answering case, so the loop cannot hang on it.
        client.SetReceiveTimeout(200);
        std::unique_ptr<CHttpResponseT> response(client.RequestGet(url, FALSE));
        EXPECT_FALSE(response) << url;
    }
}

TEST_F(HttpClientTest, NarrowClientBehavesAlike)
{
    CHttpClientA client;
    // A start of 4000 on the 5000-byte body leaves the last 1000 bytes; a null narrow address
    // gives a null response.
    client.SetRangeStart(4000);
    client.SetReceiveTimeout(5000);
    const std::string url = m_server.Url("/upfile/pkg.zip");
    std::unique_ptr<CHttpResponseT> response(client.RequestGet(url.c_str(), FALSE));
    ASSERT_TRUE(response);
    EXPECT_EQ(206u, response->GetStatus());
    EXPECT_EQ(m_content.substr(4000), ReadBody(*response));
    EXPECT_EQ(nullptr, client.RequestGet(static_cast<const char*>(nullptr)));
}

TEST(HttpClientNginx, RangedAndPlainDownloads)
{
    // The test needs an installed nginx, so it is skipped where nginx is missing.
    if (!CNginxFixture::IsInstalled())
        GTEST_SKIP() << "nginx is not installed";
    vexa_test::ClearProxies();
    vexa_test::CTempFolder folder("vexa-www");
    ASSERT_TRUE(folder.IsCreated());
    const std::filesystem::path root = folder.Root();
    std::filesystem::create_directories(root / "upfile");
    const std::string content = Pattern(100000);
    // Writes the 100000-byte pattern below the folder that nginx serves as its root.
    std::ofstream(root / "upfile" / "pkg.zip", std::ios::binary) << content;

    CNginxFixture nginx;
    ASSERT_TRUE(nginx.Start(root.string())) << nginx.ErrorLog();
    const CString url = CString::FromUtf8(nginx.Url("/upfile/pkg.zip"));

    CHttpClient ranged;
    // A start of 40000 gives Content-Range "bytes 40000-99999/100000" and a length of 100000 -
    // 40000 = 60000.
    ranged.SetRangeStart(40000);
    ranged.SetReceiveTimeout(5000);
    std::unique_ptr<CHttpResponseT> partial(ranged.RequestGet(url, FALSE));
    ASSERT_TRUE(partial) << nginx.ErrorLog();
    EXPECT_EQ(206u, partial->GetStatus());
    EXPECT_EQ(CString(u"bytes 40000-99999/100000"), CString(partial->GetHeader(u"Content-Range")));
    DWORD length = 0;
    ASSERT_TRUE(partial->GetContentLength(length));
    EXPECT_EQ(60000u, length);
    EXPECT_EQ(content.substr(40000), ReadBody(*partial));

    CHttpClient plain;
    plain.SetRangeStart(-1);
    std::unique_ptr<CHttpResponseT> whole(plain.RequestGet(url, FALSE));
    ASSERT_TRUE(whole);
    EXPECT_EQ(200u, whole->GetStatus());
    EXPECT_EQ(content, ReadBody(*whole));

    CHttpClient beyond;
    // A start equal to the file's size lies past its last byte, so the answer is 416.
    beyond.SetRangeStart(100000);
    beyond.SetReceiveTimeout(5000);
    std::unique_ptr<CHttpResponseT> none(beyond.RequestGet(url, FALSE));
    ASSERT_TRUE(none);
    EXPECT_EQ(416u, none->GetStatus());
}
