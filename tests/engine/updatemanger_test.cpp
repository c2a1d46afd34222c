// Tests of the update coordinator: the whole path of a task through download and install, its
// messages, states, counts and overall percentages.
#include "engine/updatemanger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine_fixture.h"
#include "platform/core/rootfolder.h"
#include "support/package_builder.h"
#include "support/wait_until.h"

using namespace engine_test;

namespace {

// Adds a served zip package and a direct look into the download manager's waiting list.
class CoordinatorTest : public EngineTest {
protected:
    // A zip package of n entries on the server; returns its size.
    int ServePackage(const std::string& path, int nEntries, size_t nEntrySize = 3000)
    {
        CPackageBuilder builder;
        for (int i = 0; i < nEntries; ++i)
            builder.AddFile("Scan/App/f" + std::to_string(i) + ".bin", PackagePayload(nEntrySize, i));
        const std::string file = m_tmp.Path("serve.zip");
        EXPECT_TRUE(builder.Write(file));
        const std::string bytes = ReadBytes(file);
        m_server.AddFile(path, bytes);
        // The size of the written zip is returned, so a task built from it names the size of the
        // bytes served.
        return static_cast<int>(bytes.size());
    }
    // Finds the waiting task under the waiting list's lock. The pointer it returns is to the
    // list's own record, so a caller can change its fields directly.
    UPDATE_ITEM* Waiting(int nID)
    {
        CDownLoadManger& d = *Engine().GetDownLoadManger();
        return d.FindInList(d.m_lstWaiting, d.m_csWaiting, nID, FALSE);
    }
};

// With no tasks, both percentages are 0 and the counts are 0. An unknown ID gives US_UNKNOWN, size
// -1 and a refused stop.
TEST_F(CoordinatorTest, EmptyEngine)
{
    CUpdateManger& e = Engine();
    EXPECT_EQ(e.GetDownloadPercent(), 0);
    EXPECT_EQ(e.GetInstallPercent(), 0);
    EXPECT_EQ(e.GetTotalCount(), 0);
    EXPECT_EQ(e.GetDownloadCount(), 0);
    EXPECT_EQ(e.GetInstallCount(), 0);
    EXPECT_EQ(e.GetFinishedCount(), 0);
    EXPECT_EQ(e.GetInstallStageCount(), 0);
    EXPECT_EQ(e.GetStoppedCount(), 0);
    EXPECT_EQ(e.GetTaskState(3), US_UNKNOWN);
    EXPECT_EQ(e.GetTaskSize(3), -1);
    EXPECT_FALSE(e.StopTask(3));
}

TEST_F(CoordinatorTest, OneTaskFromQueueToFinishedInOrder)
{
    const int nSize = ServePackage("/app/App.zip", 9, 20000);
    CUpdateManger& e = Engine();
    ASSERT_TRUE(e.AddTaskCopy(Task(5, "/app/App.zip", nSize)));
    EXPECT_EQ(e.GetTaskState(5), US_WAIT_DOWNLOAD);
    EXPECT_EQ(e.GetTaskSize(5), nSize);
    // A second add of an ID that is already waiting is refused, and the queued record is kept.
    EXPECT_FALSE(e.AddTaskCopy(Task(5, "/app/App.zip", nSize))) << "already queued";
    EXPECT_TRUE(e.Start());
    // The message loop runs until the install reports any outcome. The next line then requires
    // that outcome to be WM_INSTALL_DONE.
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(5) != 0; }));
    EXPECT_EQ(m_wnd.InstallOutcome(5), WM_INSTALL_DONE);

    // Download progress from 0 up to 100, 100 again from the completion, done; then install
    // progress 0, 10, ... 100, 100 again from the completion, done.
    const std::vector<ENGINE_MESSAGE> messages = m_wnd.MessagesFor(5);
    // Collapses runs of the same message into one entry. For example, P,P,D,IP,IP,ID becomes
    // P,D,IP,ID, which gives the order of the phases whatever the number of progress messages.
    std::vector<UINT> kinds;
    for (const ENGINE_MESSAGE& m : messages)
        if (kinds.empty() || kinds.back() != m.nMessage)
            kinds.push_back(m.nMessage);
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_DONE, WM_INSTALL_PROGRESS, WM_INSTALL_DONE}));
    const std::vector<int> download = m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 5);
    EXPECT_EQ(download.front(), 0);
    // The last two download percents are both 100: the first from the worker's last progress
    // report, the second from the completion.
    EXPECT_EQ(download[download.size() - 2], 100);
    EXPECT_EQ(download.back(), 100);
    EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
    // The install steps by 10, and the completion adds a final 100.
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 5),
              (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));

    EXPECT_EQ(e.GetTaskState(5), US_FINISHED);
    EXPECT_EQ(e.GetFinishedCount(), 1);
    EXPECT_EQ(e.GetTotalCount(), 1);
    EXPECT_EQ(e.GetInstallStageCount(), 1);
    EXPECT_EQ(e.GetDownloadPercent(), 100);
    EXPECT_EQ(e.GetInstallPercent(), 100);
    EXPECT_EQ(e.GetTaskSize(5), nSize);
    // The last of the nine entries holds its full payload, so the whole package was extracted.
    EXPECT_TRUE(ReadBytes(CardPath("Scan/App/f8.bin")) == PackagePayload(20000, 8));
    // The worker reports the install before it deletes the package and its copy.
    EXPECT_TRUE(PumpUntil(
        [&] { return !Exists(PackagePath("/app/App.zip")) && !Exists(PackagePath("/app/App.zip") + ".bk"); }));
    // A finished task can be neither queued again nor stopped.
    EXPECT_FALSE(e.AddTaskCopy(Task(5, "/app/App.zip", nSize))) << "finished";
    EXPECT_FALSE(e.StopTask(5));

    // After RemoveAll the ID is unknown and both percentages fall back to 0.
    e.RemoveAll();
    EXPECT_EQ(e.GetTaskState(5), US_UNKNOWN);
    EXPECT_EQ(e.GetDownloadPercent(), 0);
    EXPECT_EQ(e.GetInstallPercent(), 0);
}

TEST_F(CoordinatorTest, PercentagesFollowTheSumsOfCountedTasks)
{
    const int nSize = ServePackage("/p/App.zip", 2);
    CUpdateManger& e = Engine();
    ASSERT_TRUE(e.AddTaskCopy(Task(1, "/p/App.zip", nSize)));
    // The test drives progress by hand without Start. It calls the coordinator's handler with 40
    // and sets the record's field to 40, and one counted task at 40 reads as 40%.
    UPDATE_ITEM* pTask = Waiting(1);
    ASSERT_NE(pTask, nullptr);
    e.OnDownloadProgress(pTask, 40);
    pTask->nDownloadPercent = 40;
    EXPECT_EQ(e.GetDownloadPercent(), 40);

    // Stopping it takes its 40 out of the sum; the stopped task is not counted.
    EXPECT_TRUE(e.StopTask(1));
    // Delivers the posted paused message, so that Has can see it.
    PumpMessages();
    EXPECT_TRUE(m_wnd.Has(WM_DOWNLOAD_PAUSED, 1));
    EXPECT_EQ(e.GetTaskState(1), US_STOPPED);
    EXPECT_EQ(e.m_nDownloadSum, 0);
    EXPECT_EQ(e.GetTotalCount(), 0);
    EXPECT_EQ(e.GetDownloadPercent(), 0);
    // A stopped task keeps its size even though it leaves the counted total.
    EXPECT_EQ(e.GetTaskSize(1), nSize);

    // Resumed (without Start): the worker reports 0 first and the task completes.
    m_wnd.Clear();
    // ResumeTask alone restarts the task's worker, which first reports 0%.
    EXPECT_TRUE(e.ResumeTask(1));
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(1) != 0; }));
    EXPECT_EQ(m_wnd.Percents(WM_DOWNLOAD_PROGRESS, 1).front(), 0);
    EXPECT_EQ(e.GetDownloadPercent(), 100);
    EXPECT_EQ(e.GetInstallPercent(), 100);

    // A sum above 100 per counted task is clamped by the getter.
    InterlockedExchange(&e.m_nDownloadSum, 250);
    EXPECT_EQ(e.GetDownloadPercent(), 100);
    EXPECT_EQ(e.m_nDownloadSum, 100);
}

// Queuing the ID of a stopped task replaces the stopped record. The stopped count drops to 0, and
// the state and size come from the new record (20).
TEST_F(CoordinatorTest, AddTaskCopyReplacesAStoppedTask)
{
    CUpdateManger& e = Engine();
    ASSERT_TRUE(e.AddTaskCopy(Task(2, "/old.zip", 10)));
    EXPECT_TRUE(e.StopTask(2));
    EXPECT_EQ(e.GetTaskState(2), US_STOPPED);
    EXPECT_FALSE(e.StopTask(2)) << "a stopped task cannot be stopped again";
    EXPECT_TRUE(e.AddTaskCopy(Task(2, "/new.zip", 20)));
    EXPECT_EQ(e.GetStoppedCount(), 0);
    EXPECT_EQ(e.GetTaskState(2), US_WAIT_DOWNLOAD);
    EXPECT_EQ(e.GetTaskSize(2), 20);
}

TEST_F(CoordinatorTest, StopOfARunningDownloadIsStoppingUntilItsWorkerEnds)
{
    // The server sends in throttled chunks, so the 300000-byte download is still reading when the
    // stop arrives.
    m_server.AddFile("/slow/App.zip", PackagePayload(300000));
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=2048,delay=10", slow));
    m_server.SetFault("/slow/App.zip", slow);
    CUpdateManger& e = Engine();
    ASSERT_TRUE(e.AddTaskCopy(Task(1, "/slow/App.zip", 300000)));
    e.Start();
    // Waits until the worker is actually reading, so the stop hits a running download rather than
    // a waiting one.
    ASSERT_TRUE(PumpUntil([&] { return e.GetDownLoadManger()->GetReadingCount() == 1; }));
    EXPECT_EQ(e.GetTaskState(1), US_DOWNLOADING);
    EXPECT_TRUE(e.StopTask(1));
    // The state stays US_STOPPING while the worker is still running. It becomes US_STOPPED, with
    // exactly one paused message, only once the worker ends.
    EXPECT_EQ(e.GetTaskState(1), US_STOPPING);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_DOWNLOAD_PAUSED, 1); }));
    EXPECT_EQ(e.GetTaskState(1), US_STOPPED);
    EXPECT_EQ(m_wnd.Count(WM_DOWNLOAD_PAUSED, 1), 1);
}

TEST_F(CoordinatorTest, TaskStoppedDuringInstallDownloadsAtOnceAndInstallsAgain)
{
    // The install's first write waits until the stop was asked for, so the stop lands inside it.
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    // Clears the hook on every exit from the test, including a failed ASSERT, so later tests do
    // not block.
    struct HOOK_RESET {
        ~HOOK_RESET() { CRootFolder::SetCreateFileHook(nullptr); }
    } hookReset;
    CRootFolder::SetCreateFileHook([&](const CString& strRelative) {
        // Only the first write of a.txt is held. Once bRelease is set, every later create passes,
        // including those of the reinstall.
        if (strRelative != u"Scan/App/a.txt" || bRelease)
            return;
        bHeld = true;
        // The hook blocks the install worker for up to 30 s while the test thread asks for the
        // stop.
        vexa_test::WaitUntil([&] { return bRelease.load(); }, 30000);
    });
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "held data").AddFile("Scan/App/b.txt", "b");
    ASSERT_TRUE(builder.Write(m_tmp.Path("serve.zip")));
    const std::string bytes = ReadBytes(m_tmp.Path("serve.zip"));
    m_server.AddFile("/i/App.zip", bytes);

    CUpdateManger& e = Engine();
    ASSERT_TRUE(e.AddTaskCopy(Task(1, "/i/App.zip", static_cast<int>(bytes.size()))));
    e.Start();
    // The install has reported two percentages and is held inside its first write, so the stop
    // lands during the install.
    ASSERT_TRUE(PumpUntil([&] { return bHeld.load() && m_wnd.Percents(WM_INSTALL_PROGRESS, 1).size() == 2; }));
    EXPECT_TRUE(e.StopTask(1));
    EXPECT_EQ(e.GetTaskState(1), US_STOPPING);
    bRelease = true;
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_INSTALL_PAUSED, 1); }));
    CRootFolder::SetCreateFileHook(nullptr);
    EXPECT_EQ(e.GetTaskState(1), US_STOPPED);
    // The stopped task contributes nothing to either sum.
    EXPECT_EQ(e.m_nDownloadSum, 0);
    EXPECT_EQ(e.m_nInstallSum, 0);

    m_wnd.Clear();
    e.ResumeTask(1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(1) != 0; }));
    EXPECT_EQ(m_wnd.InstallOutcome(1), WM_INSTALL_DONE);
    // The resume installs from the package already on disk, so the server still counts one
    // request.
    EXPECT_EQ(m_server.RequestCount(), 1u) << "the package was complete: no second request";
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/a.txt")), "held data");
    EXPECT_EQ(e.GetDownloadPercent(), 100);
    EXPECT_EQ(e.GetInstallPercent(), 100);
}

TEST_F(CoordinatorTest, RemoveAllWhileDownloadsRunWaitsForEveryWorker)
{
    HTTP_FAULT slow;
    ASSERT_TRUE(ParseHttpFault("throttle,chunk=1024,delay=10", slow));
    CUpdateManger& e = Engine();
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/ra/" + std::to_string(i) + ".zip";
        m_server.AddFile(path, PackagePayload(200000, i));
        m_server.SetFault(path, slow);
        ASSERT_TRUE(e.AddTaskCopy(Task(i, path, 200000)));
    }
    // Lets all three downloads run at once, so RemoveAll has several workers to end.
    InterlockedExchange(&e.GetDownLoadManger()->m_nAllowed, 3);
    e.Start();
    ASSERT_TRUE(PumpUntil([&] { return e.GetDownLoadManger()->GetReadingCount() >= 1; }));
    e.RemoveAll();
    // No worker is left running when RemoveAll returns, and no task or sum survives.
    EXPECT_EQ(e.GetDownLoadManger()->GetRunningCount(), 0);
    EXPECT_EQ(e.GetTotalCount(), 0);
    EXPECT_EQ(e.GetStoppedCount(), 0);
    EXPECT_EQ(e.m_nDownloadSum, 0);
    EXPECT_EQ(e.m_nInstallSum, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.GetTaskState(i), US_UNKNOWN);
}

TEST_F(CoordinatorTest, WithoutANotifyWindowTheEngineWorksTheSame)
{
    const int nSize = ServePackage("/n/App.zip", 3);
    // An engine with no window still finishes the install, and the fixture's window receives
    // nothing.
    CUpdateManger engine(5, 1, nullptr);
    ASSERT_TRUE(engine.AddTaskCopy(Task(1, "/n/App.zip", nSize)));
    engine.Start();
    ASSERT_TRUE(PumpUntil([&] { return engine.GetTaskState(1) == US_FINISHED; }));
    EXPECT_TRUE(m_wnd.Messages().empty());
    EXPECT_TRUE(Exists(CardPath("Scan/App/f2.bin")));
}

TEST_F(CoordinatorTest, MessagesToAGoneWindowAreDropped)
{
    const int nSize = ServePackage("/g/App.zip", 1);
    CRecordingWnd gone;
    ASSERT_TRUE(gone.CreateHidden());
    {
        CUpdateManger engine(5, 1, &gone);
        // The window is destroyed before any task is queued. The engine still finishes, and the
        // inner scope ends the engine before the check.
        gone.DestroyWindow();
        ASSERT_TRUE(engine.AddTaskCopy(Task(1, "/g/App.zip", nSize)));
        engine.Start();
        ASSERT_TRUE(PumpUntil([&] { return engine.GetTaskState(1) == US_FINISHED; }));
    }
    EXPECT_TRUE(gone.Messages().empty());
}

}  // namespace
