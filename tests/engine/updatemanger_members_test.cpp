// The coordinator's and the install queue's members that the pages do not call: the stop by a
// task's record and the seven-argument operation of the install queue.
#include <gtest/gtest.h>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "engine_fixture.h"

using namespace engine_test;

namespace {

// Adds nothing to EngineTest; the cases use its Engine(), m_wnd and PumpUntil as they are.
class EngineMembersTest : public EngineTest {};

TEST_F(EngineMembersTest, StopByRecordIsTrueOnlyForAHeldTask)
{
    // Each row sets up a task and gives the StopTask result and the state expected after it.
    // bExpected is a BOOL so that the check fails on any value other than exactly TRUE or FALSE.
    struct CASE {
        const char* pszName;
        bool bQueue;   // the task is queued for download first
        bool bStopFirst;  // and stopped once before
        BOOL bExpected;
        UPDATE_STATE nStateAfter;
    };
    const CASE cases[] = {
        {"waiting task", true, false, TRUE, US_STOPPED},
        {"id in no list", false, false, FALSE, US_UNKNOWN},
        {"already stopped", true, true, FALSE, US_STOPPED},
    };
    // Incremented before each use, so the three cases use IDs 11, 12 and 13 and no case sees
    // another case's task.
    int nID = 10;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        ++nID;
        CUpdateManger& e = Engine();
        // In "id in no list" this record is built but never queued, so StopTask gets a record
        // whose ID the engine does not hold.
        const UPDATE_ITEM item = Task(nID, "/never/served.zip", 100);
        if (c.bQueue) {
            ASSERT_TRUE(e.AddTaskCopy(item));
        }
        if (c.bStopFirst) {
            ASSERT_TRUE(e.StopTask(nID));
            ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_DOWNLOAD_PAUSED, nID); }));
        }
        // In "already stopped" the first stop has already given one paused message, so the
        // expected count stays 1. In "waiting task" it must go from 0 to 1.
        const int nPausedBefore = m_wnd.Count(WM_DOWNLOAD_PAUSED, nID);
        const BOOL bResult = e.StopTask(item);
        EXPECT_EQ(bResult, c.bExpected) << "exactly TRUE or FALSE";
        EXPECT_EQ(e.GetTaskState(nID), c.nStateAfter);
        // The target is before + 1 when the stop succeeded and before otherwise. For "already
        // stopped" that is 1 == 1, so the wait ends at once.
        ASSERT_TRUE(PumpUntil([&] { return m_wnd.Count(WM_DOWNLOAD_PAUSED, nID) == nPausedBefore + (c.bExpected ? 1 : 0); }));
    }
}

TEST_F(EngineMembersTest, SevenArgumentOperationReturnsZeroAndLeavesTheQueueAlone)
{
    CInstallManger& install = *Engine().GetInstallManger();
    ASSERT_TRUE(install.AddTaskCopy(Task(4, "/a.zip", 77)));
    const struct {
        WPARAM wParam;
        LPARAM lParam;
        int n3, n4, n5, n6, n7;
    } args[] = {{0, 0, 0, 0, 0, 0, 0}, {4, 1, 2, 3, 4, 5, 6}, {WPARAM(-1), -1, -1, -1, -1, -1, -1}};
    for (const auto& a : args) {
        EXPECT_EQ(install.Reserved(a.wParam, a.lParam, a.n3, a.n4, a.n5, a.n6, a.n7), 0);
        // After every call, the single task must keep its count, state, size and idle worker
        // count. No Start is called in this test.
        EXPECT_EQ(install.GetTaskCount(), 1);
        EXPECT_EQ(install.GetTaskState(4), US_WAIT_INSTALL);
        EXPECT_EQ(install.GetTaskSize(4), 77);
        EXPECT_EQ(install.GetRunningCount(), 0);
    }
}

}  // namespace
