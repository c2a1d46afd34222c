// Whole-file replacement and folder probes: planted links and names never lead a write out.
#include "platform/core/filereplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Lists the entries directly inside dir, without recursing. The names are sorted because
// directory_iterator has no set order, which lets tests compare against exact lists and catch any
// leftover temporary file.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat reads the entry itself, so a link's own mode is seen and not its target's. If lstat fails,
// st stays zeroed and the result is 0.
mode_t Mode(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Replacements happen in m_folder. m_outside holds the files that planted links point to, which
// must stay untouched.
class FileReplaceTest : public ::testing::Test {
protected:
    std::string In(const std::string& name) const { return m_folder.Path(name); }
    CString WIn(const std::string& name) const { return m_folder.WPath(name); }

    vexa_test::CTempFolder m_folder{"vexa_replace"};
    vexa_test::CTempFolder m_outside{"vexa_replace_victim"};
};

// The whole contents replace the file whether it exists or not, and a longer old content leaves no
// tail. REPLACE_PRIVATE yields 0600 even over a 0644 file, while for REPLACE_SHARED only the owner
// read and write bits are checked. A null pointer with size 0 gives an empty file. The final
// listing shows no temporary file is left.
TEST_F(FileReplaceTest, NewAndExistingFilesGetTheWholeContents)
{
    const std::string data = "new contents";
    ASSERT_TRUE(ReplaceFileSafely(WIn("a.bin"), data.data(), data.size(), REPLACE_PRIVATE));
    EXPECT_EQ(vexa_test::ReadBytes(In("a.bin")), data);
    EXPECT_EQ(Mode(In("a.bin")), 0600u);

    vexa_test::WriteBytes(In("b.bin"), "a much longer old content that must go entirely");
    chmod(In("b.bin").c_str(), 0644);
    ASSERT_TRUE(ReplaceFileSafely(WIn("b.bin"), data.data(), data.size(), REPLACE_PRIVATE));
    EXPECT_EQ(vexa_test::ReadBytes(In("b.bin")), data);
    EXPECT_EQ(Mode(In("b.bin")), 0600u);

    ASSERT_TRUE(ReplaceFileSafely(WIn("c.bin"), data.data(), data.size(), REPLACE_SHARED));
    EXPECT_EQ(Mode(In("c.bin")) & 0600, 0600u);
    ASSERT_TRUE(ReplaceFileSafely(WIn("empty.bin"), nullptr, 0, REPLACE_SHARED));
    EXPECT_EQ(vexa_test::ReadBytes(In("empty.bin")), "");
    EXPECT_EQ(Names(m_folder.Root()), (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "empty.bin"}));
}

// A victim file outside the folder stays byte for byte (and keeps its mode) whatever link is
// planted at the target's name.
TEST_F(FileReplaceTest, PlantedLinksAreReplacedNeverFollowed)
{
    struct LINK_CASE {
        const char* name;
        bool victimExists;
        REPLACE_MODE mode;
    };
    const LINK_CASE cases[] = {
        {"link to a file outside, private", true, REPLACE_PRIVATE},
        {"link to a file outside, shared", true, REPLACE_SHARED},
        {"link to nothing", false, REPLACE_PRIVATE},
    };
    const std::string victimBytes = "victim\n";
    const std::string data = "ours";
    for (const LINK_CASE& c : cases) {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        const std::string victim = m_outside.Path("victim");
        // Both names are removed so that each case starts clean. Removing a missing path is not an
        // error for fs::remove.
        fs::remove(victim);
        fs::remove(In("target"));
        if (c.victimExists) {
            vexa_test::WriteBytes(victim, victimBytes);
            chmod(victim.c_str(), 0444);
        }
        // The link is made even when the victim is absent, which gives the dangling case.
        fs::create_symlink(victim, In("target"));

        ASSERT_TRUE(ReplaceFileSafely(WIn("target"), data.data(), data.size(), c.mode));

        // The link itself is replaced by a regular file at the target name.
        EXPECT_FALSE(fs::is_symlink(In("target")));
        EXPECT_EQ(vexa_test::ReadBytes(In("target")), data);
        if (c.victimExists) {
            EXPECT_EQ(vexa_test::ReadBytes(victim), victimBytes);
            EXPECT_EQ(Mode(victim), 0444u);
        } else {
            EXPECT_FALSE(fs::exists(victim));
        }
        EXPECT_EQ(Names(m_folder.Root()), (std::vector<std::string>{"target"}));
    }
}

// Writing 300 bytes under a 100-byte limit fails, so ReplaceFileSafely returns false. The old
// "old" bytes stay, and no temporary file remains. The limit ends with its block, before the
// contents are read back.
TEST_F(FileReplaceTest, AFailedReplacementKeepsTheTargetAndLeavesNoTemporaryFile)
{
    // A full medium: writes past 100 bytes fail.
    vexa_test::WriteBytes(In("target"), "old");
    const std::string big(300, 'x');
    {
        vexa_test::CFileSizeLimit full(100);
        ASSERT_TRUE(full.IsSet());
        EXPECT_FALSE(ReplaceFileSafely(WIn("target"), big.data(), big.size(), REPLACE_SHARED));
    }
    EXPECT_EQ(vexa_test::ReadBytes(In("target")), "old");
    EXPECT_EQ(Names(m_folder.Root()), (std::vector<std::string>{"target"}));

    // A folder at the name is not replaced; a missing folder is no place for a file.
    fs::create_directory(In("dir"));
    // A folder at the target name is refused and left as a folder. A name inside a missing folder
    // is refused too, and nothing is created.
    EXPECT_FALSE(ReplaceFileSafely(WIn("dir"), big.data(), 10, REPLACE_SHARED));
    EXPECT_TRUE(fs::is_directory(In("dir")));
    EXPECT_FALSE(ReplaceFileSafely(WIn("missing/target"), big.data(), 10, REPLACE_SHARED));
    EXPECT_EQ(Names(m_folder.Root()), (std::vector<std::string>{"dir", "target"}));
}

// A link sits at the probe name and a file with a longer name sits beside it. Both probes succeed,
// using the folder as WDir gives it and as Root converted from UTF-8. Neither probe touches the
// link, the victim or the extra file, and each removes what it created.
TEST_F(FileReplaceTest, ProbeCreatesAndRemovesOnlyAFileOfItsOwn)
{
    const std::string victim = m_outside.Path("victim");
    vexa_test::WriteBytes(victim, "victim\n");
    fs::create_symlink(victim, In("probe.txt"));
    vexa_test::WriteBytes(In("probe.txt.keep"), "kept");

    EXPECT_TRUE(ProbeFolderWritable(m_folder.WDir(), u"probe.txt"));
    EXPECT_TRUE(ProbeFolderWritable(CString::FromUtf8(m_folder.Root()), u"probe.txt"));

    EXPECT_EQ(vexa_test::ReadBytes(victim), "victim\n");
    EXPECT_TRUE(fs::is_symlink(In("probe.txt")));
    EXPECT_EQ(Names(m_folder.Root()), (std::vector<std::string>{"probe.txt", "probe.txt.keep"}));
    EXPECT_FALSE(ProbeFolderWritable(WIn("missing/"), u"probe.txt"));
}

// IsSymbolicLink is true for any link, dangling or not, and false for a regular file or a missing
// name. IsOpenFileAtPath holds only when the path names the descriptor's file directly. It fails
// when the path reaches that file through a link or names another file.
TEST_F(FileReplaceTest, LinksAreToldFromFiles)
{
    vexa_test::WriteBytes(In("file"), "x");
    fs::create_symlink(In("file"), In("link"));
    fs::create_symlink(In("nothing"), In("dangling"));
    EXPECT_FALSE(IsSymbolicLink(WIn("file")));
    EXPECT_TRUE(IsSymbolicLink(WIn("link")));
    EXPECT_TRUE(IsSymbolicLink(WIn("dangling")));
    EXPECT_FALSE(IsSymbolicLink(WIn("nothing")));

    const int fd = open(In("file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsOpenFileAtPath(fd, WIn("file")));
    // The same file reached through a link, or a name that names another file now.
    EXPECT_FALSE(IsOpenFileAtPath(fd, WIn("link")));
    vexa_test::WriteBytes(In("other"), "y");
    EXPECT_FALSE(IsOpenFileAtPath(fd, WIn("other")));
    close(fd);
}

}  // namespace
