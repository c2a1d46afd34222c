// A drive list of the test's own for as long as it lives: the dialogs it makes see these drives
// only, and the mount watcher raises nothing of the machine's mounts meanwhile.
#pragma once

#include "platform/core/drives.h"

namespace vexa_test {

class COwnDrives : public CTestDriveProvider {
public:
    COwnDrives() { SetDriveProvider(this); }
    ~COwnDrives() override { SetDriveProvider(nullptr); }
    COwnDrives(const COwnDrives&) = delete;
    COwnDrives& operator=(const COwnDrives&) = delete;
};

}  // namespace vexa_test
