// The engine fixture with the installer's own helpers: tasks whose package is already
// downloaded, and running the installer directly or through its worker.
#pragma once

#include <filesystem>
#include <string>

#include "engine/installmanger.h"
#include "engine_fixture.h"
#include "support/package_builder.h"

namespace engine_test {

class InstallFixture : public EngineTest {
protected:
    CInstallManger& Installs() { return *Engine().GetInstallManger(); }

    // A task whose package is already downloaded.
    UPDATE_ITEM* NewTask(int nID, const std::string& package, const CString& strCardVersion = u"")
    {
        UPDATE_ITEM* pTask = new UPDATE_ITEM(Task(nID, "/unused", 1));
        pTask->strLocalFile = m_tmp.WPath("download/" + package);
        pTask->strCardVersion = strCardVersion;
        return pTask;
    }
    std::string Package(const std::string& package) const { return m_tmp.Path("download/" + package); }
    void Write(const CPackageBuilder& builder, const std::string& package)
    {
        std::filesystem::create_directories(m_tmp.Path("download"));
        ASSERT_TRUE(builder.Write(Package(package)));
    }
    // Runs the installer on the task (owned by the engine from here) and pumps its messages.
    int Install(UPDATE_ITEM* pTask)
    {
        const int nResult = Installs().InstallPackage(pTask);
        if (nResult != -1)
            delete pTask;
        PumpMessages();
        return nResult;
    }
    // Queues the task for the install worker and waits for its outcome.
    UINT RunWorker(UPDATE_ITEM* pTask)
    {
        const int nID = pTask->nID;
        EXPECT_TRUE(Installs().AddTask(pTask));
        Installs().Continue(nID);
        EXPECT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(nID) != 0; }));
        EXPECT_TRUE(PumpUntil([&] { return Installs().GetRunningCount() == 0; }));
        return m_wnd.InstallOutcome(nID);
    }
};

}  // namespace engine_test
