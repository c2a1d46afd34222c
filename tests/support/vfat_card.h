// A FAT card made with mkfs.vfat as a loop image and mounted by the kernel's own vfat, where the
// kernel has it and mounting is permitted (see ../shared/tools/vfat-vm for a kernel that does).
#pragma once

#include <sys/mount.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vexa_test {

class CVfatCard {
public:
    CVfatCard(const std::string& strImage, const std::string& strMountPoint)
        : m_strImage(strImage), m_strMountPoint(strMountPoint)
    {}
    ~CVfatCard() { Unmount(); }
    CVfatCard(const CVfatCard&) = delete;
    CVfatCard& operator=(const CVfatCard&) = delete;

    // Makes the image and mounts it with the options; "" when done, else why not (for a skip).
    std::string Make(const std::string& strOptions)
    {
        if (!KernelHasVfat())
            return "the kernel offers no vfat file system";
        const std::string make =
            "truncate -s 8M '" + m_strImage + "' && mkfs.vfat -n CARD '" + m_strImage + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return "no mkfs.vfat (dosfstools, installed by scripts/setup.sh)";
        return Mount(strOptions) ? std::string() : "mounting a vfat image is not permitted here";
    }
    // Mounts the image again with other options (umask=000 always: the read-only flag is the
    // FAT attribute); FALSE when the kernel refuses them (a character set it lacks).
    bool Mount(const std::string& strOptions)
    {
        Unmount();
        const std::string mount =
            "mount -o loop,umask=000," + strOptions + " '" + m_strImage + "' '" + m_strMountPoint + "' 2>/dev/null";
        m_bMounted = std::system(mount.c_str()) == 0;
        return m_bMounted;
    }
    void Unmount()
    {
        if (m_bMounted)
            umount2(m_strMountPoint.c_str(), MNT_DETACH);
        m_bMounted = false;
    }
    static bool KernelHasVfat()
    {
        std::ifstream in("/proc/filesystems");
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() >= 4 && line.compare(line.size() - 4, 4, "vfat") == 0)
                return true;
        }
        return false;
    }

private:
    std::string m_strImage;
    std::string m_strMountPoint;
    bool m_bMounted = false;
};

}  // namespace vexa_test
