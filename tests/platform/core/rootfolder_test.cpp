// Writes and deletions confined below a root folder: which names from outside stay below it,
// links refused or removed as themselves, hard links replaced, names matched without regard to
// case, the root's identity, FAT names and read-only flags.
#include "platform/core/rootfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
