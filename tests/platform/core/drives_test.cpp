// Drives: detection from a sample mount table and sysfs tree, the test provider, the real one.
#include "platform/core/drives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/drive_fixture.h"
#include "support/temp_folder.h"

namespace {

using vexa_test::CDriveFixture;
using vexa_test::FAKE_BLOCK_DEVICE;

// Each test gets its own temporary folder, and SetUp stops the test when the folder could not be
// created.
class DriveFixtureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
    }
    vexa_test::CTempFolder m_tmp{"vexa_drives"};
    std::string m_dir;
};

// Turns the listed drives into UTF-8 roots so a whole list compares in one expectation.
std::vector<std::string> Roots(const std::vector<DRIVE_INFO>& drives)
{
    std::vector<std::string> roots;
    for (const DRIVE_INFO& d : drives)
        roots.push_back(d.strRoot.ToUtf8());
    return roots;
}

TEST_F(DriveFixtureTest, DetectsRemovableMountsFromTableAndSysfs)
{
    CDriveFixture fx(m_dir);
    // The major and minor numbers repeated in the mounts below tie each mount to its device entry.
    const FAKE_BLOCK_DEVICE devices[] = {
        {"sda", "sda1", 8, 1, false, "ata", ""},
        {"sda", "sda2", 8, 2, false, "ata", ""},
        {"sdb", "sdb1", 8, 17, true, "usb", ""},                // USB stick, marked removable
        {"sdc", "", 8, 32, false, "usb", ""},                   // USB card reader, whole disk, not marked
        {"mmcblk0", "mmcblk0p1", 179, 1, false, "mmc", "SD"},   // SD slot
        {"mmcblk1", "mmcblk1p1", 179, 9, false, "mmc", "MMC"},  // soldered eMMC
        {"loop0", "", 7, 0, false, "virtual", ""},
        {"sdd", "sdd1", 8, 49, false, "ata", ""},  // fixed disk mounted below /run/media
        {"sde", "sde1", 8, 65, true, "usb", ""},   // hidden by a later mount
    };
    for (const FAKE_BLOCK_DEVICE& d : devices)
        fx.AddBlockDevice(d);
    fx.AddMount("/", "ext4", "/dev/sda1", 8, 1);
    fx.AddMount("/proc", "proc", "proc", 0, 20);
    fx.AddMount("/boot", "ext4", "/dev/sda2", 8, 2);
    fx.AddMount("/media/user/CARD", "vfat", "/dev/sdb1", 8, 17);
    fx.AddMount("/mnt/reader", "vfat", "/dev/sdc", 8, 32);
    fx.AddMount("/mnt/sd", "vfat", "/dev/mmcblk0p1", 179, 1);
    fx.AddMount("/mnt/emmc", "ext4", "/dev/mmcblk1p1", 179, 9);
    fx.AddMount("/snap/core/1", "squashfs", "/dev/loop0", 7, 0);
    fx.AddMount("/run/media/bob/My Stick", "exfat", "/dev/sdd1", 8, 49);
    fx.AddMount("/mnt/usb2", "vfat", "/dev/sde1", 8, 65);
    fx.AddMount("/mnt/usb2", "tmpfs", "tmpfs", 0, 40);
    fx.AddMount("/media", "tmpfs", "tmpfs", 0, 41);  // the media folder itself is no drive
    fx.WriteMountInfo();

    CMountTableDriveProvider provider(fx.MountInfoPath(), fx.SysfsRoot());
    std::vector<DRIVE_INFO> drives = provider.GetDrives();
    // Only '/' stays among the fixed mounts, and /proc, the loop device, the soldered eMMC and the
    // tmpfs mounts drop out. /mnt/usb2 vanishes because the later tmpfs covers it, while the
    // whole-disk reader and the fixed disk under /run/media count as removable. Each root ends
    // with '/'.
    EXPECT_EQ(
        Roots(drives),
        (std::vector<std::string>{"/", "/media/user/CARD/", "/mnt/reader/", "/mnt/sd/", "/run/media/bob/My Stick/"}));
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].nType, static_cast<UINT>(DRIVE_FIXED));
    for (size_t i = 1; i < drives.size(); ++i)
        EXPECT_EQ(drives[i].nType, static_cast<UINT>(DRIVE_REMOVABLE));
}

TEST_F(DriveFixtureTest, ClassifiesOtherMounts)
{
    CDriveFixture fx(m_dir);
    CMountTableDriveProvider provider(fx.MountInfoPath(), fx.SysfsRoot());
    struct CASE {
        const char* mountPoint;
        const char* fsType;
        UINT type;
    } cases[] = {
        {"/net/share", "nfs4", DRIVE_REMOTE},       {"/mnt/win", "cifs", DRIVE_REMOTE},
        {"/tmp", "tmpfs", DRIVE_RAMDISK},           {"/mnt/cd", "iso9660", DRIVE_CDROM},
        {"/media/user/DVD", "udf", DRIVE_CDROM},    {"/home", "ext4", DRIVE_FIXED},
        {"/media/user/X", "vfat", DRIVE_REMOVABLE}, {"/", "vfat", DRIVE_FIXED},
    };
    // No devices are added to this fixture, so these types come from mount point and file system
    // alone. Network file systems are remote, tmpfs is a RAM disk and disc formats are CD-ROM,
    // while vfat is removable under /media yet fixed at '/'.
    for (const CASE& c : cases)
        EXPECT_EQ(provider.ClassifyMount(c.mountPoint, c.fsType, "src", 0, 99), c.type) << c.mountPoint;
}

TEST_F(DriveFixtureTest, MissingTableGivesNoDrives)
{
    // Paths that do not exist give an empty list.
    CMountTableDriveProvider provider(m_dir + "/none", m_dir + "/nosys");
    EXPECT_TRUE(provider.GetDrives().empty());
}

class TestProviderTest : public ::testing::Test {
protected:
    void SetUp() override { SetDriveProvider(&m_provider); }
    // Clearing both leaves no callback or provider from this test behind for the next one.
    void TearDown() override
    {
        SetDriveChangeCallback(nullptr);
        SetDriveProvider(nullptr);
    }
    CTestDriveProvider m_provider;
};

TEST_F(TestProviderTest, LogicalDriveStrings)
{
    // Roots gain a trailing slash. "/" is 2 units with its zero and "/media/a/" and "/media/b/"
    // are 10 each, so 22, and the closing zero makes 23.
    m_provider.SetDrives({{u"/", DRIVE_FIXED}, {u"/media/a", DRIVE_REMOVABLE}, {u"/media/b/", DRIVE_REMOVABLE}});
    const std::u16string expected = std::u16string(u"/\0/media/a/\0/media/b/\0\0", 23);
    EXPECT_EQ(GetLogicalDriveStrings(0, nullptr), 23u);  // with the last zero
    TCHAR small[10] = {u'x'};
    // Too small a buffer returns the size needed and leaves the buffer untouched.
    EXPECT_EQ(GetLogicalDriveStrings(10, small), 23u);
    EXPECT_EQ(small[0], u'x');  // nothing written
    TCHAR buf[MAX_PATH + 1] = {};
    // When the list fits, the count leaves out the final zero: 22 rather than 23.
    EXPECT_EQ(GetLogicalDriveStrings(MAX_PATH, buf), 22u);
    EXPECT_EQ(std::u16string(buf, 23), expected);

    EXPECT_EQ(GetDriveType(u"/media/a/"), static_cast<UINT>(DRIVE_REMOVABLE));
    // A root matches with or without its trailing slash, but a folder inside a drive is no root.
    EXPECT_EQ(GetDriveType(u"/media/a"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_EQ(GetDriveType(u"/"), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_EQ(GetDriveType(u"/media/a/sub/"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));

    m_provider.SetDrives({});
    // With no drives nothing is counted, yet the buffer still gets a zero.
    EXPECT_EQ(GetLogicalDriveStrings(MAX_PATH, buf), 0u);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(TestProviderTest, ArrivalsAndRemovalsReachTheCallback)
{
    std::vector<std::pair<UINT, std::string>> events;
    SetDriveChangeCallback([&](UINT e, const CString& root) { events.emplace_back(e, root.ToUtf8()); });
    // AddDrive without a type gives a removable drive, and the callback gets the root with its
    // slash added.
    m_provider.AddDrive(u"/media/card");
    EXPECT_EQ(GetDriveType(u"/media/card/"), static_cast<UINT>(DRIVE_REMOVABLE));
    m_provider.RemoveDrive(u"/media/card/");
    EXPECT_EQ(GetDriveType(u"/media/card/"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
    SetDriveChangeCallback(nullptr);
    // After clearing, changes still take effect but reach no one, so events holds just the two.
    m_provider.AddDrive(u"/media/other/");  // no callback any more
    EXPECT_EQ(events,
              (std::vector<std::pair<UINT, std::string>>{{DBT_DEVICEARRIVAL, "/media/card/"},
                                                         {DBT_DEVICEREMOVECOMPLETE, "/media/card/"}}));
}

TEST(RealDriveTest, ListsThisMachinesDrivesWithoutError)
{
    SetDriveProvider(nullptr);
    // This reads the machine's real mount table, so only invariants are checked: '/' comes first
    // and is fixed, and every root ends in '/'.
    std::vector<DRIVE_INFO> drives = GetDriveList();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].strRoot, CString(u"/"));
    EXPECT_EQ(GetDriveType(u"/"), static_cast<UINT>(DRIVE_FIXED));
    for (const DRIVE_INFO& d : drives) {
        EXPECT_EQ(d.strRoot[d.strRoot.GetLength() - 1], u'/');
        std::cout << "drive " << d.strRoot << " type " << d.nType << "\n";
    }
    // Watching the real mount table starts and stops cleanly.
    SetDriveChangeCallback([](UINT, const CString&) {});
    SetDriveChangeCallback(nullptr);
}

}  // namespace
