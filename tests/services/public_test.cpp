// Shared helpers: settings files byte for byte, list files, drives, folder listings, faults.
#include "services/public.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/core/drives.h"
#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/module.h"
#include "platform/core/thread.h"
#include "platform/core/wholefile.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace {

// The program folder of this test program, set before anything caches it.
const std::string& ProgramDir()
{
    // Made once, before any test or global reads the module folder, so the cached folder is this
    // temporary one. The string is never freed, so the exit handler can still read it.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_public_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
        std::atexit([] { std::filesystem::remove_all(ProgramDir()); });
        return new std::string(pattern);
    }();
    return *folder;
}
// Creates the folder during static initialisation, before any test runs.
const bool kProgramDirReady = !ProgramDir().empty();

// Texts passed to the read-refusal procedure, collected by the oversized-file test.
std::vector<CString>& RefusalTexts()
{
    static std::vector<CString> s_texts;
    return s_texts;
}

// Encodes text as UTF-16LE, low byte first, with no byte-order mark. For example, u"A" gives the
// bytes 41 00.
std::string Utf16Le(const std::u16string& text)
{
    std::string bytes;
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

class PublicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
    }
    // Some tests change the global code page, so TearDown sets it back to 28591 for the next test.
    void TearDown() override { g_nCodePage = 28591; }
    // Path gives the CString form used by the code under test. Sys gives the std::string form used
    // for checks through std::filesystem and streams.
    CString Path(const std::string& name) const { return CString::FromUtf8(m_dir + "/" + name); }
    std::string Sys(const std::string& name) const { return m_dir + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Sys(name)).parent_path());
        std::ofstream out(Sys(name), std::ios::binary);
        out << bytes;
    }
    std::string Bytes(const std::string& name) const
    {
        std::ifstream in(Sys(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Sys(name)); }
    // The sorted names in the test folder, used to show that no temporary or stray file remains.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    vexa_test::CTempFolder m_tmp{"vexa_pub"};
    std::string m_dir;
};

// ---- Program folder ------------------------------------------------------------------------

TEST_F(PublicTest, ProgramFolderHasTrailingSlashAndIsCached)
{
    const CString expected = CString::FromUtf8(ProgramDir() + "/");
    EXPECT_EQ(GetModuleDir(), expected);
    EXPECT_EQ(GetAppDir(), expected);
    // The same address on each call: GetAppDir returns a reference to one cached string.
    EXPECT_EQ(&GetAppDir(), &GetAppDir());
    // Once both folders are cached, changing the module name must not move either of them.
    SetModuleFileNameForTest(u"/elsewhere/VexaUpdate");
    EXPECT_EQ(GetModuleDir(), expected);  // both caches keep what they saw first
    EXPECT_EQ(GetAppDir(), expected);
    TCHAR buf[MAX_PATH];
    // GetModuleDirBuf reads the current module name, so it sees the new one, without the trailing
    // slash.
    GetModuleDirBuf(buf, MAX_PATH);
    EXPECT_EQ(CString(buf), CString(u"/elsewhere"));
    // A buffer of four characters holds three and the terminator, so /elsewhere is cut to /el.
    GetModuleDirBuf(buf, 4);
    EXPECT_EQ(CString(buf), CString(u"/el"));
    SetModuleFileNameForTest(CString::FromUtf8(ProgramDir() + "/VexaUpdate"));
}

// ---- Settings files ------------------------------------------------------------------------

struct INI_WRITE_CASE {
    const char* name;
    // When exists is false, no file is there before the call.
    bool exists;
    std::u16string before;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
    BOOL result;
    // after is the whole expected file as text, compared byte for byte once encoded.
    std::u16string after;
};

TEST_F(PublicTest, WriteIniValueByteForByte)
{
    const char16_t bom = 0xFEFF;
    // A new key goes straight under its section header, ahead of older keys. A missing section is
    // appended at the end, even onto a last line without CRLF. Headers match case-sensitively and
    // only as a whole line. A refused write, such as an empty value or an entry without a line
    // end, leaves the file as it was.
    const INI_WRITE_CASE cases[] = {
        {"missing file", false, u"", u"Setup", u"Language", u"English", TRUE, u"[Setup]\r\nLanguage=English\r\n"},
        {"empty file", true, u"", u"Setup", u"Language", u"English", TRUE, u"[Setup]\r\nLanguage=English\r\n"},
        {"second key goes under the header", true, u"[Setup]\r\nLanguage=English\r\n", u"Setup", u"Font", u"Tahoma",
         TRUE, u"[Setup]\r\nFont=Tahoma\r\nLanguage=English\r\n"},
        {"new section appended", true, u"[A]\r\nk=v\r\n", u"B", u"x", u"1", TRUE, u"[A]\r\nk=v\r\n[B]\r\nx=1\r\n"},
        {"new section on the last line", true, u"[A]\r\nk=v", u"B", u"x", u"1", TRUE, u"[A]\r\nk=v[B]\r\nx=1\r\n"},
        {"longer value", true, u"[S]\r\na=1\r\nkey=short\r\nz=9\r\n", u"S", u"key", u"a much longer value", TRUE,
         u"[S]\r\na=1\r\nkey=a much longer value\r\nz=9\r\n"},
        {"shorter value", true, u"[S]\r\nkey=a long old value\r\nz=9\r\n", u"S", u"key", u"x", TRUE,
         u"[S]\r\nkey=x\r\nz=9\r\n"},
        {"empty value refused", true, u"[S]\r\nkey=old\r\n", u"S", u"key", u"", FALSE, u"[S]\r\nkey=old\r\n"},
        {"entry without line end", true, u"[Setup]\r\nLanguage=English", u"Setup", u"Language", u"Deutsch", FALSE,
         u"[Setup]\r\nLanguage=English"},
        {"header in other case is another section", true, u"[setup]\r\nLanguage=English\r\n", u"Setup", u"Language",
         u"Deutsch", TRUE, u"[setup]\r\nLanguage=English\r\n[Setup]\r\nLanguage=Deutsch\r\n"},
        {"header without line end is not found", true, u"[Setup] \r\nLanguage=English\r\n", u"Setup", u"Language",
         u"Deutsch", TRUE, u"[Setup] \r\nLanguage=English\r\n[Setup]\r\nLanguage=Deutsch\r\n"},
        {"byte-order mark stays", true, std::u16string(1, bom) + u"[Setup]\r\nLanguage=English\r\n", u"Setup",
         u"Language", u"Deutsch", TRUE, std::u16string(1, bom) + u"[Setup]\r\nLanguage=Deutsch\r\n"},
        {"key must begin a line", true, u"[S]\r\nMinVersion=1\r\nVersion=2\r\n", u"S", u"Version", u"3", TRUE,
         u"[S]\r\nMinVersion=1\r\nVersion=3\r\n"},
        {"entry of a later section is not taken", true, u"[A]\r\nx=1\r\n[B]\r\nk=2\r\n", u"A", u"k", u"5", TRUE,
         u"[A]\r\nk=5\r\nx=1\r\n[B]\r\nk=2\r\n"},
        {"non-ascii value", true, u"[Setup]\r\nLanguage=English\r\n", u"Setup", u"Language", u"日本の言語", TRUE,
         u"[Setup]\r\nLanguage=日本の言語\r\n"},
    };
    // Each case starts from a fresh file, or from none when exists is false.
    for (const INI_WRITE_CASE& c : cases) {
        std::filesystem::remove(Sys("t.ini"));
        if (c.exists)
            Put("t.ini", Utf16Le(c.before));
        EXPECT_EQ(WriteIniValue(c.section, c.key, c.value, Path("t.ini")), c.result) << c.name;
        EXPECT_EQ(Bytes("t.ini"), Utf16Le(c.after)) << c.name;
    }
    // Nothing but the file is left behind: no temporary file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"t.ini"}));
}

TEST_F(PublicTest, WriteIniValueRefusesEmptyArgumentsWithoutTouchingFiles)
{
    // An empty section, key or path is refused, and no file is made.
    EXPECT_FALSE(WriteIniValue(u"", u"k", u"v", Path("a.ini")));
    EXPECT_FALSE(WriteIniValue(u"S", u"", u"v", Path("a.ini")));
    EXPECT_FALSE(WriteIniValue(u"S", u"k", u"v", u""));
    EXPECT_FALSE(Exists("a.ini"));
}

TEST_F(PublicTest, ReadIniValueCases)
{
    // A value comes back exactly as stored, blanks kept. Section and key match case-sensitively,
    // and an entry on a last line without CRLF is not found. A leading FF FE mark is skipped, an
    // odd last byte is dropped, and nothing after a zero character is seen.
    struct CASE {
        const char* name;
        std::string bytes;  // empty: no file
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    } cases[] = {
        {"value as stored, blanks included", Utf16Le(u"[S]\r\nk=  spaced  \r\n"), u"S", u"k", u"  spaced  "},
        {"empty value", Utf16Le(u"[S]\r\nk=\r\n"), u"S", u"k", u""},
        {"missing key", Utf16Le(u"[S]\r\nother=1\r\n"), u"S", u"k", u"dflt"},
        {"missing section", Utf16Le(u"[T]\r\nk=1\r\n"), u"S", u"k", u"dflt"},
        {"last line without line end", Utf16Le(u"[S]\r\nk=1"), u"S", u"k", u"dflt"},
        {"section in other case", Utf16Le(u"[s]\r\nk=1\r\n"), u"S", u"k", u"dflt"},
        {"key in other case", Utf16Le(u"[S]\r\nK=1\r\n"), u"S", u"k", u"dflt"},
        {"byte-order mark", "\xFF\xFE" + Utf16Le(u"[S]\r\nk=1\r\n"), u"S", u"k", u"1"},
        {"zero character hides the rest", Utf16Le(std::u16string(u"[S]\r\nj=1\r\n\0k=2\r\n", 16)), u"S", u"k", u"dflt"},
        {"odd trailing byte ignored", Utf16Le(u"[S]\r\nk=1\r\n") + "x", u"S", u"k", u"1"},
        {"empty file", "", u"S", u"k", u"dflt"},
        {"empty section name", Utf16Le(u"[]\r\nk=1\r\n"), u"", u"k", u"dflt"},
        {"empty key", Utf16Le(u"[S]\r\n=1\r\n"), u"S", u"", u"dflt"},
    };
    for (const CASE& c : cases) {
        Put("r.ini", c.bytes);
        EXPECT_EQ(ReadIniValue(c.section, c.key, u"dflt", Path("r.ini")), CString(c.expected)) << c.name;
    }
    // A missing file or an empty path gives the default. With an empty default the result is an
    // empty CString.
    EXPECT_EQ(ReadIniValue(u"S", u"k", u"dflt", Path("missing.ini")), CString(u"dflt"));
    EXPECT_EQ(ReadIniValue(u"S", u"k", u"dflt", u""), CString(u"dflt"));
    EXPECT_EQ(ReadIniValue(u"S", u"k", u"", Path("missing.ini")), CString());
}

TEST_F(PublicTest, ReadsAFileAsAWindowsProgramWritesIt)
{
    // UTF-16LE, CRLF, no byte-order mark, several sections.
    Put("Version.txt", Utf16Le(u"[MANVERSION]\r\nVersion=V4.12\r\n"));
    EXPECT_EQ(ReadIniValue(u"MANVERSION", u"Version", u"", Path("Version.txt")), CString(u"V4.12"));
    // The same program-style file can hold several keys; each is found by name, and non-ASCII text
    // is read back as written.
    Put("temp.ini", Utf16Le(u"[DEL]\r\nMinVerNoNedDeL=V2.00\r\nDelFolder=Old Data,Ünïcode\r\n"));
    EXPECT_EQ(ReadIniValue(u"DEL", u"DelFolder", u"", Path("temp.ini")), CString(u"Old Data,Ünïcode"));
    EXPECT_EQ(ReadIniValue(u"DEL", u"MinVerNoNedDeL", u"", Path("temp.ini")), CString(u"V2.00"));
}

TEST_F(PublicTest, SettingsFileHeldElsewhereGivesDefaultAndFalse)
{
    Put("held.ini", Utf16Le(u"[S]\r\nk=old\r\n"));
    CFile holder;
    // While another handle holds the file with shareExclusive, reading gives the default and
    // writing gives FALSE with the bytes unchanged. Once the handle is closed, both work.
    ASSERT_TRUE(holder.Open(Path("held.ini"), CFile::modeRead | CFile::shareExclusive));
    EXPECT_EQ(ReadIniValue(u"S", u"k", u"dflt", Path("held.ini")), CString(u"dflt"));
    EXPECT_FALSE(WriteIniValue(u"S", u"k", u"new", Path("held.ini")));
    holder.Close();
    EXPECT_EQ(Bytes("held.ini"), Utf16Le(u"[S]\r\nk=old\r\n"));
    EXPECT_TRUE(WriteIniValue(u"S", u"k", u"new", Path("held.ini")));
    EXPECT_EQ(ReadIniValue(u"S", u"k", u"dflt", Path("held.ini")), CString(u"new"));
}

TEST_F(PublicTest, FailedWriteMidwayKeepsTheOldFile)
{
    // A full medium: writes past 200 bytes fail (EFBIG). Rewriting the file in place would leave
    // it cut at 200 bytes; the old contents must stay whole.
    const std::string old = Utf16Le(u"[Setup]\r\nLanguage=English\r\n");
    Put("Setup.ini", old);
    {
        vexa_test::CFileSizeLimit full(200);
        ASSERT_TRUE(full.IsSet());
        // 300 'x' make the file 320 characters, 640 bytes in UTF-16, so the write hits the
        // 200-byte limit partway through.
        EXPECT_FALSE(WriteIniValue(u"Setup", u"Language", CString(u'x', 300), Path("Setup.ini")));
    }
    EXPECT_EQ(Bytes("Setup.ini"), old);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Setup.ini"}));  // the temporary file is gone
}

TEST_F(PublicTest, WriteIniValueNeverWritesThroughALink)
{
    // A victim outside the folder, and settings files that are links to it or to nothing.
    vexa_test::CTempFolder outside{"vexa_pub_victim"};
    const std::string victim = outside.Root() + "/victim.ini";
    const std::string victimBytes = Utf16Le(u"[Setup]\r\nLanguage=English\r\n");
    {
        std::ofstream out(victim, std::ios::binary);
        out << victimBytes;
    }
    // Setup.ini links to the victim, and Dangling.ini links to a name that does not exist yet,
    // which a write through the link would create.
    std::filesystem::create_symlink(victim, Sys("Setup.ini"));
    std::filesystem::create_symlink(outside.Root() + "/created.ini", Sys("Dangling.ini"));

    // Both writes are refused rather than followed through the link.
    EXPECT_FALSE(WriteIniValue(u"Setup", u"Language", u"German", Path("Setup.ini")));
    EXPECT_FALSE(WriteIniValue(u"Setup", u"Language", u"German", Path("Dangling.ini")));

    EXPECT_EQ(Bytes("Setup.ini"), victimBytes);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), victimBytes);
    // The link itself stays a link and is not replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(Sys("Setup.ini")));
    EXPECT_FALSE(std::filesystem::exists(outside.Root() + "/created.ini"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Dangling.ini", "Setup.ini"}));
}

// ---- Files and folders ---------------------------------------------------------------------

// This program's own package is known by "RI ZEDU" in any letter case, anywhere in the name.
TEST(OwnPackageName, FoundInAnyLetterCase)
{
    const struct {
        const char16_t* pszName;
        BOOL bOwn;
    } cases[] = {
        {u"RI ZEDU", TRUE}, {u"Vexa ri zedu Suite", TRUE}, {u"Ri ZeDu", TRUE}, {u"RIZEDU", FALSE}, {u"RI  ZEDU", FALSE},
        {u"", FALSE},       {u"System Program", FALSE},
    };
    // Letter case is ignored, but the text must be exactly RI ZEDU with one blank between the
    // parts; an empty name is not a match.
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnPackageName(c.pszName), c.bOwn) << CString(c.pszName).ToUtf8();
}

TEST_F(PublicTest, FileExistsAndIsDirectory)
{
    Put("f.txt", "x");
    EXPECT_TRUE(FileExists(Path("f.txt")));
    // Path("") is the test folder with a trailing slash, which exists, so FileExists holds for a
    // folder. An empty string gives FALSE.
    EXPECT_TRUE(FileExists(Path("")));
    EXPECT_FALSE(FileExists(Path("none")));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_TRUE(IsDirectory(Path("")));
    EXPECT_FALSE(IsDirectory(Path("f.txt")));
    EXPECT_FALSE(IsDirectory(Path("none")));
}

TEST_F(PublicTest, MakeFileWritable)
{
    Put("w.txt", "x");
    Put("ro.txt", "x");
    SetFileAttributes(Path("ro.txt"), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(MakeFileWritable(Path("missing.txt")));
    EXPECT_TRUE(MakeFileWritable(Path("w.txt")));
    // For a read-only file the call returns FALSE, yet the read-only flag is cleared and the file
    // opens for writing afterwards. A missing file also gives FALSE.
    EXPECT_FALSE(MakeFileWritable(Path("ro.txt")));
    EXPECT_EQ(GetFileAttributes(Path("ro.txt")) & FILE_ATTRIBUTE_READONLY, 0u);
    CFile f;
    EXPECT_TRUE(f.Open(Path("ro.txt"), CFile::modeWrite));
}

TEST_F(PublicTest, ReadFirstLine)
{
    // codePage sets g_nCodePage, the code page used to decode the line's bytes. The line ends at
    // the first CR or LF, and a longer line is cut to 255 characters, so 400 'a' give 255.
    struct CASE {
        const char* name;
        int codePage;
        std::string bytes;
        std::u16string line;
    } cases[] = {
        {"starts with a line end", 28591, "\r\nsecond", u""},
        {"carriage return ends", 28591, "V1.20\rrest", u"V1.20"},
        {"line feed ends", 28591, "Name\nrest", u"Name"},
        {"no line end", 28591, "only", u"only"},
        {"program code page", 936, "\xD6\xD0\xCE\xC4\r\n", u"中文"},
        {"latin-1", 28591, "Espa\xF1ol\r\n", u"Español"},
        {"long line keeps 255 characters", 28591, std::string(400, 'a') + "\r\n", std::u16string(255, u'a')},
    };
    for (const CASE& c : cases) {
        g_nCodePage = c.codePage;
        Put("first.txt", c.bytes);
        // Starts as stale, so each case shows the line is replaced and not appended to.
        CString line(u"stale");
        EXPECT_TRUE(ReadFirstLine(Path("first.txt"), line)) << c.name;
        EXPECT_EQ(line, CString(c.line)) << c.name;
    }
    CString line(u"stale");
    // A missing file returns FALSE and leaves the line empty.
    EXPECT_FALSE(ReadFirstLine(Path("missing.txt"), line));
    EXPECT_TRUE(line.IsEmpty());
}

// ---- List files ----------------------------------------------------------------------------

TEST_F(PublicTest, SplitString)
{
    // Only text ended by the separator counts as an item. A trailing remnant is dropped, text with
    // no separator gives FALSE, and empty items between separators are kept.
    struct CASE {
        const char* name;
        std::string text;
        BOOL result;
        std::list<std::string> items;
    } cases[] = {
        {"two items each ended", "a\nb\n", TRUE, {"a", "b"}},
        {"second without separator", "a\nb", TRUE, {"a"}},
        {"no separator", "abc", FALSE, {}},
        {"empty items", "\n\nx\n", TRUE, {"", "", "x"}},
    };
    for (const CASE& c : cases) {
        // Starting from "old" shows that the items are replaced. The "no separator" case empties
        // the list, whereas an empty text, below, leaves it untouched.
        std::list<std::string> items{"old"};
        EXPECT_EQ(SplitString(c.text, "\n", items), c.result) << c.name;
        EXPECT_EQ(items, c.items) << c.name;
    }
    std::list<std::string> kept{"old"};
    EXPECT_FALSE(SplitString("", "\n", kept));
    EXPECT_EQ(kept, std::list<std::string>{"old"});
    std::list<std::string> multi;
    // A two-character separator is matched as a whole: "a|:b|:" gives a and b.
    EXPECT_TRUE(SplitString("a|:b|:", "|:", multi));
    EXPECT_EQ(multi, (std::list<std::string>{"a", "b"}));
}

TEST_F(PublicTest, ListFileRoundTripWithWindowsLineEnds)
{
    // The items include UTF-8 bytes, an empty item and a pipe, all of which must survive the round
    // trip unchanged.
    const std::list<std::string> items{"FORD",
                                       "Gr\xC3\xBC\xC3\x9F"
                                       "e",
                                       "", "TOYOTA|2024-01-02"};
    // Each "\n" separator is written as CRLF. Reading back gives the same items, while
    // ReadTextFile gives the text with plain LF.
    EXPECT_TRUE(WriteListToFile(Path("FailUpdate.txt"), items, "\n"));
    EXPECT_EQ(Bytes("FailUpdate.txt"),
              "FORD\r\nGr\xC3\xBC\xC3\x9F"
              "e\r\n\r\nTOYOTA|2024-01-02\r\n");
    std::list<std::string> back;
    EXPECT_TRUE(ReadFileToList(Path("FailUpdate.txt"), back, "\n"));
    EXPECT_EQ(back, items);
    std::string text;
    EXPECT_TRUE(ReadTextFile(Path("FailUpdate.txt"), text));
    EXPECT_EQ(text,
              "FORD\nGr\xC3\xBC\xC3\x9F"
              "e\n\nTOYOTA|2024-01-02\n");

    // An empty list leaves an empty file; reading it gives no list.
    EXPECT_TRUE(WriteListToFile(Path("FailUpdate.txt"), {}, "\n"));
    EXPECT_EQ(Bytes("FailUpdate.txt"), "");
    std::list<std::string> none{"old"};
    // An empty file gives FALSE when read as a list.
    EXPECT_FALSE(ReadFileToList(Path("FailUpdate.txt"), none, "\n"));
}

TEST_F(PublicTest, ReadsAListAsAWindowsProgramWritesIt)
{
    // Unlike SplitString, ReadFileToList keeps a last line without a line end as an item.
    Put("UpdateTime.txt", "BMW|2023-05-01\r\nAUDI|2023-06-02\r\nlast without end");
    std::list<std::string> items;
    EXPECT_TRUE(ReadFileToList(Path("UpdateTime.txt"), items, "\n"));
    EXPECT_EQ(items, (std::list<std::string>{"BMW|2023-05-01", "AUDI|2023-06-02", "last without end"}));
}

TEST_F(PublicTest, WriteListToFileReportsAFullMedium)
{
    // The write fails on /dev/full (ENOSPC): the list must not pass for saved.
    EXPECT_FALSE(WriteListToFile(u"/dev/full", {"FORD", "BMW"}, "\n"));
    // A missing parent folder also makes the write give FALSE.
    EXPECT_FALSE(WriteListToFile(Path("nofolder/list.txt"), {"x"}, "\n"));
}

TEST_F(PublicTest, AVanishedFileIsAFailureNotAnEnd)
{
    Put("gone.txt", "x\n");
    ASSERT_TRUE(FileExists(Path("gone.txt")));
    std::filesystem::remove(Sys("gone.txt"));  // between the caller's test and the read
    std::list<std::string> items{"old"};
    // The vanished file gives FALSE, not an empty list or an exception.
    EXPECT_FALSE(ReadFileToList(Path("gone.txt"), items, "\n"));
    // ReadTextFile itself still raises the file exception for callers that catch it.
    std::string text;
    int cause = -1;
    try {
        ReadTextFile(Path("gone.txt"), text);
    } catch (CFileException* e) {
        // The exception is a heap pointer; Delete frees it, as the file-exception convention
        // requires.
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::fileNotFound);
}

// Settings and list files larger than a file of their kind can be (a sparse 64 GiB file among
// them) are damaged: each read fails as it fails for a damaged file (the default, FALSE), never
// throws nor reads on, reports the refusal, and leaves the file as it was. At the cap the file
// is still read, so the cap is exactly where it is written down.
TEST_F(PublicTest, OversizedSettingsAndListFilesAreDamagedNotRead)
{
    const std::string strSettings = Utf16Le(u"[MANVERSION]\r\nVersion=2.5\r\n");
    const std::string strList = "FORD\r\nBMW\r\n";
    // Each lambda turns one call's outcome into a short text, so a single table can compare every
    // kind of call.
    const auto version = [](const CString& path) { return ReadIniValue(u"MANVERSION", u"Version", u"unknown", path); };
    const auto list = [](const CString& path) {
        std::list<std::string> items{"kept"};
        const BOOL bRead = ReadFileToList(path, items, "\n");
        return CString::FromUtf8((bRead ? "read " : "failed ") + std::to_string(items.size()));
    };
    const auto text = [](const CString& path) {
        std::string strText;
        return ReadTextFile(path, strText) ? CString(u"read") : CString(u"failed");
    };
    const auto write = [](const CString& path) {
        return WriteIniValue(u"MANVERSION", u"Version", u"3.0", path) ? CString(u"written") : CString(u"failed");
    };
    // At the list cap, the file reads as 3 items: FORD, BMW and the run of zero bytes after the
    // last CRLF, kept as a last line without an end. Over the cap the list keeps its single item
    // "kept".
    struct CASE {
        const char* label;
        const std::string* pHead;  // the file's first bytes; zeros (a hole) after them
        unsigned long long nSize;
        std::function<CString(const CString&)> use;
        const char16_t* pszResult;
    } cases[] = {
        {"Version.txt of 64 GiB", &strSettings, 64ull << 30, version, u"unknown"},
        {"Version.txt over the cap", &strSettings, MAX_SETTINGS_FILE_BYTES + 2, version, u"unknown"},
        {"Version.txt at the cap", &strSettings, MAX_SETTINGS_FILE_BYTES, version, u"2.5"},
        {"written over a file of 64 GiB", &strSettings, 64ull << 30, write, u"failed"},
        {"written over a file at the cap", &strSettings, MAX_SETTINGS_FILE_BYTES, write, u"written"},
        {"FailUpdate.txt over the cap", &strList, MAX_LIST_FILE_BYTES + 1, list, u"failed 1"},
        {"FailUpdate.txt at the cap", &strList, MAX_LIST_FILE_BYTES, list, u"read 3"},
        {"text file over the cap", &strList, MAX_LIST_FILE_BYTES + 1, text, u"failed"},
    };
    // Refusals are collected so each case can check there is exactly one for a refused file and
    // none for an accepted one.
    SetReadRefusalProc([](const CString& strText) { RefusalTexts().push_back(strText); });
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        RefusalTexts().clear();
        Put("f", *c.pHead);
        // truncate extends the file with a hole up to nSize, so even 64 GiB takes almost no disk
        // space.
        ASSERT_EQ(truncate(Sys("f").c_str(), static_cast<off_t>(c.nSize)), 0);
        CString strResult;
        EXPECT_NO_THROW(strResult = c.use(Path("f")));
        EXPECT_EQ(strResult, CString(c.pszResult));
        // A result of unknown, or one starting with failed, marks a case whose file must be
        // refused.
        const bool bRefused = CString(c.pszResult) == u"unknown" || CString(c.pszResult).Left(6) == u"failed";
        ASSERT_EQ(RefusalTexts().size(), bRefused ? 1u : 0u);
        if (bRefused) {
            // The refusal text must name the file's path.
            EXPECT_GE(RefusalTexts()[0].Find(Path("f")), 0) << RefusalTexts()[0].ToUtf8();
            EXPECT_EQ(std::filesystem::file_size(Sys("f")), c.nSize) << "the damaged file stays as it was";
            std::string strHead(c.pHead->size(), '\0');
            std::ifstream(Sys("f"), std::ios::binary)
                .read(strHead.data(), static_cast<std::streamsize>(strHead.size()));
            EXPECT_EQ(strHead, *c.pHead);
        }
        std::filesystem::remove(Sys("f"));
    }
    SetReadRefusalProc(nullptr);
}

TEST_F(PublicTest, ListContainsNoCase)
{
    const std::list<std::string> items{"Ford",
                                       "gr\xC3\xBC\xC3\x9F"
                                       "e"};
    // FORD matches Ford, and the uppercase ASCII letters around the UTF-8 bytes of ü match as
    // well.
    EXPECT_TRUE(ListContainsNoCase(items, "FORD"));
    EXPECT_TRUE(ListContainsNoCase(items,
                                   "GR\xC3\xBC\xC3\x9F"
                                   "E"));
    EXPECT_FALSE(ListContainsNoCase(items,
                                    "GR\xC3\x9C\xC3\x9F"
                                    "E"));  // only A to Z fold
    // A prefix is not a match; only whole items count.
    EXPECT_FALSE(ListContainsNoCase(items, "For"));
    // An empty list matches nothing, not even the empty string.
    EXPECT_FALSE(ListContainsNoCase({}, ""));
}

// ---- Folder listings -----------------------------------------------------------------------

TEST_F(PublicTest, ListSubFoldersAndFilesByExt)
{
    Put("Scan/BMW/Car.bmp", "");
    Put("Scan/BMW/en.cfg", "");
    Put("Scan/Audi/x", "");
    Put("Scan/abc", "");
    Put("Scan/Version.txt", "");
    Put("Scan/a.cfg", "");
    Put("Scan/b.cf", "");  // four characters
    // A link to the root folder, to show how links inside Scan are listed.
    std::filesystem::create_directory_symlink("/", Sys("Scan/Outside"));
    const CString scan = Path("Scan/");

    std::list<CString> folders;
    ListSubFolders(scan, folders);
    // Only the two real folders come back, sorted, each with a trailing slash. The link to / and
    // the files are left out.
    EXPECT_EQ(folders, (std::list<CString>{scan + u"Audi/", scan + u"BMW/"}));

    std::list<CString> all;
    // Audi, BMW, abc and b.cf have four or fewer characters and are left out. a.cfg, Outside and
    // Version.txt remain, in sorted order.
    ListFilesByExt(scan, u".*", all);  // names longer than four characters, folders included
    EXPECT_EQ(all, (std::list<CString>{scan + u"a.cfg", scan + u"Outside", scan + u"Version.txt"}));

    std::list<CString> cfg{u"kept"};
    ListFilesByExt(scan + u"BMW/", u".cfg", cfg);
    // Results are appended to the list given, after "kept".
    EXPECT_EQ(cfg, (std::list<CString>{u"kept", scan + u"BMW/en.cfg"}));

    std::list<CString> none;
    ListSubFolders(Path("missing/"), none);
    ListFilesByExt(Path("missing/"), u".*", none);
    // A missing folder adds nothing to the list.
    EXPECT_TRUE(none.empty());
}

// ---- Removable drives ----------------------------------------------------------------------

class RemovableDrivesTest : public PublicTest {
protected:
    void SetUp() override
    {
        PublicTest::SetUp();
        // A fake drive provider replaces the system's drives for each test; TearDown removes it
        // again.
        SetDriveProvider(&m_provider);
    }
    void TearDown() override
    {
        SetDriveProvider(nullptr);
        PublicTest::TearDown();
    }
    CTestDriveProvider m_provider;
};

TEST_F(RemovableDrivesTest, TheDriveWithScanComesFirst)
{
    Put("d1/readme", "");
    Put("d2/Scan/Version.txt", "");  // "scan/" is looked up without regard to case
    Put("d3/scan/x", "");
    std::filesystem::create_directories(Sys("fixed/Scan"));
    const CString d1 = Path("d1/"), d2 = Path("d2/"), d3 = Path("d3/");
    // Removable drives keep their order, except that the first one holding a Scan folder moves to
    // the front. For example, d1, d3 and d2, where d3 and d2 hold scan, give d3, d1, d2. Fixed
    // drives are never listed, even when they hold Scan.
    struct CASE {
        const char* name;
        std::vector<DRIVE_INFO> drives;
        std::vector<CString> expected;
    } cases[] = {
        {"second holds scan", {{u"/", DRIVE_FIXED}, {d1, DRIVE_REMOVABLE}, {d2, DRIVE_REMOVABLE}}, {d2, d1}},
        {"none holds scan", {{d1, DRIVE_REMOVABLE}, {Path("d4/"), DRIVE_REMOVABLE}}, {d1, Path("d4/")}},
        {"first of two with scan", {{d1, DRIVE_REMOVABLE}, {d3, DRIVE_REMOVABLE}, {d2, DRIVE_REMOVABLE}}, {d3, d1, d2}},
        {"fixed drives are left out", {{Path("fixed/"), DRIVE_FIXED}, {d1, DRIVE_REMOVABLE}}, {d1}},
        {"no removable drives", {{u"/", DRIVE_FIXED}}, {}},
        {"no drives at all", {}, {}},
    };
    for (const CASE& c : cases) {
        m_provider.SetDrives(c.drives);
        std::vector<CString> drives{u"stale"};
        // Every case returns 1, and the stale entry shows the vector is replaced, not appended to.
        EXPECT_EQ(GetRemovableDrives(drives), 1) << c.name;
        EXPECT_EQ(drives, c.expected) << c.name;
    }
}

TEST_F(RemovableDrivesTest, LongMountPointsAreAllListed)
{
    // More than the 260 characters of a Windows drive-string buffer.
    std::vector<DRIVE_INFO> drives;
    std::vector<CString> expected;
    // Twelve mount points of 42 characters each, 504 in all.
    for (int i = 0; i < 12; ++i) {
        CString root;
        root.Format(u"/run/media/someone/A_LONG_VOLUME_LABEL_%02d/", i);
        drives.push_back({root, DRIVE_REMOVABLE});
        expected.push_back(root);
    }
    m_provider.SetDrives(drives);
    std::vector<CString> found;
    GetRemovableDrives(found);
    EXPECT_EQ(found, expected);
}

TEST(RealDrivesTest, RunsOnThisMachine)
{
    std::vector<CString> drives{u"stale"};
    EXPECT_EQ(GetRemovableDrives(drives), 1);
    // Every drive found on the real machine ends with a slash.
    for (const CString& d : drives)
        EXPECT_EQ(d[d.GetLength() - 1], u'/');
}

class RunProcessAndWaitTest : public PublicTest {
protected:
    // An executable script of the user's own (mode 0700) that runs the given shell lines.
    CString Script(const std::string& name, const std::string& body)
    {
        // The script gets mode 0700 so that RunProcessAndWait can execute it.
        std::ofstream(Sys(name)) << "#!/bin/sh\n" << body << "\n";
        ::chmod(Sys(name).c_str(), 0700);
        return Path(name);
    }
    bool WaitForFile(const std::string& name)
    {
        // Polls every 5 ms up to 1000 times, about five seconds.
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(Sys(name)))
                return true;
            usleep(5000);
        }
        return false;
    }
    // Records message boxes instead of showing them, so the tests can count and read them.
    CMessageBoxRecorder m_boxes;
};

TEST_F(RunProcessAndWaitTest, WaitsForTheProgramToEnd)
{
    // The name reaches no shell: the blanks and the semicolon are part of the file name.
    const CString program = Script("run me; touch injected", "sleep 0.2\necho $# > \"$(dirname \"$0\")/ended\"");
    // INFINITE waits for the end. The script sleeps 0.2 s and then writes its argument count, so
    // the file must exist when the call returns.
    EXPECT_TRUE(RunProcessAndWait(program, INFINITE));
    EXPECT_TRUE(std::filesystem::exists(Sys("ended"))) << "returned before the program ended";
    std::ifstream in(Sys("ended"));
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, "0");  // an empty command line
    EXPECT_FALSE(std::filesystem::exists(Sys("injected")));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(RunProcessAndWaitTest, GivesUpWaitingAfterTheTimeButReportsTheStart)
{
    const std::string dir = m_dir;
    // The script marks its start, waits until the go file exists, then marks its end.
    const CString program = Script("slow",
                                   "touch \"" + dir + "/started\"\nwhile [ ! -e \"" + dir +
                                       "/go\" ]; do sleep 0.01; done\ntouch \"" + dir + "/ended\"");
    // With a 50 ms limit the call still returns TRUE once the program has started, without waiting
    // for it to end.
    EXPECT_TRUE(RunProcessAndWait(program, 50));
    EXPECT_TRUE(WaitForFile("started"));
    EXPECT_FALSE(std::filesystem::exists(Sys("ended")));
    // Creating go releases the script, which then ends on its own.
    std::ofstream(Sys("go")).put('x');
    EXPECT_TRUE(WaitForFile("ended"));  // it ran on and ended by itself
}

TEST_F(RunProcessAndWaitTest, AProgramThatCannotStartIsReported)
{
    struct Case {
        const char* name;
        std::function<CString()> make;
        bool missing;
    } cases[] = {
        {"missing file", [&] { return Path("absent"); }, true},
        {"not executable",
         [&] {
             std::ofstream(Sys("plain")) << "#!/bin/sh\n";
             ::chmod(Sys("plain").c_str(), 0600);
             return Path("plain");
         },
         false},
        {"a link to a program",
         [&] {
             const CString target = Script("target", "exit 0");
             std::filesystem::create_symlink(Sys("target"), Sys("link"));
             return target.IsEmpty() ? CString() : Path("link");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString program = c.make();
        const size_t before = m_boxes.Count();
        EXPECT_FALSE(RunProcessAndWait(program, INFINITE));
        ASSERT_EQ(m_boxes.Count(), before + 1);
        // A missing file gets a line naming it before the common text. A file that exists but
        // cannot run this way, including a symbolic link, gets only the common text.
        const CString expected = c.missing ? u"the file is not exist : " + program + u"\r\ncreate process failed!"
                                           : CString(u"create process failed!");
        EXPECT_EQ(m_boxes.Last().strText, expected);
        // Only the button-type bits are compared: a plain OK box.
        EXPECT_EQ(m_boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    }
}

TEST(HooksTest, DoNothing)
{
    EmptyTimerHook();
    EmptyInstallHook();
    // The scan root is a fixed path that ends with a slash.
    EXPECT_EQ(GetScanRoot(), CString(u"/Storage Card/Scan/"));
}

}  // namespace
