// Tests of the download queue and workers against the fake download server (ranged answers and
// fault modes), a real nginx, and a worker process killed mid-download.
#include "engine/downloadmanger.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "engine_fixture.h"
#include "platform/ui/testing.h"
#include "services/netlog.h"
#include "services/public.h"
#include "support/file_size_limit.h"
#include "support/log_text.h"
#include "support/nginx_fixture.h"
#include "support/package_builder.h"
#include "support/spawn_self.h"
#include "support/wait_until.h"

using namespace engine_test;

namespace {

// Size of the package most table cases download; 100000 keeps the percentages whole, as 1000 bytes
// make each 1 %.
constexpr size_t PACKAGE_SIZE = 100000;

// Comma-separated offsets for the table printed by ServerModesTable.
std::string Join(const std::vector<long long>& v)
{
    std::ostringstream out;
    for (size_t i = 0; i < v.size(); ++i)
        out << (i ? "," : "") << v[i];
    return out.str();
}

class DownloadTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The fixture's ticker is given the server's IsQuiet as its pacing condition for every
        // test.
        m_ticker.PaceWith([this] { return m_server.IsQuiet(); });
    }
    // Queues one task, lets the engine go on and waits for its download outcome (and for its
    // worker to end).
    UINT Run(const UPDATE_ITEM& item)
    {
        // Run waits for the install outcome first and then for no worker to be running, so the
        // next case never overlaps one still finishing; the returned value is the download
        // message, such as WM_DOWNLOAD_DONE.
        EXPECT_TRUE(Engine().AddTaskCopy(item));
        Engine().ResumeTask(item.nID);
        EXPECT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(item.nID) != 0; }));
        EXPECT_TRUE(PumpUntil([&] { return Downloads().GetRunningCount() == 0; }));
        return m_wnd.DownloadOutcome(item.nID);
    }
    CDownLoadManger& Downloads() { return *Engine().GetDownLoadManger(); }
    // The Range offset of each request for this path, in the order the server received them.
    std::vector<long long> RangeStartsOf(const std::string& path) const
    {
        std::vector<long long> out;
        for (const HTTP_LOGGED_REQUEST& r : m_server.Requests())
            if (r.target == path)
                out.push_back(r.rangeStart);
        return out;
    }
};

// The table of server behaviours: each case downloads the same 100000-byte package, possibly
// over a partial file already on disk, and shows the outcome, the file's bytes and the Range
// offsets the server saw.
TEST_F(DownloadTest, ServerModesTable)
{
    // WHOLE expects the package's exact bytes, PARTIAL_KEPT the partial file unchanged and EMPTY a
    // file of no bytes.
    enum FILE_RESULT { WHOLE, PARTIAL_KEPT, EMPTY };
    struct MODE_CASE {
        const char* pszName;
        const char* pszFault;  // "" none, "missing" answers 404, else a fault description
        size_t nPartial;       // bytes of the package on disk before the run
        int nSizeDelta;        // offered size = real size + delta; -1000000: unknown (0)
        DWORD nStep;           // fake milliseconds per real millisecond
        UINT nOutcome;
        FILE_RESULT file;
        std::vector<long long> ranges;
    };
    // S lets the Range column of the table read as the package size, or that size plus 500.
    const long long S = PACKAGE_SIZE;
    const MODE_CASE cases[] = {
        {"fresh", "", 0, 0, 5, WM_DOWNLOAD_DONE, WHOLE, {0}},
        {"size unknown: asks the server first", "", 0, -1000000, 5, WM_DOWNLOAD_DONE, WHOLE, {0, 0}},
        {"resumed", "", 40000, 0, 5, WM_DOWNLOAD_DONE, WHOLE, {40000}},
        {"Range ignored (200, whole file)", "ignore-range", 40000, 0, 5, WM_DOWNLOAD_DONE, WHOLE, {40000}},
        {"no Content-Length, fresh", "no-length", 0, 0, 5, WM_DOWNLOAD_DONE, WHOLE, {0}},
        {"no Content-Length, resumed", "no-length", 40000, 0, 5, WM_DOWNLOAD_REMOVED, PARTIAL_KEPT, {40000}},
        {"416, file already whole", "", PACKAGE_SIZE, 1000, 5, WM_DOWNLOAD_DONE, WHOLE, {S}},
        {"416, file longer than the server's", "", PACKAGE_SIZE + 500, 1000, 5, WM_DOWNLOAD_REMOVED, EMPTY, {S + 500}},
        {"404, resumed", "missing", 40000, 0, 5, WM_DOWNLOAD_REMOVED, PARTIAL_KEPT, {40000}},
        {"500, resumed", "error", 40000, 0, 5, WM_DOWNLOAD_REMOVED, PARTIAL_KEPT, {40000}},
        {"400, fresh", "error,status=400", 0, 0, 5, WM_DOWNLOAD_REMOVED, EMPTY, {0}},
        {"400, resumed", "error,status=400", 40000, 0, 5, WM_DOWNLOAD_REMOVED, PARTIAL_KEPT, {40000}},
        {"stall after 30000 bytes", "stall,after=30000,times=1", 0, 0, 10, WM_DOWNLOAD_DONE, WHOLE, {0, 30000}},
        {"drop mid-body after 30000 bytes", "drop,after=30000,times=1", 0, 0, 5, WM_DOWNLOAD_DONE, WHOLE, {0, 30000}},
        {"never answers", "never-answer", 0, 0, 10, WM_DOWNLOAD_REMOVED, EMPTY, {0, 0, 0, 0, 0}},
        {"empty bodies for ever", "drop,after=0", 0, 0, 5, WM_DOWNLOAD_REMOVED, EMPTY, {0, 0, 0, 0, 0}},
    };
    // All cases share the same 100000-byte content; each gets its own path, so neither files nor
    // request logs mix.
    const std::string content = PackagePayload(PACKAGE_SIZE, 3);

    std::cout << std::left << std::setw(38) << "server mode" << std::setw(22) << "outcome" << std::setw(10) << "bytes"
              << "Range offsets\n";
    int nID = 0;
    for (const MODE_CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = "/mode" + std::to_string(nID) + "/package.bin";
        // The "missing" case serves no file at all, which the server answers with a 404.
        if (std::string(c.pszFault) != "missing")
            m_server.AddFile(path, content);
        if (*c.pszFault && std::string(c.pszFault) != "missing") {
            HTTP_FAULT fault;
            ASSERT_TRUE(ParseHttpFault(c.pszFault, fault));
            m_server.SetFault(path, fault);
        }
        // The partial file is padded with 'J' when it asks for more bytes than the package has:
        // the case with PACKAGE_SIZE + 500 gets a local file 500 bytes longer than the server's.
        std::string partial = content.substr(0, std::min(c.nPartial, content.size()));
        partial.resize(c.nPartial, 'J');
        if (c.nPartial)
            WriteBytes(PackagePath(path), partial);
        m_ticker.SetStep(c.nStep);

        // The sentinel -1000000 offers size 0 (unknown); otherwise a delta of 1000 offers 101000
        // for the 100000-byte package.
        const int nSize = c.nSizeDelta == -1000000 ? 0 : static_cast<int>(PACKAGE_SIZE) + c.nSizeDelta;
        const UINT nOutcome = Run(Task(nID, path, nSize));
        const std::string bytes = ReadBytes(PackagePath(path));
        const std::vector<long long> ranges = RangeStartsOf(path);
        std::cout << std::left << std::setw(38) << c.pszName << std::setw(22) << MessageName(nOutcome) << std::setw(10)
                  << bytes.size() << Join(ranges) << "\n";

        // Outcomes are compared by their message names so a failure shows names rather than
        // numbers.
        EXPECT_EQ(MessageName(nOutcome), std::string(MessageName(c.nOutcome)));
        EXPECT_EQ(ranges, c.ranges);
        switch (c.file) {
            case WHOLE: EXPECT_TRUE(bytes == content) << "file of " << bytes.size() << " bytes"; break;
            case PARTIAL_KEPT: EXPECT_TRUE(bytes == partial) << "file of " << bytes.size() << " bytes"; break;
            case EMPTY: EXPECT_EQ(bytes.size(), 0u); break;
        }
        const std::vector<int> percents = m_wnd.Percents(WM_DOWNLOAD_PROGRESS, nID);
        ASSERT_FALSE(percents.empty());
        // Every run, failed ones included, reports 0 first; only successful runs must end on 100.
        EXPECT_EQ(percents.front(), 0) << "the worker reports 0 first";
        if (c.nOutcome == WM_DOWNLOAD_DONE) {
            EXPECT_EQ(percents.back(), 100);
        }
        for (int p : percents)
            EXPECT_LE(p, 100);
        ++nID;
    }
    // Later tests start from the usual step of 5.
    m_ticker.SetStep(5);
}

// Each answer ends after 1000 bytes, so the 100 requests ask from 0, 1000, ... 99000 and the file
// ends with 100 * 1000 = 100000 bytes, where the task is given up.
TEST_F(DownloadTest, ShortBodiesForEverEndAfterAHundredRequests)
{
    // Every answer ends after 1000 bytes: each pass gains a little, but never the whole 200000.
    const std::string content = PackagePayload(200000, 17);
    m_server.AddFile("/short/app.bin", content);
    HTTP_FAULT drop;
    ASSERT_TRUE(ParseHttpFault("drop,after=1000", drop));
    m_server.SetFault("/short/app.bin", drop);
    EXPECT_EQ(Run(Task(1, "/short/app.bin", 200000)), WM_DOWNLOAD_REMOVED);
    const std::vector<long long> ranges = RangeStartsOf("/short/app.bin");
    ASSERT_EQ(ranges.size(), 100u);
    EXPECT_EQ(ranges[99], 99000);
    EXPECT_TRUE(ReadBytes(PackagePath("/short/app.bin")) == content.substr(0, 100000)) << "the partial file stays";
}

// The allowed count starts at 1, rises by one per success up to 5 and falls by one per failure
// down to 1: six successes give 2, 3, 4, 5, 5, 5, five 404s give 4, 3, 2, 1, 1, and a last success
// gives 2.
TEST_F(DownloadTest, AllowedParallelCountFollowsSuccessesAndFailures)
{
    const std::string content = PackagePayload(20000, 5);
    // true: the download succeeds; false: 404.
    const bool outcomes[] = {true, true, true, true, true, true, false, false, false, false, false, true};
    const int expected[] = {2, 3, 4, 5, 5, 5, 4, 3, 2, 1, 1, 2};
    EXPECT_EQ(Downloads().GetAllowedCount(), 1);
    for (int i = 0; i < static_cast<int>(std::size(outcomes)); ++i) {
        const std::string path = "/allowed/" + std::to_string(i) + ".bin";
        if (outcomes[i])
            m_server.AddFile(path, content);
        Run(Task(i, path, 20000));
        EXPECT_EQ(Downloads().GetAllowedCount(), expected[i]) << "after task " << i;
    }
}

// A file already whole is done without a request, reported 0, 100, 100, and is not counted as a
// success that would raise the allowed count.
TEST_F(DownloadTest, CompletePackageFileSendsNoRequestAndKeepsAllowedCount)
{
    const std::string content = PackagePayload(30000, 9);
    m_server.AddFile("/c/app.bin", content);
    WriteBytes(PackagePath("/c/app.bin"), content);
    EXPECT_EQ(Run(Task(1, "/c/app.bin", 30000)), WM_DOWNLOAD_DONE);
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_EQ(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 1), (std::vector<int>{0, 100, 100}));
    EXPECT_EQ(Downloads().GetAllowedCount(), 1);
}

TEST_F(DownloadTest, LongerFileAndOwnPackageStartFromZero)
{
    const std::string content = PackagePayload(30000, 11);
    m_server.AddFile("/l/app.bin", content);
    m_server.AddFile("/own/Suite.bin", content);
    // A local file longer than the package is downloaded again from offset 0, not resumed.
    WriteBytes(PackagePath("/l/app.bin"), content + "garbage");
    WriteBytes(PackagePath("/own/Suite.bin"), content.substr(0, 10000));

    EXPECT_EQ(Run(Task(1, "/l/app.bin", 30000)), WM_DOWNLOAD_DONE);
    EXPECT_EQ(RangeStartsOf("/l/app.bin"), (std::vector<long long>{0}));
    EXPECT_TRUE(ReadBytes(PackagePath("/l/app.bin")) == content);

    // The program's own package is staged in the program folder once downloaded: a folder of
    // this test's, not the one beside the test program.
    const CString strSavedAppDir = GetAppDir();
    GetAppDir() = m_tmp.WPath("prog/");
    EXPECT_EQ(Run(Task(2, "/own/Suite.bin", 30000, u"Vexa ri ZeDu Client")), WM_DOWNLOAD_DONE);
    GetAppDir() = strSavedAppDir;
    EXPECT_EQ(RangeStartsOf("/own/Suite.bin"), (std::vector<long long>{0})) << "never resumed";
}

// Size 0 makes the worker ask the server first; with no Content-Length answered, it gives up after
// that one request.
TEST_F(DownloadTest, SizeUnknownAndNotAnnouncedFailsWithoutDownload)
{
    HTTP_FAULT fault;
    ASSERT_TRUE(ParseHttpFault("no-length", fault));
    m_server.AddFile("/u/app.bin", PackagePayload(5000));
    m_server.SetFault("/u/app.bin", fault);
    EXPECT_EQ(Run(Task(1, "/u/app.bin", 0)), WM_DOWNLOAD_REMOVED);
    EXPECT_EQ(m_server.RequestCount(), 1u) << "only the size query";
}

TEST_F(DownloadTest, StopThenResumeContinuesFromTheFileLength)
{
    const std::string content = PackagePayload(400000, 13);
    m_server.AddFile("/s/app.bin", content);
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=4096,delay=5", slow));
    m_server.SetFault("/s/app.bin", slow);
    const std::string local = PackagePath("/s/app.bin");

    ASSERT_TRUE(Engine().AddTaskCopy(Task(7, "/s/app.bin", 400000)));
    Engine().Start();
    ASSERT_TRUE(PumpUntil([&] { return ReadBytes(local).size() > 50000; }));
    // The task's states go from US_DOWNLOADING to US_STOPPING when stopped, and to US_STOPPED once
    // the paused message has come.
    EXPECT_EQ(Engine().GetTaskState(7), US_DOWNLOADING);
    EXPECT_TRUE(Engine().StopTask(7));
    EXPECT_EQ(Engine().GetTaskState(7), US_STOPPING);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_DOWNLOAD_PAUSED, 7); }));
    EXPECT_EQ(Engine().GetTaskState(7), US_STOPPED);
    ASSERT_TRUE(PumpUntil([&] { return Downloads().GetRunningCount() == 0; }));
    const size_t nStopped = ReadBytes(local).size();
    EXPECT_GT(nStopped, 50000u);
    EXPECT_LT(nStopped, content.size());

    m_server.ClearFaults();
    // Queued again, a worker starts at once (the engine was started); Continue then finds one
    // running already.
    Engine().ResumeTask(7);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(7) != 0 && m_wnd.Has(WM_DOWNLOAD_DONE, 7); }));
    // The first run asked from 0 and the resumed run from the stopped file's length.
    EXPECT_EQ(RangeStartsOf("/s/app.bin"), (std::vector<long long>{0, static_cast<long long>(nStopped)}));
    EXPECT_TRUE(ReadBytes(local) == content);
}

// Progress from the first read to 100 in steps of one: true when every read added at most 1 %.
// (The completion repeats the 100 once.)
::testing::AssertionResult StepsOfOne(std::vector<int> percents, int nFirstAtLeast)
{
    // The completion sends 100 a second time, which is dropped so that the steps of one can be
    // checked up to the end.
    if (percents.size() >= 2 && percents.back() == 100 && percents[percents.size() - 2] == 100)
        percents.pop_back();
    if (percents.size() < 2 || percents.front() != 0 || percents.back() != 100)
        return ::testing::AssertionFailure() << "not 0 ... 100";
    // The first read after resuming from 40 reads' worth lands on 41, so the first step may be the
    // starting percentage or one more.
    if (percents[1] < nFirstAtLeast || percents[1] > nFirstAtLeast + 1)
        return ::testing::AssertionFailure() << "first step " << percents[1];
    for (size_t i = 2; i < percents.size(); ++i) {
        if (percents[i] != percents[i - 1] + 1)
            return ::testing::AssertionFailure() << "step from " << percents[i - 1] << " to " << percents[i];
    }
    return ::testing::AssertionSuccess();
}

// The transport reads and buffers far more than a read asks for, and the worker writes the file
// in large pieces; what the program observes stays that of 10239-byte reads. A package of exactly
// 100 reads of 10239 bytes moves its percentage by one at a time, whether fresh or resumed from
// 40 reads' worth on disk; and a download stopped half way leaves exactly the bytes its last
// percentage counted, from which the next run asks (Range) and completes the package.
TEST_F(DownloadTest, PercentagesAndResumeOffsetsFollowTheReadsExactly)
{
    // 100 reads of 10239 bytes make 1023900 bytes, so each read is exactly 1 %.
    const size_t nSize = 100 * 10239;
    const long long S = static_cast<long long>(nSize);
    const std::string content = PackagePayload(nSize, 21);
    m_server.AddFile("/p/fresh.bin", content);
    m_server.AddFile("/p/resumed.bin", content);
    WriteBytes(PackagePath("/p/resumed.bin"), content.substr(0, 40 * 10239));

    EXPECT_EQ(Run(Task(1, "/p/fresh.bin", static_cast<int>(nSize))), WM_DOWNLOAD_DONE);
    EXPECT_TRUE(StepsOfOne(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 1), 1));
    EXPECT_TRUE(ReadBytes(PackagePath("/p/fresh.bin")) == content);

    EXPECT_EQ(Run(Task(2, "/p/resumed.bin", static_cast<int>(nSize))), WM_DOWNLOAD_DONE);
    EXPECT_TRUE(StepsOfOne(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 2), 40));
    EXPECT_EQ(RangeStartsOf("/p/resumed.bin"), (std::vector<long long>{40 * 10239}));
    EXPECT_TRUE(ReadBytes(PackagePath("/p/resumed.bin")) == content);

    m_server.AddFile("/p/stopped.bin", content);
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=10239,delay=2", slow));
    m_server.SetFault("/p/stopped.bin", slow);
    ASSERT_TRUE(Engine().AddTaskCopy(Task(3, "/p/stopped.bin", static_cast<int>(nSize))));
    Engine().ResumeTask(3);
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<int> percents = m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 3);
        return !percents.empty() && percents.back() >= 30;
    }));
    EXPECT_TRUE(Engine().StopTask(3));
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_DOWNLOAD_PAUSED, 3); }));
    ASSERT_TRUE(PumpUntil([&] { return Downloads().GetRunningCount() == 0; }));
    const long long nStopped = static_cast<long long>(ReadBytes(PackagePath("/p/stopped.bin")).size());
    const int nLastPercent = m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 3).back();
    // The bytes on disk match the last percentage exactly: stopped after 30 reads, 30 * 10239 *
    // 100 / 1023900 = 30.
    EXPECT_EQ(nStopped * 100 / S, nLastPercent) << nStopped << " bytes on disk";
    EXPECT_LT(nStopped, S);

    m_server.ClearFaults();
    // Cleared so the percentages checked below are those of the resumed run alone.
    m_wnd.Clear();
    Engine().ResumeTask(3);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_DOWNLOAD_DONE, 3); }));
    EXPECT_EQ(RangeStartsOf("/p/stopped.bin"), (std::vector<long long>{0, nStopped}));
    EXPECT_TRUE(StepsOfOne(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 3), nLastPercent));
    EXPECT_TRUE(ReadBytes(PackagePath("/p/stopped.bin")) == content);
}

// One worker downloads package after package over one kept-alive connection; every request on
// it carries exactly one Range line with that package's offset.
TEST_F(DownloadTest, PackagesShareOneConnectionWithOneRangeLineEach)
{
    // With keep-alive the server keeps the connection open between answers, so one worker can send
    // every request over it.
    m_server.SetKeepAlive(true);
    const std::string content = PackagePayload(PACKAGE_SIZE, 5);
    for (int i = 0; i < 4; ++i)
        m_server.AddFile("/k/" + std::to_string(i) + ".bin", content);
    // Only the third package has a partial file, so only its request asks from 30000.
    WriteBytes(PackagePath("/k/2.bin"), content.substr(0, 30000));
    Engine(1);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Engine().AddTaskCopy(Task(i, "/k/" + std::to_string(i) + ".bin", static_cast<int>(PACKAGE_SIZE))));
    Engine().Start();
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < 4; ++i)
            if (!m_wnd.Has(WM_DOWNLOAD_DONE, i))
                return false;
        return true;
    }));
    const std::vector<HTTP_LOGGED_REQUEST> log = m_server.Requests();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(log[i].head);
        EXPECT_EQ(log[i].target, "/k/" + std::to_string(i) + ".bin");
        EXPECT_EQ(log[i].connection, log[0].connection);
        size_t nRangeLines = 0;
        // Each "\r\nRange:" found counts one Range line, and the search resumes one character past
        // it, so a repeated line would be counted twice.
        for (size_t at = log[i].head.find("\r\nRange:"); at != std::string::npos;
             at = log[i].head.find("\r\nRange:", at + 1))
            ++nRangeLines;
        EXPECT_EQ(nRangeLines, 1u);
        EXPECT_EQ(log[i].rangeStart, i == 2 ? 30000 : 0);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ReadBytes(PackagePath("/k/" + std::to_string(i) + ".bin")) == content) << i;
}

TEST_F(DownloadTest, StartRuleOpensConnectionsOneAfterAnother)
{
    HTTP_FAULT never;
    ASSERT_TRUE(ParseHttpFault("never-answer", never));
    // With a fake step of 1 ms per real ms, the workers waiting for the never-answering server
    // stay waiting throughout the test.
    m_ticker.SetStep(1);
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/r/" + std::to_string(i) + ".bin";
        m_server.AddFile(path, "x");
        m_server.SetFault(path, never);
        ASSERT_TRUE(Engine().AddTaskCopy(Task(i, path, 1)));
    }
    // Five workers are allowed, yet only two requests arrive: a third worker is not started while
    // the two are still waiting for an answer and none is reading.
    InterlockedExchange(&Downloads().m_nAllowed, 5);
    Engine().Start();
    ASSERT_TRUE(m_server.WaitForRequests(2, 5000));
    PumpMessagesFor(100);
    // Two workers wait for an answer: no third one starts although five are allowed.
    EXPECT_EQ(Downloads().GetRunningCount(), 2);
    EXPECT_EQ(Downloads().GetReadingCount(), 0);
    EXPECT_EQ(Engine().GetTaskState(2), US_WAIT_DOWNLOAD);
    m_ticker.SetStep(50);
    Engine().Stop(TRUE);
    EXPECT_EQ(Downloads().GetRunningCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Engine().GetTaskState(i), US_STOPPED) << i;
}

TEST_F(DownloadTest, StopAllWithWaitReportsEveryTaskStoppedOnce)
{
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=1024,delay=20", slow));
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/w/" + std::to_string(i) + ".bin";
        m_server.AddFile(path, PackagePayload(200000, i));
        m_server.SetFault(path, slow);
        ASSERT_TRUE(Engine().AddTaskCopy(Task(i, path, 200000)));
    }
    Engine().Start();
    // One worker reading is enough; Stop(TRUE) returns only when no worker runs, after which each
    // of the four tasks has exactly one paused message.
    ASSERT_TRUE(PumpUntil([&] { return Downloads().GetReadingCount() == 1; }));
    Engine().Stop(TRUE);
    EXPECT_EQ(Downloads().GetRunningCount(), 0);
    PumpMessages();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_wnd.Count(WM_DOWNLOAD_PAUSED, i), 1) << i;
        EXPECT_EQ(Engine().GetTaskState(i), US_STOPPED);
    }
    EXPECT_EQ(Engine().GetStoppedCount(), 4);
}

TEST_F(DownloadTest, WriteFailurePausesAllDownloadsForGood)
{
    m_server.AddFile("/full/app.bin", PackagePayload(50000));
    m_server.AddFile("/next/app.bin", PackagePayload(50000));
    // A medium that is full after 20000 bytes: the package's write fails. (A link to /dev/full
    // would be refused before any write.)
    {
        // The size limit lasts only for this block, and the write fails at 20000 of 50000 bytes.
        vexa_test::CFileSizeLimit limit(20000);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_EQ(Run(Task(1, "/full/app.bin", 50000)), WM_DOWNLOAD_REMOVED);
    }
    EXPECT_TRUE(Downloads().IsPaused());

    ASSERT_TRUE(Engine().AddTaskCopy(Task(2, "/next/app.bin", 50000)));
    Engine().Start();
    // After that failure the downloads stay paused: no worker starts, task 2 keeps waiting and the
    // server saw only the first request.
    EXPECT_FALSE(Downloads().StartNextThread());
    PumpMessagesFor(100);
    EXPECT_EQ(Engine().GetTaskState(2), US_WAIT_DOWNLOAD) << "no worker starts any more";
    EXPECT_EQ(m_server.RequestCount(), 1u);
}

TEST_F(DownloadTest, TwoAddressesEndingInTheSameNameKeepTwoFiles)
{
    const std::string a = PackagePayload(60000, 21);
    const std::string b = PackagePayload(70000, 22);
    m_server.AddFile("/bmw/V1/update.bin", a);
    m_server.AddFile("/audi/V2/update.bin", b);
    // Two addresses ending in the same file name map to two different local paths, so neither
    // download resumes from the other's file.
    ASSERT_NE(PackagePath("/bmw/V1/update.bin"), PackagePath("/audi/V2/update.bin"));
    EXPECT_EQ(Run(Task(1, "/bmw/V1/update.bin", 60000)), WM_DOWNLOAD_DONE);
    EXPECT_EQ(Run(Task(2, "/audi/V2/update.bin", 70000)), WM_DOWNLOAD_DONE);
    EXPECT_TRUE(ReadBytes(PackagePath("/bmw/V1/update.bin")) == a);
    EXPECT_TRUE(ReadBytes(PackagePath("/audi/V2/update.bin")) == b);
    EXPECT_EQ(RangeStartsOf("/audi/V2/update.bin"), (std::vector<long long>{0})) << "not resumed from the other file";
}

TEST_F(DownloadTest, AddressWithoutAPlainFileNameIsRefused)
{
    struct CASE {
        const char* pszPath;
    } cases[] = {{"/pkg/"}, {"/pkg/.."}, {"/pkg/."}, {"/pkg\\..\\"}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszPath);
        UPDATE_ITEM item = Task(nID, "", 100);
        item.strURL = CString::FromUtf8(m_server.Url("")) + CString::FromUtf8(c.pszPath);
        EXPECT_EQ(Run(item), WM_DOWNLOAD_REMOVED);
        ++nID;
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
    ASSERT_EQ(m_boxes.Count(), std::size(cases));
    EXPECT_EQ(m_boxes.Last().strText.Left(12), CString(u"Create file "));
    // Nothing was created beside the download folder's own folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_tmp.Path("download")))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(DownloadTest, DownloadFolderThatCannotBeCreatedFailsWithItsMessage)
{
    m_server.AddFile("/f/app.bin", "abc");
    // A plain file stands where the download folder's parent should be, so creating the folder
    // fails.
    WriteBytes(m_tmp.Path("blocker"), "a file where a folder should be");
    UPDATE_ITEM item = Task(1, "/f/app.bin", 3);
    item.strDownloadFolder = m_tmp.WPath("blocker/download/");
    EXPECT_EQ(Run(item), WM_DOWNLOAD_REMOVED);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Create folder " + m_tmp.WPath("blocker/download") + u" failed");
}

TEST_F(DownloadTest, StopWithWaitLetsAWorkersMessageBoxComplete)
{
    WriteBytes(m_tmp.Path("blocker"), "a file where a folder should be");
    UPDATE_ITEM item = Task(1, "/f/app.bin", 3);
    item.strDownloadFolder = m_tmp.WPath("blocker/download/");
    ASSERT_TRUE(Engine().AddTaskCopy(item));
    Engine().Start();
    // The worker's box waits for this thread, which alone can show it.
    ASSERT_TRUE(vexa_test::WaitUntil([] { return PendingUiCalls() >= 1; }, 30000));
    EXPECT_EQ(m_boxes.Count(), 0u);
    Engine().Stop(TRUE);
    EXPECT_EQ(Downloads().GetRunningCount(), 0);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Create folder " + m_tmp.WPath("blocker/download") + u" failed");
}

TEST_F(DownloadTest, GetHttpFileSizeReadsTheAnnouncedLength)
{
    m_server.AddFile("/size/app.bin", PackagePayload(12345));
    m_server.AddFile("/size/nolength.bin", PackagePayload(12345));
    HTTP_FAULT noLength;
    ASSERT_TRUE(ParseHttpFault("no-length", noLength));
    m_server.SetFault("/size/nolength.bin", noLength);
    // GetHttpFileSize gives the announced length, 0 when none is announced, and 0 when nothing
    // listens at the address.
    EXPECT_EQ(CDownLoadManger::GetHttpFileSize(CString::FromUtf8(m_server.Url("/size/app.bin"))), 12345u);
    EXPECT_EQ(CDownLoadManger::GetHttpFileSize(CString::FromUtf8(m_server.Url("/size/nolength.bin"))), 0u);
    EXPECT_EQ(CDownLoadManger::GetHttpFileSize(u"http://127.0.0.1:1/closed.bin"), 0u);
    // Only the two requests that reached the server are logged, each asking from offset 0.
    EXPECT_EQ(RangeStarts(), (std::vector<long long>{0, 0}));
}

// A worker process that downloads until it is killed (run by the next test).
TEST(EngineChildProcess, DownloadUntilKilled)
{
    // The test runs only when started by the next test with these three variables set; otherwise
    // it is skipped.
    const char* pszUrl = getenv("VEXA_ENGINE_CHILD_URL");
    const char* pszFolder = getenv("VEXA_ENGINE_CHILD_FOLDER");
    if (!pszUrl || !pszFolder)
        GTEST_SKIP() << "only run as the child of KilledMidDownloadThenNewEngineFinishesByteExact";
    CUpdateManger engine(5, 1, nullptr);
    UPDATE_ITEM item;
    item.nID = 1;
    item.nSize = atoi(getenv("VEXA_ENGINE_CHILD_SIZE"));
    item.strURL = CString::FromUtf8(pszUrl);
    item.strDownloadFolder = CString::FromUtf8(pszFolder);
    item.strName = u"Software";
    ASSERT_TRUE(engine.AddTaskCopy(item));
    engine.Start();
    // The engine downloads on its own workers while this thread waits in pause() until the
    // parent's SIGKILL ends the process.
    for (;;)
        pause();
}

TEST_F(DownloadTest, KilledMidDownloadThenNewEngineFinishesByteExact)
{
    const std::string content = PackagePayload(600000, 31);
    m_server.AddFile("/kill/app.bin", content);
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=4096,delay=5", slow));
    m_server.SetFault("/kill/app.bin", slow);

    const pid_t pid = vexa_test::SpawnSelf("EngineChildProcess.DownloadUntilKilled",
                                           {"VEXA_ENGINE_CHILD_URL=" + m_server.Url("/kill/app.bin"),
                                            "VEXA_ENGINE_CHILD_FOLDER=" + DownloadFolder().ToUtf8(),
                                            "VEXA_ENGINE_CHILD_SIZE=" + std::to_string(content.size())});
    ASSERT_GT(pid, 0);

    const std::string local = PackagePath("/kill/app.bin");
    // The child is killed before the result is checked, so it is never left running when the file
    // did not grow.
    const bool bGrew = PumpUntil([&] { return ReadBytes(local).size() > 100000; });
    kill(pid, SIGKILL);
    int status = 0;
    // The child is reaped, and WIFSIGNALED shows that it ended by the kill rather than by
    // returning.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(bGrew);
    ASSERT_TRUE(WIFSIGNALED(status));
    const size_t nKilled = ReadBytes(local).size();
    ASSERT_LT(nKilled, content.size());

    m_server.ClearFaults();
    EXPECT_EQ(Run(Task(1, "/kill/app.bin", static_cast<int>(content.size()))), WM_DOWNLOAD_DONE);
    const std::vector<long long> ranges = RangeStartsOf("/kill/app.bin");
    // The child asked from 0, and the new engine from exactly the killed file's length, so every
    // byte on disk was kept and the file completes byte for byte.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], 0);
    EXPECT_EQ(ranges[1], static_cast<long long>(nKilled));
    EXPECT_TRUE(ReadBytes(local) == content);
}

TEST_F(DownloadTest, DownloadsThroughNginx)
{
    if (!CNginxFixture::IsInstalled())
        GTEST_SKIP() << "nginx is not installed";
    CTempFolder www;
    const std::string content = PackagePayload(250000, 41);
    WriteBytes(www.Path("pkg/app.bin"), content);
    CNginxFixture nginx;
    ASSERT_TRUE(nginx.Start(www.Dir())) << nginx.ErrorLog();

    // Fresh, then resumed over a partial file, then a file already whole but offered larger
    // (nginx answers 416 with its size).
    struct CASE {
        const char* pszName;
        size_t nPartial;
        int nSizeDelta;
    } cases[] = {{"fresh", 0, 0}, {"resumed", 100000, 0}, {"416", content.size(), 10}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        UPDATE_ITEM item = Task(nID, "", static_cast<int>(content.size()) + c.nSizeDelta);
        item.strURL = CString::FromUtf8(nginx.Url("/pkg/app.bin"));
        // The local path is derived from the task's folder and the address, and removed first so
        // that each case starts with only its chosen partial bytes.
        const std::string local = CDownLoadManger::GetPackagePath(item.strDownloadFolder, item.strURL).ToUtf8();
        std::filesystem::remove(local);
        if (c.nPartial)
            WriteBytes(local, content.substr(0, c.nPartial));
        EXPECT_EQ(Run(item), WM_DOWNLOAD_DONE) << nginx.ErrorLog();
        EXPECT_TRUE(ReadBytes(local) == content);
        ++nID;
    }
}

}  // namespace
