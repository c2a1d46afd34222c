// Writes and deletions confined below a root folder: which names from outside stay below it,
// links refused or removed as themselves, hard links replaced, names matched without regard to
// case, the root's identity, FAT names and read-only flags.
#include "platform/core/rootfolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <linux/msdos_fs.h>

#include "support/temp_folder.h"

namespace {

class RootFolderTest : public ::testing::Test {
protected:
    std::string P(const std::string& rel) const { return m_tmp.Path(rel); }
    void Put(const std::string& rel, const std::string& bytes) { vexa_test::WriteBytes(P(rel), bytes); }
    bool WriteThrough(CRootFolder& root, const char16_t* pszRel, const std::string& bytes)
    {
        const int fd = root.CreateFile(pszRel);
        if (fd < 0)
            return false;
        const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        return ok;
    }
    vexa_test::CTempFolder m_tmp{"vexa_root"};
};

TEST(FatNameTest, RelativeNamesBelowTheRoot)
{
    struct CASE {
        const char16_t* pszPath;
        BOOL bBelow;
    } cases[] = {{u"Scan/A", TRUE}, {u"Scan\\A\\", TRUE}, {u"./Scan", TRUE}, {u"a..b/c", TRUE},  {u"", FALSE},
                 {u".", FALSE},     {u"./", FALSE},       {u"..", FALSE},    {u"a/../b", FALSE}, {u"a\\..\\b", FALSE},
                 {u"/a", FALSE},    {u"\\a", FALSE},      {u"C:a", FALSE},   {u"z:/a", FALSE},   {u"//", FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPathBelowRoot(c.pszPath), c.bBelow) << CString(c.pszPath).ToUtf8();
}

TEST(FatNameTest, NamesTheCardCanHold)
{
    struct CASE {
        CString strName;
        BOOL bOk;
    } cases[] = {
        {u"Version.txt", TRUE},
        {u"a b", TRUE},
        {u".hidden", TRUE},
        {u"", FALSE},
        {u"a:b", FALSE},
        {u"a*", FALSE},
        {u"a?", FALSE},
        {u"a\"b", FALSE},
        {u"a<b", FALSE},
        {u"a>b", FALSE},
        {u"a|b", FALSE},
        {u"a\\b", FALSE},
        {u"a/b", FALSE},
        {u"name.", FALSE},
        {u"name ", FALSE},
        {u"a\tb", FALSE},
        {CString(u'n', 255), TRUE},
        {CString(u'n', 256), FALSE},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(IsFatName(c.strName), c.bOk) << c.strName.ToUtf8();
}

TEST(FatNameTest, EntryPathsBelowTheCard)
{
    struct CASE {
        const char16_t* pszPath;
        BOOL bOk;
    } cases[] = {
        // Below the root as IsPathBelowRoot has it, and every piece a FAT name.
        {u"Scan/A/b.txt", TRUE}, {u"Scan\\A\\", TRUE}, {u"Scan/../..", FALSE}, {u"c:a", FALSE},
        {u"Scan/a?.txt", FALSE}, {u"Scan./x", FALSE},  {u"Scan/x ", FALSE},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(IsCardEntryPath(c.pszPath), c.bOk) << CString(c.pszPath).ToUtf8();
}

TEST_F(RootFolderTest, WritesNeverFollowALinkAndMatchNamesWithoutCase)
{
    Put("card/Scan/App/Version.txt", "v1");
    Put("outside/victim.txt", "victim");
    std::filesystem::create_directories(P("outside/dir"));
    std::filesystem::create_symlink(P("outside/dir"), P("card/Scan/Linked"));
    std::filesystem::create_symlink(P("outside/victim.txt"), P("card/Scan/App/link.txt"));
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));

    EXPECT_TRUE(WriteThrough(root, u"SCAN/app/VERSION.TXT", "v2"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/App/Version.txt")), "v2") << "the name on the card, in its own case";
    EXPECT_TRUE(WriteThrough(root, u"Scan/New/Sub/a.txt", "a"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/New/Sub/a.txt")), "a");
    EXPECT_TRUE(root.OpenFolder(u"x\\y\\", TRUE).IsOpen());
    EXPECT_TRUE(std::filesystem::is_directory(P("card/x/y")));

    EXPECT_FALSE(WriteThrough(root, u"Scan/Linked/a.txt", "x")) << "a linked folder";
    EXPECT_FALSE(WriteThrough(root, u"Scan/App/link.txt", "x")) << "a linked file";
    EXPECT_FALSE(WriteThrough(root, u"../outside/victim.txt", "x"));
    EXPECT_FALSE(root.OpenFolder(u"Scan/Linked/made", TRUE).IsOpen());
    EXPECT_TRUE(std::filesystem::is_empty(P("outside/dir")));
    EXPECT_EQ(vexa_test::ReadBytes(P("outside/victim.txt")), "victim");

    EXPECT_FALSE(root.OpenFolder(u"Scan/Linked", TRUE).IsOpen()) << "a linked folder is no folder of the root";
    for (const char16_t* pszName : {u"../outside/x.txt", u"Scan/../../outside/x.txt", u".", u""})
        EXPECT_LT(root.CreateFile(pszName), 0) << CString(pszName).ToUtf8();
    EXPECT_FALSE(std::filesystem::exists(P("outside/x.txt")));
    EXPECT_TRUE(std::filesystem::is_empty(P("outside/dir")));

    EXPECT_TRUE(root.DeleteFile(u"Scan/App/link.txt")) << "a link is deleted as itself";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(P("card/Scan/App/link.txt"))));
    EXPECT_EQ(vexa_test::ReadBytes(P("outside/victim.txt")), "victim");
}

TEST_F(RootFolderTest, HardLinkedFileIsReplacedNotWrittenInto)
{
    Put("outside.txt", "outside");
    std::filesystem::create_directories(P("card"));
    ASSERT_EQ(link(P("outside.txt").c_str(), P("card/a.txt").c_str()), 0);
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    EXPECT_TRUE(WriteThrough(root, u"A.TXT", "new"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/a.txt")), "new");
    EXPECT_EQ(vexa_test::ReadBytes(P("outside.txt")), "outside");
    struct stat st {};
    ASSERT_TRUE(root.Stat(u"a.txt", st));
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(RootFolderTest, ReadOnlyFilesAreOverwrittenAndDeleted)
{
    Put("card/ro.txt", "old");
    Put("card/ro2.txt", "old");
    chmod(P("card/ro.txt").c_str(), 0444);
    chmod(P("card/ro2.txt").c_str(), 0444);
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    EXPECT_TRUE(WriteThrough(root, u"ro.txt", "new"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/ro.txt")), "new");
    EXPECT_TRUE(root.DeleteFile(u"ro2.txt"));
    EXPECT_FALSE(std::filesystem::exists(P("card/ro2.txt")));
}

TEST_F(RootFolderTest, RootIsStillThereOnlyWhileItsPathNamesTheSameFolder)
{
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    EXPECT_FALSE(root.Open(CString::FromUtf8(P("missing"))));
    EXPECT_FALSE(std::filesystem::exists(P("missing"))) << "a root is never created";
    EXPECT_LT(root.CreateFile(u"a.txt"), 0) << "no root open";
    EXPECT_FALSE(root.OpenFolder(u"sub", TRUE).IsOpen());
    Put("file", "f");
    EXPECT_FALSE(root.Open(CString::FromUtf8(P("file")))) << "a file is no root";
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card/"))));
    EXPECT_TRUE(root.IsStillThere());
    std::filesystem::rename(P("card"), P("card.gone"));
    EXPECT_FALSE(root.IsStillThere());
    std::filesystem::create_directories(P("card"));
    EXPECT_FALSE(root.IsStillThere()) << "another folder under the same name";
    EXPECT_TRUE(std::filesystem::is_empty(P("card")));
}

TEST_F(RootFolderTest, FreeSpaceOfTheRootAndItsOverride)
{
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    ULONGLONG nFree = 0;
    ULONGLONG nCluster = 0;
    EXPECT_TRUE(root.GetFreeSpace(nFree, nCluster));
    EXPECT_GT(nCluster, 0u);
    CRootFolder::SetFreeSpaceOverride([](const CString&, ULONGLONG& f, ULONGLONG& c) {
        f = 7;
        c = 512;
        return TRUE;
    });
    EXPECT_TRUE(root.GetFreeSpace(nFree, nCluster));
    CRootFolder::SetFreeSpaceOverride(nullptr);
    EXPECT_EQ(nFree, 7u);
    EXPECT_EQ(nCluster, 512u);
}

// Deletions of whole trees: at any depth, each entry once, never through a folder moved away
// during the walk, and the root's read-only answer.
class RootFolderDeletionTest : public RootFolderTest {
protected:
    void TearDown() override
    {
        CFolderHandle::SetDeleteHook(nullptr);
        CFolderHandle::SetLookHook(nullptr);
        CRootFolder::SetReadOnlyOverride(nullptr);
    }
    // A chain of nLevels folders "d" below rel, each holding one file; the count of its entries.
    int DeepTree(const std::string& rel, int nLevels)
    {
        std::filesystem::create_directories(P(rel));
        int nEntries = 0;
        int fd = open(P(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < nLevels && fd >= 0; ++i) {
            const int file = openat(fd, "level.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0) {
                close(file);
                ++nEntries;
            }
            const int sub = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            nEntries += sub >= 0 ? 1 : 0;
            close(fd);
            fd = sub;
        }
        if (fd >= 0)
            close(fd);
        return nEntries;
    }
    // What a case does to "Scan/BENZ/a.txt" through a root: writes it anew ("new"), deletes it, or
    // deletes its folder; whether the root says it did.
    enum HOW { WRITE, DELETE_FILE, DELETE_TREE };
    struct HOW_CASE {
        const char* pszName;
        HOW nHow;
    };
    static constexpr HOW_CASE kHows[] = {
        {"written anew", WRITE}, {"deleted", DELETE_FILE}, {"its folder deleted", DELETE_TREE}};
    bool Act(CRootFolder& root, HOW nHow)
    {
        switch (nHow) {
            case WRITE: return WriteThrough(root, u"Scan/BENZ/a.txt", "new");
            case DELETE_FILE: return root.DeleteFile(u"Scan/BENZ/a.txt") != FALSE;
            case DELETE_TREE: return root.DeleteTree(u"Scan/BENZ") != FALSE;
        }
        return false;
    }
    // The name holds what Act left there: the new file, or nothing.
    void ExpectActed(HOW nHow)
    {
        if (nHow == WRITE) {
            EXPECT_EQ(vexa_test::ReadBytes(P("card/Scan/BENZ/a.txt")), "new");
        } else {
            EXPECT_FALSE(std::filesystem::exists(P("card/Scan/BENZ/a.txt")));
        }
    }
    // An old "card/f.bin", given its attributes by setOld(), written anew through the card's root.
    void WriteAnew(CRootFolder& root, const std::function<bool(const std::string& path)>& setOld)
    {
        Put("card/f.bin", "old");
        ASSERT_TRUE(setOld(P("card/f.bin")));
        ASSERT_TRUE(WriteThrough(root, u"f.bin", "new"));
        EXPECT_EQ(vexa_test::ReadBytes(P("card/f.bin")), "new");
    }
};

TEST_F(RootFolderDeletionTest, TreeOfAnyDepthIsDeletedEachEntryOnce)
{
    // Far deeper than a path can be written, and than a call per level could go on a small stack.
    const int nEntries = DeepTree("card/t", 4096);
    ASSERT_EQ(nEntries, 2 * 4096);
    std::atomic<int> nDeletions{0};
    CFolderHandle::SetDeleteHook([&](const std::string&) {
        ++nDeletions;
        return 0;
    });
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    EXPECT_TRUE(root.DeleteTree(u"t"));
    EXPECT_FALSE(std::filesystem::exists(P("card/t")));
    EXPECT_EQ(nDeletions.load(), nEntries + 1) << "every entry and the folder itself, once each";
}

TEST_F(RootFolderDeletionTest, FolderMovedAwayDuringTheWalkIsNeverLeftThroughItsNewParent)
{
    Put("card/t/keep.txt", "the tree's");
    Put("card/t/a/b/inner.txt", "the tree's");
    Put("card/elsewhere/keep.txt", "must stay");
    // Once the deepest file goes, its folder's parent is moved below another folder.
    CFolderHandle::SetDeleteHook([&](const std::string& strName) {
        if (strName == "inner.txt")
            std::filesystem::rename(P("card/t/a"), P("card/elsewhere/a"));
        return 0;
    });
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    EXPECT_FALSE(root.DeleteTree(u"t"));
    EXPECT_EQ(vexa_test::ReadBytes(P("card/elsewhere/keep.txt")), "must stay");
    EXPECT_TRUE(std::filesystem::exists(P("card/elsewhere/a"))) << "the walk stopped where it no longer came from";
    EXPECT_FALSE(std::filesystem::exists(P("card/elsewhere/a/b"))) << "what was still below it went";
}

TEST_F(RootFolderDeletionTest, DeletionFailsWithTheAnswerOfTheFileSystem)
{
    Put("card/t/a.txt", "a");
    Put("card/t/b.txt", "b");
    struct CASE {
        const char* pszName;
        int nError;
    } cases[] = {{"read-only", EROFS}, {"gone", ENOENT}, {"input/output", EIO}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFolderHandle::SetDeleteHook([&](const std::string&) { return c.nError; });
        const CFolderHandle folder = CFolderHandle::OpenNoFollow(CString::FromUtf8(P("card/t")));
        ASSERT_TRUE(folder.IsOpen());
        errno = 0;
        EXPECT_FALSE(folder.DeleteEntry("a.txt"));
        EXPECT_EQ(errno, c.nError);
        errno = 0;
        EXPECT_FALSE(folder.RemoveSub("missing"));
        EXPECT_EQ(errno, c.nError);
    }
    CFolderHandle::SetDeleteHook(nullptr);
    EXPECT_TRUE(std::filesystem::exists(P("card/t/a.txt")));
}

TEST_F(RootFolderDeletionTest, ReadOnlyAnswerOfTheRootAndItsOverride)
{
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    EXPECT_FALSE(root.IsReadOnly()) << "no root open";
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    EXPECT_FALSE(root.IsReadOnly()) << "a temporary folder takes changes";
    CRootFolder::SetReadOnlyOverride([](const CString&) { return TRUE; });
    EXPECT_TRUE(root.IsReadOnly());
}

// What a deletion tells its caller: each failure with its path and answer, and what it kept;
// names of four characters or fewer kept, as the engine keeps them (by bytes where no text).
class CToldDeletion : public CTreeDeletion {
public:
    BOOL Keeps(const CFolderHandle::ENTRY& entry) const override
    {
        return entry.strName.IsEmpty() ? entry.strRawName.size() <= 4 : entry.strName.GetLength() <= 4;
    }
    void Kept(const CString& strRelative, const CFolderHandle::ENTRY&) override { kept.push_back(strRelative.ToUtf8()); }
    BOOL Failed(const CString& strRelative, int nError, BOOL) override
    {
        told[strRelative.ToUtf8()] = nError;
        return TRUE;
    }
    std::map<std::string, int> told;
    std::vector<std::string> kept;
};

TEST_F(RootFolderDeletionTest, NamesThatAreNoTextGoByTheirBytesAndShortOnesAreKept)
{
    const std::string odd = "\xC3\x28hidden_name.bin";
    const std::string odder = "\xFF\xFE\xFDzz.bin";
    Put("card/t/normal_file.bin", "x");
    Put("card/t/" + odd, "x");
    Put("card/t/sub/" + odder, "x");
    Put("card/t/sub/\xFF\xFE.db", "x");  // five bytes, no text: goes
    Put("card/t/\xFF.db", "x");            // four bytes, no text: four characters or fewer in any set
    Put("card/t/a.db", "kept");
    const CFolderHandle parent = CFolderHandle::OpenNoFollow(CString::FromUtf8(P("card")));
    ASSERT_TRUE(parent.IsOpen());
    CToldDeletion steps;
    EXPECT_TRUE(DeleteFolderTree(parent, "t", parent.OpenSub("t"), TRUE, steps));
    EXPECT_TRUE(steps.told.empty()) << steps.told.begin()->first;
    EXPECT_FALSE(std::filesystem::exists(P("card/t/" + odd)));
    EXPECT_FALSE(std::filesystem::exists(P("card/t/sub")));
    EXPECT_TRUE(std::filesystem::exists(P("card/t/\xFF.db"))) << "a short name that is no text is kept";
    EXPECT_TRUE(std::filesystem::exists(P("card/t/a.db"))) << "a short text name is kept";
    std::sort(steps.kept.begin(), steps.kept.end());
    // A name that is no text is told with its bytes escaped.
    EXPECT_EQ(steps.kept, (std::vector<std::string>{"\\xFF.db", "a.db"})) << "each kept file is told once";
}

// An entry its folder lists but that nothing reaches stays and is named as itself, also where the
// folder it is in stays anyway; its folder is not told instead.
TEST_F(RootFolderDeletionTest, EntryListedButReachedByNothingIsNamed)
{
    struct CASE {
        const char* pszName;
        const char* pszAt;
        BOOL bRemoveTop;
        std::map<std::string, int> told;
    } cases[] = {
        {"in a sub-folder", "card/t/sub/unreached.bin", TRUE, {{"sub/unreached.bin", ENOENT}}},
        {"in the folder left in place", "card/t/unreached.bin", FALSE, {{"unreached.bin", ENOENT}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        Put(c.pszAt, "x");
        Put("card/t/sub/other.bin", "x");
        const auto unreached = [](const std::string& strName) { return strName == "unreached.bin" ? ENOENT : 0; };
        CFolderHandle::SetLookHook(unreached);
        CFolderHandle::SetDeleteHook(unreached);
        const CFolderHandle parent = CFolderHandle::OpenNoFollow(CString::FromUtf8(P("card")));
        ASSERT_TRUE(parent.IsOpen());
        CToldDeletion steps;
        EXPECT_TRUE(DeleteFolderTree(parent, "t", parent.OpenSub("t"), c.bRemoveTop, steps));
        CFolderHandle::SetLookHook(nullptr);
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_EQ(steps.told, c.told);
        EXPECT_FALSE(std::filesystem::exists(P("card/t/sub/other.bin")));
    }
}

// A folder that cannot be removed (busy: a mount point; no permission) while nothing in it
// stays is told as itself, the tree's own folder too.
TEST_F(RootFolderDeletionTest, FolderThatCannotBeRemovedIsToldWhenNothingInItStays)
{
    struct CASE {
        const char* pszName;
        const char* pszRefused;  // the folder whose removal is refused
        int nError;
        std::map<std::string, int> told;
    } cases[] = {
        {"a busy sub-folder", "sub", EBUSY, {{"sub", EBUSY}}},
        {"a sub-folder without permission", "sub", EACCES, {{"sub", EACCES}}},
        {"the tree's folder, busy", "t", EBUSY, {{"", EBUSY}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        Put("card/t/sub/inner.bin", "x");
        Put("card/t/other.bin", "x");
        CFolderHandle::SetDeleteHook([&](const std::string& strName) { return strName == c.pszRefused ? c.nError : 0; });
        const CFolderHandle parent = CFolderHandle::OpenNoFollow(CString::FromUtf8(P("card")));
        ASSERT_TRUE(parent.IsOpen());
        CToldDeletion steps;
        EXPECT_TRUE(DeleteFolderTree(parent, "t", parent.OpenSub("t"), TRUE, steps));
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_EQ(steps.told, c.told);
        EXPECT_FALSE(std::filesystem::exists(P("card/t/sub/inner.bin")));
        EXPECT_FALSE(std::filesystem::exists(P("card/t/other.bin")));
    }
    // The whole-tree deletion of an uninstall says it did not finish.
    std::filesystem::remove_all(P("card"));
    Put("card/t/sub/inner.bin", "x");
    CFolderHandle::SetDeleteHook([](const std::string& strName) { return strName == "sub" ? EBUSY : 0; });
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    std::vector<CString> stayed;
    EXPECT_FALSE(root.DeleteTree(u"t", &stayed));
    EXPECT_EQ(stayed, std::vector<CString>{CString(u"t/sub")});
}

// What stays is told by name: an entry whose name reaches no file (as a name the kernel shows
// only as a stand-in), one that came meanwhile; an entry gone meanwhile is no failure.
TEST_F(RootFolderDeletionTest, WhatStaysIsToldByNameAndWhatWentMeanwhileIsNot)
{
    enum { STAND_IN, CAME, WENT };
    struct CASE {
        const char* pszName;
        int nWhat;
        BOOL bRemoveTop;
        std::map<std::string, int> told;
    } cases[] = {
        {"a name that reaches no file", STAND_IN, TRUE, {{"sub/stand-in.bin", ENOENT}}},
        {"the same, its folder left in place", STAND_IN, FALSE, {{"sub/stand-in.bin", ENOENT}}},
        {"an entry that came meanwhile", CAME, TRUE, {{"sub/late.bin", EEXIST}}},
        {"a file and a folder gone meanwhile", WENT, TRUE, {}},
        {"the same, the folder left in place", WENT, FALSE, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        Put("card/t/sub/first.bin", "x");
        Put("card/t/sub/second.bin", "x");
        Put("card/t/sub/stand-in.bin", "x");
        Put("card/t/zgone/inner.bin", "x");
        CFolderHandle::SetDeleteHook([&](const std::string& strName) {
            if (strName == "stand-in.bin" && c.nWhat == STAND_IN)
                return ENOENT;
            if (strName == "first.bin" && c.nWhat == CAME)
                Put("card/t/sub/late.bin", "late");
            if (strName == "first.bin" && c.nWhat == WENT) {
                std::filesystem::remove(P("card/t/sub/second.bin"));
                std::filesystem::remove_all(P("card/t/zgone"));
            }
            return 0;
        });
        const CFolderHandle parent = CFolderHandle::OpenNoFollow(CString::FromUtf8(P("card")));
        ASSERT_TRUE(parent.IsOpen());
        CToldDeletion steps;
        EXPECT_TRUE(DeleteFolderTree(parent, "t", parent.OpenSub("t"), c.bRemoveTop, steps));
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_EQ(steps.told, c.told);
        EXPECT_FALSE(std::filesystem::exists(P("card/t/sub/first.bin")));
        EXPECT_EQ(std::filesystem::exists(P("card/t")), !c.bRemoveTop || !c.told.empty());
    }
    // The whole-tree deletion (an uninstall's) hands back what stayed.
    std::filesystem::remove_all(P("card"));
    Put("card/t/sub/stand-in.bin", "x");
    Put("card/t/other.bin", "x");
    CFolderHandle::SetDeleteHook([](const std::string& strName) { return strName == "stand-in.bin" ? ENOENT : 0; });
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    std::vector<CString> stayed;
    EXPECT_FALSE(root.DeleteTree(u"t/", &stayed));
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_EQ(stayed[0], u"t/sub/stand-in.bin");
    EXPECT_FALSE(std::filesystem::exists(P("card/t/other.bin")));
}

// A hard link on the card to a read-only file outside it: the outside file's mode is never
// changed, whether the card's name is written anew, deleted, or emptied with its folder.
TEST_F(RootFolderDeletionTest, FileWithOtherLinksIsNeverChmodded)
{
    for (const HOW_CASE& c : kHows) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        std::filesystem::remove_all(P("home"));
        Put("home/ro.txt", "the user's");
        ASSERT_EQ(chmod(P("home/ro.txt").c_str(), 0444), 0);
        std::filesystem::create_directories(P("card/Scan/BENZ"));
        ASSERT_EQ(link(P("home/ro.txt").c_str(), P("card/Scan/BENZ/a.txt").c_str()), 0);
        CRootFolder root;
        ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
        EXPECT_TRUE(Act(root, c.nHow));
        ExpectActed(c.nHow);
        struct stat st {};
        ASSERT_EQ(stat(P("home/ro.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(vexa_test::ReadBytes(P("home/ro.txt")), "the user's");
    }
}

TEST_F(RootFolderDeletionTest, FileWrittenAnewKeepsItsModeButReadOnly)
{
    struct CASE {
        mode_t nOld;
        mode_t nNew;
    } cases[] = {{0750, 0750}, {0444, 0644}, {0640, 0640}, {0400, 0600}, {0604, 0604}, {04755, 0755}};
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nOld);
        ASSERT_NO_FATAL_FAILURE(
            WriteAnew(root, [&](const std::string& path) { return chmod(path.c_str(), c.nOld) == 0; }));
        struct stat st {};
        ASSERT_EQ(stat(P("card/f.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.nNew);
    }
}

// FAT attributes as the card keeps them, for a kernel without vfat: by file (device and inode);
// a new file gets the archive attribute, as FAT gives it.
class CFakeFatAttributes {
public:
    CFakeFatAttributes()
    {
        SetFatAttributesOverride([this](int fd, BOOL bSet, UINT& nAttrs) {
            struct stat st;
            if (fstat(fd, &st) != 0)
                return errno;
            std::lock_guard<std::mutex> lock(m_lock);
            const auto key = std::make_pair(st.st_dev, st.st_ino);
            if (bSet)
                m_attrs[key] = nAttrs;
            else
                nAttrs = m_attrs.count(key) ? m_attrs[key] : static_cast<UINT>(ATTR_ARCH);
            return 0;
        });
    }
    ~CFakeFatAttributes() { SetFatAttributesOverride(nullptr); }
    CFakeFatAttributes(const CFakeFatAttributes&) = delete;
    CFakeFatAttributes& operator=(const CFakeFatAttributes&) = delete;
    UINT Of(const std::string& path)
    {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return 0xFFFFFFFF;
        std::lock_guard<std::mutex> lock(m_lock);
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        return m_attrs.count(key) ? m_attrs[key] : static_cast<UINT>(ATTR_ARCH);
    }
    UINT OfOpen(int fd)
    {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return 0xFFFFFFFF;
        std::lock_guard<std::mutex> lock(m_lock);
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        return m_attrs.count(key) ? m_attrs[key] : static_cast<UINT>(ATTR_ARCH);
    }
    void Set(const std::string& path, UINT nAttrs)
    {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        std::lock_guard<std::mutex> lock(m_lock);
        m_attrs[std::make_pair(st.st_dev, st.st_ino)] = nAttrs;
    }

private:
    std::mutex m_lock;
    std::map<std::pair<dev_t, ino_t>, UINT> m_attrs;
};

TEST_F(RootFolderDeletionTest, FileWrittenAnewKeepsItsFatAttributesButReadOnly)
{
    struct CASE {
        UINT nOld;
        UINT nNew;
    } cases[] = {
        {ATTR_RO | ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH, ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH},
        {ATTR_HIDDEN, ATTR_HIDDEN},
        {ATTR_RO, 0},
        {ATTR_SYS | ATTR_ARCH, ATTR_SYS | ATTR_ARCH},
    };
    CFakeFatAttributes fat;
    std::filesystem::create_directories(P("card"));
    CRootFolder root;
    ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nOld);
        ASSERT_NO_FATAL_FAILURE(WriteAnew(root, [&](const std::string& path) {
            fat.Set(path, c.nOld);
            return true;
        }));
        EXPECT_EQ(fat.Of(P("card/f.bin")), c.nNew);
    }
}

// A read-only file goes, or is written anew, as it is: the file the name held keeps its mode and
// its FAT attributes (another link may share them, and by the time they were changed the name
// could lead to such a file).
TEST_F(RootFolderDeletionTest, ReadOnlyFileIsDeletedOrReplacedAsItIs)
{
    for (const bool bFat : {false, true}) {
        for (const HOW_CASE& c : kHows) {
            SCOPED_TRACE(std::string(bFat ? "FAT, " : "") + c.pszName);
            std::filesystem::remove_all(P("card"));
            const std::string path = P("card/Scan/BENZ/a.txt");
            Put("card/Scan/BENZ/a.txt", "old");
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
            std::optional<CFakeFatAttributes> fat;
            if (bFat) {
                fat.emplace();
                fat->Set(path, ATTR_RO | ATTR_ARCH);
            }
            // The old file, held open to be looked at once its name is gone.
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            CRootFolder root;
            ASSERT_TRUE(root.Open(CString::FromUtf8(P("card"))));
            EXPECT_TRUE(Act(root, c.nHow));
            ExpectActed(c.nHow);
            struct stat st {};
            EXPECT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0444u);
            if (fat) {
                EXPECT_EQ(fat->OfOpen(fd), static_cast<UINT>(ATTR_RO | ATTR_ARCH));
            }
            close(fd);
        }
    }
}

// Runs fn in a child process as the user "nobody": its exit status; -1 when no child could
// become that user.
int AsNobody(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        _exit(fn());
    }
    int nStatus = 0;
    if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus) == 99 ? -1 : WEXITSTATUS(nStatus);
}

// Deletions by a user who owns the files but is no root: the folder's permission is what counts.
class RootFolderOwnerTest : public RootFolderDeletionTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to give the files to another user";
        ASSERT_EQ(chmod(m_tmp.Root().c_str(), 0755), 0);
    }
    // Gives the card's tree to "nobody", with a folder's mode after.
    void GiveAway(const std::string& rel, mode_t nFolderMode)
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(P("card")))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(P("card").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(P(rel).c_str(), nFolderMode), 0);
    }
};

// A read-only file in a read-only folder of its owner is still deleted and written anew: the
// folder, not the file, gets the owner's write permission.
TEST_F(RootFolderOwnerTest, FileInAReadOnlyFolderIsDeletedAndReplaced)
{
    for (const HOW_CASE& c : kHows) {
        SCOPED_TRACE(c.pszName);
        std::filesystem::remove_all(P("card"));
        const std::string path = P("card/Scan/BENZ/a.txt");
        Put("card/Scan/BENZ/a.txt", "old");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ASSERT_NO_FATAL_FAILURE(GiveAway("card/Scan/BENZ", 0555));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int nStatus = AsNobody([&] {
            CRootFolder root;
            if (!root.Open(CString::FromUtf8(P("card"))))
                return 2;
            return Act(root, c.nHow) ? 0 : 1;
        });
        if (nStatus < 0) {
            close(fd);
            GTEST_SKIP() << "cannot act as another user here";
        }
        EXPECT_EQ(nStatus, 0);
        ExpectActed(c.nHow);
        struct stat st {};
        EXPECT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << "the old file is never changed";
        close(fd);
    }
}

}  // namespace
