// Deletions on a real FAT card (where the kernel has vfat): read-only files and folders go as
// they are, an entry the card lists but that no lookup reaches is named, and a card that stops
// answering in the middle of a deletion fails the install with one record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/rootfolder.h"
#include "services/netlog.h"
#include "support/log_text.h"
#include "support/package_builder.h"
#include "support/wait_until.h"
#include "engine_log.h"
#include "vfat_fixture.h"

using namespace engine_test;

namespace {

class VfatDeletionTest : public VfatInstallTest {
protected:
    void TearDown() override
    {
        CFolderHandle::SetDeleteHook(nullptr);
        if (m_bDm) {
            if (m_bMounted && umount2(CardPath("").c_str(), 0) != 0)
                umount2(CardPath("").c_str(), MNT_DETACH);
            m_bMounted = false;
            Run("dmsetup remove --force " + m_strDm + " 2>/dev/null");
        }
        if (!m_strLoop.empty())
            Run("losetup -d " + m_strLoop + " 2>/dev/null");
        VfatInstallTest::TearDown();
    }
    static bool Run(const std::string& strCommand) { return std::system(strCommand.c_str()) == 0; }
    // The log's records, for a failure's message.
    static std::string Records()
    {
        std::u16string all = vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8());
        return CString(all.c_str()).ToUtf8();
    }
    // Every record written before is in the log once this one is.
    static void SettleLog()
    {
        static int s_nMarker = 0;
        const CString strMarker = CString(u"vfat deletion settled ") + CString::FromUtf8(std::to_string(++s_nMarker));
        g_NetLog.WriteLog(strMarker, LOG_INFORMATION, __FILE__, __LINE__);
        EXPECT_TRUE(LogHas(strMarker.str() + u"\r\n"));
    }
    bool Remount(const std::string& strOptions)
    {
        umount2(CardPath("").c_str(), MNT_DETACH);
        m_bMounted = false;
        const std::string mount =
            "mount -o " + strOptions + " '" + m_tmp.Path("card.img") + "' '" + CardPath("") + "' 2>/dev/null";
        m_bMounted = std::system(mount.c_str()) == 0;
        return m_bMounted;
    }
    // The FAT attributes of an open file (kept in memory also once its name is gone).
    static __u32 FatAttributesOf(int fd)
    {
        __u32 attrs = 0;
        return ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0 ? attrs : 0xFFFFFFFFu;
    }
    UPDATE_ITEM* DelFolderTask(int nID, const char* pszDelFolder)
    {
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/New/new.txt", "new").AddTempIni("Scan/temp.ini", "V9.00", pszDelFolder).SetComment("temp.ini");
        Write(builder, "P" + std::to_string(nID) + ".zip");
        return NewTask(nID, "P" + std::to_string(nID) + ".zip", u"V1.00");
    }
    // The card's device-mapper device and the loop device below it, when a test made them.
    std::string m_strDm;
    std::string m_strLoop;
    bool m_bDm = false;
};

// The kernel unlinks a file with FAT's read-only attribute, in a folder that has it too: the
// card's root writes such a file anew and deletes it with its folder (as an uninstall does)
// without ever changing its attribute.
TEST_F(VfatDeletionTest, ReadOnlyFileInAReadOnlyFolderGoesAsItIs)
{
    WriteBytes(CardPath("Scan/Locked/Version.txt"), "V1.00");
    WriteBytes(CardPath("Scan/Locked/Other.txt"), "old");
    for (const char* pszPath : {"Scan/Locked/Version.txt", "Scan/Locked/Other.txt", "Scan/Locked"})
        ASSERT_TRUE(SetFatReadOnly(CardPath(pszPath), true)) << pszPath;
    const int fdReplaced = open(CardPath("Scan/Locked/Version.txt").c_str(), O_RDONLY | O_CLOEXEC);
    const int fdDeleted = open(CardPath("Scan/Locked/Other.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fdReplaced, 0);
    ASSERT_GE(fdDeleted, 0);
    CRootFolder root;
    ASSERT_TRUE(root.Open(CardRoot()));
    const int fd = root.CreateFile(u"Scan/Locked/Version.txt");
    EXPECT_GE(fd, 0) << "written anew";
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(FatAttributesOf(fdReplaced) & ATTR_RO) << "the old file was never changed";
    EXPECT_TRUE(root.DeleteTree(u"Scan/Locked"));
    EXPECT_FALSE(Exists(CardPath("Scan/Locked")));
    EXPECT_TRUE(FatAttributesOf(fdDeleted) & ATTR_RO) << "the deleted file was never changed";
    close(fdReplaced);
    close(fdDeleted);
}

// Makes the long name of a file (13 characters, one directory entry of its long name) end in "."
// in the card's image, as another system writes it: the kernel refuses such a name itself.
bool EndLongNameWithDot(const std::string& strImage, const std::string& strName)
{
    if (strName.size() != 13)
        return false;
    std::fstream image(strImage, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    // A long-name entry: attribute 0x0F at 11; its characters 12 and 13 (UTF-16) at 28..31.
    const char tail[4] = {strName[11], 0, strName[12], 0};
    int nFound = 0;
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        if (bytes[at + 11] == 0x0F && std::equal(tail, tail + 4, bytes.begin() + at + 28)) {
            image.seekp(static_cast<std::streamoff>(at + 30));
            image.put('.');
            ++nFound;
        }
    }
    return nFound == 1 && image.good();
}

// A long name ending in "." is listed, but every lookup answers that it is not there: it stays,
// and every deletion names it, the "_del_" update's folder included.
TEST_F(VfatDeletionTest, EntryListedButReachedByNothingIsNamed)
{
    const std::string strWritten = "deadname1234Z";
    const std::string strListed = "deadname1234.";
    WriteBytes(CardPath("Scan/Make/X1/" + strWritten), "another system's");
    ASSERT_TRUE(Remount("loop,umask=000,ro"));
    umount2(CardPath("").c_str(), MNT_DETACH);
    m_bMounted = false;
    ASSERT_TRUE(EndLongNameWithDot(m_tmp.Path("card.img"), strWritten));
    ASSERT_TRUE(Remount("loop,umask=000"));
    std::vector<std::string> listed;
    for (const auto& e : std::filesystem::directory_iterator(CardPath("Scan/Make/X1")))
        listed.push_back(e.path().filename().string());
    ASSERT_EQ(listed, std::vector<std::string>{strListed});
    struct stat st;
    ASSERT_NE(lstat(CardPath("Scan/Make/X1/" + strListed).c_str(), &st), 0);
    ASSERT_EQ(errno, ENOENT);

    const std::u16string strRecord = CString::FromUtf8("/" + strListed + "-----delete failed").str();
    enum { REPLACING, DEL_FOLDER, WHOLE };
    struct CASE {
        const char* pszName;
        int nHow;
    } cases[] = {{"a \"_del_\" update's folder", REPLACING}, {"a DelFolder", DEL_FOLDER}, {"a folder deleted", WHOLE}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(CardPath("Scan/Make/X1/old_file.txt"), "goes");
        const size_t nBefore = LogCount(strRecord);
        switch (c.nHow) {
            case REPLACING: {
                CPackageBuilder builder;
                builder.AddFile("Scan/Make/X1/new.txt", "new");
                Write(builder, "_del_X1.zip");
                UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip");
                pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
                Install(pTask);
                break;
            }
            case DEL_FOLDER: Install(DelFolderTask(nID, "Scan\\Make\\X1")); break;
            case WHOLE: {
                UPDATE_ITEM task;
                task.strCardRoot = CardRoot();
                EXPECT_FALSE(Installs().DeleteFolder(&task, CString::FromUtf8(CardPath("Scan/Make/X1/")), TRUE));
                break;
            }
        }
        EXPECT_FALSE(Exists(CardPath("Scan/Make/X1/old_file.txt"))) << "the rest goes";
        EXPECT_TRUE(LogHas(strRecord));
        SettleLog();
        EXPECT_EQ(LogCount(strRecord), nBefore + 1) << "named once";
        ++nID;
    }
}

// A card on a device-mapper device whose table turns into the error target while a DelFolder
// deletes a tree: the install fails with one record that the card failed, none per entry the
// card no longer reads.
TEST_F(VfatDeletionTest, CardFailingDuringADelFolderFailsTheInstallWithOneRecord)
{
    umount2(CardPath("").c_str(), MNT_DETACH);
    m_bMounted = false;
    const std::string strImage = m_tmp.Path("card.img");
    m_strDm = "vexa_del_" + std::to_string(getpid());
    const std::string strAttach = m_tmp.Path("loop.txt");
    if (!Run("losetup --find --show '" + strImage + "' > '" + strAttach + "' 2>/dev/null"))
        GTEST_SKIP() << "no loop device can be attached here";
    m_strLoop = ReadBytes(strAttach);
    while (!m_strLoop.empty() && m_strLoop.back() == '\n')
        m_strLoop.pop_back();
    const std::string strSectors = std::to_string(std::filesystem::file_size(strImage) / 512);
    if (!Run("dmsetup create " + m_strDm + " --table '0 " + strSectors + " linear " + m_strLoop + " 0' 2>/dev/null"))
        GTEST_SKIP() << "no device-mapper here";
    m_bDm = true;
    ASSERT_TRUE(Run("mount -o umask=000 /dev/mapper/" + m_strDm + " '" + CardPath("") + "'"));
    m_bMounted = true;
    for (int d = 0; d < 10; ++d) {
        for (int f = 0; f < 30; ++f)
            WriteBytes(CardPath("Scan/A/folder" + std::to_string(d) + "/file" + std::to_string(f) + ".txt"), "x");
    }
    // Mounted afresh, as a card put in: the kernel knows nothing of it yet.
    umount2(CardPath("").c_str(), 0);
    ASSERT_TRUE(Run("mount -o umask=000 /dev/mapper/" + m_strDm + " '" + CardPath("") + "'"));
    // As the second folder's first file is about to go, the device fails: what the kernel has
    // not read yet it can no longer read.
    const std::string strFail = "dmsetup suspend --nolockfs " + m_strDm + " && dmsetup load " + m_strDm +
        " --table '0 " + strSectors + " error' && dmsetup resume " + m_strDm;
    int nDeletions = 0;
    bool bFailed = false;
    CFolderHandle::SetDeleteHook([&](const std::string&) {
        if (++nDeletions == 32)
            bFailed = Run(strFail);
        return 0;
    });
    SettleLog();
    const size_t nFailedBefore = LogCount(u"-----delete failed");
    const size_t nStoppedBefore = LogCount(u"Deletion stopped, ") + LogCount(u"the card did not take the files");
    EXPECT_EQ(Install(DelFolderTask(1, "Scan\\A")), -1);
    CFolderHandle::SetDeleteHook(nullptr);
    ASSERT_TRUE(bFailed) << "the device could not be made to fail";
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    SettleLog();
    // The kernel may take the deletions in memory (the install read the tree before, to count
    // what it frees) and tell only at the flush: one record either way.
    EXPECT_EQ(LogCount(u"Deletion stopped, ") + LogCount(u"the card did not take the files"), nStoppedBefore + 1)
        << Records();
    EXPECT_EQ(LogCount(u"-----delete failed"), nFailedBefore) << "none per entry the card no longer reads";
}

}  // namespace
