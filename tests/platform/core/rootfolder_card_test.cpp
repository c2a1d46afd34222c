// The card root as an install's writer sees it: special files and hard links in a file's place,
// the root itself a link, the flush, another owner's read-only file, the mount's character set
// and the mount options read from the mount table.
#include "platform/core/rootfolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/fat_mount.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

class RootCardTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CRootFolder::SetMountOptionsOverride(nullptr);
        CRootFolder::SetFlushOverride(nullptr);
        CRootFolder::SetCreateRaceHook(nullptr);
    }
    // The card's mount as the seam shows it: FAT with the given character set.
    static void MountAs(const char* pszCharset, bool bUtf8)
    {
        CRootFolder::SetMountOptionsOverride(vexa_test::FatMount(pszCharset, bUtf8));
    }
    // An empty "Scan" folder on the card, and a victim outside it that must never change.
    void FreshCard()
    {
        std::filesystem::remove_all(P("card"));
        std::filesystem::remove_all(P("outside"));
        std::filesystem::create_directories(P("card/Scan"));
        vexa_test::WriteBytes(P("outside/victim"), "must stay");
    }
    // The names in a folder, as its bytes.
    static std::set<std::string> NamesIn(const std::string& dir)
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string P(const std::string& rel) const { return m_tmp.Path(rel); }
    // Writes through the root; false when the root refuses the file.
    static bool WriteThrough(CRootFolder& root, const CString& strRel, const std::string& bytes)
    {
        const int fd = root.CreateFile(strRel);
        if (fd < 0)
            return false;
        const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        return ok;
    }
    vexa_test::CTempFolder m_tmp{"vexa_rootcard"};
};

// What is in a file's place on the card, each with a victim outside that must not change.
TEST_F(RootCardTest, SpecialFilesInAFilesPlaceAreNeverWrittenNorWaitedOn)
{
    enum KIND { FIFO, CHAR_DEVICE, SYMLINK, HARD_LINK };
    struct CASE {
        const char* pszName;
        KIND kind;
        bool bWritten;  // a file of its own is written in its place
    } cases[] = {
        {"a FIFO", FIFO, false},
        {"a character device", CHAR_DEVICE, false},
        {"a link to the victim", SYMLINK, false},
        {"a hard link to the victim", HARD_LINK, true},
    };
    std::string strNotMade;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        FreshCard();
        const std::string target = P("card/Scan/f.bin");
        int nMade = 0;
        switch (c.kind) {
            case FIFO: nMade = mkfifo(target.c_str(), 0666); break;
            case CHAR_DEVICE: nMade = mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)); break;
            case SYMLINK: nMade = symlink(P("outside/victim").c_str(), target.c_str()); break;
            case HARD_LINK: nMade = link(P("outside/victim").c_str(), target.c_str()); break;
        }
        if (nMade != 0) {
            strNotMade += std::string(c.pszName) + " (" + strerror(errno) + "); ";
            continue;
        }
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        // Done on a thread of its own, so that a writer that blocks is seen as such (bounded).
        std::atomic<int> nResult{-2};
        std::thread writer([&] { nResult = WriteThrough(root, u"Scan/f.bin", "new bytes") ? 1 : 0; });
        const bool bEnded = vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
        if (!bEnded && c.kind == FIFO) {
            // Release a writer that waits for a reader, so the test can end.
            const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK);
            vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
            if (fd >= 0)
                close(fd);
        }
        writer.join();
        EXPECT_TRUE(bEnded) << "the write never waits";
        EXPECT_EQ(nResult == 1, c.bWritten);
        EXPECT_EQ(vexa_test::ReadBytes(P("outside/victim")), "must stay");
        if (c.bWritten) {
            EXPECT_EQ(vexa_test::ReadBytes(target), "new bytes");
        }
    }
    if (!strNotMade.empty())
        GTEST_SKIP() << "the other cases ran; these cannot be made here: " << strNotMade;
}

TEST_F(RootCardTest, FileSwappedDuringWritesNeverReachesTheVictim)
{
    enum PLANT { HARD_LINK, SYMBOLIC_LINK };
    struct CASE {
        const char* pszName;
        PLANT plant;
        bool bSwapBack;  // a plain file takes the name again right after
    } cases[] = {
        {"a hard link to the victim", HARD_LINK, false},
        {"a hard link, swapped back after the open", HARD_LINK, true},
        {"a symbolic link, swapped in between the look and the open", SYMBOLIC_LINK, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        FreshCard();
        vexa_test::WriteBytes(P("card/Scan/f.bin"), "card file");
        vexa_test::WriteBytes(P("outside/plain"), "plain");
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        std::atomic<bool> bStop{false};
        std::atomic<int> nSwaps{0};
        // Puts the plant in the file's place, again and again (atomic renames), and a plain file
        // back after it when the case says so.
        std::thread swapper([&] {
            const std::string spare = P("card/Scan/.spare");
            const std::string plainSpare = P("card/Scan/.plain");
            const std::string target = P("card/Scan/f.bin");
            while (!bStop) {
                unlink(spare.c_str());
                const int nMade = c.plant == HARD_LINK ? link(P("outside/victim").c_str(), spare.c_str())
                                                       : symlink(P("outside/victim").c_str(), spare.c_str());
                if (nMade == 0 && rename(spare.c_str(), target.c_str()) == 0)
                    ++nSwaps;
                if (c.bSwapBack) {
                    unlink(plainSpare.c_str());
                    if (link(P("outside/plain").c_str(), plainSpare.c_str()) == 0)
                        rename(plainSpare.c_str(), target.c_str());
                }
            }
        });
        for (int i = 0; i < 3000 || nSwaps < 100; ++i) {
            WriteThrough(root, u"Scan/f.bin", "new bytes");
            if (i > 200000 || vexa_test::ReadBytes(P("outside/victim")) != "must stay")
                break;
        }
        bStop = true;
        swapper.join();
        EXPECT_GT(nSwaps.load(), 0);
        EXPECT_EQ(vexa_test::ReadBytes(P("outside/victim")), "must stay");
    }
}

// Whatever is planted between the look at the name and the creation of the new file: never
// written into, never followed.
TEST_F(RootCardTest, SomethingPlantedBeforeTheCreationIsNeverWrittenInto)
{
    enum PLANT { HARD_LINK, SYMBOLIC_LINK, FIFO, PLAIN_FILE };
    struct CASE {
        const char* pszName;
        PLANT plant;
        int nTimes;     // turns the plant is made again
        bool bWritten;  // a file of its own is written in its place
    } cases[] = {
        {"a hard link to the victim, once", HARD_LINK, 1, true},
        {"a plain file, once", PLAIN_FILE, 1, true},
        {"a symbolic link to the victim", SYMBOLIC_LINK, 1, false},
        {"a FIFO", FIFO, 1, false},
        {"a hard link, at every turn", HARD_LINK, 100, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        FreshCard();
        vexa_test::WriteBytes(P("card/Scan/f.bin"), "card file");
        const std::string target = P("card/Scan/f.bin");
        int nPlanted = 0;
        CRootFolder::SetCreateRaceHook([&](const CString&) {
            if (nPlanted++ >= c.nTimes)
                return;
            unlink(target.c_str());
            switch (c.plant) {
                case HARD_LINK: link(P("outside/victim").c_str(), target.c_str()); break;
                case SYMBOLIC_LINK: symlink(P("outside/victim").c_str(), target.c_str()); break;
                case FIFO: mkfifo(target.c_str(), 0666); break;
                case PLAIN_FILE: vexa_test::WriteBytes(target, "planted"); break;
            }
        });
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        EXPECT_EQ(WriteThrough(root, u"Scan/f.bin", "new bytes"), c.bWritten);
        CRootFolder::SetCreateRaceHook(nullptr);
        EXPECT_EQ(vexa_test::ReadBytes(P("outside/victim")), "must stay");
        if (c.bWritten) {
            EXPECT_EQ(vexa_test::ReadBytes(target), "new bytes");
        }
    }
}

// A file written again is a new file: never the old one written in place (which whatever the
// name led to at the open would receive).
TEST_F(RootCardTest, FileWrittenAgainIsANewFile)
{
    std::filesystem::create_directories(P("card/Scan"));
    vexa_test::WriteBytes(P("card/Scan/f.bin"), "old bytes, longer");
    ASSERT_EQ(chmod(P("card/Scan/f.bin").c_str(), 0444), 0);
    struct stat before;
    ASSERT_EQ(stat(P("card/Scan/f.bin").c_str(), &before), 0);
    // Held open, as an outside reader would: it keeps the old bytes.
    std::ifstream held(P("card/Scan/f.bin"), std::ios::binary);
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
    ASSERT_TRUE(WriteThrough(root, u"Scan/f.bin", "new"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/f.bin")), "new");
    std::string strHeld((std::istreambuf_iterator<char>(held)), std::istreambuf_iterator<char>());
    EXPECT_EQ(strHeld, "old bytes, longer");
}

// One rule for "the same name on this card": a name the card takes for an existing one is
// written as that one, never beside it.
TEST_F(RootCardTest, NamesTheCardTakesForOneAreWrittenAsOne)
{
    struct CASE {
        const char* pszName;
        const char* pszCharset;
        bool bUtf8;
        std::string strOnCard;  // the bytes of the existing name
        CString strWritten;
    } cases[] = {
        {"Latin-1 capitals, utf8 mount", "iso8859-1", true, "\xC3\x89T\xC3\x89.txt", u"\u00E9t\u00E9.txt"},
        {"Cyrillic, utf8 mount", "iso8859-1", true, "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.txt",
         u"\u0444\u0430\u0439\u043B.txt"},
        {"umlaut and ASCII, utf8 mount", "utf8", false, "\xC3\x9C" "bersicht-Daten.txt",
         u"\u00FC" "bersicht-daten.txt"},
        {"Greek final sigma, utf8 mount", "utf8", false, "\xCE\x9F\xCE\xA3", u"\u03BF\u03C2"},
        {"Latin-1 capitals, latin-1 mount", "iso8859-1", false, "\xC9T\xC9.txt", u"\u00E9t\u00E9.txt"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        std::filesystem::create_directories(P("card/Scan"));
        vexa_test::WriteBytes(P("card/Scan/" + c.strOnCard), "old");
        MountAs(c.pszCharset, c.bUtf8);
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        struct stat st;
        EXPECT_TRUE(root.Stat(u"Scan/" + c.strWritten, st));
        ASSERT_TRUE(WriteThrough(root, u"Scan/" + c.strWritten, "new"));
        EXPECT_EQ(NamesIn(P("card/Scan")), std::set<std::string>{c.strOnCard});
        EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/" + c.strOnCard)), "new");
    }
}

// Names read from the card are decoded with the mount's set, as they were written; bytes that are
// no text in it keep their entry (a tree still goes whole) but never a stand-in name.
TEST_F(RootCardTest, ListingsDecodeNamesWithTheMountsCharacterSet)
{
    struct CASE {
        const char* pszName;
        const char* pszCharset;
        bool bUtf8;
        std::string strOnCard;
        CString strListed;  // empty: no text
    } cases[] = {
        {"latin-1 mount", "iso8859-1", false, "CITRO\xCBN", u"CITRO\u00CBN"},
        {"utf8 mount", "iso8859-1", true, "CITRO\xC3\x8BN", u"CITRO\u00CBN"},
        {"a latin-1 byte on a utf8 mount", "utf8", false, "CITRO\xCBN", u""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        std::filesystem::create_directories(P("card/Scan/" + c.strOnCard));
        vexa_test::WriteBytes(P("card/Scan/" + c.strOnCard + "/Version.txt"), "V1");
        MountAs(c.pszCharset, c.bUtf8);
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        std::vector<CFolderHandle::ENTRY> entries;
        ASSERT_TRUE(root.OpenFolder(u"Scan", FALSE).List(entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].strName, c.strListed);
        EXPECT_EQ(entries[0].strRawName, c.strOnCard);
        if (!c.strListed.IsEmpty()) {
            // The text names the folder again, and a sub-folder handle keeps the mount's set.
            struct stat st;
            EXPECT_TRUE(root.Stat(u"Scan/" + c.strListed + u"/Version.txt", st));
            std::vector<CFolderHandle::ENTRY> inner;
            ASSERT_TRUE(root.OpenFolder(u"", FALSE).OpenSub("Scan").List(inner));
            ASSERT_EQ(inner.size(), 1u);
            EXPECT_EQ(inner[0].strName, c.strListed);
        }
        EXPECT_TRUE(root.DeleteTree(u"Scan"));
        EXPECT_FALSE(std::filesystem::exists(P("card/Scan")));
    }
}

TEST_F(RootCardTest, RootThatIsALinkIsRefused)
{
    std::filesystem::create_directories(P("real"));
    std::filesystem::create_directory_symlink(P("real"), P("card"));
    for (const std::string& path : {P("card"), P("card/"), P("card//")}) {
        SCOPED_TRACE(path);
        CRootFolder root;
        EXPECT_FALSE(root.Open(CString::FromUtf8(path)));
    }
    CRootFolder real;
    EXPECT_TRUE(real.Open(CString::FromUtf8(P("real/"))));
}

TEST_F(RootCardTest, FlushReportsTheFileSystemsAnswer)
{
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    EXPECT_FALSE(root.Flush()) << "nothing open, nothing flushed";
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
    ASSERT_TRUE(WriteThrough(root, u"Scan/a.txt", "a"));
    EXPECT_TRUE(root.Flush());
    CRootFolder::SetFlushOverride([](const CString&) { return EIO; });
    EXPECT_FALSE(root.Flush());
    EXPECT_EQ(errno, EIO);
}

TEST_F(RootCardTest, ReadOnlyFileOfAnotherOwnerIsWrittenAnew)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another owner";
    std::filesystem::create_directories(P("card/Scan"));
    vexa_test::WriteBytes(P("card/Scan/f.bin"), "old");
    ASSERT_EQ(chmod(P("card/Scan/f.bin").c_str(), 0444), 0);
    ASSERT_EQ(chmod(P("card/Scan").c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_tmp.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(P("card").c_str(), 0755), 0);
    // A child as another user (nobody): it cannot clear the flag of root's file.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        CRootFolder root;
        if (!root.Open(CString::FromUtf8(P("card/"))))
            _exit(4);
        _exit(WriteThrough(root, u"Scan/f.bin", "new") ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    if (WEXITSTATUS(nStatus) == 3 || WEXITSTATUS(nStatus) == 4)
        GTEST_SKIP() << "cannot act as another user here";
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/f.bin")), "new");
}

TEST_F(RootCardTest, NamesAreWrittenInTheMountsCharacterSet)
{
    struct CASE {
        const char* pszName;
        const char* pszCharset;
        bool bUtf8;
        CString strName;
        bool bStored;
        std::string strOnDisk;
    } cases[] = {
        {"latin-1 mount", "iso8859-1", false, u"Stra\u00DFe.txt", true, "Stra\xDF" "e.txt"},
        {"latin-1 mount, 128 accents", "iso8859-1", false, CString(std::u16string(128, u'\u00E9')), true,
         std::string(128, '\xE9')},
        {"latin-1 mount, a sign it lacks", "iso8859-1", false, u"\u20AC.txt", false, ""},
        {"latin-1 mount with utf8", "iso8859-1", true, u"Stra\u00DFe.txt", true, "Stra\xC3\x9F" "e.txt"},
        {"utf8 character set", "utf8", false, u"\u20AC.txt", true, "\xE2\x82\xAC.txt"},
        {"no character set given", "", false, u"Stra\u00DFe.txt", true, "Stra\xC3\x9F" "e.txt"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        std::filesystem::create_directories(P("card"));
        MountAs(c.pszCharset, c.bUtf8);
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
        std::string bytes;
        EXPECT_EQ(root.EncodeName(c.strName, bytes) != FALSE, c.bStored);
        EXPECT_EQ(WriteThrough(root, u"Scan/" + c.strName, "x"), c.bStored);
        if (c.bStored) {
            EXPECT_EQ(bytes, c.strOnDisk);
            EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/" + c.strOnDisk)), "x");
            struct stat st;
            EXPECT_TRUE(root.Stat(u"Scan/" + c.strName, st));
        }
    }
}

TEST_F(RootCardTest, MountOptionsComeFromTheMountTable)
{
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 179:1 / /media/u/CARD rw,nosuid shared:2 - vfat /dev/mmcblk0p1 "
        "rw,fmask=0022,dmask=0022,codepage=437,iocharset=iso8859-1,shortname=mixed,errors=remount-ro\n"
        "41 22 179:2 / /media/u/CARD2 rw shared:3 - vfat /dev/mmcblk0p2 rw,iocharset=iso8859-1,utf8\n"
        "42 22 0:50 / /tmp/x rw - tmpfs tmpfs rw,size=16m\n";
    vexa_test::WriteBytes(P("mountinfo"), table);
    struct CASE {
        unsigned nMajor, nMinor;
        BOOL bFound;
        const char* pszType;
        const char* pszCharset;
        bool bUtf8;
    } cases[] = {
        {179, 1, TRUE, "vfat", "iso8859-1", false},
        {179, 2, TRUE, "vfat", "iso8859-1", true},
        {8, 1, TRUE, "ext4", "", false},
        {0, 50, TRUE, "tmpfs", "", false},
        {8, 2, FALSE, "", "", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.nMajor) + ":" + std::to_string(c.nMinor));
        MOUNT_OPTIONS options;
        EXPECT_EQ(GetMountOptions(makedev(c.nMajor, c.nMinor), options, P("mountinfo")), c.bFound);
        EXPECT_EQ(options.strFsType, c.pszType);
        EXPECT_EQ(options.strIoCharset, c.pszCharset);
        EXPECT_EQ(options.bUtf8, c.bUtf8);
    }
}

}  // namespace
