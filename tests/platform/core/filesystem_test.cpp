// Files and folders by name: wildcard rule, attributes, folder search, case-insensitive lookup.
#include "platform/core/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/cardfiles.h"
#include "platform/core/cardnames.h"
#include "platform/core/file.h"
#include "platform/core/lasterror.h"
#include "platform/core/wholefile.h"
#include "support/fat_mount.h"
#include "support/temp_folder.h"

namespace {

TEST(MatchWildcardTest, WindowsRules)
{
    struct CASE {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } cases[] = {
        // "*.*" matches every name, dotted or not.
        {u"*.*", u"readme", true},
        {u"*.*", u"a.b.c", true},
        {u"*.*", u".", true},
        {u"*.*", u"..", true},
        {u"*", u"anything.at.all", true},
        // An extension pattern.
        {u"*.cfg", u"en.cfg", true},
        {u"*.cfg", u"EN.CFG", true},
        {u"*.cfg", u"en.cfg.bak", false},
        {u"*.cfg", u"a.b.cfg", true},
        {u"*.cfg", u"cfg", false},
        {u"*.txt", u".txt", true},
        // A trailing ".*" also matches names without a dot; "*." only those.
        {u"Car.*", u"Car", true},
        {u"Car.*", u"car.bmp", true},
        {u"Car.*", u"Carx.bmp", false},
        {u"*.", u"noext", true},
        {u"*.", u"has.ext", false},
        // "?" is one character, or nothing before a dot or at the end.
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"a??", u"a", true},
        {u"a??", u"abc", true},
        {u"a??", u"abcd", false},
        {u"??.cfg", u"e.cfg", true},
        // Literal names and other characters.
        {u"Scan", u"scan", true},
        {u"Scan", u"Scans", false},
        {u"a*b*c", u"axxbyyc", true},
        {u"a*b*c", u"axxbyy", false},
        {u"*.*", u"", true},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << CString(c.pattern) << " vs " << CString(c.name);
}

// The name holds 200 'a's and the pattern ends in 'b', so no match exists. There is no timer: the
// test only ends quickly if the matcher does not try every way of splitting the name among the
// thirteen stars.
TEST(MatchWildcardTest, ManyStarsStayFast)
{
    CString name(u'a', 200);
    EXPECT_FALSE(MatchWildcard(u"*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
}

// Sys gives a plain path for POSIX calls and std streams. Path gives the CString for the layer
// under test.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.IsCreated());
        m_dir = m_tmp.Root();
    }
    CString Path(const std::string& name) const { return CString::FromUtf8(m_dir + "/" + name); }
    std::string Sys(const std::string& name) const { return m_dir + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const
    {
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
    // FindNextFile makes the next entry current and returns whether another one follows. Recording
    // after every call, including the one that returns FALSE, therefore takes in the last entry.
    std::vector<std::string> Find(const CString& search, bool dirsOnly = false) const
    {
        std::vector<std::string> names;
        CFileFind ff;
        BOOL more = ff.FindFile(search);
        while (more) {
            more = ff.FindNextFile();
            if (!dirsOnly || ff.IsDirectory())
                names.push_back(ff.GetFileName().ToUtf8());
        }
        return names;
    }

    vexa_test::CTempFolder m_tmp{"vexa_fs"};
    std::string m_dir;
};

// A leading dot reads as HIDDEN, a folder as DIRECTORY with or without a trailing slash, and
// anything else as NORMAL. A missing name or an empty path gives INVALID_FILE_ATTRIBUTES.
TEST_F(FileSystemTest, Attributes)
{
    Put("plain.txt", "x");
    Put(".hidden", "x");
    mkdir(Sys("folder").c_str(), 0755);
    EXPECT_EQ(GetFileAttributes(Path("plain.txt")), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributes(Path(".hidden")), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(Path("folder")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(Path("folder/")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(Path("missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(u""), INVALID_FILE_ATTRIBUTES);

    // Read-only is the absence of every write bit; clearing it gives the owner write access.
    EXPECT_TRUE(SetFileAttributes(Path("plain.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    // The SYSTEM bit requested above is not kept: the read-back shows READONLY alone.
    struct stat st;
    stat(Sys("plain.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(GetFileAttributes(Path("plain.txt")), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributes(Path("plain.txt"), FILE_ATTRIBUTE_NORMAL));
    stat(Sys("plain.txt").c_str(), &st);
    // Setting NORMAL restores at least the owner write bit.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(SetFileAttributes(Path("missing"), FILE_ATTRIBUTE_NORMAL));
}

// Folders are not made recursively: a missing parent gives PATH_NOT_FOUND. An existing folder
// gives ALREADY_EXISTS, and a non-empty one cannot be removed. A trailing slash is accepted for
// removal.
TEST_F(FileSystemTest, CreateAndRemoveFolders)
{
    EXPECT_TRUE(CreateDirectory(Path("new")));
    EXPECT_FALSE(CreateDirectory(Path("new")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectory(Path("a/b")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    Put("new/f", "x");
    EXPECT_FALSE(RemoveDirectory(Path("new")));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(DeleteFile(Path("new/f")));
    EXPECT_TRUE(RemoveDirectory(Path("new/")));
    EXPECT_EQ(GetFileAttributes(Path("new")), INVALID_FILE_ATTRIBUTES);
}

// A read-only file is refused with ACCESS_DENIED and a folder is refused too. A second delete of
// the same file reports FILE_NOT_FOUND.
TEST_F(FileSystemTest, DeleteRefusesReadOnlyFilesAndFolders)
{
    Put("ro", "x");
    SetFileAttributes(Path("ro"), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFile(Path("ro")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    mkdir(Sys("dir").c_str(), 0755);
    EXPECT_FALSE(DeleteFile(Path("dir")));
    SetFileAttributes(Path("ro"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFile(Path("ro")));
    EXPECT_FALSE(DeleteFile(Path("ro")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// RemoveDirectory refuses a link to a folder. DeleteFile removes only the link and leaves the
// target's contents.
TEST_F(FileSystemTest, SymbolicLinksAreRemovedNotFollowed)
{
    mkdir(Sys("target").c_str(), 0755);
    Put("target/keep", "x");
    symlink(Sys("target").c_str(), Sys("link").c_str());
    EXPECT_FALSE(RemoveDirectory(Path("link")));
    EXPECT_TRUE(DeleteFile(Path("link")));
    EXPECT_EQ(Bytes("target/keep"), "x");
}

// With TRUE, an existing target is refused with FILE_EXISTS and stays unchanged, while FALSE
// overwrites it. The read-only attribute is copied, and a read-only target is refused with
// ACCESS_DENIED. A missing source fails, and copying a file onto itself fails without changing its
// contents.
TEST_F(FileSystemTest, CopyFile)
{
    Put("src", "contents");
    EXPECT_TRUE(CopyFile(Path("src"), Path("dst"), TRUE));
    EXPECT_EQ(Bytes("dst"), "contents");
    Put("src", "newer");
    EXPECT_FALSE(CopyFile(Path("src"), Path("dst"), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Bytes("dst"), "contents");
    EXPECT_TRUE(CopyFile(Path("src"), Path("dst"), FALSE));
    EXPECT_EQ(Bytes("dst"), "newer");
    // The read-only attribute travels with the copy, and a read-only target is not replaced.
    SetFileAttributes(Path("src"), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(CopyFile(Path("src"), Path("ro_copy"), TRUE));
    EXPECT_EQ(GetFileAttributes(Path("ro_copy")), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFile(Path("dst"), Path("ro_copy"), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFile(Path("missing"), Path("x"), FALSE));
    EXPECT_FALSE(CopyFile(Path("dst"), Path("dst"), FALSE));
    EXPECT_EQ(Bytes("dst"), "newer");
}

// MoveFile refuses an existing target with ALREADY_EXISTS, unlike CopyFile's FILE_EXISTS.
// MoveFileEx with MOVEFILE_REPLACE_EXISTING replaces the target. Folders move as well.
TEST_F(FileSystemTest, MoveFile)
{
    Put("a", "A");
    Put("b", "B");
    EXPECT_FALSE(MoveFile(Path("a"), Path("b")));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileEx(Path("a"), Path("b"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Bytes("b"), "A");
    EXPECT_TRUE(MoveFile(Path("b"), Path("c")));
    EXPECT_EQ(GetFileAttributes(Path("b")), INVALID_FILE_ATTRIBUTES);
    mkdir(Sys("d1").c_str(), 0755);
    EXPECT_TRUE(MoveFile(Path("d1"), Path("d2")));
    EXPECT_EQ(GetFileAttributes(Path("d2")), FILE_ATTRIBUTE_DIRECTORY);
}

// Path("") is the temporary folder with a trailing slash. Available space never exceeds free
// space, which never exceeds the total. Null out-pointers are allowed, and an empty or missing
// path fails.
TEST_F(FileSystemTest, DiskFreeSpace)
{
    ULARGE_INTEGER avail, total, free;
    ASSERT_TRUE(GetDiskFreeSpaceEx(Path(""), &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(avail.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceEx(Path(""), nullptr, &total, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceEx(u"", &avail, &total, &free));
    EXPECT_FALSE(GetDiskFreeSpaceEx(Path("missing/"), &avail, &total, &free));
}

// "." and ".." come first, and both count as folders. The other names follow in case-insensitive
// order, so "A.cfg" precedes "b.cfg" and "readme" precedes "Sub".
TEST_F(FileSystemTest, FindFileListsMatchesSortedWithDots)
{
    Put("b.cfg", "12345");
    Put("A.cfg", "");
    Put("readme", "");
    mkdir(Sys("Sub").c_str(), 0755);
    EXPECT_EQ(Find(Path("*.*")), (std::vector<std::string>{".", "..", "A.cfg", "b.cfg", "readme", "Sub"}));
    EXPECT_EQ(Find(Path("*.cfg")), (std::vector<std::string>{"A.cfg", "b.cfg"}));
    EXPECT_EQ(Find(Path("*.*"), true), (std::vector<std::string>{".", "..", "Sub"}));

    CFileFind ff;
    ASSERT_TRUE(ff.FindFile(Path("b.CFG")));
    EXPECT_FALSE(ff.FindNextFile());  // the one entry is current, and it is the last
    // The name comes back spelled as on disk, though the search used "b.CFG". GetRoot is the
    // folder with its trailing slash, and GetFileTitle drops the extension.
    EXPECT_EQ(ff.GetFileName(), CString(u"b.cfg"));
    EXPECT_EQ(ff.GetFilePath(), Path("b.cfg"));
    EXPECT_EQ(ff.GetRoot(), Path(""));
    EXPECT_EQ(ff.GetFileTitle(), CString(u"b"));
    EXPECT_EQ(ff.GetLength(), 5u);
    EXPECT_FALSE(ff.IsDirectory());
    EXPECT_FALSE(ff.IsDots());
    CTime written;
    EXPECT_TRUE(ff.GetLastWriteTime(written));

    // A pattern with no match and a missing folder give different errors, FILE_NOT_FOUND and
    // PATH_NOT_FOUND.
    EXPECT_FALSE(ff.FindFile(Path("*.none")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ff.FindFile(Path("nofolder/*.*")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A link to "/" is flagged as a reparse point but is never a folder. A link to a file reports its
// target's 3-byte length. Only "real" counts as a folder.
TEST_F(FileSystemTest, FindFileNeverReportsALinkAsAFolder)
{
    mkdir(Sys("real").c_str(), 0755);
    Put("file", "123");
    symlink("/", Sys("rootlink").c_str());
    symlink(Sys("file").c_str(), Sys("filelink").c_str());
    CFileFind ff;
    BOOL more = ff.FindFile(Path("*.*"));
    std::set<std::string> folders;
    while (more) {
        more = ff.FindNextFile();
        if (ff.GetFileName() == u"filelink") {
            EXPECT_EQ(ff.GetLength(), 3u);
        }
        if (ff.GetFileName() == u"rootlink") {
            EXPECT_TRUE(ff.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT));
        }
        if (ff.IsDirectory() && !ff.IsDots())
            folders.insert(ff.GetFileName().ToUtf8());
    }
    EXPECT_EQ(folders, (std::set<std::string>{"real"}));
}

// Each existing component takes its spelling from disk. From the first component that does not
// exist, the rest keeps the given spelling, so "card/missing/x/y" becomes "Card/missing/x/y". A
// trailing slash is kept.
TEST_F(FileSystemTest, CaseInsensitiveLookup)
{
    mkdir(Sys("Card").c_str(), 0755);
    mkdir(Sys("Card/Scan").c_str(), 0755);
    Put("Card/Scan/Version.txt", "v");
    struct CASE {
        const char* given;
        const char* resolved;
    } cases[] = {
        {"Card/Scan/Version.txt", "Card/Scan/Version.txt"},
        {"card/scan/version.TXT", "Card/Scan/Version.txt"},
        {"CARD/SCAN/", "Card/Scan/"},
        {"card/scan/New.txt", "Card/Scan/New.txt"},
        {"card/missing/x/y", "Card/missing/x/y"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(ResolvePathNoCase(Path(c.given)), Path(c.resolved)) << c.given;

    // Every call goes through the lookup.
    EXPECT_EQ(GetFileAttributes(Path("card/SCAN")), FILE_ATTRIBUTE_DIRECTORY);
    // CFile resolves the name too. The file created under a lower-case path lands in the existing
    // "Card/Scan", as the exact-path read confirms.
    CFile f;
    EXPECT_TRUE(f.Open(Path("CARD/scan/version.txt"), CFile::modeRead));
    f.Close();
    EXPECT_TRUE(f.Open(Path("card/scan/Fail.txt"), CFile::modeWrite | CFile::modeCreate));
    f.Close();
    EXPECT_EQ(Bytes("Card/Scan/Fail.txt"), "");
    EXPECT_EQ(Find(Path("card/scan/*.txt")), (std::vector<std::string>{"Fail.txt", "Version.txt"}));

    // The exact name wins over one that differs only in case.
    mkdir(Sys("Card/scan").c_str(), 0755);
    // When the exact spelling exists it is used. Otherwise, as this test expects, "SCAN" resolves
    // to the first folder, "Scan".
    EXPECT_EQ(ResolvePathNoCase(Path("Card/scan")), Path("Card/scan"));
    EXPECT_EQ(ResolvePathNoCase(Path("Card/SCAN")), Path("Card/Scan"));
}

// The lookup must reflect changes made through CreateDirectory, DeleteFile, MoveFile and
// RemoveDirectory. It must equally reflect changes made directly on disk with Put and unlink. Once
// a name is gone, the given spelling comes back unchanged.
TEST_F(FileSystemTest, CaseInsensitiveLookupFollowsEveryChangeOfAFolder)
{
    // The folder listing behind the lookup is kept between calls: it must see changes made
    // through this layer and behind its back alike.
    mkdir(Sys("Many").c_str(), 0755);
    for (int i = 0; i < 50; ++i)
        Put("Many/File" + std::to_string(i), "x");
    EXPECT_EQ(ResolvePathNoCase(Path("many/FILE7")), Path("Many/File7"));
    // No entry matches, so "NEW" keeps the given case.
    EXPECT_EQ(ResolvePathNoCase(Path("many/NEW")), Path("Many/NEW"));

    Put("Many/Outside", "made behind the layer's back");
    EXPECT_EQ(ResolvePathNoCase(Path("many/OUTSIDE")), Path("Many/Outside"));
    EXPECT_TRUE(CreateDirectory(Path("Many/Made")));
    EXPECT_EQ(ResolvePathNoCase(Path("many/MADE")), Path("Many/Made"));
    // A folder just made starts out with a listing of nothing; it still sees what comes in.
    EXPECT_EQ(ResolvePathNoCase(Path("many/made/INNER")), Path("Many/Made/INNER"));
    EXPECT_TRUE(CreateDirectory(Path("Many/Made/Sub")));
    EXPECT_EQ(ResolvePathNoCase(Path("many/made/SUB/x")), Path("Many/Made/Sub/x"));
    Put("Many/Made/Inner", "made behind the layer's back");
    EXPECT_EQ(ResolvePathNoCase(Path("many/made/INNER")), Path("Many/Made/Inner"));
    EXPECT_TRUE(RemoveDirectory(Path("Many/Made/Sub")));
    EXPECT_TRUE(DeleteFile(Path("Many/Made/Inner")));
    EXPECT_TRUE(MoveFile(Path("Many/File1"), Path("Many/Moved")));
    EXPECT_EQ(ResolvePathNoCase(Path("many/MOVED")), Path("Many/Moved"));
    // File1 was moved away, so "FILE1" no longer resolves to it.
    EXPECT_EQ(ResolvePathNoCase(Path("many/FILE1")), Path("Many/FILE1"));
    EXPECT_TRUE(DeleteFile(Path("Many/File2")));
    EXPECT_EQ(ResolvePathNoCase(Path("many/FILE2")), Path("Many/FILE2"));
    EXPECT_TRUE(RemoveDirectory(Path("Many/Made")));
    EXPECT_EQ(ResolvePathNoCase(Path("many/MADE")), Path("Many/MADE"));
    // unlink bypasses the layer, so the cached listing must still notice the removal.
    unlink(Sys("Many/File3").c_str());
    EXPECT_EQ(ResolvePathNoCase(Path("many/FILE3")), Path("Many/FILE3"));
}

}  // namespace

namespace {

// A card below the test folder, its mount seen through the seam as a FAT mount of the given set.
class CardMountTest : public FileSystemTest {
protected:
    // The override is cleared so that later tests see the real mount options again.
    void TearDown() override { SetMountOptionsOverride(nullptr); }
    // Describes the folder Path("card") as a FAT mount with the given character set and UTF-8
    // flag, through the seam the layer reads.
    void MountCard(const char* pszCharset, bool bUtf8)
    {
        SetMountOptionsOverride(vexa_test::FatMount(pszCharset, bUtf8, Path("card")));
    }
};

// What the card holds under a name the installer wrote in the mount's set is found, read and
// listed again under the same text.
TEST_F(CardMountTest, NamesOnTheCardAreReadBackAsTheyWereWritten)
{
    // strName is the text the layer should show, and strOnCard is the byte form paired with it for
    // that case's mount.
    struct CASE {
        const char* pszWhat;
        const char* pszCharset;
        bool bUtf8;
        CString strName;
        std::string strOnCard;
    } cases[] = {
        {"latin-1 mount", "iso8859-1", false, u"CITRO\u00CBN", "CITRO\xCBN"},
        {"latin-1 mount, lower case", "iso8859-1", false, u"\u00E9t\u00E9", "\xE9t\xE9"},
        {"utf8 mount", "iso8859-1", true, u"CITRO\u00CBN", "CITRO\xC3\x8BN"},
        {"utf8 character set, Cyrillic", "utf8", false, u"\u0424\u0410\u0419\u041B",
         "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The previous case's card is cleared. Its override stays in force until the next
        // MountCard replaces it.
        std::filesystem::remove_all(Sys("card"));
        std::filesystem::create_directories(Sys("card/Scan/" + c.strOnCard));
        Put("card/Scan/" + c.strOnCard + "/Version.txt", "V1.00");
        // The mount is described only after the raw bytes were written with std::filesystem, so
        // those writes bypass any conversion.
        MountCard(c.pszCharset, c.bUtf8);
        EXPECT_EQ(Find(Path("card/Scan/*.*"), true), (std::vector<std::string>{".", "..", c.strName.ToUtf8()}));
        const CString strFolder = Path("card/Scan/") + c.strName;
        EXPECT_EQ(GetFileAttributes(strFolder), FILE_ATTRIBUTE_DIRECTORY);
        std::string strBytes;
        // The text name is turned back into the card's bytes, so the file is found and up to 64
        // bytes are read.
        EXPECT_TRUE(ReadFileHeadNoFollow(strFolder + u"/Version.txt", strBytes, 64));
        EXPECT_EQ(strBytes, "V1.00");
        // The case-insensitive lookup gives the name back as the card holds it.
        EXPECT_EQ(ResolvePathNoCase(Path("card/scan/") + CString::FromUtf8(FoldCardName(c.strName)) + u"/version.txt"),
                  strFolder + u"/Version.txt");
        // A folder made by name lands in the mount's set too.
        EXPECT_TRUE(CreateDirectory(strFolder + u"/" + c.strName));
        // The new nested folder's name on disk is the same byte form as its parent's.
        EXPECT_TRUE(std::filesystem::is_directory(Sys("card/Scan/" + c.strOnCard + "/" + c.strOnCard)));
    }
}

// Under a "utf8" mount, a name whose bytes are no text in that set is left out of the listing.
// GetUndecodedNames reports it with the byte written as a backslash-x escape, available right
// after FindFile.
TEST_F(CardMountTest, NamesThatAreNoTextInTheMountsSetAreLeftOutAndReported)
{
    std::filesystem::create_directories(Sys("card/Scan/Good"));
    std::filesystem::create_directories(Sys("card/Scan/CITRO\xCBN"));
    MountCard("utf8", false);
    CFileFind ff;
    ASSERT_TRUE(ff.FindFile(Path("card/Scan/*.*")));
    EXPECT_EQ(ff.GetUndecodedNames(), (std::vector<CString>{u"CITRO\\xCBN"}));
    EXPECT_EQ(Find(Path("card/Scan/*.*")), (std::vector<std::string>{".", "..", "Good"}));
    for (const std::string& name : Find(Path("card/Scan/*.*")))
        EXPECT_EQ(name.find("\xEF\xBF\xBD"), std::string::npos) << "no stand-in character";
}

// One rule for "the same name" in every lookup of a path: the card's fold, not ASCII alone.
TEST_F(FileSystemTest, PathLookupsFoldAsTheCardFolds)
{
    std::filesystem::create_directories(Sys("Card"));
    Put("Card/\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.txt", "cyrillic");
    Put("Card/\xC3\x9C" "bersicht-Daten.txt", "latin");
    struct CASE {
        CString strGiven;
        std::string strBytes;
    } cases[] = {
        {u"card/\u0444\u0430\u0439\u043B.TXT", "cyrillic"},
        {u"card/\u00FC" "bersicht-daten.txt", "latin"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strGiven.ToUtf8());
        std::string strBytes;
        // Path("") ends with a slash, so appending the given relative name forms the full path.
        EXPECT_TRUE(ReadFileHeadNoFollow(Path("") + c.strGiven, strBytes, 64));
        EXPECT_EQ(strBytes, c.strBytes);
    }
}

}  // namespace
