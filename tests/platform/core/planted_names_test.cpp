// The file layer's calls against names planted by someone else: links to an outside file,
// dangling links, hard links, FIFOs and device nodes at the name, and a link at a folder on the
// way below a confining folder. Whatever the call, the outside file stays byte-identical (and
// keeps its mode), nothing appears outside, and no call waits on a special file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/core/file.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "support/planted_names.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kVictimText = "outside, must stay as it is\n";

using enum vexa_test::PLANT;
using vexa_test::Listing;
using vexa_test::PLANT;
using vexa_test::PlantName;

// One call of the layer on the planted name (the path given) with a source file beside it.
struct CALL {
    const char* name;
    std::function<bool(const CString& target, const CString& source)> run;
};

bool OpenWith(const CString& path, UINT flags, bool write)
{
    CFile f;
    if (!f.Open(path, flags))
        return false;
    try {
        if (write)
            f.Write("planted?", 8);
        else {
            char buf[16];
            f.Read(buf, sizeof buf);
        }
        f.Close();
    } catch (CFileException* e) {
        e->Delete();
        f.Abort();
        return false;
    }
    return true;
}

const CALL kCalls[] = {
    {"OpenRead",
     [](const CString& t, const CString&) { return OpenWith(t, CFile::modeRead | CFile::shareDenyNone, false); }},
    {"OpenWrite",
     [](const CString& t, const CString&) { return OpenWith(t, CFile::modeWrite | CFile::shareDenyNone, true); }},
    {"OpenCreateTruncate",
     [](const CString& t, const CString&) { return OpenWith(t, CFile::modeCreate | CFile::modeWrite, true); }},
    {"OpenCreateKeep",
     [](const CString& t, const CString&) {
         return OpenWith(t, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite, true);
     }},
    {"OpenCreateNew",
     [](const CString& t, const CString&) { return OpenWith(t, CFile::modeCreateNew | CFile::modeWrite, true); }},
    {"StdioWriteText",
     [](const CString& t, const CString&) {
         CStdioFile f;
         if (!f.Open(t, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
             return false;
         f.WriteString(std::string("text\n"));
         f.Close();
         return true;
     }},
    {"CopyOnto", [](const CString& t, const CString& s) { return CopyFile(s, t, FALSE) != FALSE; }},
    {"CopyFrom", [](const CString& t, const CString& s) { return CopyFile(t, s + u".copy", FALSE) != FALSE; }},
    {"ReplaceWhole",
     [](const CString& t, const CString&) { return ReplaceFileSafely(t, "new", 3, REPLACE_SHARED) != FALSE; }},
    {"MoveOnto",
     [](const CString& t, const CString& s) { return MoveFileEx(s, t, MOVEFILE_REPLACE_EXISTING) != FALSE; }},
    {"SetReadOnly",
     [](const CString& t, const CString&) { return SetFileAttributes(t, FILE_ATTRIBUTE_READONLY) != FALSE; }},
    {"OwnerOnly", [](const CString& t, const CString&) { return SetFileOwnerOnly(t) != FALSE; }},
    {"OwnerExecutable", [](const CString& t, const CString&) { return SetFileOwnerExecutable(t) != FALSE; }},
    {"Delete", [](const CString& t, const CString&) { return DeleteFile(t) != FALSE; }},
    {"CreateFolder", [](const CString& t, const CString&) { return CreateDirectory(t) != FALSE; }},
};

struct CASE {
    PLANT plant;
    size_t call;
};

std::string CaseName(const ::testing::TestParamInfo<CASE>& info)
{
    return std::string(PlantName(info.param.plant)) + "_" + kCalls[info.param.call].name;
}

std::vector<CASE> AllCases()
{
    std::vector<CASE> cases;
    for (PLANT p : {LINK_TO_VICTIM, DANGLING_LINK, HARD_LINK, FIFO, CHAR_DEVICE, LINKED_FOLDER})
        for (size_t c = 0; c < std::size(kCalls); ++c)
            cases.push_back({p, c});
    return cases;
}

class PlantedNameTest : public ::testing::TestWithParam<CASE> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_inside.IsCreated());
        ASSERT_TRUE(m_outside.IsCreated());
        AddConfiningFolder(CString::FromUtf8(m_inside.Root()));
        vexa_test::WriteBytes(m_outside.Path("victim.txt"), kVictimText);
        chmod(m_outside.Path("victim.txt").c_str(), 0644);
        vexa_test::WriteBytes(m_inside.Path("source.bin"), "source bytes");
    }
    void TearDown() override { RemoveConfiningFolder(CString::FromUtf8(m_inside.Root())); }

    // Plants the name; the path the call is given. False (skip) when it cannot be planted here.
    bool Plant(PLANT plant, std::string& target)
    {
        const std::string victim = m_outside.Path("victim.txt");
        target = m_inside.Path("target.txt");
        if (plant != LINKED_FOLDER)
            return vexa_test::PlantEntry(plant, target, victim, m_outside.Path("made.txt"));
        target = m_inside.Path("sub/target.txt");
        fs::copy_file(victim, m_outside.Path("target.txt"));
        return symlink(m_outside.Root().c_str(), m_inside.Path("sub").c_str()) == 0;
    }

    vexa_test::CTempFolder m_inside{"vexa_planted_in"};
    vexa_test::CTempFolder m_outside{"vexa_planted_out"};
};

TEST_P(PlantedNameTest, OutsideFileStaysAsItWasAndNothingWaits)
{
    const CASE c = GetParam();
    std::string target;
    if (!Plant(c.plant, target))
        GTEST_SKIP() << PlantName(c.plant) << " cannot be made here (" << std::strerror(errno) << ")";
    struct stat before;
    ASSERT_EQ(stat(m_outside.Path("victim.txt").c_str(), &before), 0);
    const std::string outsideBefore = Listing(m_outside.Root());
    const std::string outsideTarget =
        c.plant == LINKED_FOLDER ? vexa_test::ReadBytes(m_outside.Path("target.txt")) : std::string();

    const CString wTarget = CString::FromUtf8(target);
    const CString wSource = CString::FromUtf8(m_inside.Path("source.bin"));
    auto done = std::async(std::launch::async, [&] { return kCalls[c.call].run(wTarget, wSource); });
    // A call that waits on the FIFO is released by an opener of the other end, then fails.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK);
        done.wait();
        if (fd >= 0)
            close(fd);
        FAIL() << kCalls[c.call].name << " waited on " << PlantName(c.plant);
    }
    const bool ok = done.get();

    EXPECT_EQ(vexa_test::ReadBytes(m_outside.Path("victim.txt")), kVictimText);
    struct stat after;
    ASSERT_EQ(stat(m_outside.Path("victim.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(Listing(m_outside.Root()), outsideBefore);
    if (c.plant == LINKED_FOLDER) {
        EXPECT_EQ(vexa_test::ReadBytes(m_outside.Path("target.txt")), outsideTarget);
    }
    // Opens never succeed on a planted name (a dangling link included); a refusal says why.
    const std::string call = kCalls[c.call].name;
    if (call.rfind("Open", 0) == 0 || call == "StdioWriteText") {
        const bool readOfHardLink = c.plant == HARD_LINK && call == "OpenRead";
        if (!readOfHardLink) {
            EXPECT_FALSE(ok);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layer, PlantedNameTest, ::testing::ValuesIn(AllCases()), CaseName);

// The refusal of an open is an ordinary failure with a cause and a last error to log.
TEST(PlantedNameRefusalTest, OpenOfLinkOrSpecialFileFailsWithCauseAndLastError)
{
    vexa_test::CTempFolder tmp("vexa_refusal");
    ASSERT_TRUE(tmp.IsCreated());
    ASSERT_EQ(symlink("/etc/hostname", tmp.Path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.Path("fifo").c_str(), 0666), 0);
    const struct {
        const char* name;
        DWORD code;
    } cases[] = {{"link", ERROR_CANT_RESOLVE_FILENAME}, {"fifo", ERROR_CANT_ACCESS_FILE}};
    for (const auto& c : cases) {
        for (UINT flags : {UINT(CFile::modeRead), UINT(CFile::modeWrite), UINT(CFile::modeCreate | CFile::modeWrite)}) {
            CFile f;
            CFileException e;
            SetLastError(ERROR_SUCCESS);
            EXPECT_FALSE(f.Open(tmp.WPath(c.name), flags, &e)) << c.name << " " << flags;
            EXPECT_EQ(e.m_cause, CFileException::accessDenied) << c.name;
            EXPECT_EQ(static_cast<DWORD>(e.m_lOsError), c.code) << c.name;
            EXPECT_EQ(GetLastError(), c.code) << c.name;
            EXPECT_FALSE(e.GetErrorMessage().IsEmpty());
        }
    }
    // Thrown by the constructor as every other open failure.
    bool thrown = false;
    try {
        CFile f(tmp.WPath("fifo"), CFile::modeRead);
    } catch (CFileException* e) {
        thrown = e->m_cause == CFileException::accessDenied;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

// The copy is a new file: a dangling link at the target is replaced as a link, and a copy never
// writes into a file that another name shares.
TEST(PlantedNameRefusalTest, CopyAndReplaceMakeANewFileInPlaceOfTheEntry)
{
    vexa_test::CTempFolder in("vexa_copy_in");
    vexa_test::CTempFolder out("vexa_copy_out");
    vexa_test::WriteBytes(in.Path("src"), "new program");
    chmod(in.Path("src").c_str(), 0700);
    ASSERT_EQ(symlink(out.Path("made").c_str(), in.Path("dangling").c_str()), 0);
    ASSERT_TRUE(CopyFile(in.WPath("src"), in.WPath("dangling"), FALSE));
    EXPECT_FALSE(fs::exists(out.Path("made")));
    EXPECT_FALSE(fs::is_symlink(in.Path("dangling")));
    EXPECT_EQ(vexa_test::ReadBytes(in.Path("dangling")), "new program");
    struct stat st;
    ASSERT_EQ(stat(in.Path("dangling").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing but the copy is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(in.Root()), fs::directory_iterator()), 2);
}

// Writers that keep writing a name while someone swaps it for links to an outside file, over and
// over: the outside file never changes. Symbolic links are swapped in under every call; hard
// links under the calls that always make a new file (a copy, a whole replacement).
struct RACE {
    const char* name;
    bool hardLinks;
    std::function<void(const CString& name, const CString& source, int i)> write;
};

class PlantedNameRaceTest : public ::testing::TestWithParam<RACE> {};

TEST_P(PlantedNameRaceTest, SwappedForLinksWhileWrittenTheOutsideFileNeverChanges)
{
    vexa_test::CTempFolder in("vexa_race_in");
    vexa_test::CTempFolder out("vexa_race_out");
    ASSERT_TRUE(in.IsCreated() && out.IsCreated());
    AddConfiningFolder(CString::FromUtf8(in.Root()));
    const std::string victim = out.Path("victim.txt");
    vexa_test::WriteBytes(victim, kVictimText);
    chmod(victim.c_str(), 0644);
    const std::string name = in.Path("record.txt");
    const std::string spare = in.Path("spare");
    const bool hardLinks = GetParam().hardLinks;
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            unlink(spare.c_str());
            if (hardLinks && i % 2 == 0)
                link(victim.c_str(), spare.c_str());
            else
                symlink(victim.c_str(), spare.c_str());
            rename(spare.c_str(), name.c_str());
            std::this_thread::yield();
        }
    });
    const CString wName = CString::FromUtf8(name);
    const CString wSource = CString::FromUtf8(in.Path("source"));
    vexa_test::WriteBytes(in.Path("source"), "copied bytes");
    for (int i = 0; i < 1000; ++i)
        GetParam().write(wName, wSource, i);
    stop = true;
    swapper.join();
    RemoveConfiningFolder(CString::FromUtf8(in.Root()));
    EXPECT_EQ(vexa_test::ReadBytes(victim), kVictimText);
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

const RACE kRaces[] = {
    {"InPlaceWrites", false,
     [](const CString& n, const CString&, int i) {
         OpenWith(n,
                  i % 2 ? CFile::modeCreate | CFile::modeWrite
                        : CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite,
                  true);
     }},
    {"ModeChanges", false, [](const CString& n, const CString&, int) { SetFileOwnerExecutable(n); }},
    {"NewFiles", true,
     [](const CString& n, const CString& s, int i) {
         if (i % 2)
             CopyFile(s, n, FALSE);
         else
             ReplaceFileSafely(n, "whole", 5, REPLACE_SHARED);
     }},
};

INSTANTIATE_TEST_SUITE_P(Layer, PlantedNameRaceTest, ::testing::ValuesIn(kRaces),
                         [](const ::testing::TestParamInfo<RACE>& info) { return std::string(info.param.name); });

}  // namespace
