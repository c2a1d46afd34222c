// The install and the card's data: "installed" only once the card holds it all, every step
// through the card root opened at the start, the version file last, the whole package checked
// against the card before it changes (data, names, what is in the way, free space), names in the
// mount's character set, and the ".bk" copy.
#include "engine/installmanger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/zipreader.h"
#include "engine_fixture.h"
#include "engine_log.h"
#include "install_fixture.h"
#include "platform/core/rootfolder.h"
#include "services/netlog.h"
#include "support/file_size_limit.h"
#include "support/immutable_file.h"
#include "support/log_text.h"
#include "support/fifo_release.h"
#include "support/package_builder.h"
#include "support/spawn_self.h"
#include "support/wait_until.h"
#include "zip_patch.h"

using namespace engine_test;

namespace {

class InstallCardTest : public InstallFixture {
protected:
    void TearDown() override
    {
        CRootFolder::SetFlushOverride(nullptr);
        CRootFolder::SetFreeSpaceOverride(nullptr);
        CRootFolder::SetMountOptionsOverride(nullptr);
        EngineTest::TearDown();
    }
    // Every file below a folder with its bytes, every link with its target.
    static std::map<std::string, std::string> Snapshot(const std::string& dir)
    {
        std::map<std::string, std::string> out;
        if (!std::filesystem::exists(std::filesystem::symlink_status(dir)))
            return out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string rel = e.path().string().substr(dir.size());
            if (e.is_symlink())
                out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
            else if (e.is_regular_file())
                out[rel] = ReadBytes(e.path().string());
            else if (e.is_directory())
                out[rel] = "<dir>";
            else
                out[rel] = "<special>";
        }
        return out;
    }
    // A FAT card of the given cluster and free bytes, seen through the card seams.
    static void FatCard(ULONGLONG nFree, ULONGLONG nCluster, const char* pszCharset = "utf8")
    {
        CRootFolder::SetFreeSpaceOverride([=](const CString&, ULONGLONG& nFreeOut, ULONGLONG& nClusterOut) {
            nFreeOut = nFree;
            nClusterOut = nCluster;
            return TRUE;
        });
        const std::string strCharset = pszCharset;
        CRootFolder::SetMountOptionsOverride([=](const CString&, MOUNT_OPTIONS& options) {
            options.strFsType = "vfat";
            options.strIoCharset = strCharset;
            options.bUtf8 = false;
            return TRUE;
        });
    }
    // Runs the installer on a thread of its own, so that a package or card file that makes it
    // wait cannot hold the test; nResult gets its outcome (from -2).
    std::thread InstallOnThread(int nID, const std::string& package, std::atomic<int>& nResult,
                                const CString& strCardVersion = u"")
    {
        return std::thread([this, nID, package, strCardVersion, &nResult] {
            UPDATE_ITEM* pTask = NewTask(nID, package, strCardVersion);
            const int n = Installs().InstallPackage(pTask);
            if (n != -1)
                delete pTask;  // a failure hands the task to the engine, which deletes it
            nResult = n;
        });
    }
};

TEST_F(InstallCardTest, InstalledOnlyOnceTheCardHoldsItAll)
{
    struct CASE {
        const char* pszName;
        int nFlushError;
        UINT nOutcome;
        bool bPackageKept;
    } cases[] = {
        {"the card takes it all", 0, WM_INSTALL_DONE, false},
        {"the card reports a lost write", EIO, WM_INSTALL_REMOVED, true},
        {"the card went away", ENODEV, WM_INSTALL_REMOVED, true},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPackageBuilder builder;
        for (int i = 0; i < 20; ++i)
            builder.AddFile("Scan/App/f" + std::to_string(i) + ".bin", PackagePayload(3000, i));
        builder.AddFile("Scan/App/Version.txt", "V2.00");
        Write(builder, "App.zip");
        std::atomic<int> nFlushes{0};
        std::atomic<bool> bAllThereAtFlush{false};
        CRootFolder::SetFlushOverride([&](const CString&) {
            ++nFlushes;
            // The package and its copy are still there, and every file was written before.
            bool bAll = Exists(Package("App.zip")) && Exists(Package("App.zip.bk")) &&
                ReadBytes(CardPath("Scan/App/Version.txt")) == "V2.00";
            for (int i = 0; i < 20; ++i)
                bAll = bAll && Exists(CardPath("Scan/App/f" + std::to_string(i) + ".bin"));
            bAllThereAtFlush = bAll;
            return c.nFlushError;
        });
        EXPECT_EQ(RunWorker(NewTask(nID, "App.zip")), c.nOutcome);
        EXPECT_EQ(nFlushes.load(), 1) << "one flush per install";
        EXPECT_TRUE(bAllThereAtFlush.load());
        EXPECT_EQ(Exists(Package("App.zip")), c.bPackageKept);
        EXPECT_EQ(Exists(Package("App.zip.bk")), c.bPackageKept);
        if (c.nFlushError != 0) {
            EXPECT_FALSE(m_wnd.Has(WM_INSTALL_DONE, nID));
            EXPECT_TRUE(LogHas(u"the card did not take the files"));
        }
        ++nID;
    }
}

// The card's path names another folder once the install has opened the card (a card swapped
// or unmounted with a folder left in its place): nothing below that path is touched.
TEST_F(InstallCardTest, DeletionsNeverLookForTheCardByItsPathAgain)
{
    struct CASE {
        const char* pszName;
        bool bReplace;       // a "_del_" package
        const char* pszDel;  // "DelFolder", or null
    } cases[] = {
        {"old folder of a replacing package", true, nullptr},
        {"DelFolder instructions", false, "Scan\\A|Scan\\Make\\X1"},
        {"both", true, "Scan\\A"},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_tmp.Path("card.gone"));
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
        WriteBytes(CardPath("Scan/A/old.txt"), "installed");
        const std::string strPackage = c.bReplace ? "_del_X1.zip" : "P.zip";
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/new.txt", "new");
        if (c.pszDel)
            builder.AddTempIni("Scan/temp.ini", "V9.00", c.pszDel).SetComment("temp.ini");
        Write(builder, strPackage);
        UPDATE_ITEM* pTask = NewTask(nID, strPackage, u"V1.00");
        if (c.bReplace)
            pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        std::map<std::string, std::string> before;
        // Asked once the card is open: the card goes, the user's files take its path.
        CRootFolder::SetFreeSpaceOverride([&](const CString&, ULONGLONG& nFree, ULONGLONG& nCluster) {
            std::filesystem::rename(CardPath(""), m_tmp.Path("card.gone"));
            WriteBytes(CardPath("Scan/Make/X1/user.txt"), "the user's");
            WriteBytes(CardPath("Scan/A/user.txt"), "the user's");
            before = Snapshot(CardPath(""));
            nFree = 1ull << 40;
            nCluster = 512;
            return TRUE;
        });
        const size_t nFailedBefore = LogCount(u"-----delete failed");
        EXPECT_EQ(Install(pTask), -1);
        EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, nID));
        EXPECT_EQ(Snapshot(CardPath("")), before) << "nothing deleted or written where the card was";
        EXPECT_EQ(ReadBytes(m_tmp.Path("card.gone/Scan/Make/X1/old.txt")), "installed");
        EXPECT_TRUE(LogHas(u"Install failed, card removed"));
        EXPECT_EQ(LogCount(u"-----delete failed"), nFailedBefore);
        CRootFolder::SetFreeSpaceOverride(nullptr);
        ++nID;
    }
}

TEST_F(InstallCardTest, FailedInstallNeverClaimsTheNewVersion)
{
    struct CASE {
        const char* pszName;
        const char* pszOld;      // the card's version file before, or null
        const char* pszVersion;  // the package's version file name
    } cases[] = {
        {"old version stays", "V1.00", "Scan/App/Version.txt"},
        {"no version file stays none", nullptr, "Scan/App/Version.txt"},
        {"any letter case", "V1.00", "Scan/App/VERSION.TXT"},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath("Scan/App"));
        if (c.pszOld)
            WriteBytes(CardPath(c.pszVersion), c.pszOld);
        // The version file comes first in the package; a later entry does not fit on the card.
        CPackageBuilder builder;
        builder.AddFile(c.pszVersion, "V2.00").AddFile("Scan/App/small.txt", "s");
        builder.AddFile("Scan/App/big.bin", PackagePayload(400000));
        Write(builder, "App.zip");
        int nResult = 0;
        {
            vexa_test::CFileSizeLimit limit(100000);
            ASSERT_TRUE(limit.IsSet());
            nResult = Installs().InstallPackage(NewTask(nID, "App.zip"));
        }
        PumpMessages();
        EXPECT_EQ(nResult, -1);
        if (c.pszOld) {
            EXPECT_EQ(ReadBytes(CardPath(c.pszVersion)), c.pszOld);
        } else {
            EXPECT_FALSE(Exists(CardPath(c.pszVersion)));
        }
        ++nID;
    }
}

// Packages refused whole before the card changes, each with a first entry that would fit.
TEST_F(InstallCardTest, WholePackageIsCheckedBeforeTheCardChanges)
{
    enum SETUP { NONE, FILE_AT_FOLDER, FOLDER_AT_FILE, FIFO_AT_FILE, DEVICE_AT_FILE, LINK_AT_FILE };
    struct CASE {
        const char* pszName;
        const char* pszEntry;
        SETUP setup;
        bool bInflates;  // the entry's data are larger than it declares
        bool bDamaged;   // the entry's data fail their check
        const char* pszLog;
    } cases[] = {
        {"an entry inflating beyond its size", "Scan/New/big.bin", NONE, true, false, "Damaged entry"},
        {"a damaged entry, no comment", "Scan/New/big.bin", NONE, false, true, "Damaged entry"},
        {"a file where a folder goes", "Scan/In/x.txt", FILE_AT_FOLDER, false, false, "a file is where"},
        {"a folder where a file goes", "Scan/In/x.txt", FOLDER_AT_FILE, false, false, "a folder is where"},
        {"a FIFO where a file goes", "Scan/In/x.txt", FIFO_AT_FILE, false, false, "neither a file nor a folder"},
        {"a device where a file goes", "Scan/In/x.txt", DEVICE_AT_FILE, false, false, "neither a file nor a folder"},
        {"a link where a file goes", "Scan/In/x.txt", LINK_AT_FILE, false, false, "neither a file nor a folder"},
    };
    std::string strNotMade;
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::remove_all(m_tmp.Path("outside"));
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
        WriteBytes(m_tmp.Path("outside/victim"), "must stay");
        int nMade = 0;
        switch (c.setup) {
            case NONE: break;
            case FILE_AT_FOLDER: WriteBytes(CardPath("Scan/In"), "a file"); break;
            case FOLDER_AT_FILE: std::filesystem::create_directories(CardPath("Scan/In/x.txt")); break;
            case FIFO_AT_FILE:
                std::filesystem::create_directories(CardPath("Scan/In"));
                nMade = mkfifo(CardPath("Scan/In/x.txt").c_str(), 0666);
                break;
            case DEVICE_AT_FILE:
                std::filesystem::create_directories(CardPath("Scan/In"));
                nMade = mknod(CardPath("Scan/In/x.txt").c_str(), S_IFCHR | 0666, makedev(1, 3));
                break;
            case LINK_AT_FILE:
                std::filesystem::create_directories(CardPath("Scan/In"));
                nMade = symlink(m_tmp.Path("outside/victim").c_str(), CardPath("Scan/In/x.txt").c_str());
                break;
        }
        if (nMade != 0) {
            strNotMade += std::string(c.pszName) + " (" + strerror(errno) + "); ";
            continue;
        }
        const auto before = Snapshot(CardPath(""));
        CPackageBuilder builder;
        builder.AddFile("Scan/First/a.txt", "first").AddFile(c.pszEntry, PackagePayload(50000));
        Write(builder, "P.zip");
        if (c.bInflates) {
            ASSERT_TRUE(PatchDeclaredSize(Package("P.zip"), c.pszEntry, 100));
        }
        if (c.bDamaged) {
            ASSERT_TRUE(CorruptEntryData(Package("P.zip"), c.pszEntry));
        }
        // A FIFO must not hold the install: it runs on a worker with a bounded wait.
        std::atomic<int> nResult{-2};
        std::thread installer = InstallOnThread(nID, "P.zip", nResult);
        const bool bEnded = vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
        if (!bEnded && c.setup == FIFO_AT_FILE) {
            const int fd = open(CardPath("Scan/In/x.txt").c_str(), O_RDONLY | O_NONBLOCK);
            vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
            if (fd >= 0)
                close(fd);
        }
        installer.join();
        PumpMessages();
        EXPECT_TRUE(bEnded) << "the install never waits on the card";
        EXPECT_EQ(nResult.load(), -1);
        EXPECT_EQ(Snapshot(CardPath("")), before) << "nothing written";
        EXPECT_EQ(ReadBytes(m_tmp.Path("outside/victim")), "must stay");
        EXPECT_TRUE(LogHas(CString::FromUtf8(c.pszLog).str()));
        ++nID;
    }
    if (!strNotMade.empty())
        GTEST_SKIP() << "the other cases ran; these cannot be made here: " << strNotMade;
}

TEST_F(InstallCardTest, FreeSpaceCountsWhatTheInstallFreesAndWhatNamesCost)
{
    struct CASE {
        const char* pszName;
        int nOldFiles;             // 1000-byte files in the old folder a "_del_" package empties
        const char16_t* pszCard;   // the card's version: "V1.00" lets "DelFolder" remove Scan/Gone
        int nNewFiles;             // new files of the package, 1000 bytes each
        size_t nNameLength;        // length of each new file's name (0: see below)
        ULONGLONG nFreeClusters;   // of 1024 bytes
        bool bFits;
    } cases[] = {
        // 11 new files and their names need 12 clusters, 7 are free: the old folder's 10 make room.
        {"replacement that fits once the old folder is emptied", 10, nullptr, 11, 8, 7, true},
        {"replacement that does not fit even then", 10, nullptr, 20, 8, 7, false},
        // Name length 0: the first ten take the old files' names; those count once, not twice.
        {"files replaced in the emptied folder count once", 10, nullptr, 20, 0, 7, false},
        // 4 files, their names, "temp.ini" and its name: 7 clusters; "DelFolder" frees 2.
        {"DelFolder makes the room", 0, u"V1.00", 4, 8, 5, true},
        {"DelFolder not applied to a newer card", 0, u"V9.50", 4, 8, 5, false},
        // 40 names of 120 characters: 40 x 352 bytes of folder entries, 14 clusters.
        {"long names fill the folder", 0, nullptr, 40, 120, 40 + 8, false},
        {"long names with room for their entries", 0, nullptr, 40, 120, 40 + 14, true},
        // 120 units take 10 long-name entries, not 9: 13 clusters are one short.
        {"long names one cluster short", 0, nullptr, 40, 120, 40 + 13, false},
        {"short names need little", 0, nullptr, 40, 8, 40 + 8, true},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath("Scan/Make/X1"));
        for (int i = 0; i < c.nOldFiles; ++i)
            WriteBytes(CardPath("Scan/Make/X1/old" + std::to_string(i) + ".bin"), std::string(1000, 'o'));
        WriteBytes(CardPath("Scan/Gone/gone1.bin"), std::string(1000, 'g'));
        WriteBytes(CardPath("Scan/Gone/gone2.bin"), std::string(1000, 'g'));
        const auto before = Snapshot(CardPath(""));
        FatCard(c.nFreeClusters * 1024, 1024);
        CPackageBuilder builder;
        for (int i = 0; i < c.nNewFiles; ++i) {
            std::string strName = std::to_string(i) + "_";
            if (c.nNameLength == 0)
                strName = i < c.nOldFiles ? "old" + std::to_string(i) + ".bin" : strName + "nnnnnn";
            else
                strName += std::string(c.nNameLength - strName.size(), 'n');
            builder.AddFile("Scan/Make/X1/" + strName, PackagePayload(1000, i));
        }
        if (c.pszCard)
            builder.AddTempIni("Scan/temp.ini", "V9.00", "Scan/Gone").SetComment("temp.ini");
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip", c.pszCard ? c.pszCard : u"V1.00");
        if (c.nOldFiles > 0)
            pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        EXPECT_EQ(Install(pTask), c.bFits ? 0 : -1);
        if (!c.bFits) {
            EXPECT_EQ(Snapshot(CardPath("")), before) << "refused before anything changed";
            EXPECT_TRUE(LogHas(u"the package needs"));
        }
        ++nID;
    }
}

TEST_F(InstallCardTest, NamesAreStoredAsTheMountExpects)
{
    struct CASE {
        const char* pszName;
        const char* pszCharset;
        std::string strEntry;   // UTF-8 in the package
        bool bInstalls;
        std::string strOnDisk;  // the bytes of the name on the card
    } cases[] = {
        {"sharp s on a latin-1 card", "iso8859-1", "Stra\xC3\x9F" "e.txt", true, "Stra\xDF" "e.txt"},
        {"128 accents fit a latin-1 card", "iso8859-1", [] {
             std::string s;
             for (int i = 0; i < 128; ++i)
                 s += "\xC3\xA9";
             return s;
         }(), true, std::string(128, '\xE9')},
        {"a sign a latin-1 card cannot store", "iso8859-1", "\xE2\x82\xAC.txt", false, ""},
        {"the sign on a utf8 card", "utf8", "\xE2\x82\xAC.txt", true, "\xE2\x82\xAC.txt"},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
        const auto before = Snapshot(CardPath(""));
        FatCard(1ull << 30, 512, c.pszCharset);
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/a.txt", "a").AddFile("Scan/Make/X1/" + c.strEntry, "named");
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip");
        pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        EXPECT_EQ(Install(pTask), c.bInstalls ? 0 : -1);
        if (c.bInstalls) {
            EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/" + c.strOnDisk)), "named");
        } else {
            EXPECT_EQ(Snapshot(CardPath("")), before) << "refused whole, the old folder kept";
        }
        ++nID;
    }
}

TEST_F(InstallCardTest, EntriesThatDifferOnlyInLetterCaseRefuseThePackage)
{
    struct CASE {
        const char* pszName;
        const char* pszFirst;
        const char* pszSecond;
        bool bInstalls;
    } cases[] = {
        {"two files", "Scan/App/a.txt", "Scan/App/A.TXT", false},
        {"two folders", "Scan/App/Sub/a.txt", "Scan/app/sub/b.txt", false},
        {"accented letters", "Scan/App/\xC3\xA9t\xC3\xA9.txt", "Scan/App/\xC3\x89T\xC3\x89.txt", false},
        {"a file and a folder", "Scan/App/x", "Scan/App/X/y.txt", false},
        {"different names", "Scan/App/a.txt", "Scan/App/b.txt", true},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath("Scan"));
        const auto before = Snapshot(CardPath(""));
        CPackageBuilder builder;
        builder.AddFile(c.pszFirst, "first").AddFile(c.pszSecond, "second");
        Write(builder, "P.zip");
        EXPECT_EQ(Install(NewTask(nID, "P.zip")), c.bInstalls ? 0 : -1);
        if (!c.bInstalls) {
            EXPECT_EQ(Snapshot(CardPath("")), before);
        }
        ++nID;
    }
}

TEST_F(InstallCardTest, DeepNameIsRefusedWholeWithoutQuadraticMemory)
{
    // 32,700 levels in one name: the check keeps each name once, not every prefix.
    std::string strDeep;
    for (int i = 0; i < 32700; ++i)
        strDeep += "a/";
    strDeep += "f.txt";
    WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
    const auto before = Snapshot(CardPath(""));
    CPackageBuilder builder;
    builder.AddFile("Scan/ok.txt", "ok").AddFile(strDeep, "deep").AddFile(strDeep + "2", "deep");
    Write(builder, "Deep.zip");
    EXPECT_EQ(Install(NewTask(1, "Deep.zip")), -1);
    EXPECT_EQ(Snapshot(CardPath("")), before);
    EXPECT_TRUE(LogHas(u"so long or so deep"));
}

TEST_F(InstallCardTest, BackupThatCannotBeMadeFailsBeforeTheCardChanges)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.bin", PackagePayload(30000), true).AddFile("Scan/App/b.bin", PackagePayload(30000, 2), true);
    Write(builder, "App.zip");
    const auto before = Snapshot(CardPath(""));
    UINT nOutcome = 0;
    {
        // Room for each card file, not for a copy of the whole package.
        vexa_test::CFileSizeLimit limit(40000);
        ASSERT_TRUE(limit.IsSet());
        nOutcome = RunWorker(NewTask(1, "App.zip"));
    }
    EXPECT_EQ(nOutcome, WM_INSTALL_REMOVED);
    EXPECT_EQ(Snapshot(CardPath("")), before);
    EXPECT_TRUE(Exists(Package("App.zip")));
    EXPECT_FALSE(Exists(Package("App.zip.bk"))) << "no partial copy stays to be trusted later";
    EXPECT_TRUE(LogHas(u"Cannot copy the package"));
}

TEST_F(InstallCardTest, SpecialFileWhereTempIniGoesNeverHoldsTheInstall)
{
    struct CASE {
        const char* pszName;
        bool bFifo;  // else a character device like /dev/null
    } cases[] = {{"a FIFO", true}, {"a character device", false}};
    std::string strNotMade;
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/A/old.txt"), "installed");
        const std::string strIni = CardPath("temp.ini");
        const int nMade = c.bFifo ? mkfifo(strIni.c_str(), 0666) : mknod(strIni.c_str(), S_IFCHR | 0666, makedev(1, 3));
        if (nMade != 0) {
            strNotMade += std::string(c.pszName) + " (" + strerror(errno) + "); ";
            continue;
        }
        CPackageBuilder builder;
        builder.AddFile("Scan/C/new.txt", "c").AddTempIni("Scan/temp.ini", "V2.00", "Scan/A").SetComment("temp.ini");
        Write(builder, "P.zip");
        std::atomic<int> nResult{-2};
        std::thread installer = InstallOnThread(nID, "P.zip", nResult, u"V1.00");
        const bool bEnded = vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
        if (!bEnded && c.bFifo) {
            const int fd = open(strIni.c_str(), O_RDONLY | O_NONBLOCK);
            vexa_test::WaitUntil([&] { return nResult != -2; }, 30000);
            if (fd >= 0)
                close(fd);
        }
        installer.join();
        PumpMessages();
        EXPECT_TRUE(bEnded) << "the install never waits on the card";
        // The instructions come from the package: what holds the name on the card changes nothing.
        EXPECT_EQ(nResult.load(), 0);
        EXPECT_FALSE(Exists(CardPath("Scan/A"))) << "the deletion is done";
        EXPECT_EQ(ReadBytes(CardPath("Scan/C/new.txt")), "c");
        struct stat st {};
        EXPECT_NE(lstat(strIni.c_str(), &st), 0) << "the name is removed as itself, as a file there would be";
        ++nID;
    }
    if (!strNotMade.empty())
        GTEST_SKIP() << "the other cases ran; these cannot be made here: " << strNotMade;
}

// The install of the next test, as the user "nobody". Exits with the install's result + 10, or
// 99 when it cannot act as that user.
TEST(InstallChildProcess, InstallAsNobody)
{
    const char* pszPackage = getenv("VEXA_INSTALL_CHILD_PACKAGE");
    const char* pszCard = getenv("VEXA_INSTALL_CHILD_CARD");
    if (!pszPackage || !pszCard)
        GTEST_SKIP() << "only run as the child of ReadOnlyFileOfAnotherOwnerIsWrittenAnewOrRefusedFirst";
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        _exit(99);
    UPDATE_ITEM* pTask = new UPDATE_ITEM;
    pTask->nID = 1;
    pTask->strName = u"Software";
    pTask->strNewVersion = u"V2.00";
    pTask->strLocalFile = CString::FromUtf8(pszPackage);
    pTask->strCardRoot = CString::FromUtf8(pszCard);
    CInstallManger installs;  // no owner: nothing is posted from the child
    _exit(installs.InstallPackage(pTask) + 10);
}

// A card whose files belong to another user (a card mounted for someone else): a read-only file
// there is deleted and written anew where its folder allows that, else the package is refused
// before the card changes. The install runs in a process of its own as the user "nobody".
TEST_F(InstallCardTest, ReadOnlyFileOfAnotherOwnerIsWrittenAnewOrRefusedFirst)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the card's files to another owner";
    // The child must reach our folder whatever the mode of the scratch folders above it (a
    // private 0700 one is usual): they let others pass (search only) while the test runs.
    class CPassableAbove {
    public:
        explicit CPassableAbove(const std::filesystem::path& path)
        {
            for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
                struct stat st;
                if (stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH) &&
                    chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH) == 0)
                    m_changed.emplace_back(p, st.st_mode & 07777);
                if (p == p.root_path())
                    break;
            }
        }
        ~CPassableAbove()
        {
            for (const auto& [path, mode] : m_changed)
                chmod(path.c_str(), mode);
        }

    private:
        std::vector<std::pair<std::filesystem::path, mode_t>> m_changed;
    };
    const CPassableAbove passable(std::filesystem::absolute(m_tmp.Root()));
    struct CASE {
        const char* pszName;
        mode_t nFolderMode;  // of the folder that holds the read-only file
        int nResult;
    } cases[] = {{"the folder allows a delete", 0777, 0}, {"the folder allows nothing", 0755, -1}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/App/locked.txt"), "old");
        ASSERT_EQ(chmod(CardPath("Scan/App/locked.txt").c_str(), 0444), 0);
        ASSERT_EQ(chmod(CardPath("Scan/App").c_str(), c.nFolderMode), 0);
        ASSERT_EQ(chmod(CardPath("Scan").c_str(), 0777), 0);
        ASSERT_EQ(chmod(CardPath("").c_str(), 0777), 0);
        CPackageBuilder builder;
        builder.AddFile("Scan/First/a.txt", "first").AddFile("Scan/App/locked.txt", "new");
        Write(builder, "P.zip");
        ASSERT_EQ(chmod(m_tmp.Root().c_str(), 0755), 0);
        ASSERT_EQ(chmod(m_tmp.Path("download").c_str(), 0755), 0);
        ASSERT_EQ(chmod(Package("P.zip").c_str(), 0644), 0);
        const auto before = Snapshot(CardPath(""));
        // The child's own scratch (its log folder) lies in ours, which goes with the test.
        const std::string strChildTmp = m_tmp.Path("child-tmp-" + std::to_string(nID));
        std::filesystem::create_directories(strChildTmp);
        ASSERT_EQ(chmod(strChildTmp.c_str(), 01777), 0);
        const pid_t pid = vexa_test::SpawnSelf("InstallChildProcess.InstallAsNobody",
                                    {"VEXA_INSTALL_CHILD_PACKAGE=" + Package("P.zip"),
                                     "VEXA_INSTALL_CHILD_CARD=" + CardPath(""), "TMPDIR=" + strChildTmp});
        ASSERT_GT(pid, 0);
        int nStatus = 0;
        const bool bEnded = vexa_test::WaitUntil([&] { return waitpid(pid, &nStatus, WNOHANG) == pid; }, 30000);
        if (!bEnded) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
        }
        ASSERT_TRUE(bEnded);
        ASSERT_TRUE(WIFEXITED(nStatus));
        if (WEXITSTATUS(nStatus) == 99)
            GTEST_SKIP() << "cannot act as another user here";
        EXPECT_EQ(WEXITSTATUS(nStatus) - 10, c.nResult);
        if (c.nResult == 0) {
            EXPECT_EQ(ReadBytes(CardPath("Scan/App/locked.txt")), "new");
        } else {
            EXPECT_EQ(Snapshot(CardPath("")), before) << "refused before the card changed";
        }
        ++nID;
    }
}

// The deletions of an install: each freed byte counted once, the card's own answers heeded at
// once, no file written to the card for them, and a cost that grows with the entries deleted.
class InstallDeletionTest : public InstallCardTest {
protected:
    void TearDown() override
    {
        CFolderHandle::SetDeleteHook(nullptr);
        CRootFolder::SetReadOnlyOverride(nullptr);
        CRootFolder::SetCreateFileHook(nullptr);
        InstallCardTest::TearDown();
    }
    // Writes a record of its own and waits until the log holds it: every record written before
    // is then in the log too.
    static void SettleLog(const char16_t* pszMarker)
    {
        static int s_nMarker = 0;
        CString strMarker;
        strMarker.Format(u"%s %d", pszMarker, ++s_nMarker);
        g_NetLog.WriteLog(strMarker, LOG_INFORMATION, __FILE__, __LINE__);
        EXPECT_TRUE(LogHas(strMarker.str() + u"\r\n"));
    }
    // Files in a folder (0 when it is not there).
    static int CountFiles(const std::string& dir)
    {
        int n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // Ten files with names longer than four characters: each one is deleted.
    void TenFiles(const std::string& strFolder)
    {
        for (int i = 0; i < 10; ++i)
            WriteBytes(CardPath(strFolder + "/file0" + std::to_string(i) + ".bin"), "installed");
    }
};

// "DelFolder" spellings of one folder, a folder named twice, and a "_del_" folder whose parent
// "DelFolder" names: what the card frees is counted once. The package puts 4 new files in
// Scan/Make/X1 and replaces the 2 files of Scan/Gone: 9 clusters with its names and "temp.ini".
TEST_F(InstallDeletionTest, FreeSpaceCountsEachDeletedFileOnce)
{
    struct CASE {
        const char* pszName;
        const char* pszDel;
        bool bOldFiles;  // Scan/Make/X1 holds 2 old files the "_del_" package empties
        ULONGLONG nFreeClusters;
        bool bFits;
    } cases[] = {
        // Scan/Gone frees 2 clusters: 6 + 2 is one short.
        {"the folder as written", "Scan/Gone", false, 6, false},
        {"backslashes", "\\Scan\\Gone", false, 6, false},
        {"an empty piece", "Scan//Gone", false, 6, false},
        {"a dot piece", "./Scan/Gone", false, 6, false},
        {"a trailing separator", "Scan/Gone/", false, 6, false},
        {"another letter case", "scan/GONE", false, 6, false},
        {"the folder named twice", "Scan/Gone|Scan/Gone", false, 6, false},
        {"the folder and its parent", "Scan|Scan\\Gone", false, 6, false},
        {"room enough once counted once", "Scan//Gone", false, 7, true},
        // The old files free 2, the replaced files of Scan/Gone 2: 4 + 4 is one short.
        {"the old folder named again", "Scan/Make/X1", true, 4, false},
        {"the old folder's parent", "Scan\\Make", true, 4, false},
        {"the old folder with room", "Scan/./Make/X1", true, 5, true},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath("Scan/Make/X1"));
        if (c.bOldFiles) {
            WriteBytes(CardPath("Scan/Make/X1/old0.bin"), std::string(1000, 'o'));
            WriteBytes(CardPath("Scan/Make/X1/old1.bin"), std::string(1000, 'o'));
        }
        WriteBytes(CardPath("Scan/Gone/gone1.bin"), std::string(1000, 'g'));
        WriteBytes(CardPath("Scan/Gone/gone2.bin"), std::string(1000, 'g'));
        const auto before = Snapshot(CardPath(""));
        FatCard(c.nFreeClusters * 1024, 1024);
        CPackageBuilder builder;
        for (int i = 0; i < 4; ++i)
            builder.AddFile("Scan/Make/X1/" + std::to_string(i) + "_nnnnnn", PackagePayload(1000, i));
        builder.AddFile("Scan/Gone/gone1.bin", PackagePayload(1000, 7))
            .AddFile("Scan/Gone/gone2.bin", PackagePayload(1000, 8));
        builder.AddTempIni("Scan/temp.ini", "V9.00", c.pszDel).SetComment("temp.ini");
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip", u"V1.00");
        if (c.bOldFiles)
            pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        EXPECT_EQ(Install(pTask), c.bFits ? 0 : -1);
        if (c.bFits) {
            EXPECT_EQ(ReadBytes(CardPath("Scan/Gone/gone1.bin")), PackagePayload(1000, 7));
        } else {
            EXPECT_EQ(Snapshot(CardPath("")), before) << "refused before anything changed";
        }
        ++nID;
    }
}

TEST_F(InstallDeletionTest, ReadOnlyCardIsRefusedBeforeAnyChange)
{
    TenFiles("Scan/Make/X1");
    TenFiles("Scan/A");
    const auto before = Snapshot(CardPath(""));
    const std::u16string strRefusal = u"the card is read-only (is its lock switch set?)";
    const size_t nRefusalsBefore = LogCount(strRefusal);
    const size_t nFailedBefore = LogCount(u"-----delete failed");
    CRootFolder::SetReadOnlyOverride([](const CString&) { return TRUE; });
    CPackageBuilder builder;
    builder.AddFile("Scan/Make/X1/new.txt", "new")
        .AddTempIni("Scan/temp.ini", "V9.00", "Scan\\A")
        .SetComment("temp.ini");
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip", u"V1.00");
    pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
    EXPECT_EQ(Install(pTask), -1);
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    EXPECT_EQ(Snapshot(CardPath("")), before) << "nothing deleted, nothing written";
    SettleLog(u"read-only card settled");
    EXPECT_EQ(LogCount(strRefusal), nRefusalsBefore + 1);
    EXPECT_EQ(LogCount(u"-----delete failed"), nFailedBefore) << "one clear failure, not one per file";
}

// The card stops taking changes in the middle of the deletions: pulled (its path then names the
// user's own folder), read-only, or failing. The deletions stop at that answer with one record,
// and nothing is left behind.
TEST_F(InstallDeletionTest, CardThatCanNoLongerBeChangedStopsTheDeletionAtOnce)
{
    // Deletions 1-10 empty the old folder Scan/Make/X1, 11-21 delete the "DelFolder" Scan/A
    // (its files, then itself), 22-32 Scan/B.
    struct CASE {
        const char* pszName;
        int nAt;      // the deletion at which the card changes
        int nError;   // what the card answers from then on (0: it was pulled, its path reused)
        int nLeftX1;  // files left in each folder
        int nLeftA;
        int nLeftB;
        const char16_t* pszRecord;
    } cases[] = {
        {"pulled while the old folder is emptied", 3, 0, 7, 10, 10, u"Deletion stopped, card removed"},
        {"pulled while a DelFolder is deleted", 13, 0, 0, 7, 10, u"Deletion stopped, card removed"},
        {"pulled as a DelFolder itself goes", 21, 0, 0, 0, 10, u"Card removed, nothing deleted"},
        {"read-only from the first deletion", 1, EROFS, 10, 10, 10, u"Deletion stopped, the card is read-only"},
        {"read-only in the middle of a DelFolder", 13, EROFS, 0, 8, 10, u"Deletion stopped, the card is read-only"},
        {"failing with an input/output error", 1, EIO, 10, 10, 10, u"Deletion stopped, card removed"},
        // The kernel answers that what it can no longer read is not there; the card, asked, fails.
        {"failing: what it no longer reads is not there", 1, ENOENT, 10, 10, 10, u"Deletion stopped, card removed"},
        {"the same in the middle of a DelFolder", 13, ENOENT, 0, 8, 10, u"Deletion stopped, card removed"},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(m_tmp.Path("card.gone"));
        std::filesystem::remove_all(CardPath(""));
        TenFiles("Scan/Make/X1");
        TenFiles("Scan/A");
        TenFiles("Scan/B");
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/new.txt", "new")
            .AddTempIni("Scan/temp.ini", "V9.00", "Scan\\A|Scan\\B")
            .SetComment("temp.ini");
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip", u"V1.00");
        pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        std::map<std::string, std::string> user;
        int nDeletions = 0;
        CFolderHandle::SetDeleteHook([&](const std::string&) {
            if (++nDeletions < c.nAt)
                return 0;
            if (c.nError != 0)
                return c.nError;
            if (nDeletions == c.nAt) {
                std::filesystem::rename(CardPath(""), m_tmp.Path("card.gone"));
                WriteBytes(CardPath("Scan/Make/X1/user.txt"), "the user's");
                WriteBytes(CardPath("Scan/A/user.txt"), "the user's");
                WriteBytes(CardPath("Scan/B/user.txt"), "the user's");
                user = Snapshot(CardPath(""));
            }
            return 0;
        });
        CRootFolder::SetFlushOverride(
            [&](const CString&) { return c.nError == ENOENT && nDeletions >= c.nAt ? EIO : 0; });
        const size_t nFailedBefore = LogCount(u"-----delete failed");
        const size_t nRecordsBefore = LogCount(c.pszRecord);
        EXPECT_EQ(Install(pTask), -1);
        EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, nID));
        CFolderHandle::SetDeleteHook(nullptr);
        CRootFolder::SetFlushOverride(nullptr);
        const std::string strCard = c.nError == 0 ? m_tmp.Path("card.gone/") : CardPath("");
        EXPECT_EQ(CountFiles(strCard + "Scan/Make/X1"), c.nLeftX1) << "stopped at once";
        EXPECT_EQ(CountFiles(strCard + "Scan/A"), c.nLeftA);
        EXPECT_EQ(CountFiles(strCard + "Scan/B"), c.nLeftB);
        EXPECT_FALSE(Exists(strCard + "Scan/Make/X1/new.txt")) << "nothing written after";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(strCard + "temp.ini")))
            << "nothing left at the card's root";
        if (c.nError == 0) {
            EXPECT_EQ(Snapshot(CardPath("")), user) << "the folder now at the card's path is never touched";
        }
        SettleLog(u"card change settled");
        EXPECT_EQ(LogCount(c.pszRecord), nRecordsBefore + 1) << "one record";
        EXPECT_EQ(LogCount(u"-----delete failed"), nFailedBefore) << "none per file";
        ++nID;
    }
}

// A full card, and a package that fits only once its "DelFolder" is deleted: nothing may have to
// be written to the card before the deletions. The card's root here takes no new entry.
TEST_F(InstallDeletionTest, DeletionsNeedNothingWrittenToTheCardFirst)
{
    WriteBytes(CardPath("Scan/Gone/gone1.bin"), std::string(1000, 'g'));
    WriteBytes(CardPath("Scan/Gone/gone2.bin"), std::string(1000, 'g'));
    std::filesystem::create_directories(CardPath("Scan/App"));
    // 2 files, their names and "Scan/temp.ini" with its name: 5 clusters, 3 free, 2 freed.
    FatCard(3 * 1024, 1024);
    CPackageBuilder builder;
    builder.AddFile("Scan/App/app1.bin", PackagePayload(1000, 1)).AddFile("Scan/App/app2.bin", PackagePayload(1000, 2));
    builder.AddTempIni("Scan/temp.ini", "V9.00", "Scan\\Gone").SetComment("temp.ini");
    Write(builder, "P.zip");
    std::vector<CString> created;
    std::mutex lock;
    CRootFolder::SetCreateFileHook([&](const CString& strRelative) {
        std::lock_guard<std::mutex> guard(lock);
        created.push_back(strRelative);
    });
    int nResult = 0;
    bool bFullRoot = false;
    {
        // Where the file system allows it, the root is made to refuse new entries, as a full one does.
        vexa_test::CImmutableFile fullRoot(CardPath(""));
        bFullRoot = fullRoot.IsSet();
        nResult = Install(NewTask(1, "P.zip", u"V1.00"));
    }
    EXPECT_EQ(nResult, 0);
    EXPECT_FALSE(Exists(CardPath("Scan/Gone"))) << "the deletion made the room";
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/app2.bin")), PackagePayload(1000, 2));
    for (const CString& strRelative : created)
        EXPECT_NE(strRelative.CompareNoCase(u"temp.ini"), 0) << "nothing written at the card's root";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CardPath("temp.ini"))));
    if (!bFullRoot)
        GTEST_SKIP() << "only the writes are checked: the card's root cannot be made to refuse new entries here";
}

// A folder tree 4,000 levels deep named by "DelFolder" is deleted whole, and what the deletion
// costs grows with its entries: here the log it writes, which grew with the square of the depth.
TEST_F(InstallDeletionTest, DeepTreeIsDeletedWithACostThatGrowsWithItsEntries)
{
    constexpr int LEVELS = 4000;
    std::filesystem::create_directories(CardPath("Scan/Deep"));
    {
        int fd = open(CardPath("Scan/Deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < LEVELS && fd >= 0; ++i) {
            const int file = openat(fd, "level.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0)
                close(file);
            const int sub = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            close(fd);
            fd = sub;
        }
        ASSERT_GE(fd, 0) << "the tree could not be built";
        close(fd);
    }
    CPackageBuilder builder;
    builder.AddFile("Scan/App/new.txt", "new").AddTempIni("Scan/temp.ini", "V9.00", "Scan/Deep").SetComment("temp.ini");
    Write(builder, "P.zip");
    SettleLog(u"deep tree before");
    const size_t nLogBefore = vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).size();
    EXPECT_EQ(Install(NewTask(1, "P.zip", u"V1.00")), 0);
    EXPECT_FALSE(Exists(CardPath("Scan/Deep"))) << "every level deleted";
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/new.txt")), "new");
    SettleLog(u"deep tree after");
    const size_t nLogGrowth = vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).size() - nLogBefore;
    EXPECT_LT(nLogGrowth, 100u * LEVELS) << "the log grows with the entries, not with their paths";
}

// The card goes while its last entry is written: the check after the last entry fails the install.
TEST_F(InstallDeletionTest, CardPulledDuringTheLastEntryFailsTheInstall)
{
    std::filesystem::remove_all(m_tmp.Path("card.gone"));
    std::filesystem::create_directories(CardPath("Scan/App"));
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a").AddFile("Scan/App/Version.txt", "V2.00");
    Write(builder, "App.zip");
    CRootFolder::SetCreateFileHook([&](const CString& strRelative) {
        if (strRelative == u"Scan/App/Version.txt")
            std::filesystem::rename(CardPath(""), m_tmp.Path("card.gone"));
    });
    const size_t nRecordsBefore = LogCount(u"Install failed, card removed");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), -1);
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    EXPECT_FALSE(m_wnd.Has(WM_INSTALL_DONE, 1));
    SettleLog(u"last entry settled");
    EXPECT_EQ(LogCount(u"Install failed, card removed"), nRecordsBefore + 1);
    CRootFolder::SetCreateFileHook(nullptr);
    std::filesystem::rename(m_tmp.Path("card.gone"), CardPath(""));
}

// A "DelFolder" that holds names which are no text in the card's character set (UTF-8): they go
// by their bytes, and the folder with them.
TEST_F(InstallDeletionTest, DelFolderOfNamesThatAreNoTextIsDeletedWhole)
{
    const std::string mib(1 << 20, 'o');
    WriteBytes(CardPath("Scan/OLD/normal_file.bin"), mib);
    WriteBytes(CardPath("Scan/OLD/\xC3\x28hidden_name.bin"), mib);
    WriteBytes(CardPath("Scan/OLD/sub/\xFF\xFE\xFDzz.bin"), mib);
    FatCard(64 << 20, 4096, "utf8");
    CPackageBuilder builder;
    builder.AddFile("Scan/App/app.bin", "new").AddTempIni("Scan/temp.ini", "V9.00", "Scan\\OLD").SetComment("temp.ini");
    Write(builder, "P.zip");
    const size_t nFailedBefore = LogCount(u"-----delete failed");
    EXPECT_EQ(Install(NewTask(1, "P.zip", u"V1.00")), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CardPath("Scan/OLD"))));
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/app.bin")), "new");
    SettleLog(u"names that are no text settled");
    EXPECT_EQ(LogCount(u"-----delete failed"), nFailedBefore);
}

// What a deletion cannot remove by its name's bytes (a name the kernel shows only as a stand-in)
// stays, and the log names it, its bytes shown where they are no text; the rest still goes.
TEST_F(InstallDeletionTest, WhatADeletionLeavesIsLoggedByName)
{
    WriteBytes(CardPath("Scan/OLD/normal_file.bin"), "x");
    WriteBytes(CardPath("Scan/OLD/\xC3\x28hidden_name.bin"), "x");
    WriteBytes(CardPath("Scan/OLD/sub/??????.bin"), "x");
    FatCard(64 << 20, 4096, "utf8");
    CFolderHandle::SetDeleteHook([](const std::string& strName) {
        return strName == "??????.bin" || strName == "\xC3\x28hidden_name.bin" ? ENOENT : 0;
    });
    CPackageBuilder builder;
    builder.AddFile("Scan/App/app.bin", "new").AddTempIni("Scan/temp.ini", "V9.00", "Scan\\OLD").SetComment("temp.ini");
    Write(builder, "P.zip");
    const std::u16string strOld = CString::FromUtf8(CardPath("Scan/OLD/")).str();
    const size_t nStandIn = LogCount(strOld + u"sub/??????.bin-----delete failed");
    const size_t nNoText = LogCount(strOld + u"\\xC3(hidden_name.bin-----delete failed");
    // The deletion's own answer, and the install's: a deletion's result does not hold the install.
    UPDATE_ITEM task;
    task.strCardRoot = CardRoot();
    EXPECT_FALSE(Installs().DeleteFolder(&task, CString::FromUtf8(CardPath("Scan/OLD/")), TRUE));
    EXPECT_EQ(Install(NewTask(1, "P.zip", u"V1.00")), 0);
    CFolderHandle::SetDeleteHook(nullptr);
    EXPECT_TRUE(Exists(CardPath("Scan/OLD/sub/??????.bin")));
    EXPECT_FALSE(Exists(CardPath("Scan/OLD/normal_file.bin")));
    SettleLog(u"what stays settled");
    EXPECT_EQ(LogCount(strOld + u"sub/??????.bin-----delete failed"), nStandIn + 2);
    EXPECT_EQ(LogCount(strOld + u"\\xC3(hidden_name.bin-----delete failed"), nNoText + 2);
}

// An entry gone between the listing and its deletion, on the card the install started on, is only
// gone: the deletions go on and the install succeeds.
TEST_F(InstallDeletionTest, EntryGoneDuringADeletionIsNoCardRemoval)
{
    struct CASE {
        const char* pszName;
        const char* pszGone;  // removed as the first file of the folder is deleted
    } cases[] = {{"a file", "Scan/A/x/file09.bin"}, {"a folder", "Scan/A/y"}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        TenFiles("Scan/A/x");
        TenFiles("Scan/A/y");
        CFolderHandle::SetDeleteHook([&](const std::string& strName) {
            if (strName == "file00.bin")
                std::filesystem::remove_all(CardPath(c.pszGone));
            return 0;
        });
        CPackageBuilder builder;
        builder.AddFile("Scan/App/app.bin", "new").AddTempIni("Scan/temp.ini", "V9.00", "Scan\\A").SetComment("temp.ini");
        Write(builder, "P.zip");
        const size_t nRemoved = LogCount(u"card removed");
        const size_t nFailed = LogCount(u"-----delete failed");
        EXPECT_EQ(Install(NewTask(nID, "P.zip", u"V1.00")), 0);
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_FALSE(Exists(CardPath("Scan/A")));
        EXPECT_EQ(ReadBytes(CardPath("Scan/App/app.bin")), "new");
        SettleLog(u"entry gone settled");
        EXPECT_EQ(LogCount(u"card removed"), nRemoved);
        EXPECT_EQ(LogCount(u"-----delete failed"), nFailed);
        ++nID;
    }
}

// A hard link on the card to a read-only file of the user's (the card shares its file system):
// neither written anew nor deleted with its folder does it change the user's file.
TEST_F(InstallDeletionTest, HardLinkToAReadOnlyFileOutsideKeepsItsMode)
{
    const std::string ro = m_tmp.Path("home/ro.txt");
    WriteBytes(ro, "the user's");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    std::filesystem::create_directories(CardPath("Scan/BENZ"));
    std::filesystem::create_directories(CardPath("Scan/OLD"));
    ASSERT_EQ(link(ro.c_str(), CardPath("Scan/BENZ/a.txt").c_str()), 0);
    ASSERT_EQ(link(ro.c_str(), CardPath("Scan/OLD/linked.txt").c_str()), 0);
    CPackageBuilder builder;
    builder.AddFile("Scan/BENZ/a.txt", "new").AddTempIni("Scan/temp.ini", "V9.00", "Scan\\OLD").SetComment("temp.ini");
    Write(builder, "P.zip");
    EXPECT_EQ(Install(NewTask(1, "P.zip", u"V1.00")), 0);
    EXPECT_EQ(ReadBytes(CardPath("Scan/BENZ/a.txt")), "new");
    EXPECT_FALSE(Exists(CardPath("Scan/OLD")));
    struct stat st {};
    ASSERT_EQ(stat(ro.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadBytes(ro), "the user's");
}

}  // namespace
// The package read through the file layer, bounded and stoppable.

// A FIFO or a link where the package goes (with a good ".bk" beside it, as a stopped install
// leaves it) fails the install at once with a log record; nothing is deleted or installed.
TEST_F(InstallCardTest, PackageNameThatIsNoRegularFileFailsAtOnceAndKeepsBoth)
{
    CPackageBuilder outside;
    outside.AddFile("Scan/Outside/x.txt", "outside");
    ASSERT_TRUE(outside.Write(m_tmp.Path("outside.zip")));
    struct CASE {
        const char* pszName;
        bool bFifo;  // else a link to the outside zip
    } cases[] = {{"a FIFO", true}, {"a link to an outside zip", false}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/Make/old.txt"), "installed");
        CPackageBuilder good;
        good.AddFile("Scan/Good/x.txt", "good");
        Write(good, "P.zip.bk");
        const std::string package = Package("P.zip");
        std::filesystem::remove(package);
        ASSERT_EQ(c.bFifo ? mkfifo(package.c_str(), 0666) : symlink(m_tmp.Path("outside.zip").c_str(), package.c_str()), 0);
        const auto before = Snapshot(CardPath(""));
        std::atomic<int> nResult{-2};
        std::thread installer = InstallOnThread(nID, "P.zip", nResult);
        const bool bEnded = vexa_test::WaitReleasingFifo(package, [&] { return nResult != -2; });
        installer.join();
        PumpMessages();
        EXPECT_TRUE(bEnded) << "the install never waits on the package";
        EXPECT_EQ(nResult.load(), -1);
        EXPECT_EQ(Snapshot(CardPath("")), before) << "neither the outside zip nor the copy installed";
        struct stat st {};
        ASSERT_EQ(lstat(package.c_str(), &st), 0);
        EXPECT_TRUE(c.bFifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "left as it is";
        EXPECT_TRUE(Exists(Package("P.zip.bk")));
        EXPECT_TRUE(Exists(m_tmp.Path("outside.zip")));
        EXPECT_TRUE(LogHas(u"Package refused"));
        ++nID;
    }
}

// A hostile package is refused before any entry is inflated, with the reason in the log.
TEST_F(InstallCardTest, PackageOfOverlappingEntriesIsRefusedBeforeInflating)
{
    std::filesystem::create_directories(m_tmp.Path("download"));
    ASSERT_TRUE(WriteSharedDataPackage(Package("P.zip"), "Scan/Same/f", std::string(64 << 10, '\0'), 200));
    const auto before = Snapshot(CardPath(""));
    EXPECT_EQ(Install(NewTask(1, "P.zip")), -1);
    EXPECT_EQ(Snapshot(CardPath("")), before);
    EXPECT_TRUE(LogHas(u"entries whose data overlap"));
    EXPECT_EQ(LogCount(u"Damaged entry Scan/Same/"), 0u) << "no entry was read through";
}

// A stop asked for before or during the whole-package check ends the check there: the install
// reports "stopped", and nothing is taken for damage (each package's later data are damaged, so
// a check read through would delete the package and its copy).
TEST_F(InstallCardTest, StopEndsThePackageCheckAtOnceAndKeepsThePackage)
{
    struct CASE {
        const char* pszName;
        bool bLongEntry;  // else a short entry, then a damaged one
    } cases[] = {{"between entries", false}, {"inside a long entry", true}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPackageBuilder builder;
        if (c.bLongEntry)
            builder.AddFile("Scan/App/long.bin", PackagePayload(3 << 20), true);
        else
            builder.AddFile("Scan/App/a.txt", "a").AddFile("Scan/App/bad.bin", PackagePayload(5000), true);
        Write(builder, "P.zip");
        ASSERT_TRUE(CorruptEntryData(Package("P.zip"), c.bLongEntry ? "Scan/App/long.bin" : "Scan/App/bad.bin"));
        std::filesystem::copy_file(Package("P.zip"), Package("P.zip.bk"), std::filesystem::copy_options::overwrite_existing);
        const auto before = Snapshot(CardPath(""));
        UPDATE_ITEM* pTask = NewTask(nID, "P.zip");
        pTask->nStop = 1;
        EXPECT_EQ(Install(pTask), 1);
        EXPECT_EQ(Snapshot(CardPath("")), before);
        EXPECT_TRUE(Exists(Package("P.zip")));
        EXPECT_TRUE(Exists(Package("P.zip.bk")));
        ++nID;
    }
}

// minizip alone reads 65,535 entries as a damaged archive, and the package and its copy went.
TEST_F(InstallCardTest, PackageOfExactly65535EntriesInstalls)
{
    CPackageBuilder builder;
    char szName[32];
    for (int i = 0; i < 65534; ++i) {
        // Empty entries count but are never written: the install stays quick.
        std::snprintf(szName, sizeof szName, "Scan/Many/e%05d.txt", i);
        builder.AddFile(szName, "", true);
    }
    builder.AddFile("Scan/Many/Version.txt", "V2.00", true);
    Write(builder, "Many.zip");
    std::filesystem::copy_file(Package("Many.zip"), Package("Many.zip.bk"));
    EXPECT_EQ(Install(NewTask(1, "Many.zip")), 0);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Many/Version.txt")), "V2.00");
}


namespace {

// What the card could never hold is refused before anything is inflated: a package far larger
// than the card's room, whose large entry is damaged too, is refused for the room alone (its
// data never read, so the damage is never met) and kept for a card that has the room.
TEST_F(InstallCardTest, PackageTheCardCannotHoldIsRefusedBeforeItsDataIsRead)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/Big/big.bin", std::string(4 * 1024 * 1024, 'z')).AddFile("Scan/Big/Version.txt", "V2.00");
    Write(builder, "Big.zip");
    ASSERT_TRUE(CorruptEntryData(Package("Big.zip"), "Scan/Big/big.bin"));
    FatCard(64 * 1024, 4096);
    EXPECT_EQ(Install(NewTask(1, "Big.zip")), -1);
    EXPECT_TRUE(LogHas(u"Install refused, the card has 65536 bytes free"));
    EXPECT_FALSE(LogHas(u"Damaged entry Scan/Big/big.bin"));
    EXPECT_TRUE(Exists(Package("Big.zip")));
    EXPECT_FALSE(Exists(CardPath("Scan/Big")));
}

}  // namespace
