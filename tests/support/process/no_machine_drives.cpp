// Linked into the test programs whose tests make windows that follow the drives: every test
// starts with a drive provider that fails it when asked for drives, so a test that forgot to
// install a provider of its own never sees the machine's drives, and the mount watcher (which
// stays quiet while any provider is installed) never sends it the machine's mounts coming and
// going. A test about the machine's drives removes it (SetDriveProvider(nullptr)).
#include <gtest/gtest.h>

#include "platform/core/drives.h"

namespace {

class CNoMachineDrives : public IDriveProvider {
public:
    std::vector<DRIVE_INFO> GetDrives() override
    {
        ADD_FAILURE() << "the machine's drives were asked for: give the test a drive provider of its own "
                         "(support/own_drives.h)";
        return {};
    }
};

class CNoMachineDrivesListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { SetDriveProvider(&m_guard); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { SetDriveProvider(nullptr); }

private:
    CNoMachineDrives m_guard;
};

// Before main: gtest takes the listener along with the ones it makes itself.
[[maybe_unused]] const bool g_bListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CNoMachineDrivesListener);
    return true;
}();

}  // namespace
