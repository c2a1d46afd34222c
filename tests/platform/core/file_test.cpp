// CFile and CStdioFile: open modes, sharing, seeks, lengths, text-mode line ends, exceptions.
#include "platform/core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/lasterror.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

// Each test gets a fresh temporary folder. Path builds the CString name handed to the code under
// test. Bytes and Put go straight through std streams, so what the checks see on disk does not
// depend on CFile itself.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion that fails in SetUp stops the test before its body runs, so no test works
        // in a folder that does not exist.
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
    }

    CString Path(const char* name) const { return CString::FromUtf8(m_dir + "/" + name); }
    // Reads the whole file in binary mode, so a "\r\n" on disk stays two bytes. A file that cannot
    // be opened reads as an empty string.
    std::string Bytes(const char* name) const
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Binary mode keeps every byte as given, and an existing file is truncated first.
    void Put(const char* name, const std::string& bytes) const
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << bytes;
    }

    vexa_test::CTempFolder m_tmp{"vexa_file"};
    std::string m_dir;
};

// Traces one handle through write, seek, read and truncate. Each Seek form returns the new
// absolute offset, and the final contents are checked through an independent read after Close.
TEST_F(FileTest, WriteSeekReadAndLength)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("a.bin"), CFile::modeReadWrite | CFile::modeCreate));
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.GetPosition(), 11u);
    // Seeking from the end: 11 - 5 = 6.
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    char buf[16] = {};
    // Only 5 bytes remain after offset 6, so a 16-byte request returns 5. The zeroed buffer
    // supplies the terminator that STREQ needs.
    EXPECT_EQ(f.Read(buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "world");
    f.SeekToBegin();
    EXPECT_EQ(f.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Reading 5 bytes from the start left the position at 5, so a relative seek of 1 gives 6.
    EXPECT_EQ(f.Seek(1, CFile::current), 6u);
    EXPECT_EQ(f.SeekToEnd(), 11u);
    // Shrinking to 4 keeps "hell" from "hello world".
    f.SetLength(4);
    EXPECT_EQ(f.GetLength(), 4u);
    f.Flush();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(Bytes("a.bin"), "hell");
}

// Each CFile lives in its own block, so its destructor closes it before the next open. modeCreate
// alone empties an existing file. Adding modeNoTruncate keeps the file's 12 bytes.
TEST_F(FileTest, CreateTruncatesUnlessNoTruncate)
{
    Put("t.bin", "old contents");
    {
        CFile f(Path("t.bin"), CFile::modeReadWrite | CFile::modeCreate | CFile::modeNoTruncate);
        EXPECT_EQ(f.GetLength(), 12u);
    }
    {
        CFile f(Path("t.bin"), CFile::modeWrite | CFile::modeCreate);
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_EQ(Bytes("t.bin"), "");
}

// Each failing Open that is given an exception object returns FALSE instead of throwing. It fills
// in the cause, the file name exactly as passed, and a non-empty message.
TEST_F(FileTest, OpenFailuresReportTheirCause)
{
    Put("ro.txt", "x");
    // Clearing every write bit lets the write cases fail while the final read open still succeeds.
    chmod((m_dir + "/ro.txt").c_str(), 0444);
    mkdir((m_dir + "/sub").c_str(), 0755);
    struct CASE {
        const char* name;
        const char* path;
        UINT flags;
        int cause;
    } cases[] = {
        {"missing file", "missing.txt", CFile::modeRead, CFileException::fileNotFound},
        {"missing folder", "nofolder/x.txt", CFile::modeRead, CFileException::badPath},
        {"read-only file for writing", "ro.txt", CFile::modeWrite, CFileException::accessDenied},
        {"read-only file recreated", "ro.txt", CFile::modeWrite | CFile::modeCreate, CFileException::accessDenied},
        {"folder", "sub", CFile::modeRead, CFileException::accessDenied},
    };
    // A fresh CFile and exception for each case keep one case's failure state out of the next.
    for (const CASE& c : cases) {
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(Path(c.path), c.flags, &e)) << c.name;
        EXPECT_EQ(e.m_cause, c.cause) << c.name;
        EXPECT_EQ(e.m_strFileName, Path(c.path)) << c.name;
        EXPECT_FALSE(e.GetErrorMessage().IsEmpty()) << c.name;
    }
    // The read-only file opens for reading.
    CFile f;
    // The same file opens for reading, so the refusals above come from the write request and not
    // from the file being unreadable.
    EXPECT_TRUE(f.Open(Path("ro.txt"), CFile::modeRead));
}

// The constructor form throws a heap-allocated CFileException pointer. The catcher owns it and
// must call Delete on it.
TEST_F(FileTest, ConstructorThrowsAPointerThatDeleteFrees)
{
    bool caught = false;
    try {
        CFile f(Path("missing.txt"), CFile::modeRead);
    } catch (CFileException* e) {
        caught = true;
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        // m_lOsError carries the Windows-style code as a LONG, next to the portable cause.
        EXPECT_EQ(e->m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
        // The message is cut to fit the 8-character buffer: 7 characters plus the terminator.
        // GetErrorMessage still returns TRUE when it cuts the text.
        TCHAR buf[8];
        EXPECT_TRUE(e->GetErrorMessage(buf, 8));
        EXPECT_EQ(WideLength(buf), 7u);
        e->Delete();  // freed; the sanitizer build would report a leak otherwise
    }
    // Stays false if the constructor did not throw, so a silent success fails the test.
    EXPECT_TRUE(caught);
}

// Holds a first open and tries a second. An open without a share flag counts as exclusive, and any
// open blocks an exclusive one. shareDenyNone next to shareDenyNone, and shareDenyWrite next to a
// read-only second open, both succeed.
TEST_F(FileTest, ExclusiveOpenShutsOutEveryOtherOpen)
{
    Put("s.txt", "data");
    struct CASE {
        const char* name;
        UINT first;
        UINT second;
        bool secondOpens;
    } cases[] = {
        {"no share flag is exclusive", CFile::modeRead, CFile::modeRead | CFile::shareDenyNone, false},
        {"exclusive against exclusive", CFile::modeReadWrite | CFile::shareExclusive, CFile::modeRead, false},
        {"shared open blocks an exclusive one", CFile::modeRead | CFile::shareDenyNone, CFile::modeRead, false},
        {"two shared opens", CFile::modeRead | CFile::shareDenyNone, CFile::modeReadWrite | CFile::shareDenyNone, true},
        {"deny write and deny none", CFile::modeRead | CFile::shareDenyWrite, CFile::modeRead | CFile::shareDenyNone,
         true},
    };
    for (const CASE& c : cases) {
        CFile first;
        ASSERT_TRUE(first.Open(Path("s.txt"), c.first)) << c.name;
        CFile second;
        CFileException e;
        EXPECT_EQ(second.Open(Path("s.txt"), c.second, &e), c.secondOpens ? TRUE : FALSE) << c.name;
        if (!c.secondOpens) {
            // A refusal must report sharingViolation specifically, not a generic access error.
            EXPECT_EQ(e.m_cause, CFileException::sharingViolation) << c.name;
        }
        // The second handle is released with Abort whether or not it opened, and the first with
        // Close.
        second.Abort();
        first.Close();
        // Once closed, the file opens again.
        CFile third;
        // A third open after Close shows the lock ends with the handle and does not stay for the
        // fixture's life.
        EXPECT_TRUE(third.Open(Path("s.txt"), CFile::modeRead)) << c.name;
    }
}

// The holder opens without a share flag, so it is exclusive. A create that would truncate is
// refused before it truncates, and the bytes stay.
TEST_F(FileTest, ExclusiveCreateDoesNotTruncateAHeldFile)
{
    Put("h.txt", "keep me");
    CFile holder;
    ASSERT_TRUE(holder.Open(Path("h.txt"), CFile::modeRead));
    CFile other;
    EXPECT_FALSE(other.Open(Path("h.txt"), CFile::modeWrite | CFile::modeCreate | CFile::shareDenyNone));
    EXPECT_EQ(Bytes("h.txt"), "keep me");
}

// A device is no file to write (the open refuses it), so a full medium is a file size limit.
TEST_F(FileTest, WriteToAFullMediumThrowsDiskFull)
{
    // The file is opened before the limit is set, so only the write meets the 4-byte limit. Eight
    // bytes exceed it.
    CFile f;
    ASSERT_TRUE(f.Open(Path("full.bin"), CFile::modeWrite | CFile::modeCreate | CFile::shareDenyNone));
    vexa_test::CFileSizeLimit limit(4);
    if (!limit.IsSet())
        GTEST_SKIP() << "the file size limit cannot be set here";
    int cause = -1;
    try {
        // A failed write throws, it does not return a short count, and the cause must be diskFull.
        f.Write("too long", 8);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    // The cause stays -1 when nothing was thrown, which fails the check.
    EXPECT_EQ(cause, CFileException::diskFull);
}

// Seeking to a negative absolute offset throws badSeek rather than clamping at zero.
TEST_F(FileTest, SeekBeforeStartThrowsBadSeek)
{
    CFile f(Path("b.bin"), CFile::modeReadWrite | CFile::modeCreate);
    int cause = -1;
    try {
        f.Seek(-1, CFile::begin);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::badSeek);
}

// Both "\r\n" and "\n" end a line, and a lone "\r" stays part of the line. A last line with no end
// is still returned, and an empty file yields no lines. A 10000-byte line must come back whole.
TEST_F(FileTest, TextModeReadsLines)
{
    struct CASE {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"windows line ends", "one\r\ntwo\r\n", {"one", "two"}},
        {"unix line ends", "one\ntwo\n", {"one", "two"}},
        {"last line without end", "one\r\ntwo", {"one", "two"}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"lone carriage return stays", "a\rb\r\n", {"a\rb"}},
        {"empty file", "", {}},
        {"long line across buffers", std::string(10000, 'z') + "\r\nend", {std::string(10000, 'z'), "end"}},
    };
    for (const CASE& c : cases) {
        Put("lines.txt", c.bytes);
        CStdioFile f(Path("lines.txt"), CFile::modeRead | CFile::typeText);
        std::vector<std::string> lines;
        std::string line;
        // ReadString returns false only at end of file. An empty line still returns true, as the
        // "empty lines" case shows.
        while (f.ReadString(line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// The CString overload decodes the line's bytes as UTF-8. No type flag is given, yet "\r\n" is
// still stripped, so CStdioFile reads in text mode by default.
TEST_F(FileTest, TextModeWideLinesAreUtf8)
{
    Put("wide.txt",
        "Gr\xC3\xBC\xC3\x9F"
        "e\r\n\xE4\xB8\xAD\r\n");
    CStdioFile f(Path("wide.txt"), CFile::modeRead);
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, CString(u"Grüße"));
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line, CString(u"中"));
    EXPECT_FALSE(f.ReadString(line));
}

// In text mode, which is also the default here, each "\n" goes out as "\r\n" for both the char16_t
// and std::string overloads. A string with no "\n" gets no line end added. typeBinary writes "\n"
// unchanged.
TEST_F(FileTest, TextModeWritesCrLf)
{
    {
        CStdioFile f(Path("out.txt"), CFile::modeWrite | CFile::modeCreate);
        f.WriteString(u"one\ntwo\n");
        // The narrow string's bytes are written as they are, so the file holds the UTF-8 of the
        // source literal.
        f.WriteString(std::string("Grüße\n"));
        f.WriteString(u"no end");
    }
    EXPECT_EQ(Bytes("out.txt"),
              "one\r\ntwo\r\nGr\xC3\xBC\xC3\x9F"
              "e\r\nno end");
    {
        CStdioFile f(Path("bin.txt"), CFile::modeWrite | CFile::modeCreate | CFile::typeBinary);
        f.WriteString(u"a\nb\n");
    }
    EXPECT_EQ(Bytes("bin.txt"), "a\nb\n");
}

// The file holds "ab\r\ncd\r\n", 8 bytes. After the first line the position reports 4, the bytes
// of "ab\r\n". Read then turns the 4 bytes "cd\r\n" into 3. After a rewind and one line, Write
// puts "X\r\n" at offset 4 over "cd\r" and leaves the last "\n".
TEST_F(FileTest, TextModeReadTranslatesAndPositionCountsBytes)
{
    Put("r.txt", "ab\r\ncd\r\n");
    CStdioFile f(Path("r.txt"), CFile::modeReadWrite);
    std::string line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(f.GetPosition(), 4u);  // buffered reading does not move the reported position
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "cd\n");
    f.SeekToBegin();
    ASSERT_TRUE(f.ReadString(line));
    f.Write("X\n", 2);  // lands behind the first line, not behind the buffered rest
    f.Close();
    EXPECT_EQ(Bytes("r.txt"), "ab\r\nX\r\n\n");  // "cd\r" overwritten
}

}  // namespace
