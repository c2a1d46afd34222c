// Tests of the writes below a root: which relative names stay below it, and that files and
// folders are created there without ever passing a symbolic link.
#include "platform/core/beneath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/lasterror.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using vexa_test::ReadBytes;

namespace {

// Slash and backslash both split a name, and ".." counts only as a whole component, so "a..b"
// stays below. An empty name, the root itself, a leading separator and a drive prefix are all
// refused.
TEST(BeneathTest, RelativeNamesBelowTheRoot)
{
    struct CASE {
        const char16_t* pszPath;
        BOOL bBelow;
    } cases[] = {{u"Scan/A", TRUE}, {u"Scan\\A\\", TRUE}, {u"./Scan", TRUE}, {u"a..b/c", TRUE},
                 {u"", FALSE},      {u".", FALSE},        {u"./", FALSE},     {u"..", FALSE},
                 {u"a/../b", FALSE}, {u"a\\..\\b", FALSE}, {u"/a", FALSE},    {u"\\a", FALSE},
                 {u"C:a", FALSE},   {u"z:/a", FALSE},     {u"//", FALSE}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPathBelowRoot(c.pszPath), c.bBelow) << CString(c.pszPath);
}

class BeneathRootTest : public ::testing::Test {
protected:
    // The sibling "outside" folder gives an escaping name somewhere to land, so the refusal tests
    // can check afterwards that it stayed empty.
    void SetUp() override
    {
        fs::create_directories(m_tmp.Path("root"));
        fs::create_directories(m_tmp.Path("outside"));
        // ASSERT stops the test here, since every later call needs an open root.
        ASSERT_TRUE(m_root.Open(m_tmp.WPath("root")));
    }
    std::string Root(const std::string& rel) const { return m_tmp.Path("root/" + rel); }
    // Returns false both when CreateFile refuses the name with a negative descriptor and on a
    // short write; the descriptor is closed in either case.
    bool Write(const char16_t* pszRelative, const std::string& bytes)
    {
        const int fd = m_root.CreateFile(pszRelative);
        if (fd < 0)
            return false;
        const bool bOk = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        return bOk;
    }

    vexa_test::CTempFolder m_tmp{"vexa_beneath"};
    CBeneathRoot m_root;
};

TEST_F(BeneathRootTest, CreatesFilesAndFoldersWithTheirParents)
{
    EXPECT_TRUE(Write(u"a/b/c.txt", "abc"));
    EXPECT_EQ(ReadBytes(Root("a/b/c.txt")), "abc");
    // A trailing separator is accepted, and calling again on folders that already exist still
    // succeeds.
    EXPECT_TRUE(m_root.CreateFolders(u"x\\y\\"));
    EXPECT_TRUE(fs::is_directory(Root("x/y")));
    EXPECT_TRUE(m_root.CreateFolders(u"x/y"));
    EXPECT_TRUE(m_root.Exists(u"a/b/c.txt"));
    EXPECT_FALSE(m_root.Exists(u"a/b/d.txt"));
    // A name written again replaces the file, read-only or not.
    fs::permissions(Root("a/b/c.txt"), fs::perms::owner_read);
    EXPECT_TRUE(Write(u"a/b/c.txt", "new"));
    EXPECT_EQ(ReadBytes(Root("a/b/c.txt")), "new");
}

TEST_F(BeneathRootTest, NamesOutsideTheRootAreRefused)
{
    // Each name tries a different way out: a parent step, an absolute path, a drive letter, a
    // descent that climbs back past the root, and the root itself.
    for (const char16_t* pszName : {u"../outside/x.txt", u"/tmp/x.txt", u"C:/x.txt", u"a/../../x.txt", u"."}) {
        EXPECT_LT(m_root.CreateFile(pszName), 0) << CString(pszName);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << CString(pszName);
        EXPECT_FALSE(m_root.CreateFolders(pszName)) << CString(pszName);
    }
    EXPECT_TRUE(fs::is_empty(m_tmp.Path("outside")));
}

TEST_F(BeneathRootTest, LinksAreNeverPassed)
{
    // A link inside the root that points at the sibling folder: creating through it, and making a
    // folder under the link's own name, must both fail.
    fs::create_directory_symlink(m_tmp.Path("outside"), Root("link"));
    EXPECT_FALSE(Write(u"link/x.txt", "x"));
    EXPECT_FALSE(m_root.CreateFolders(u"link/sub"));
    EXPECT_FALSE(m_root.CreateFolders(u"link"));
    std::ofstream(m_tmp.Path("outside/t.txt")) << "outside";
    // A file link beside real names: writing its name must fail rather than follow it, and the
    // check below shows the target kept its bytes.
    fs::create_symlink(m_tmp.Path("outside/t.txt"), Root("t.txt"));
    EXPECT_FALSE(Write(u"t.txt", "x"));
    EXPECT_EQ(ReadBytes(m_tmp.Path("outside/t.txt")), "outside");
    // Removing a link removes the link itself.
    EXPECT_TRUE(m_root.Exists(u"t.txt"));
    EXPECT_TRUE(m_root.DeleteFile(u"t.txt"));
    EXPECT_FALSE(vexa_test::Exists(Root("t.txt")));
    EXPECT_EQ(ReadBytes(m_tmp.Path("outside/t.txt")), "outside");
    // Nothing written through the folder link earlier reached the sibling.
    EXPECT_FALSE(fs::exists(m_tmp.Path("outside/x.txt")));
    EXPECT_FALSE(fs::exists(m_tmp.Path("outside/sub")));
}

TEST_F(BeneathRootTest, MissingRootOrClosedRootFails)
{
    // This root is never opened successfully, so CreateFile on it must fail.
    CBeneathRoot root;
    EXPECT_FALSE(root.Open(m_tmp.WPath("nowhere")));
    EXPECT_LT(root.CreateFile(u"a.txt"), 0);
    // Open does not create a missing root, and it refuses a path naming a regular file.
    EXPECT_FALSE(fs::exists(m_tmp.Path("nowhere")));
    std::ofstream(m_tmp.Path("file")) << "f";
    EXPECT_FALSE(root.Open(m_tmp.WPath("file")));
}

}  // namespace
