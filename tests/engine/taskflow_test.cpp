// How tasks move through the engine at its edges: the install queue's next task, stops that reach
// tasks waiting for their install, the overall download percentage once a task has left, a stop
// met inside a folder tree, and a resumed answer too short for the rest of the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine_fixture.h"
#include "install_fixture.h"
#include "support/package_builder.h"

using namespace engine_test;

namespace {

class TaskFlowTest : public InstallFixture {
protected:
    // A task whose package "<name>.zip" (one file on the card) is already downloaded.
    UPDATE_ITEM* Downloaded(int nID, const std::string& name)
    {
        std::filesystem::create_directories(m_tmp.Path("download"));
        CPackageBuilder builder;
        builder.AddFile("Scan/" + name + "/Version.txt", "V2.00\r\n");
        EXPECT_TRUE(builder.Write(m_tmp.Path("download/" + name + ".zip")));
        UPDATE_ITEM* pTask = new UPDATE_ITEM(Task(nID, "/unused", 1));
        pTask->strLocalFile = m_tmp.WPath("download/" + name + ".zip");
        return pTask;
    }
};

// One install worker at a time: the task queued behind a card install starts when that install
// ends, without another call from outside.
TEST_F(TaskFlowTest, NextWaitingInstallStartsAfterACardInstall)
{
    ASSERT_TRUE(Installs().AddTask(Downloaded(1, "First")));
    ASSERT_TRUE(Installs().AddTask(Downloaded(2, "Second")));
    EXPECT_EQ(Engine().GetTaskState(2), US_WAIT_INSTALL);
    Installs().Continue(1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(1) != 0; }));
    EXPECT_EQ(m_wnd.InstallOutcome(1), WM_INSTALL_DONE);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(2) != 0; }, 30000)) << "the second install never started";
    EXPECT_EQ(m_wnd.InstallOutcome(2), WM_INSTALL_DONE);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Second/Version.txt")), "V2.00\r\n");
}

// A stop of one task or of all reaches tasks that wait for their install: they are taken out of
// the install queue, reported stopped and kept as stopped tasks; nothing is installed.
TEST_F(TaskFlowTest, StopsReachTasksWaitingForInstall)
{
    struct CASE {
        const char* pszName;
        std::function<BOOL(CUpdateManger&)> stop;
        std::vector<int> stopped;  // ids reported stopped
    };
    const CASE cases[] = {
        {"StopTask", [](CUpdateManger& e) { return e.StopTask(2); }, {2}},
        {"StopAll", [](CUpdateManger& e) { return e.Stop(FALSE); }, {1, 2}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_pEngine.reset();
        m_wnd.Clear();
        ASSERT_TRUE(Installs().AddTask(Downloaded(1, "One")));
        ASSERT_TRUE(Installs().AddTask(Downloaded(2, "Two")));
        ASSERT_EQ(Engine().GetTaskState(2), US_WAIT_INSTALL);

        EXPECT_TRUE(c.stop(Engine()));
        PumpUntil([&] { return m_wnd.InstallOutcome(c.stopped.back()) != 0; });
        for (int nID : {1, 2}) {
            const bool bStopped = std::find(c.stopped.begin(), c.stopped.end(), nID) != c.stopped.end();
            EXPECT_EQ(Engine().GetTaskState(nID), bStopped ? US_STOPPED : US_WAIT_INSTALL) << nID;
            EXPECT_EQ(m_wnd.InstallOutcome(nID), bStopped ? static_cast<UINT>(WM_INSTALL_PAUSED) : 0u) << nID;
        }
        EXPECT_EQ(Engine().GetInstallCount(), 2 - static_cast<int>(c.stopped.size()));
        EXPECT_EQ(Engine().GetStoppedCount(), static_cast<int>(c.stopped.size()));
        EXPECT_FALSE(Exists(CardPath("Scan/Two")));
    }
}

// A task that failed leaves the overall download percentage: the next task, not started yet,
// makes it 0, not what the failed one had reached.
TEST_F(TaskFlowTest, FailedTaskLeavesTheOverallDownloadPercentage)
{
    struct CASE {
        const char* pszName;
        const char* pszPath;
        const char* pszFault;  // "" none
        UINT nOutcome;
    };
    const CASE cases[] = {
        // Every answer breaks off after 1000 bytes: given up at half the package.
        {"download failed halfway", "/half/app.bin", "drop,after=1000", WM_DOWNLOAD_REMOVED},
        // Downloaded whole (100), then refused by the installer: not a ".zip" package.
        {"install failed after a whole download", "/whole/app.bin", "", WM_INSTALL_REMOVED},
    };
    int nID = 1;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_pEngine.reset();
        m_wnd.Clear();
        m_server.AddFile(c.pszPath, PackagePayload(200000, 9));
        if (*c.pszFault) {
            HTTP_FAULT fault;
            ASSERT_TRUE(ParseHttpFault(c.pszFault, fault));
            m_server.SetFault(c.pszPath, fault);
        }
        const int nFailed = nID++;
        ASSERT_TRUE(Engine().AddTaskCopy(Task(nFailed, c.pszPath, 200000)));
        Engine().ResumeTask(nFailed);
        ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(nFailed) != 0; }, 30000));
        EXPECT_EQ(MessageName(m_wnd.InstallOutcome(nFailed)), std::string(MessageName(c.nOutcome)));
        const std::vector<int> percents = m_wnd.Percents(WM_DOWNLOAD_PROGRESS, nFailed);
        ASSERT_FALSE(percents.empty());
        EXPECT_GE(percents.back(), 50) << "the failed task had come far";
        ASSERT_TRUE(PumpUntil(
            [&] { return Engine().GetDownLoadManger()->GetRunningCount() == 0 && Installs().GetRunningCount() == 0; }));

        // The engine was never started: the next task waits, at 0.
        const int nNext = nID++;
        ASSERT_TRUE(Engine().AddTaskCopy(Task(nNext, "/next/app.bin", 1000)));
        ASSERT_EQ(Engine().GetTaskState(nNext), US_WAIT_DOWNLOAD);
        EXPECT_EQ(Engine().GetTotalCount(), 1);
        EXPECT_EQ(Engine().GetDownloadPercent(), 0);
    }
}

// A resumed answer that would end short of the package's size cannot be its rest: the partial
// file is emptied, so the next try starts from the beginning, and the task fails.
TEST_F(TaskFlowTest, ResumedAnswerShorterThanTheRestEmptiesThePackageFile)
{
    const std::string content = PackagePayload(100000, 4);
    m_server.AddFile("/short/app.bin", content);
    WriteBytes(PackagePath("/short/app.bin"), content.substr(0, 40000));
    // The task expects 1000 bytes more than the server has.
    ASSERT_TRUE(Engine().AddTaskCopy(Task(1, "/short/app.bin", 101000)));
    Engine().ResumeTask(1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(1) != 0; }, 30000));
    EXPECT_EQ(MessageName(m_wnd.InstallOutcome(1)), std::string(MessageName(WM_DOWNLOAD_REMOVED)));
    ASSERT_EQ(RangeStarts(), std::vector<long long>{40000});
    EXPECT_EQ(ReadBytes(PackagePath("/short/app.bin")).size(), 0u);
}

// The folder operation's own stand-in, to enter a folder tree the way the operation does once it
// is inside.
class CFolderWalker : public CUpdateManageBase {
public:
    using CUpdateManageBase::DeleteFolderIn;
};

// A stop met inside a folder tree ends the walk before the next subfolder: no subfolder and no
// file is touched once the task is stopped.
TEST_F(TaskFlowTest, StopInsideAFolderTreeStopsBeforeTheNextSubfolder)
{
    for (const char* pszFile : {"tree/first/file_a.txt", "tree/second/file_b.txt", "tree/file_top.txt"})
        WriteBytes(m_tmp.Path(pszFile), "x");
    UPDATE_ITEM task;
    InterlockedExchange(&task.nStop, 1);
    CFolderWalker walker;
    const CFolderHandle parent = CFolderHandle::OpenNoFollow(CString::FromUtf8(m_tmp.Path("")).TrimRight(u"/"));
    ASSERT_TRUE(parent.IsOpen());
    EXPECT_FALSE(walker.DeleteFolderIn(&task, parent, "tree", m_tmp.WPath("tree"), TRUE));
    for (const char* pszFile : {"tree/first/file_a.txt", "tree/second/file_b.txt", "tree/file_top.txt"})
        EXPECT_TRUE(Exists(m_tmp.Path(pszFile))) << pszFile;
}

}  // namespace
