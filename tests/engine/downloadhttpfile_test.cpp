// Tests of CDownLoadManger::DownloadHttpFile against the test HTTP server: a plain GET that
// skips what the package file already holds, its 1024-byte reads, percentages and stop check,
// error statuses, failing steps and a broken transfer, each with its log lines and levels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "platform/core/module.h"
#include "services/netlog.h"
#include "support/file_size_limit.h"
#include "support/log_text.h"
#include "support/own_program_folder.h"
#include "support/package_builder.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

// The log goes to a program folder of this test program alone, chosen before the log object is
// built, so runs of other test programs never share (or empty) its files.
__attribute__((constructor(101))) void UseOwnModuleFolder() { vexa_test::UseOwnProgramFolder("vexa_httpfile"); }

// One log record reduced to its level and message text; the equality lets whole vectors of records
// be compared by EXPECT_EQ, and the stream operator below makes a failing comparison print each
// record readably.
struct LOG_LINE {
    std::string strLevel;
    std::string strText;
    bool operator==(const LOG_LINE& o) const { return strLevel == o.strLevel && strText == o.strText; }
};
// Prints a record as "level: text", the form gtest shows for a mismatching LOG_LINE or vector of
// them.
std::ostream& operator<<(std::ostream& os, const LOG_LINE& line) { return os << line.strLevel << ": " << line.strText; }

// Every record of the log files, in order: "time\tfile\tline\t level:\r\n\tmessage\r\n".
std::vector<LOG_LINE> LogLines()
{
    const std::u16string all = vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8());
    std::vector<std::u16string> rows;
    // Splits the text at each CRLF; a last piece with no CRLF after it, such as a record still
    // being written, is dropped rather than read half done.
    for (size_t pos = 0; pos < all.size();) {
        const size_t end = all.find(u"\r\n", pos);
        if (end == std::u16string::npos)
            break;
        rows.push_back(all.substr(pos, end - pos));
        pos = end + 2;
    }
    std::vector<LOG_LINE> lines;
    // Each record is two rows, its head and then its message, so rows are taken in pairs; i + 1 <
    // rows.size() drops a head whose message row has not arrived yet.
    for (size_t i = 0; i + 1 < rows.size(); i += 2) {
        const std::u16string& head = rows[i];
        // The level sits after the head's last "\t " and before its closing colon: for a head
        // ending "\t error:" the substring starts two past the tab and its length, size - start -
        // 3, leaves out the tab, the space and the colon, giving "error".
        const size_t start = head.rfind(u"\t ");
        const std::string strLevel = CString(head.substr(start + 2, head.size() - start - 3)).ToUtf8();
        // The message row begins with a tab, which substr(1) removes.
        lines.push_back(LOG_LINE{strLevel, CString(rows[i + 1].substr(1)).ToUtf8()});
    }
    return lines;
}

class DownloadHttpFileTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Every test starts with a 5000-byte package served at /pkg.zip and a task that expects
        // exactly that size.
        m_server.AddFile("/pkg.zip", PackagePayload(5000));
        m_task = Task(1, "/pkg.zip", 5000);
        // The log outlives a test (and a repeat, whose server may get the same port again):
        // what this test looks at comes after its own first record.
        static int s_nTests = 0;
        // The counter lives for the whole process, so the process id and the running count make
        // the marker distinct across tests and repeats; it is logged before any download, and
        // Exchange reads only what follows it.
        m_strStart = "test " + std::to_string(getpid()) + "-" + std::to_string(++s_nTests) + " starts";
        g_NetLog.WriteLog(CString::FromUtf8(m_strStart), LOG_INFORMATION, __FILE__, __LINE__);
    }

    // Runs the download on this thread and returns its result only once the transfer has ended.
    BOOL Download() { return Engine().GetDownLoadManger()->DownloadHttpFile(&m_task); }

    // The log lines of this test's last exchange for the address, once its last line is written
    // (an exchange whose first line is not in the log yet is never taken for an earlier one).
    std::vector<LOG_LINE> Exchange(const std::string& strLast, std::string strURL = std::string())
    {
        if (strURL.empty())
            strURL = m_server.Url("/pkg.zip");
        std::vector<LOG_LINE> exchange;
        // The whole log is read again on every poll, because the download logs while this thread
        // waits; if the limit passes, whatever was gathered so far is returned, and the
        // comparisons then report the mismatch.
        PumpUntil(
            [&] {
                const std::vector<LOG_LINE> lines = LogLines();
                exchange.clear();
                bool bThisTest = false;
                bool bBegun = false;
                for (const LOG_LINE& line : lines) {
                    // The marker clears everything collected from earlier tests, and each "begin"
                    // line for the address clears it again, so only the last exchange of this test
                    // is kept.
                    if (line.strText == m_strStart) {
                        bThisTest = true;
                        bBegun = false;
                        exchange.clear();
                    } else if (bThisTest && line.strText == "DownloadHttpFile " + strURL + " begin") {
                        bBegun = true;
                        exchange.clear();
                    }
                    if (bBegun)
                        exchange.push_back(line);
                }
                // The back() call is only reached with bBegun set, and the begin line itself was
                // pushed then, so the vector is never empty here.
                return bBegun && exchange.back().strText == strLast;
            },
            10000);
        return exchange;
    }

    // The seven information records that every exchange reaching the length query writes, in
    // order, with the server's own address and port filled in.
    std::vector<LOG_LINE> Steps(const std::string& strURL = std::string())
    {
        const std::string url = strURL.empty() ? m_server.Url("/pkg.zip") : strURL;
        const std::string port = std::to_string(m_server.Port());
        return {{"information", "DownloadHttpFile " + url + " begin"},
                {"information", "GetHttpConnection(127.0.0.1, " + port + ") call"},
                {"information", "SetOption(6, 10000) call"},
                {"information", "OpenRequest(1, /pkg.zip) call"},
                {"information", "SendRequest() call"},
                {"information", "QueryInfoStatusCode() call"},
                {"information", "QueryInfo() call"}};
    }

    static std::vector<LOG_LINE> Head(const std::vector<LOG_LINE>& lines, size_t n)
    {
        // Takes at most the first n records, so a short log gives a mismatch in EXPECT_EQ instead
        // of reading past its end.
        return std::vector<LOG_LINE>(lines.begin(), lines.begin() + static_cast<long>(std::min(n, lines.size())));
    }

    UPDATE_ITEM m_task;
    std::string m_strStart;  // this test's first log record
};

// With 1200 bytes already on disk, the server answers the whole 5000; the downloader seeks past
// 1200 bytes of that answer and appends only the remaining 3800, so the first percentage is 1200 *
// 100 / 5000 = 24.
TEST_F(DownloadHttpFileTest, WholeAnswerIsReadPastThePartialFileAndAppended)
{
    WriteBytes(PackagePath("/pkg.zip"), PackagePayload(5000).substr(0, 1200));
    ASSERT_TRUE(Download());
    EXPECT_EQ(ReadBytes(PackagePath("/pkg.zip")), PackagePayload(5000));
    EXPECT_EQ(m_task.strLocalFile, CString::FromUtf8(PackagePath("/pkg.zip")));
    EXPECT_EQ(m_task.nDownloadPercent, 100);

    // One plain GET in the session's name.
    const std::vector<HTTP_LOGGED_REQUEST> requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A range start of -1 means the request carried no Range line.
    EXPECT_EQ(requests[0].rangeStart, -1);
    EXPECT_NE(requests[0].head.find("User-Agent: My Session\r\n"), std::string::npos);

    const std::vector<LOG_LINE> lines = Exchange("Read http to write end");
    std::vector<LOG_LINE> expected = Steps();
    expected.insert(expected.end(),
                    {{"information", "Total size is 5000"},
                     {"information", "CreateTempFile() call"},
                     {"information", "Current size is 1200"},
                     {"information", "CHttpFile::seek(1200) call"}});
    EXPECT_EQ(Head(lines, expected.size()), expected);
    ASSERT_GE(lines.size(), expected.size() + 3);
    EXPECT_EQ(std::vector<LOG_LINE>(lines.end() - 3, lines.end()),
              (std::vector<LOG_LINE>{{"information", "CHttpFile::Read) call"},
                                     {"information", "read 0 data"},
                                     {"information", "Read http to write end"}}));
    // Adds up every "write N data to file" record, none above 1024 bytes, and collects each
    // "current percent N" record after the starting 24.
    int nWritten = 0;
    std::vector<int> percents = {24};
    for (const LOG_LINE& line : lines) {
        EXPECT_EQ(line.strLevel, "information") << line;
        int n = 0;
        if (std::sscanf(line.strText.c_str(), "write %d data to file", &n) == 1) {
            EXPECT_LE(n, 1024);
            nWritten += n;
        }
        if (std::sscanf(line.strText.c_str(), "current percent %d ", &n) == 1)
            percents.push_back(n);
    }
    EXPECT_EQ(nWritten, 3800);
    // Progress messages reach the window through the message loop, so it is pumped until their
    // count matches what the log shows.
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 1).size() == percents.size(); }));
    EXPECT_EQ(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 1), percents);
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(DownloadHttpFileTest, ErrorStatusEndsTheExchangeWithoutAFile)
{
    m_task.strURL = CString::FromUtf8(m_server.Url("/missing.zip"));
    // A 404 still makes the call return TRUE; only the log and the missing file tell it from a
    // success.
    EXPECT_TRUE(Download());
    const std::vector<LOG_LINE> lines = Exchange("Error occur:404", m_server.Url("/missing.zip"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), (LOG_LINE{"error", "Error occur:404"}));
    // rfind with start 0 checks that the record begins with "Total size is ".
    EXPECT_EQ(lines[lines.size() - 2].strText.rfind("Total size is ", 0), 0u);
    EXPECT_FALSE(Exists(PackagePath("/missing.zip")));
    EXPECT_TRUE(m_task.strLocalFile.IsEmpty());
}

TEST_F(DownloadHttpFileTest, StopFlagSetReadsNothing)
{
    WriteBytes(PackagePath("/pkg.zip"), PackagePayload(5000).substr(0, 1000));
    m_task.nStop = 1;
    // With the stop flag already set, the seek past the 1000 bytes on disk is the last step before
    // the end record: nothing is read or written.
    EXPECT_TRUE(Download());
    EXPECT_EQ(ReadBytes(PackagePath("/pkg.zip")), PackagePayload(5000).substr(0, 1000));
    const std::vector<LOG_LINE> lines = Exchange("Read http to write end");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], (LOG_LINE{"information", "CHttpFile::seek(1000) call"}));
}

TEST_F(DownloadHttpFileTest, StopDuringTheReadsEndsAfterTheCurrentRead)
{
    const std::string payload = PackagePayload(300000);
    m_server.AddFile("/big.zip", payload);
    HTTP_FAULT slow;
    slow.mode = HttpFault::Throttle;
    slow.chunkBytes = 1024;
    slow.delayMs = 5;
    m_server.SetFault("/big.zip", slow);
    m_task = Task(2, "/big.zip", 300000);
    std::atomic<bool> bDone{false};
    BOOL bResult = FALSE;
    // The download runs on its own thread so that this one can watch the file grow and then set
    // the stop flag in the middle of the reads.
    std::thread worker([&] {
        bResult = Engine().GetDownLoadManger()->DownloadHttpFile(&m_task);
        bDone = true;
    });
    const std::string path = PackagePath("/big.zip");
    EXPECT_TRUE(PumpUntil([&] { return Exists(path) && fs::file_size(path) >= 4096; }));
    // The flag is set with an interlocked exchange because the worker thread reads it
    // concurrently.
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&m_task.nStop), 1);
    EXPECT_TRUE(PumpUntil([&] { return bDone.load(); }));
    worker.join();
    EXPECT_TRUE(bResult);
    const size_t nSize = fs::file_size(path);
    // The file is a prefix of the payload, shorter than the whole, and the record before the end
    // is a write: the read in progress is stored before the stop takes effect.
    EXPECT_LT(nSize, payload.size());
    EXPECT_EQ(ReadBytes(path), payload.substr(0, nSize));
    const std::vector<LOG_LINE> lines = Exchange("Read http to write end", m_server.Url("/big.zip"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].strText.rfind("write ", 0), 0u);
}

TEST_F(DownloadHttpFileTest, FailingStepsEndTheExchange)
{
    // No content length: the length query fails.
    HTTP_FAULT noLength;
    // Three failures in a row on one fixture; each is picked out of the log by its own last record
    // and address.
    noLength.mode = HttpFault::NoContentLength;
    m_server.SetFault("/pkg.zip", noLength);
    EXPECT_FALSE(Download());
    std::vector<LOG_LINE> expected = Steps();
    expected.push_back({"error", "QueryInfo() failed"});
    EXPECT_EQ(Exchange("QueryInfo() failed"), expected);

    // Only http and https addresses are opened.
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(m_server.Port()) + "/pkg.zip";
    m_task.strURL = CString::FromUtf8(ftp);
    // The requests are cleared so that the count below shows the ftp address never reached the
    // server.
    m_server.ClearRequests();
    EXPECT_FALSE(Download());
    const std::string port = std::to_string(m_server.Port());
    EXPECT_EQ(Exchange("GetHttpConnection(127.0.0.1, " + port + ") failed", ftp),
              (std::vector<LOG_LINE>{{"information", "DownloadHttpFile " + ftp + " begin"},
                                     {"information", "GetHttpConnection(127.0.0.1, " + port + ") call"},
                                     {"error", "GetHttpConnection(127.0.0.1, " + port + ") failed"}}));
    EXPECT_EQ(m_server.RequestCount(), 0u);

    // No server: the request cannot be sent.
    m_task.strURL = CString::FromUtf8(m_server.Url("/pkg.zip"));
    // Steps is computed while the server still runs, since it reads the server's address and port;
    // resize(5) keeps the records up to "SendRequest() call".
    std::vector<LOG_LINE> steps = Steps();
    m_server.Stop();
    EXPECT_FALSE(Download());
    steps.resize(5);
    steps.push_back({"error", "SendRequest() failed"});
    EXPECT_EQ(Exchange("SendRequest() failed"), steps);
    // None of these three failures shows a message box.
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(DownloadHttpFileTest, BrokenTransferIsShownAndKeepsWhatCame)
{
    HTTP_FAULT drop;
    // The server drops the connection after 2000 bytes: the record is logged at "fault" level, one
    // box is shown, and the 2000 bytes received stay on disk.
    drop.mode = HttpFault::DropMidBody;
    drop.afterBytes = 2000;
    m_server.SetFault("/pkg.zip", drop);
    EXPECT_FALSE(Download());
    const std::vector<LOG_LINE> lines = Exchange("The connection with the server was broken");
    EXPECT_EQ(lines.back().strLevel, "fault");
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, CString(u"The connection with the server was broken"));
    EXPECT_EQ(ReadBytes(PackagePath("/pkg.zip")), PackagePayload(5000).substr(0, 2000));
}

TEST_F(DownloadHttpFileTest, FailingFileWriteIsShown)
{
    // A file size limit makes the package file's writes fail; it is set in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string payload = PackagePayload(200000);
    m_server.AddFile("/large.zip", payload);
    m_task = Task(3, "/large.zip", 200000);
    WriteBytes(PackagePath("/large.zip"), payload.substr(0, 100000));
    auto writeWithLimit = [&] {
        // 100000 bytes are on disk and the limit is 110000, so writes fail after about 10000 more
        // of the 200000.
        vexa_test::CFileSizeLimit limit(110000);
        const BOOL bResult = Download();
        const CString strText = m_boxes.Count() == 1 ? m_boxes.Last().strText : CString();
        const bool bShown = strText.Left(10) == u"Exception " && strText.Right(7) == u" happen";
        // _Exit skips every clean-up: this process's own folders go first.
        g_NetLog.Close();
        std::error_code ec;
        fs::remove_all(m_tmp.Root(), ec);
        vexa_test::RemoveOwnProgramFolder();
        // Exit code 0 only when the download failed and exactly one box of the form "Exception ...
        // happen" was shown.
        std::_Exit(!bResult && bShown ? 0 : 1);
    };
    EXPECT_EXIT(writeWithLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The second downloader opens the package file as the first does: a link or a hard link in its
// place is refused and what it names outside stays as it was.
TEST_F(DownloadHttpFileTest, PlantedPackageFileIsRefusedAndItsTargetKept)
{
    const std::string victim = m_tmp.Path("outside.bin");
    const std::string local = PackagePath("/pkg.zip");
    // Both a symbolic and a hard link are tried; the empty write and the removal leave the path
    // free for the link to be made.
    for (const bool bHardLink : {false, true}) {
        SCOPED_TRACE(bHardLink ? "hard link" : "link");
        WriteBytes(victim, "outside bytes");
        WriteBytes(local, "");
        fs::remove(local);
        if (bHardLink)
            fs::create_hard_link(victim, local);
        else
            fs::create_symlink(victim, local);
        EXPECT_FALSE(Download());
        EXPECT_EQ(ReadBytes(victim), "outside bytes");
        // The link case still has its link and the hard-link case still has a plain entry, so the
        // refusal left the path as it was planted.
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(local)), !bHardLink);
        fs::remove(local);
    }
    // Each of the two refusals showed one box, the last one naming the package path.
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_EQ(m_boxes.Last().strText, u"Create file " + CString::FromUtf8(local) + u" failed");
}

}  // namespace
