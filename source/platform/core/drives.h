// Drives: the mounted file systems that play the part of drive letters, and their changes.
//
// A drive root is a mount point with a trailing "/" ("/media/user/CARD/"). The logical drives
// are the root file system "/" and every removable drive. A removable drive is a mounted file
// system whose block device (or the disk that holds the partition) is marked removable in
// sysfs, or sits below a hot-plug bus (usb, mmc, memstick, pcmcia, ieee1394), or that is
// mounted below /media or /run/media.
//
// The list comes from a provider: the real one reads /proc/self/mountinfo and /sys; a test
// installs its own (CTestDriveProvider) that replaces the list and raises arrivals and removals.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

enum : UINT {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// Device-change events, as WM_DEVICECHANGE's wParam carries them.
enum : UINT {
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

struct DRIVE_INFO {
    CString strRoot;  // mount point with trailing "/"
    UINT nType = DRIVE_FIXED;
};

class IDriveProvider {
public:
    virtual ~IDriveProvider() = default;
    // The logical drives in the system's order (mount table order), "/" first.
    virtual std::vector<DRIVE_INFO> GetDrives() = 0;
};

// Reads a mount table in /proc/self/mountinfo form and a sysfs tree; both paths can point at a
// fixture. mediaPrefixes are the folders below which every mount counts as removable.
class CMountTableDriveProvider : public IDriveProvider {
public:
    CMountTableDriveProvider(std::string mountInfoPath = "/proc/self/mountinfo", std::string sysfsRoot = "/sys",
                             std::vector<std::string> mediaPrefixes = {"/media/", "/run/media/"});
    std::vector<DRIVE_INFO> GetDrives() override;

    // The type of one mount (exposed for tests): removable, cdrom, remote, ramdisk or fixed.
    UINT ClassifyMount(const std::string& mountPoint, const std::string& fsType, const std::string& source,
                       unsigned major, unsigned minor) const;

private:
    bool IsRemovableDevice(unsigned major, unsigned minor) const;

    std::string m_mountInfoPath;
    std::string m_sysfsRoot;
    std::vector<std::string> m_mediaPrefixes;
};

// Installs a provider for the process; nullptr restores the real one. The provider must outlive
// its installation.
void SetDriveProvider(IDriveProvider* provider);

// Windows-style list: every root followed by a zero, and one more zero at the end. Returns the
// length without the last zero; when the buffer is too small nothing is written and the needed
// size (with the last zero) is returned.
DWORD GetLogicalDriveStrings(DWORD nBufferLength, LPTSTR lpBuffer);
// The type of a drive root (with or without trailing "/"); DRIVE_NO_ROOT_DIR when the path is
// not the root of a listed drive, or is itself a symbolic link (never taken for a card).
UINT GetDriveType(LPCTSTR lpRootPathName);
// The listed drives of the current provider.
std::vector<DRIVE_INFO> GetDriveList();

// Arrivals and removals of removable drives. The callback may run on any thread (the real
// watcher's thread, or the thread that drives a test provider): receivers post, never touch
// windows there. Installing a callback starts watching the mount table (the real provider) and
// nullptr stops it; the call returns after the watcher has stopped. Remove the callback before
// its receiver goes away (and never from inside the callback). The watcher looks at the mount
// table when it changes and once a second, and reports only removable drives.
typedef std::function<void(UINT nEvent, const CString& strRoot)> DRIVECHANGEPROC;
void SetDriveChangeCallback(DRIVECHANGEPROC callback);
// Raises an event to the installed callback (the test provider and the watcher use it).
void RaiseDriveChange(UINT nEvent, const CString& strRoot);

// The options of the mount that holds a device (st_dev), read from a table in
// /proc/self/mountinfo form: its file system type and how it stores names.
struct MOUNT_OPTIONS {
    std::string strFsType;    // "vfat", "ext4", ...
    std::string strIoCharset;  // "iocharset=" of the super options; empty when none is given
    bool bUtf8 = false;        // "utf8" (or "utf8=1") among the super options
};
BOOL GetMountOptions(unsigned long long nDevice, MOUNT_OPTIONS& options,
                     const std::string& strMountInfoPath = "/proc/self/mountinfo");

// A provider for tests: a list that the test sets; AddDrive and RemoveDrive change it and raise
// the matching event on the calling thread.
class CTestDriveProvider : public IDriveProvider {
public:
    std::vector<DRIVE_INFO> GetDrives() override;
    void SetDrives(std::vector<DRIVE_INFO> drives);
    void AddDrive(const CString& strRoot, UINT nType = DRIVE_REMOVABLE);
    void RemoveDrive(const CString& strRoot);

private:
    std::mutex m_lock;
    std::vector<DRIVE_INFO> m_drives;
};
