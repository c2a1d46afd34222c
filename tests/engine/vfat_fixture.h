// The installer's fixture on a real FAT card: a loop image made with mkfs.vfat, mounted where the
// kernel has vfat and mounting is permitted (else the tests skip).
#pragma once

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "install_fixture.h"
#include "support/vfat_card.h"

namespace engine_test {

class VfatInstallTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        if (!HasVfat())
            GTEST_SKIP() << "the kernel offers no vfat file system";
        const std::string image = m_tmp.Path("card.img");
        const std::string make = "truncate -s 8M '" + image + "' && mkfs.vfat -n CARD '" + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            GTEST_SKIP() << "no mkfs.vfat (dosfstools, installed by scripts/setup.sh)";
        // umask=000: chmod is accepted and ignored, the read-only flag is the FAT attribute.
        const std::string mount = "mount -o loop,umask=000 '" + image + "' '" + CardPath("") + "' 2>/dev/null";
        if (std::system(mount.c_str()) != 0)
            GTEST_SKIP() << "mounting a vfat image is not permitted here";
        m_bMounted = true;
    }
    void TearDown() override
    {
        if (m_bMounted)
            umount2(CardPath("").c_str(), MNT_DETACH);
        InstallFixture::TearDown();
    }
    static bool HasVfat() { return vexa_test::CVfatCard::KernelHasVfat(); }
    // Sets or clears the FAT read-only attribute.
    static bool SetFatReadOnly(const std::string& path, bool bReadOnly)
    {
        const int fd = open(path.c_str(), O_RDONLY);
        __u32 attrs = 0;
        const bool ok = fd >= 0 && ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0 &&
            (attrs = bReadOnly ? (attrs | ATTR_RO) : (attrs & ~static_cast<__u32>(ATTR_RO)),
             ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attrs) == 0);
        if (fd >= 0)
            close(fd);
        return ok;
    }
    bool m_bMounted = false;
};

}  // namespace engine_test
