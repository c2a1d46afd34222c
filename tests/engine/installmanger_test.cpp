// Tests of the package installer and the install worker: progress, "temp.ini" instructions,
// "_del_" packages, skipped entries, read-only targets, ".bk" copies, refused paths, and the
// staging of this program's own package.
#include "engine/installmanger.h"

#include <gtest/gtest.h>

#include <linux/msdos_fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <thread>

#include "engine/zipreader.h"
#include "platform/core/rootfolder.h"
#include "engine_fixture.h"
#include "install_fixture.h"
#include "vfat_fixture.h"
#include "services/public.h"
#include "support/file_size_limit.h"
#include "support/package_builder.h"
#include "support/wait_until.h"

using namespace engine_test;

namespace {

// Adds two helpers to the install fixture: a package whose first entry can hold the install's
// thread while a test acts, and a listing of files that land in the temporary folder outside the
// three places the tests expect to change.
class InstallTest : public InstallFixture {
protected:
    // "Big.zip": first the entry "Scan/Big/a.bin", then five entries strStart + i + strEnd.
    // While the install creates a.bin, onFirst runs on the install's thread.
    void WriteHeldPackage(size_t nFirstBytes, const std::string& strStart, const std::string& strEnd,
                          std::function<void()> onFirst)
    {
        // a.bin goes in first so the hook fires before any of the five later entries is written.
        // With strStart "Scan/Big/f" and strEnd ".bin" the later entries are Scan/Big/f0.bin to
        // Scan/Big/f4.bin, each 4000 bytes.
        CPackageBuilder builder;
        builder.AddFile("Scan/Big/a.bin", PackagePayload(nFirstBytes));
        for (int i = 0; i < 5; ++i)
            builder.AddFile(strStart + std::to_string(i) + strEnd, PackagePayload(4000, i));
        Write(builder, "Big.zip");
        // The hook compares the exact relative path, so only the creation of a.bin calls onFirst.
        // It stays set for every later install in the same test until TearDown clears it.
        CRootFolder::SetCreateFileHook([onFirst](const CString& strRelative) {
            if (strRelative == u"Scan/Big/a.bin")
                onFirst();
        });
    }
    void TearDown() override
    {
        // Cleared before the base tear-down, because the lambda may capture the test's locals by
        // reference and must not be left set for a later test.
        CRootFolder::SetCreateFileHook(nullptr);
        EngineTest::TearDown();
    }
    // Files below the temporary folder outside the card and the download folder.
    std::vector<std::string> Strays() const
    {
        // rfind(x, 0) == 0 is a starts-with test. A folder such as "card.gone" therefore counts as
        // part of the card and is not reported.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_tmp.Dir())) {
            const std::string rel = e.path().string().substr(m_tmp.Dir().size());
            if (rel.rfind("card", 0) != 0 && rel.rfind("download", 0) != 0 && rel.rfind("outside", 0) != 0)
                out.push_back(rel);
        }
        return out;
    }
};

// Progress starts with 0 and 10 before any entry. Each of the nine entries then adds 90 / 9 = 10,
// giving 20 after the first and 100 after the ninth, eleven values in all.
TEST_F(InstallTest, NineEntriesReportTensThenHundred)
{
    CPackageBuilder builder;
    for (int i = 0; i < 9; ++i)
        builder.AddFile("Scan/App/file" + std::to_string(i) + ".txt", "content " + std::to_string(i));
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(3, "App.zip")), 0);
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 3), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ReadBytes(CardPath("Scan/App/file" + std::to_string(i) + ".txt")), "content " + std::to_string(i));
}

// Each case installs a package whose comment names Scan/temp.ini. The folders in its DelFolder
// value are removed only when the card's version text sorts below the instruction's minimum,
// compared as text with letter case ignored.
TEST_F(InstallTest, TempIniDeletesFoldersOnlyForOlderCardVersions)
{
    // pszCard is the version already on the card and pszMin the instruction's minimum. pszDel
    // lists folders separated by '|', and bDeletedA and bDeletedB say whether each folder should
    // be gone afterwards.
    struct CASE {
        const char* pszName;
        const char16_t* pszCard;
        const char* pszMin;
        const char* pszDel;
        bool bDeletedA;
        bool bDeletedB;
    } cases[] = {
        {"older card", u"V1.50", "V2.00", "\\Scan\\A|Scan\\B", true, true},
        {"newer card", u"V2.10", "V2.00", "\\Scan\\A|Scan\\B", false, false},
        {"same version", u"V2.00", "V2.00", "\\Scan\\A|Scan\\B", false, false},
        {"not on the card", u"", "V2.00", "\\Scan\\A|Scan\\B", false, false},
        {"letter case ignored", u"v1.50", "V2.00", "\\Scan\\A|Scan\\B", true, true},
        {"text, not numbers: V10.00 < V9.00", u"V10.00", "V9.00", "Scan/A", true, false},
        {"A||B: the rest is one name", u"V1.00", "V2.00", "Scan\\A||Scan\\B", true, false},
        {"blanks around the values", u"V1.00", "  V2.00 ", " Scan\\B ", false, true},
    };
    // Each case gets its own task id, so the window messages of one case are never read as
    // another's.
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Both folders are written again each round, because an earlier case may have deleted
        // them.
        WriteBytes(CardPath("Scan/A/old.txt"), "a");
        WriteBytes(CardPath("Scan/B/sub/old.txt"), "b");
        CPackageBuilder builder;
        builder.AddFile("Scan/C/new.txt", "c").AddTempIni("Scan/temp.ini", c.pszMin, c.pszDel).SetComment("temp.ini");
        Write(builder, "P.zip");
        // The third argument is the card's installed version. The empty one in "not on the card"
        // stands for software not yet installed, and nothing is deleted in that case.
        EXPECT_EQ(Install(NewTask(nID, "P.zip", c.pszCard)), 0);
        // Negated, so true means the folder is gone. In the text-compare case "V10.00" meets
        // "V9.00" and '1' sorts before '9', so the card counts as older and Scan/A goes. Scan/B
        // stays because it is not listed.
        EXPECT_EQ(!Exists(CardPath("Scan/A")), c.bDeletedA);
        EXPECT_EQ(!Exists(CardPath("Scan/B")), c.bDeletedB);
        EXPECT_EQ(ReadBytes(CardPath("Scan/C/new.txt")), "c");
        EXPECT_FALSE(Exists(CardPath("temp.ini"))) << "the temporary copy is removed";
        EXPECT_TRUE(Exists(CardPath("Scan/temp.ini"))) << "the entry itself is installed like any other";
        ++nID;
    }
}

// Each value would reach above the card root or name the root itself. The install still returns 0,
// and only the folder deletion is skipped.
TEST_F(InstallTest, DelFolderEntriesOutsideTheCardAreRefused)
{
    const char* folders[] = {"..",  "..\\outside", "\\\\outside", "Scan/../..",
                             "./.", "C:\\outside", "/",           "Scan\\..\\..\\outside"};
    int nID = 0;
    for (const char* pszFolder : folders) {
        SCOPED_TRACE(pszFolder);
        // Both marker files are rewritten each round so every case starts from the same two files.
        WriteBytes(m_tmp.Path("outside/keep.txt"), "must stay");
        WriteBytes(CardPath("Scan/A/keep.txt"), "must stay");
        CPackageBuilder builder;
        // MinVersion V9.00 is above the card's V1.00, so the deletion would run if the path were
        // accepted. The upper-case comment "TEMP.INI" still finds the lower-case entry.
        builder.AddFile("Scan/new.txt", "n").AddTempIni("temp.ini", "V9.00", pszFolder).SetComment("TEMP.INI");
        Write(builder, "P.zip");
        EXPECT_EQ(Install(NewTask(nID++, "P.zip", u"V1.00")), 0) << "the install goes on";
        EXPECT_TRUE(Exists(m_tmp.Path("outside/keep.txt")));
        EXPECT_TRUE(Exists(CardPath("Scan/A/keep.txt"))) << "the card root is never emptied";
    }
}

// Four entries count towards progress even though only the folder and user.DB reach the card. With
// 10 + 90 * k / 4 the values are 32.5, 55, 77.5 and 100, cut to 32, 55, 77 and 100. The ".db" skip
// matches lower case only, as user.DB is written.
TEST_F(InstallTest, DbAndEmptyEntriesAreNeverWrittenButCount)
{
    CPackageBuilder builder;
    builder.AddFolder("Scan/App")
        .AddFile("Scan/data/user.db", "db")
        .AddEmpty("Scan/App/empty.txt")
        .AddFile("Scan/App/user.DB", "upper case is written");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    EXPECT_FALSE(Exists(CardPath("Scan/data/user.db")));
    EXPECT_FALSE(Exists(CardPath("Scan/App/empty.txt")));
    EXPECT_TRUE(std::filesystem::is_directory(CardPath("Scan/App")));
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/user.DB")), "upper case is written");
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 1), (std::vector<int>{0, 10, 32, 55, 77, 100}));
}

// The old file is read-only. The install replaces its bytes and leaves the new file writable.
TEST_F(InstallTest, ReadOnlyTargetIsOverwritten)
{
    WriteBytes(CardPath("Scan/App/locked.txt"), "old");
    MakeReadOnly(CardPath("Scan/App/locked.txt"));
    CPackageBuilder builder;
    builder.AddFile("Scan/App/locked.txt", "new");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/locked.txt")), "new");
    EXPECT_FALSE(IsReadOnly(CardPath("Scan/App/locked.txt")));
}

// A folder sits where blocked.txt should go, so that entry cannot be written. The whole package is
// refused before first.txt, and -1 plus a removed message are reported.
TEST_F(InstallTest, UnwritableTargetFailsTheInstall)
{
    std::filesystem::create_directories(CardPath("Scan/App/blocked.txt"));  // a folder in its place
    CPackageBuilder builder;
    builder.AddFile("Scan/App/first.txt", "1").AddFile("Scan/App/blocked.txt", "2").AddFile("Scan/App/third.txt", "3");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), -1);
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    EXPECT_FALSE(Exists(CardPath("Scan/App/first.txt"))) << "refused whole before anything is written";
    EXPECT_FALSE(Exists(CardPath("Scan/App/third.txt")));
    EXPECT_TRUE(Exists(Package("App.zip"))) << "the package stays for another attempt";
}

// The backup is copied from the good package before truncation. Afterwards the package is
// byte-identical to the backup, so the damaged file has been replaced by the copy.
TEST_F(InstallTest, DamagedPackageInstallsFromAGoodBackup)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", PackagePayload(20000));
    Write(builder, "App.zip");
    std::filesystem::copy_file(Package("App.zip"), Package("App.zip.bk"));
    ASSERT_TRUE(TruncatePackage(Package("App.zip")));
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    EXPECT_TRUE(ReadBytes(CardPath("Scan/App/a.txt")) == PackagePayload(20000));
    EXPECT_TRUE(ReadBytes(Package("App.zip")) == ReadBytes(Package("App.zip.bk")));
}

// Here the backup is copied after truncation, so both files are damaged. Only the opening 0 is
// reported, and both files are deleted.
TEST_F(InstallTest, PackageAndBackupBothDamagedAreDeleted)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", PackagePayload(20000));
    Write(builder, "App.zip");
    ASSERT_TRUE(TruncatePackage(Package("App.zip")));
    std::filesystem::copy_file(Package("App.zip"), Package("App.zip.bk"));
    EXPECT_EQ(Install(NewTask(1, "App.zip")), -1);
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 1), (std::vector<int>{0}));
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    EXPECT_FALSE(Exists(Package("App.zip")));
    EXPECT_FALSE(Exists(Package("App.zip.bk")));
}

// Each name reaches above the card, names a drive, is absolute, or names the root itself. The good
// entry listed first is not written either, and Strays confirms nothing landed elsewhere in the
// temporary folder.
TEST_F(InstallTest, EntriesLeavingTheCardRefuseTheWholePackage)
{
    const char* names[] = {"../evil.txt",         "/abs/evil.txt",          "C:/evil.txt", "c:evil.txt",
                           "Scan/../../evil.txt", "Scan\\..\\..\\evil.txt", "./",          "."};
    int nID = 0;
    for (const char* pszName : names) {
        SCOPED_TRACE(pszName);
        CPackageBuilder builder;
        builder.AddFile("Scan/good.txt", "good").AddFile(pszName, "evil");
        Write(builder, "Evil.zip");
        EXPECT_EQ(Install(NewTask(nID, "Evil.zip")), -1);
        EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, nID));
        EXPECT_FALSE(Exists(CardPath("Scan/good.txt"))) << "nothing of a refused package is written";
        EXPECT_EQ(Strays(), std::vector<std::string>{});
        EXPECT_FALSE(Exists("/abs/evil.txt"));
        ++nID;
    }
}

// Case 1 uses "_DEL_" and the others "_del_", so the prefix is matched without regard to case. The
// old folder is emptied only when it lies strictly below Scan/Make and stays on the card.
TEST_F(InstallTest, ReplacingPackageEmptiesTheOldMakeFolder)
{
    struct CASE {
        const char* pszName;
        const char* pszPackage;
        std::string strOld;  // below the card root, or empty
        bool bEmptied;
    } cases[] = {
        {"_DEL_ package", "_DEL_X1.zip", "Scan/Make/X1/", true},
        {"ordinary package", "X1.zip", "Scan/Make/X1/", false},
        {"no old folder", "_del_X1.zip", "", false},
        {"not below scan/make", "_del_X1.zip", "Scan/Other/X1/", false},
        {"make folder itself", "_del_X1.zip", "Scan/Make/", false},
        {"leaves the card", "_del_X1.zip", "Scan/Make/../../../outside/", false},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "old");
        WriteBytes(CardPath("Scan/Other/X1/old.txt"), "old");
        WriteBytes(m_tmp.Path("outside/keep.txt"), "keep");
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/new.txt", "new");
        Write(builder, c.pszPackage);
        // The old folder is given as an absolute card path with a trailing separator, and only
        // when the case names one.
        UPDATE_ITEM* pTask = NewTask(nID++, c.pszPackage);
        if (!c.strOld.empty())
            pTask->strOldFolder = CString::FromUtf8(CardPath(c.strOld));
        EXPECT_EQ(Install(pTask), 0);
        // Emptying removes the files inside X1 but keeps the folder, into which new.txt is then
        // written.
        EXPECT_EQ(!Exists(CardPath("Scan/Make/X1/old.txt")), c.bEmptied);
        EXPECT_TRUE(std::filesystem::is_directory(CardPath("Scan/Make/X1"))) << "the folder itself stays";
        EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/new.txt")), "new");
        EXPECT_TRUE(Exists(CardPath("Scan/Other/X1/old.txt")));
        EXPECT_TRUE(Exists(m_tmp.Path("outside/keep.txt")));
    }
}

// One package fails to open at all. The other opens but fails while its entry's data is read. In
// both cases the installed old.txt must survive, and the outcome is -1.
TEST_F(InstallTest, DamagedReplacingPackageKeepsTheInstalledSoftware)
{
    struct CASE {
        const char* pszName;
        bool (*damage)(const std::string&);
    } cases[] = {{"cannot be opened", TruncatePackage}, {"opens, data damaged", CorruptFirstEntryData}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/new.bin", PackagePayload(30000));
        Write(builder, "_del_X1.zip");
        ASSERT_TRUE(c.damage(Package("_del_X1.zip")));
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip");
        pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        EXPECT_EQ(Install(pTask), -1);
        EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, nID));
        EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/old.txt")), "installed");
        ++nID;
    }
}

// For length 238 the name is 230 'x' followed by "temp.ini". ReadZipComment returns the whole
// comment or nothing.
TEST_F(InstallTest, CommentFoundOnlyUpTo238Bytes)
{
    struct CASE {
        size_t nLength;
        bool bApplied;
    } cases[] = {{8, true}, {238, true}, {239, false}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nLength);
        WriteBytes(CardPath("Scan/A/old.txt"), "a");
        // The comment names the instruction entry by the end of its name.
        const std::string strName = std::string(c.nLength - 8, 'x') + "temp.ini";
        CPackageBuilder builder;
        builder.AddFile("Scan/new.txt", PackagePayload(2000)).AddTempIni(strName, "V2.00", "Scan/A");
        builder.SetComment(strName);
        Write(builder, "P.zip");
        // For 239 bytes the size is 0: the comment is not found at all, rather than cut short. So
        // the instruction never runs and Scan/A stays.
        EXPECT_EQ(CInstallManger::ReadZipComment(m_tmp.WPath("download/P.zip")).size(), c.bApplied ? c.nLength : 0u);
        EXPECT_EQ(Install(NewTask(nID++, "P.zip", u"V1.00")), 0);
        EXPECT_EQ(!Exists(CardPath("Scan/A")), c.bApplied);
    }
    // 260 bytes with no end signature, and a file that does not exist, both yield an empty comment
    // rather than an error.
    WriteBytes(m_tmp.Path("small.zip"), std::string(260, 'P'));
    EXPECT_EQ(CInstallManger::ReadZipComment(m_tmp.WPath("small.zip")), "");
    EXPECT_EQ(CInstallManger::ReadZipComment(m_tmp.WPath("missing.zip")), "");
    // A signature too close to the end holds no comment (and is never read past).
    WriteBytes(m_tmp.Path("tail.zip"), std::string(300, 'a') + "PK\x05\x06" + "0123456789");
    EXPECT_EQ(CInstallManger::ReadZipComment(m_tmp.WPath("tail.zip")), "");
}

// The entries are indexed 0 "Scan/a.txt", 1 "Scan/Sub/TEMP.INI" and 2 "temp.ini". The first match
// in entry order wins, so the result is 1 and not 2, with case ignored. A whole name counts as its
// own suffix, and a suffix longer than every name gives -1.
TEST_F(InstallTest, FindZipEntryBySuffixIgnoresCase)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/a.txt", "a").AddFile("Scan/Sub/TEMP.INI", "t").AddFile("temp.ini", "u");
    Write(builder, "P.zip");
    CZipReader zip;
    ASSERT_TRUE(zip.Open(m_tmp.WPath("download/P.zip")));
    EXPECT_EQ(CInstallManger::FindZipEntryBySuffix(zip, u"temp.ini"), 1);
    EXPECT_EQ(CInstallManger::FindZipEntryBySuffix(zip, u"Scan/a.txt"), 0);
    EXPECT_EQ(CInstallManger::FindZipEntryBySuffix(zip, u"longer/Scan/a.txt"), -1);
    EXPECT_EQ(CInstallManger::FindZipEntryBySuffix(zip, u"none"), -1);
}

// With nStop already 1, the install reports 0 and 10, returns 1 and writes no entry. An empty
// archive also stops at 10, yet returns 0 with no final 100.
TEST_F(InstallTest, StopBeforeTheFirstEntryAndEmptyArchive)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/a.txt", "a");
    Write(builder, "P.zip");
    UPDATE_ITEM* pTask = NewTask(1, "P.zip");
    pTask->nStop = 1;
    EXPECT_EQ(Install(pTask), 1);
    EXPECT_FALSE(Exists(CardPath("Scan/a.txt")));
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 1), (std::vector<int>{0, 10}));

    Write(CPackageBuilder(), "Empty.zip");
    EXPECT_EQ(Install(NewTask(2, "Empty.zip")), 0);
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 2), (std::vector<int>{0, 10}));
}

// The worker: card packages, ".bk" copies, staging.

TEST_F(InstallTest, WorkerInstallsAndDeletesPackageAndBackup)
{
    // RunWorker returns the outcome message. After success both the package and any ".bk" copy are
    // deleted, and the engine's overall percent reads 100.
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a");
    Write(builder, "App.zip");
    EXPECT_EQ(RunWorker(NewTask(1, "App.zip")), WM_INSTALL_DONE);
    EXPECT_EQ(Engine().GetTaskState(1), US_FINISHED);
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/a.txt")), "a");
    EXPECT_FALSE(Exists(Package("App.zip")));
    EXPECT_FALSE(Exists(Package("App.zip.bk")));
    EXPECT_EQ(Engine().GetInstallPercent(), 100);
}

// The name check is case-sensitive. ".ZIP" is refused before any progress, and the task state is
// left at US_UNKNOWN.
TEST_F(InstallTest, WorkerRefusesAnUpperCaseZipName)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a");
    Write(builder, "App.ZIP");
    EXPECT_EQ(RunWorker(NewTask(1, "App.ZIP")), WM_INSTALL_REMOVED);
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 1), std::vector<int>{});
    EXPECT_FALSE(Exists(CardPath("Scan/App/a.txt")));
    EXPECT_EQ(Engine().GetTaskState(1), US_UNKNOWN);
}

// The good package is moved to the ".bk" name, and non-zip text takes the package's name. The
// worker keeps the existing copy instead of overwriting it from the damaged file, and installs
// from the copy.
TEST_F(InstallTest, WorkerKeepsAnExistingBackupAndInstallsFromIt)
{
    CPackageBuilder good;
    good.AddFile("Scan/App/a.txt", "from the copy");
    Write(good, "App.zip");
    std::filesystem::rename(Package("App.zip"), Package("App.zip.bk"));
    WriteBytes(Package("App.zip"), "a damaged download");
    EXPECT_EQ(RunWorker(NewTask(1, "App.zip")), WM_INSTALL_DONE);
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/a.txt")), "from the copy");
}

TEST_F(InstallTest, WorkerStoppedMidInstallKeepsPackageAndBackup)
{
    // The first entry's write waits until the stop was asked for, so the request lands while
    // that entry is being written.
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    // The hook blocks the install's thread for up to 30000 ms, until the test releases it.
    WriteHeldPackage(3000, "Scan/Big/f", ".bin", [&] {
        bHeld = true;
        vexa_test::WaitUntil([&] { return bRelease.load(); }, 30000);
    });
    EXPECT_TRUE(Installs().AddTask(NewTask(1, "Big.zip")));
    Installs().Continue(1);
    // Only the two values 0 and 10 mean no entry has finished, so the install is inside a.bin's
    // write.
    ASSERT_TRUE(PumpUntil([&] { return bHeld.load() && m_wnd.Percents(WM_INSTALL_PROGRESS, 1).size() == 2; }));
    EXPECT_EQ(Engine().GetTaskState(1), US_INSTALLING);
    // The state moves to US_STOPPING at once. The stop itself waits until the held entry returns.
    EXPECT_TRUE(Engine().StopTask(1));
    EXPECT_EQ(Engine().GetTaskState(1), US_STOPPING);
    // Releasing lets a.bin complete. The stop then takes effect before f0.bin, and the outcome is
    // paused, not removed, so package and copy stay.
    bRelease = true;
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.InstallOutcome(1) != 0; }));
    EXPECT_EQ(m_wnd.InstallOutcome(1), WM_INSTALL_PAUSED);
    EXPECT_TRUE(ReadBytes(CardPath("Scan/Big/a.bin")) == PackagePayload(3000)) << "the entry under way is finished";
    EXPECT_EQ(Engine().GetTaskState(1), US_STOPPED);
    EXPECT_TRUE(Exists(Package("Big.zip")));
    EXPECT_TRUE(Exists(Package("Big.zip.bk")));
    EXPECT_FALSE(Exists(CardPath("Scan/Big/f0.bin")));
}

// StopAll(TRUE) with no task running does not carry over: the next task still runs to done.
TEST_F(InstallTest, StopAllThenTheNextContinueInstalls)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a");
    Write(builder, "App.zip");
    Installs().StopAll(TRUE);
    EXPECT_EQ(RunWorker(NewTask(1, "App.zip")), WM_INSTALL_DONE);
}

TEST_F(InstallTest, OwnPackageIsStagedInUpdateFiles)
{
    // The program folder's name holds ".zip": only the file name becomes ".exe".
    const CString strSavedAppDir = GetAppDir();
    // GetAppDir returns a reference, so this assignment changes the folder the worker stages into.
    // It is restored before the first ASSERT that could leave the test early.
    GetAppDir() = m_tmp.WPath("prog.zip.d/");
    CPackageBuilder builder;
    builder.AddFile("Setup.exe", PackagePayload(5000));
    Write(builder, "Suite.zip");
    // Read before the run because the worker deletes Suite.zip. The staged ".exe" must match these
    // bytes exactly.
    const std::string bytes = ReadBytes(Package("Suite.zip"));
    UPDATE_ITEM* pTask = NewTask(4, "Suite.zip");
    pTask->strName = u"Vexa rI zEdU Suite";
    pTask->strNewVersion = u"V4.10";
    EXPECT_EQ(RunWorker(pTask), WM_INSTALL_DONE);
    GetAppDir() = strSavedAppDir;

    EXPECT_TRUE(ReadBytes(m_tmp.Path("prog.zip.d/Update Files/Suite.exe")) == bytes);
    struct stat st {};
    ASSERT_EQ(stat(m_tmp.Path("prog.zip.d/Update Files/Suite.exe").c_str(), &st), 0);
    // Only the owner's bits are kept, 0700, whatever the process's umask would give.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the user's own program, which no one else can change";
    EXPECT_EQ(ReadIniValue(u"MANVERSION", u"Version", u"", m_tmp.WPath("prog.zip.d/Update Files/Version.txt")),
              CString(u"V4.10"));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, CString(u"Please rerun Vexa Update to finish the updating!"));
    // Staging reports only the final 100, never the 0 and 10 of a card install.
    EXPECT_EQ(m_wnd.Percents(WM_INSTALL_PROGRESS, 4), (std::vector<int>{100}));
    EXPECT_FALSE(Exists(Package("Suite.zip")));
    EXPECT_TRUE(std::filesystem::is_empty(m_tmp.Path("card"))) << "nothing is written to the card";
    EXPECT_EQ(Engine().GetTaskState(4), US_FINISHED);
}

TEST_F(InstallTest, StagingThatCannotCopyIsAFailure)
{
    const CString strSavedAppDir = GetAppDir();
    GetAppDir() = m_tmp.WPath("prog/");
    // Missing.zip is never written, so the copy fails. No Version.txt and no message box appear,
    // which shows both follow a successful copy.
    UPDATE_ITEM* pTask = NewTask(4, "Missing.zip");
    pTask->strName = u"RI ZEDU";
    EXPECT_EQ(RunWorker(pTask), WM_INSTALL_REMOVED);
    GetAppDir() = strSavedAppDir;
    EXPECT_FALSE(Exists(m_tmp.Path("prog/Update Files/Version.txt")));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Both packages hold the same entry. Task 1 is staged as the program's own package and task 2 must
// not start by itself.
TEST_F(InstallTest, TasksBehindAStagedClientWaitForTheNextContinue)
{
    const CString strSavedAppDir = GetAppDir();
    GetAppDir() = m_tmp.WPath("prog/");
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a");
    Write(builder, "Suite.zip");
    Write(builder, "App.zip");
    UPDATE_ITEM* pOwn = NewTask(1, "Suite.zip");
    pOwn->strName = u"RI ZEDU";
    ASSERT_TRUE(Installs().AddTask(pOwn));
    ASSERT_TRUE(Installs().AddTask(NewTask(2, "App.zip")));
    Installs().Continue(1);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_INSTALL_DONE, 1) && Installs().GetRunningCount() == 0; }));
    // The extra 50 ms give the worker time to pick up task 2 if it were going to. The task must
    // still be waiting.
    PumpMessagesFor(50);
    EXPECT_EQ(Engine().GetTaskState(2), US_WAIT_INSTALL);
    Installs().Continue(2);
    ASSERT_TRUE(PumpUntil([&] { return m_wnd.Has(WM_INSTALL_DONE, 2); }));
    GetAppDir() = strSavedAppDir;
}

// Version.txt appearing means the copy is done and the box is due. The engine is stopped and
// deleted while the box is pending.
TEST_F(InstallTest, EngineDeletedRightAfterStagingIsSafe)
{
    // The staging box is answered while the engine is being deleted: the worker must have
    // reported its outcome before the engine can go.
    const CString strSavedAppDir = GetAppDir();
    GetAppDir() = m_tmp.WPath("prog/");
    CPackageBuilder builder;
    builder.AddFile("Setup.exe", "x");
    Write(builder, "Suite.zip");
    UPDATE_ITEM* pTask = NewTask(1, "Suite.zip");
    pTask->strName = u"RI ZEDU";
    ASSERT_TRUE(Installs().AddTask(pTask));
    Installs().Continue(1);
    ASSERT_TRUE(PumpUntil([&] { return Exists(m_tmp.Path("prog/Update Files/Version.txt")); }));
    Engine().Stop(TRUE);
    // The state is already finished when Stop returns, so the outcome was recorded before the
    // worker ended.
    EXPECT_EQ(Engine().GetTaskState(1), US_FINISHED) << "reported before the worker counted as ended";
    m_pEngine.reset();
    // The done message posted before deletion is still delivered to the window.
    PumpMessages();
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_DONE, 1));
    GetAppDir() = strSavedAppDir;
}

}  // namespace

// The card: its root vanishing, planted links, FAT names, free space, large entries.

namespace {

// Every file below a folder with its bytes, and every link with its target.
std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    // symlink_status counts a root that is itself a link as present. Without
    // follow_directory_symlink the iterator records a linked folder as "-> target" instead of
    // entering it.
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir)))
        return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().string().substr(dir.size());
        if (e.is_symlink())
            out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[rel] = ReadBytes(e.path().string());
        else
            out[rel] = "<dir>";
    }
    return out;
}

}  // namespace

TEST_F(InstallTest, CardRootGoneMidInstallFailsAndWritesNothingElsewhere)
{
    // While the installer writes its first entry, the card goes away (a folder may be left in
    // its place, as a mount point is).
    struct CASE {
        const char* pszName;
        bool bFolderLeft;
    } cases[] = {{"an empty folder left where the card was", true}, {"nothing left where the card was", false}};
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Clears the previous case's moved card and starts from an empty card root.
        std::filesystem::remove_all(m_tmp.Path("card.gone"));
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath(""));
        // The 300000-byte first entry is being written when the hook moves the card root to
        // "card.gone". In the first case an empty folder is then put back in its place.
        WriteHeldPackage(300000, "Scan/New", "/f.bin", [&] {
            std::filesystem::rename(CardPath(""), m_tmp.Path("card.gone"));
            if (c.bFolderLeft)
                std::filesystem::create_directories(CardPath(""));
        });
        const UINT nOutcome = RunWorker(NewTask(nID, "Big.zip"));
        EXPECT_EQ(nOutcome, WM_INSTALL_REMOVED) << "a failed install, never \"Installed\"";
        EXPECT_FALSE(m_wnd.Has(WM_INSTALL_DONE, nID));
        EXPECT_EQ(Exists(m_tmp.Path("card")), c.bFolderLeft) << "the card root is never created";
        if (c.bFolderLeft) {
            EXPECT_TRUE(std::filesystem::is_empty(m_tmp.Path("card"))) << "nothing is written where the card was";
        }
        EXPECT_FALSE(Exists(m_tmp.Path("card.gone/Scan/New1"))) << "the install stopped at the next entry";
        EXPECT_TRUE(Exists(Package("Big.zip"))) << "the package stays for another attempt";
        EXPECT_TRUE(Exists(Package("Big.zip.bk")));
        // "card.gone" begins with "card", so only files outside card, download and outside would
        // be reported here.
        EXPECT_EQ(Strays(), std::vector<std::string>{});
        ++nID;
    }
}

TEST_F(InstallTest, CardUnmountedMidInstallFailsAndWritesNothingBelowTheMountPoint)
{
    // Mounting needs privileges the run may lack; in that case the test is skipped instead of
    // failing.
    if (mount("vexa-card", CardPath("").c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs card is not permitted here (" << strerror(errno) << ")";
    int nUnmount = -1;
    // Lazy: the installer still holds the card open.
    WriteHeldPackage(300000, "Scan/New", "/f.bin", [&] { nUnmount = umount2(CardPath("").c_str(), MNT_DETACH); });
    const UINT nOutcome = RunWorker(NewTask(1, "Big.zip"));
    // If the hook's unmount failed, the tmpfs is still mounted. It is detached here so it does not
    // outlive the test, and the ASSERT then reports the failure.
    if (nUnmount != 0)
        umount2(CardPath("").c_str(), MNT_DETACH);
    ASSERT_EQ(nUnmount, 0);
    EXPECT_EQ(nOutcome, WM_INSTALL_REMOVED);
    EXPECT_TRUE(std::filesystem::is_empty(CardPath(""))) << "nothing lands on the disk below the mount point";
    EXPECT_TRUE(Exists(Package("Big.zip")));
    EXPECT_TRUE(Exists(Package("Big.zip.bk")));
}

// Each case plants one link from the card into outside/. What it names must stay identical.
// nResult is -1 where a package entry would be written through the link, and 0 where only the
// instruction or old-folder step meets it. bLinkGone says whether the link itself is removed.
TEST_F(InstallTest, PlantedLinksNeverReachWhatTheyName)
{
    struct CASE {
        const char* pszName;
        const char* pszLink;    // below the card
        const char* pszTarget;  // below "outside/"
        const char* pszEntry;   // the package's entry
        const char* pszOld;     // old folder of a "_del_" package, or null
        const char* pszDel;     // "DelFolder", or null
        int nResult;
        bool bLinkGone;
    } cases[] = {
        {"entry written through a linked make folder", "Scan/Make", "victim", "Scan/Make/X/new.txt", nullptr, nullptr,
         -1, false},
        {"entry written over a linked Version.txt", "Scan/App/Version.txt", "victim/keep.txt", "Scan/App/Version.txt",
         nullptr, nullptr, -1, false},
        {"temp.ini planted as a link", "temp.ini", "victim/keep.txt", "Scan/App/a.txt", nullptr, "Scan/None", 0, true},
        {"DelFolder that is a link", "Scan/A", "victim", "Scan/App/a.txt", nullptr, "Scan/A", 0, true},
        {"DelFolder holding a link", "Scan/B/inner", "victim", "Scan/App/a.txt", nullptr, "Scan/B", 0, true},
        {"DelFolder below a linked folder", "Scan/L", "victim", "Scan/App/a.txt", nullptr, "Scan/L/sub", 0, false},
        {"old make folder that is a link", "Scan/Make/X1", "victim", "Scan/App/a.txt", "Scan/Make/X1/", nullptr, 0,
         false},
        {"old make folder below a linked make", "Scan/Make", "victim", "Scan/App/a.txt", "Scan/Make/sub/", nullptr, 0,
         false},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::remove_all(m_tmp.Path("outside"));
        std::filesystem::create_directories(CardPath("Scan/App"));
        std::filesystem::create_directories(CardPath("Scan/B"));
        WriteBytes(m_tmp.Path("outside/victim/keep.txt"), "must stay");
        WriteBytes(m_tmp.Path("outside/victim/sub/deep.txt"), "must stay too");
        std::filesystem::create_directories(std::filesystem::path(CardPath(c.pszLink)).parent_path());
        // The link's target is absolute, so following it would leave the temporary card entirely.
        std::filesystem::create_symlink(m_tmp.Path(std::string("outside/") + c.pszTarget), CardPath(c.pszLink));
        const auto before = Snapshot(m_tmp.Path("outside"));

        // A non-null old folder turns the package into a "_del_" one so the emptying step runs.
        const std::string strPackage = c.pszOld ? "_del_P.zip" : "P.zip";
        CPackageBuilder builder;
        builder.AddFile(c.pszEntry, "new");
        // MinVersion V9.00 sits above the card's V1.00, so the DelFolder step applies.
        if (c.pszDel)
            builder.AddTempIni("Scan/temp.ini", "V9.00", c.pszDel).SetComment("temp.ini");
        Write(builder, strPackage);
        UPDATE_ITEM* pTask = NewTask(nID, strPackage, u"V1.00");
        if (c.pszOld)
            pTask->strOldFolder = CString::FromUtf8(CardPath(c.pszOld));
        EXPECT_EQ(Install(pTask), c.nResult);
        EXPECT_EQ(Snapshot(m_tmp.Path("outside")), before) << "what a link names stays byte-identical";
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(CardPath(c.pszLink))), c.bLinkGone);
        ++nID;
    }
}

// Each name holds a character FAT forbids, ends in a dot or blank, has a folder ending in a dot,
// or runs to 256 characters. Refusal must come before the old X1 folder is emptied and before
// Scan/A is deleted.
TEST_F(InstallTest, NamesTheCardCannotHoldRefuseTheWholePackageFirst)
{
    const std::string names[] = {"Scan/X1/a:b.txt",
                                 "Scan/X1/a?.txt",
                                 "Scan/X1/a*.txt",
                                 "Scan/X1/a\"b.txt",
                                 "Scan/X1/a<b.txt",
                                 "Scan/X1/a>b.txt",
                                 "Scan/X1/a|b.txt",
                                 "Scan/X1/name.",
                                 "Scan/X1/name ",
                                 "Scan/X1/dot./f.txt",
                                 "Scan/X1/" + std::string(256, 'n')};
    int nID = 0;
    for (const std::string& strName : names) {
        SCOPED_TRACE(strName);
        std::filesystem::remove_all(CardPath(""));
        WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
        WriteBytes(CardPath("Scan/A/old.txt"), "installed");
        const auto before = Snapshot(CardPath(""));
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/X1/new.txt", "new")
            .AddFile(strName, "bad")
            .AddTempIni("Scan/temp.ini", "V9.00", "Scan/A");
        builder.SetComment("temp.ini");
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip", u"V1.00");
        pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        EXPECT_EQ(Install(pTask), -1);
        EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, nID));
        EXPECT_EQ(Snapshot(CardPath("")), before) << "nothing deleted, nothing written";
        ++nID;
    }
    // The longest name the card holds is fine.
    CPackageBuilder builder;
    // 255 characters after Scan/X1/ are accepted, one fewer than the last refused name.
    builder.AddFile("Scan/X1/" + std::string(255, 'n'), "ok");
    Write(builder, "Long.zip");
    EXPECT_EQ(Install(NewTask(nID, "Long.zip")), 0);
}

TEST_F(InstallTest, PackageThatCannotFitIsRefusedBeforeAnyChange)
{
    struct CASE {
        const char* pszName;
        ULONGLONG nFree;
        bool bFits;
    } cases[] = {
        {"too small", 1000, false},
        {"fits once the replaced file is counted", 2000, true},
        {"exactly enough", 1500, true},
        {"one byte short", 1499, false},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A cluster of 1 byte means sizes need no rounding up. The lambda reads c by reference, so
        // each round's override is replaced before the next round.
        CRootFolder::SetFreeSpaceOverride([&](const CString&, ULONGLONG& nFree, ULONGLONG& nCluster) {
            nFree = c.nFree;
            nCluster = 1;
            return TRUE;
        });
        std::filesystem::remove_all(CardPath(""));
        // A name of four characters stays when the old folder is emptied: it frees nothing.
        WriteBytes(CardPath("Scan/Make/X1/keep"), std::string(2500, 'o'));
        WriteBytes(CardPath("Scan/App/big.bin"), std::string(1000, 'b'));
        const auto before = Snapshot(CardPath(""));
        CPackageBuilder builder;
        // 2500 bytes over an existing 1000, in a folder that exists.
        builder.AddFile("Scan/App/big.bin", PackagePayload(2500));
        Write(builder, "_del_X1.zip");
        UPDATE_ITEM* pTask = NewTask(nID, "_del_X1.zip");
        pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
        // The 2000-byte case fits only because the 1000-byte file it replaces is counted; 2000 is
        // below the entry's full 2500.
        EXPECT_EQ(Install(pTask), c.bFits ? 0 : -1);
        if (c.bFits) {
            EXPECT_EQ(ReadBytes(CardPath("Scan/App/big.bin")), PackagePayload(2500));
        } else {
            EXPECT_EQ(Snapshot(CardPath("")), before) << "nothing deleted, nothing written";
        }
        ++nID;
    }
    CRootFolder::SetFreeSpaceOverride(nullptr);
}

TEST_F(InstallTest, WriteThatFailsRemovesTheEntrysPartialFile)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/small.txt", "s").AddFile("Scan/App/big.bin", PackagePayload(400000));
    Write(builder, "App.zip");
    int nResult = 0;
    {
        // The card "fills up" at 100 kB.
        vexa_test::CFileSizeLimit limit(100000);
        ASSERT_TRUE(limit.IsSet());
        nResult = Installs().InstallPackage(NewTask(1, "App.zip"));
    }
    PumpMessages();
    EXPECT_EQ(nResult, -1);
    EXPECT_TRUE(m_wnd.Has(WM_INSTALL_REMOVED, 1));
    // The one-byte small.txt is written before the limit is met. The 400000-byte entry fails past
    // 100000, and its partial file is deleted.
    EXPECT_TRUE(Exists(CardPath("Scan/App/small.txt")));
    EXPECT_FALSE(Exists(CardPath("Scan/App/big.bin"))) << "no partial file stays";
}

TEST_F(InstallTest, EntryOverFourGigabytesInstalls)
{
    // A stored entry of zeros in a sparse package: over 4 GiB where the file system keeps holes.
    const uint64_t nSize = (4ull << 30) + 4096;
    std::filesystem::create_directories(m_tmp.Path("download"));
    ASSERT_TRUE(WriteSparseZeroPackage(Package("Huge.zip"), "Scan/Huge/zeros.bin", nSize));
    struct stat st {};
    ASSERT_EQ(stat(Package("Huge.zip").c_str(), &st), 0);
    // More than 1 MiB of blocks in use means the holes were written out, so the test skips.
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (1u << 20))
        GTEST_SKIP() << "the file system keeps no holes; a 4 GiB fixture would be written out";
    EXPECT_EQ(Install(NewTask(1, "Huge.zip")), 0);
    ASSERT_EQ(stat(CardPath("Scan/Huge/zeros.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), nSize);
}

TEST_F(InstallTest, EmptyAddressFolderGoesWithItsPackage)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/App/a.txt", "a");
    // The package sits in a subfolder of download. That subfolder goes when the package leaves it
    // empty, while download itself stays.
    const std::string strKeyFolder = "0123456789abcdef";
    std::filesystem::create_directories(m_tmp.Path("download/" + strKeyFolder));
    ASSERT_TRUE(builder.Write(Package(strKeyFolder + "/App.zip")));
    EXPECT_EQ(RunWorker(NewTask(1, strKeyFolder + "/App.zip")), WM_INSTALL_DONE);
    EXPECT_FALSE(Exists(Package(strKeyFolder))) << "the address's empty folder is removed";
    EXPECT_TRUE(Exists(m_tmp.Path("download")));

    // A package that cannot be read is deleted with its copy, and its folder with them.
    std::filesystem::create_directories(m_tmp.Path("download/" + strKeyFolder));
    WriteBytes(Package(strKeyFolder + "/Bad.zip"), "not a zip");
    EXPECT_EQ(RunWorker(NewTask(2, strKeyFolder + "/Bad.zip")), WM_INSTALL_REMOVED);
    EXPECT_FALSE(Exists(Package(strKeyFolder)));

    // A folder that still holds something stays.
    std::filesystem::create_directories(m_tmp.Path("download/" + strKeyFolder));
    // other.part keeps the subfolder non-empty, so the subfolder stays after the install.
    WriteBytes(Package(strKeyFolder + "/other.part"), "x");
    ASSERT_TRUE(builder.Write(Package(strKeyFolder + "/App.zip")));
    EXPECT_EQ(RunWorker(NewTask(3, strKeyFolder + "/App.zip")), WM_INSTALL_DONE);
    EXPECT_TRUE(Exists(Package(strKeyFolder + "/other.part")));
}

TEST_F(VfatInstallTest, ReadOnlyFileIsOverwrittenAndDeleted)
{
    WriteBytes(CardPath("Scan/App/Version.txt"), "V1.00");
    WriteBytes(CardPath("Scan/Old/Locked.txt"), "old");
    // Both files get the FAT read-only attribute, not merely Unix permission bits.
    ASSERT_TRUE(SetFatReadOnly(CardPath("Scan/App/Version.txt"), true));
    ASSERT_TRUE(SetFatReadOnly(CardPath("Scan/Old/Locked.txt"), true));
    CPackageBuilder builder;
    builder.AddFile("Scan/App/Version.txt", "V2.00");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/Version.txt")), "V2.00");

    // A task with only the card root set is enough for DeleteFolder. It must remove a folder
    // holding a read-only file.
    UPDATE_ITEM task;
    task.strCardRoot = CardRoot();
    EXPECT_TRUE(Installs().DeleteFolder(&task, CString::FromUtf8(CardPath("Scan/Old/")), TRUE));
    EXPECT_FALSE(Exists(CardPath("Scan/Old")));
}

// A file written anew keeps the FAT attributes the old one had, read-only cleared.
TEST_F(VfatInstallTest, FileWrittenAgainKeepsItsAttributesButReadOnly)
{
    WriteBytes(CardPath("Scan/App/Hidden.bin"), "old");
    // With pSet null the lambda reads the attributes; otherwise it writes *pSet. It returns the
    // attribute word, or 0xFFFFFFFF when open or ioctl fails.
    const auto attributes = [](const std::string& path, __u32* pSet) {
        __u32 attrs = pSet ? *pSet : 0;
        const int fd = open(path.c_str(), O_RDONLY);
        const bool ok = fd >= 0 && ioctl(fd, pSet ? FAT_IOCTL_SET_ATTRIBUTES : FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0;
        if (fd >= 0)
            close(fd);
        return ok ? attrs : 0xFFFFFFFFu;
    };
    __u32 old = ATTR_RO | ATTR_HIDDEN | ATTR_ARCH;
    // Setting returns the value written, so this checks all three attributes took hold before the
    // install.
    ASSERT_EQ(attributes(CardPath("Scan/App/Hidden.bin"), &old), old);
    CPackageBuilder builder;
    builder.AddFile("Scan/App/Hidden.bin", "new");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/Hidden.bin")), "new");
    // Hidden and archive come back on the new file; only read-only is cleared.
    EXPECT_EQ(attributes(CardPath("Scan/App/Hidden.bin"), nullptr), static_cast<__u32>(ATTR_HIDDEN | ATTR_ARCH));
}

TEST_F(VfatInstallTest, NameTheCardCannotHoldIsRefusedWhole)
{
    WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
    CPackageBuilder builder;
    // new.txt is listed first and is still not written, and the old folder is not emptied: the bad
    // name refuses the package before any change.
    builder.AddFile("Scan/Make/X1/new.txt", "new").AddFile("Scan/Make/X1/name.", "dropped dot");
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip");
    pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
    EXPECT_EQ(Install(pTask), -1);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/old.txt")), "installed");
    EXPECT_FALSE(Exists(CardPath("Scan/Make/X1/new.txt")));
    EXPECT_FALSE(Exists(CardPath("Scan/Make/X1/name")));
}

TEST_F(VfatInstallTest, CardTooSmallIsRefusedBeforeAnyChange)
{
    WriteBytes(CardPath("Scan/Make/X1/old.txt"), "installed");
    CPackageBuilder builder;
    // 12 << 20 is 12582912 bytes. The test expects the vfat card to lack room for it, so the old
    // folder stays intact.
    builder.AddFile("Scan/Make/X1/big.bin", PackagePayload(12 << 20), true);
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip");
    pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/X1/"));
    EXPECT_EQ(Install(pTask), -1);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/old.txt")), "installed");
    EXPECT_FALSE(Exists(CardPath("Scan/Make/X1/big.bin")));
}

TEST_F(VfatInstallTest, NamesAreStoredAsALatin1CardExpects)
{
    // The kernel's default for a card mounted without options: iso8859-1, no utf8.
    umount2(CardPath("").c_str(), MNT_DETACH);
    // m_bMounted tells the fixture whether teardown must unmount; it is kept in step with every
    // unmount and mount here.
    m_bMounted = false;
    const std::string mount =
        "mount -o loop,umask=000,iocharset=iso8859-1 '" + m_tmp.Path("card.img") + "' '" + CardPath("") + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "the kernel offers no iso8859-1 character set for vfat";
    m_bMounted = true;
    // 128 two-byte sequences make a 256-byte name in the package. Through this mount each pair is
    // one byte, so the card holds a 128-byte name.
    std::string strAccents;
    for (int i = 0; i < 128; ++i)
        strAccents += "\xC3\xA9";
    CPackageBuilder builder;
    builder.AddFile("Scan/App/Stra\xC3\x9F" "e.txt", "sharp s").AddFile("Scan/App/" + strAccents, "accents");
    Write(builder, "App.zip");
    EXPECT_EQ(Install(NewTask(1, "App.zip")), 0);
    // Through this mount a name's bytes are iso8859-1: one byte per letter.
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/Stra\xDF" "e.txt")), "sharp s");
    EXPECT_EQ(ReadBytes(CardPath("Scan/App/" + std::string(128, '\xE9'))), "accents");

    CPackageBuilder euro;
    // This name cannot be stored through this mount. The whole package is refused, so new.txt,
    // listed first, is not written either.
    euro.AddFile("Scan/App/new.txt", "new").AddFile("Scan/App/\xE2\x82\xAC.txt", "euro");
    Write(euro, "Euro.zip");
    EXPECT_EQ(Install(NewTask(2, "Euro.zip")), -1) << "a name the card cannot store refuses the package";
    EXPECT_FALSE(Exists(CardPath("Scan/App/new.txt")));
}

TEST_F(VfatInstallTest, NamesShownOnlyAsStandInsReachNoFolder)
{
    // Written through a mount that holds every name, as a computer of another language writes.
    umount2(CardPath("").c_str(), MNT_DETACH);
    m_bMounted = false;
    const std::string image = m_tmp.Path("card.img");
    const std::string utf8 = "mount -o loop,umask=000,utf8 '" + image + "' '" + CardPath("") + "' 2>/dev/null";
    if (std::system(utf8.c_str()) != 0)
        GTEST_SKIP() << "the kernel offers no utf8 names for vfat";
    m_bMounted = true;
    const std::string strFirst = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string strSecond = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
    WriteBytes(CardPath("Scan/Make/" + strFirst + "/en.cfg"), "CYR_A");
    WriteBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg"), "CYR_B");
    WriteBytes(CardPath("Scan/Make/BMW/en.cfg"), "BMW");
    umount2(CardPath("").c_str(), MNT_DETACH);
    m_bMounted = false;
    // Through iso8859-1 the kernel shows both as six "?".
    const std::string latin1 =
        "mount -o loop,umask=000,iocharset=iso8859-1 '" + image + "' '" + CardPath("") + "' 2>/dev/null";
    if (std::system(latin1.c_str()) != 0)
        GTEST_SKIP() << "the kernel offers no iso8859-1 character set for vfat";
    m_bMounted = true;
    std::list<CString> lstFolders, lstLeftOut;
    // Names this mount can only show as question marks go to lstLeftOut. Only BMW is listed as a
    // folder.
    ListSubFolders(CString::FromUtf8(CardPath("Scan/Make/")), lstFolders, &lstLeftOut);
    EXPECT_EQ(lstFolders, std::list<CString>{CString::FromUtf8(CardPath("Scan/Make/BMW/"))});
    EXPECT_EQ(lstLeftOut.size(), 2u);
    const std::string strShown(6, '?');
    // The six question marks the kernel shows do not name a reachable folder.
    EXPECT_FALSE(FileExists(CString::FromUtf8(CardPath("Scan/Make/" + strShown + "/en.cfg"))));

    // A replacing package whose old folder is named by the stand-ins empties neither folder.
    CPackageBuilder builder;
    builder.AddFile("Scan/Make/X1/en.cfg", "X1");
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip");
    pTask->strOldFolder = CString::FromUtf8(CardPath("Scan/Make/" + strShown + "/"));
    // The result is not checked. What matters is that, after remounting with utf8, both folders
    // still hold their files.
    Install(pTask);
    umount2(CardPath("").c_str(), MNT_DETACH);
    m_bMounted = false;
    ASSERT_EQ(std::system(utf8.c_str()), 0);
    m_bMounted = true;
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strFirst + "/en.cfg")), "CYR_A");
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg")), "CYR_B");
}
