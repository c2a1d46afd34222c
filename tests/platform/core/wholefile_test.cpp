// Whole-file reads with a cap: a file up to the cap is read whole, a larger one (a sparse 64 GiB
// file too) is refused unread and reported, through each of the three ways in (a path, an open
// file, a name below a root); refusals made before anyone listens are handed over later.
#include "platform/core/wholefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/file.h"
#include "platform/core/lasterror.h"
#include "platform/core/rootfolder.h"
#include "support/temp_folder.h"

namespace {

// Cap used by the parameterised tests; the size cases sit just below, at and just above it.
constexpr size_t kCap = 4096;
// 64 shifted left by 30 gives 64 × 2^30 bytes. Files this size are made with truncate, so they are
// sparse and use little disk.
constexpr unsigned long long k64GiB = 64ull << 30;

// Refusal texts, collected under a mutex; the function-local static below creates the single
// instance on first use.
struct REPORTS {
    std::mutex lock;
    std::vector<std::string> texts;
};

REPORTS& Reports()
{
    static REPORTS s_reports;
    return s_reports;
}

// Refusal callback for SetReadRefusalProc. It stores each report as UTF-8 so tests can search it
// with std::string.
void Collect(const CString& strText)
{
    std::lock_guard<std::mutex> guard(Reports().lock);
    Reports().texts.push_back(strText.ToUtf8());
}

// Swaps the collected texts out under the lock, leaving the store empty. Each call therefore
// returns only the reports made since the previous call.
std::vector<std::string> TakeReports()
{
    std::lock_guard<std::mutex> guard(Reports().lock);
    std::vector<std::string> texts;
    texts.swap(Reports().texts);
    return texts;
}

enum WAY_IN { BY_PATH, OPEN_FILE, BELOW_ROOT };

const char* WayName(WAY_IN e)
{
    switch (e) {
        case BY_PATH: return "ByPath";
        case OPEN_FILE: return "OpenFile";
        case BELOW_ROOT: return "BelowRoot";
    }
    return "?";
}

class WholeFileTest : public ::testing::TestWithParam<WAY_IN> {
protected:
    // Installs the collector, then drains leftover reports so a test counts only its own.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.IsCreated());
        SetReadRefusalProc(Collect);
        TakeReports();
    }
    void TearDown() override
    {
        // Removes the callback before draining, so no later refusal reaches this collector.
        SetReadRefusalProc(nullptr);
        TakeReports();
    }

    // The file "f" of the given size: the text at its start, zeros (a hole) after it.
    void MakeFile(const std::string& text, unsigned long long nSize)
    {
        // truncate either extends the file with a hole or cuts it short, so the final size is
        // nSize whatever the text length.
        vexa_test::WriteBytes(m_tmp.Path("f"), text);
        ASSERT_EQ(truncate(m_tmp.Path("f").c_str(), static_cast<off_t>(nSize)), 0) << std::strerror(errno);
    }

    // Reads "f" through the way in chosen by the test parameter. It also returns FALSE when the
    // file or the root cannot be opened.
    BOOL Read(std::string& bytes, size_t nCap)
    {
        switch (GetParam()) {
            case BY_PATH: return ReadWholeFile(m_tmp.WPath("f"), bytes, nCap);
            case OPEN_FILE: {
                CFile file;
                if (!file.Open(m_tmp.WPath("f"), CFile::modeRead | CFile::shareDenyNone))
                    return FALSE;
                // Read from the start, wherever the file stood.
                file.Seek(3, CFile::begin);
                return ReadWholeFile(file, bytes, nCap);
            }
            case BELOW_ROOT: {
                CRootFolder root;
                // The root is opened on the temp folder, and the file is named relative to it.
                return root.Open(m_tmp.WDir()) && ReadWholeFileBelowRoot(root, u"f", bytes, nCap);
            }
        }
        return FALSE;
    }

    vexa_test::CTempFolder m_tmp{"vexa_wholefile"};
};

TEST_P(WholeFileTest, FilesUpToTheCapAreReadWholeLargerOnesAreRefusedUnread)
{
    struct CASE {
        const char* label;
        unsigned long long nSize;
        bool bRead;
    } cases[] = {
        {"empty", 0, true},
        {"short", 5, true},
        {"at the cap", kCap, true},
        {"one byte over the cap", kCap + 1, false},
        {"sparse 64 GiB", k64GiB, false},
    };
    const std::string text = "head\n";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        // The text is cut to the file size: 0 writes nothing, 5 writes all of "head\n". Truncate
        // then pads larger files with zeros.
        MakeFile(text.substr(0, static_cast<size_t>(std::min<unsigned long long>(c.nSize, text.size()))), c.nSize);
        // bytes starts non-empty, so the checks show that a read replaces it and a refusal empties
        // it.
        std::string bytes = "left over";
        const BOOL bRead = Read(bytes, kCap);
        const std::vector<std::string> reports = TakeReports();
        if (c.bRead) {
            EXPECT_TRUE(bRead);
            ASSERT_EQ(bytes.size(), c.nSize);
            // Only the first min(size, 5) bytes are compared: empty against empty for size 0,
            // otherwise "head\n".
            EXPECT_EQ(bytes.substr(0, text.size()), text.substr(0, bytes.size()));
            EXPECT_TRUE(reports.empty());
            continue;
        }
        EXPECT_FALSE(bRead);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
        EXPECT_TRUE(bytes.empty());
        ASSERT_EQ(reports.size(), 1u);
        // The one report names the path and the size in the form "N bytes", e.g. "4097 bytes".
        EXPECT_NE(reports[0].find(m_tmp.Path("f")), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(std::to_string(c.nSize) + " bytes"), std::string::npos) << reports[0];
        // Refused, not changed.
        struct stat st;
        // stat shows the refused file's size is unchanged.
        ASSERT_EQ(stat(m_tmp.Path("f").c_str(), &st), 0);
        EXPECT_EQ(static_cast<unsigned long long>(st.st_size), c.nSize);
    }
}

TEST_P(WholeFileTest, AnythingButARegularFileIsRefusedAtOnce)
{
    // Both a FIFO and, below, a symlink to a regular file are refused for every way in. Neither
    // refusal produces a report.
    ASSERT_EQ(mkfifo(m_tmp.Path("f").c_str(), 0600), 0);
    std::string bytes;
    EXPECT_FALSE(Read(bytes, kCap));
    ASSERT_EQ(unlink(m_tmp.Path("f").c_str()), 0);
    vexa_test::WriteBytes(m_tmp.Path("outside"), "outside");
    ASSERT_EQ(symlink(m_tmp.Path("outside").c_str(), m_tmp.Path("f").c_str()), 0);
    EXPECT_FALSE(Read(bytes, kCap));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(TakeReports().empty());
}

// The name generator suffixes each instance with ByPath, OpenFile or BelowRoot.
INSTANTIATE_TEST_SUITE_P(WaysIn, WholeFileTest, ::testing::Values(BY_PATH, OPEN_FILE, BELOW_ROOT),
                         [](const ::testing::TestParamInfo<WAY_IN>& info) { return WayName(info.param); });

// A file whose size the file system does not tell (0 in its status) is still held to the cap.
TEST(WholeFileSizeTest, AFileLargerThanItsStatusSaysIsCaughtWhileRead)
{
    SetReadRefusalProc(Collect);
    TakeReports();
    std::string bytes;
    // With a 1 MiB cap the file reads whole. With an 8-byte cap the read is refused, bytes is
    // emptied and exactly one report is made.
    EXPECT_TRUE(ReadWholeFile(u"/proc/self/status", bytes, 1 << 20));
    EXPECT_NE(bytes.find("Pid:"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile(u"/proc/self/status", bytes, 8));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(TakeReports().size(), 1u);
    SetReadRefusalProc(nullptr);
}

TEST(WholeFileSizeTest, RefusalsBeforeAnyoneListensAreHandedToTheFirstListener)
{
    vexa_test::CTempFolder tmp{"vexa_wholefile"};
    vexa_test::WriteBytes(tmp.Path("early"), std::string(100, 'x'));
    SetReadRefusalProc(nullptr);
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(tmp.WPath("early"), bytes, 10));
    // Reports are drained while no listener is set, so only what the new listener receives
    // afterwards is counted.
    TakeReports();
    SetReadRefusalProc(Collect);
    std::vector<std::string> reports = TakeReports();
    ASSERT_FALSE(reports.empty());
    // The newest handed-over report must name this test's file.
    EXPECT_NE(reports.back().find(tmp.Path("early")), std::string::npos) << reports.back();
    // Handed over once.
    SetReadRefusalProc(nullptr);
    // Removing and reinstalling the listener delivers nothing more, because kept refusals are
    // handed over once.
    SetReadRefusalProc(Collect);
    EXPECT_TRUE(TakeReports().empty());
    SetReadRefusalProc(nullptr);
}

TEST(WholeFileHeadTest, TheHeadOfALargeFileIsReadAloneWithoutRefusal)
{
    vexa_test::CTempFolder tmp{"vexa_wholefile"};
    vexa_test::WriteBytes(tmp.Path("f"), "first line\n");
    ASSERT_EQ(truncate(tmp.Path("f").c_str(), static_cast<off_t>(k64GiB)), 0);
    std::string bytes;
    // Only the first 6 bytes of a 64 GiB sparse file are read, giving "first " from "first
    // line\n", with no size refusal.
    ASSERT_TRUE(ReadFileHeadNoFollow(tmp.WPath("f"), bytes, 6));
    EXPECT_EQ(bytes, "first ");
}

}  // namespace
