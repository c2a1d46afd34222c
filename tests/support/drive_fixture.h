// A fake sysfs tree and mount table in a folder, for the mount-table drive provider.
#pragma once

#include <string>
#include <vector>

namespace vexa_test {

// One block device of the fake sysfs tree.
struct FAKE_BLOCK_DEVICE {
    std::string strDisk;       // "sdb", "mmcblk0"
    std::string strPartition;  // "sdb1", or empty for the whole disk
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    bool bRemovable = false;  // the disk's "removable" attribute
    std::string strBus;       // "usb", "mmc", "ata" or "virtual"
    std::string strMmcType;   // for "mmc": "SD" or "MMC"
};

class CDriveFixture {
public:
    // folder must exist; the tree goes to folder/sys and the table to folder/mountinfo.
    explicit CDriveFixture(std::string strFolder);

    void AddBlockDevice(const FAKE_BLOCK_DEVICE& device);
    // One line of the table; blanks and tabs of the mount point are escaped as the kernel does.
    void AddMount(const std::string& strMountPoint, const std::string& strFsType, const std::string& strSource,
                  unsigned nMajor, unsigned nMinor);
    // Writes the table collected so far.
    void WriteMountInfo() const;

    std::string MountInfoPath() const { return m_strFolder + "/mountinfo"; }
    std::string SysfsRoot() const { return m_strFolder + "/sys"; }

private:
    std::string m_strFolder;
    std::vector<std::string> m_lines;
    int m_nNextId = 20;
};

}  // namespace vexa_test
