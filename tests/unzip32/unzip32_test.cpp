// Tests of the unzip library, loaded at run time as the program loads it: the printed listing
// and extraction texts, selection by names, replacing and keeping files, stopping, and the
// refusals that keep every write below the destination (hostile names, links, hard links).
#include "unzip32/unzip32.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/library.h"
#include "support/fifo_release.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;
using vexa_test::ReadBytes;
using vexa_test::WriteBytes;

namespace {

// Follows each "Member n of m" heading in the listing texts.
const std::string kRule = ":\n---------------------------";

// What the callbacks saw; the library calls them on the calling thread.
struct SEEN {
    // Every text passed to Print, in the order of the calls.
    std::vector<std::string> texts;
    // The names the library asked about before replacing an existing file.
    std::vector<std::string> replaceAsked;
    std::vector<std::string> messages;
    // Returned by Replace for every question: 0 keeps the existing file, 1 lets it be replaced.
    int nReplaceAnswer = 1;
    // At -1 no text matches, since indexes start at 0.
    int nStopAtText = -1;  // index of the text answered with UNZIP_PRINT_STOP
} g_seen;

// The text is taken with its given size, not read up to a zero. With nStopAtText = 1 the first
// text gets 0 and the second gets UNZIP_PRINT_STOP.
int Print(const char* pText, unsigned long nSize)
{
    g_seen.texts.emplace_back(pText, nSize);
    return static_cast<int>(g_seen.texts.size()) - 1 == g_seen.nStopAtText ? UNZIP_PRINT_STOP : 0;
}
int Replace(const char* pszFile)
{
    g_seen.replaceAsked.emplace_back(pszFile);
    return g_seen.nReplaceAnswer;
}
// Answers every password request with an empty password and 1.
int Password(char* pszPassword, int, const char*, const char*)
{
    pszPassword[0] = 0;
    return 1;
}
// Summary and refusal messages, such as "3 files extracted".
void Message(const char* pszText) { g_seen.messages.emplace_back(pszText); }

class Unzip32Test : public ::testing::Test {
protected:
    // g_seen outlives each test, so it is reset first; the module was already loaded while the
    // fixture was built.
    void SetUp() override
    {
        g_seen = SEEN();
        ASSERT_NE(m_hModule, nullptr);
        m_pfnUnzip = reinterpret_cast<WIZ_SINGLE_ENTRY_UNZIP>(GetProcAddress(m_hModule, "Wiz_SingleEntryUnzip"));
        ASSERT_NE(m_pfnUnzip, nullptr);
        fs::create_directories(Dest());
        // Every test starts with folders recreated and overwriting on. pszArchive and
        // pszDestination point into the fixture's own strings, so they stay valid across runs.
        m_options.nVersion = UNZIP_OPTIONS_VERSION;
        m_options.bRecreateFolders = 1;
        m_options.bOverwrite = 1;
        m_options.pszArchive = m_strArchive.c_str();
        m_options.pszDestination = m_strDest.c_str();
    }
    // Pairs with the LoadLibrary of m_hModule; m_pfnUnzip is not called after this.
    void TearDown() override { FreeLibrary(m_hModule); }

    // With no rel this is the destination folder itself, ending in '/'.
    std::string Dest(const std::string& rel = std::string()) const { return m_tmp.Path("dest/" + rel); }

    // The name lists are taken by value, so the char pointers into them stay valid through the
    // call. An empty list passes a count of 0.
    int Run(bool bList, std::vector<std::string> include = {}, std::vector<std::string> exclude = {})
    {
        std::vector<char*> inc;
        std::vector<char*> exc;
        for (std::string& s : include)
            inc.push_back(s.data());
        for (std::string& s : exclude)
            exc.push_back(s.data());
        m_options.bListOnly = bList;
        // errno is cleared before the call and read right after it, so m_nErrno holds only what
        // this call left and later calls cannot change it.
        errno = 0;
        const int nResult = m_pfnUnzip(static_cast<int>(inc.size()), inc.data(), static_cast<int>(exc.size()),
                                       exc.data(), &m_options, &m_callbacks);
        m_nErrno = errno;
        return nResult;
    }

    // Declared first: the paths below are built from it, and members are initialized in
    // declaration order.
    vexa_test::CTempFolder m_tmp{"vexa_unzip32"};
    std::string m_strArchive = m_tmp.Path("p.zip");
    std::string m_strDest = m_tmp.Path("dest/");
    // Loaded as each fixture is built, before SetUp checks it.
    HMODULE m_hModule = LoadLibrary(CString::FromUtf8(VEXA_BINARY_DIR "/bin/libunzip32.so"));
    WIZ_SINGLE_ENTRY_UNZIP m_pfnUnzip = nullptr;
    // Zero-initialized, so bArchiveOpen stays 0 and the archive is opened by name unless a test
    // sets it.
    UNZIP_OPTIONS m_options{};
    UNZIP_CALLBACKS m_callbacks{Print, Replace, Password, Message};
    int m_nErrno = 0;
};

TEST_F(Unzip32Test, ListingPrintsOneBlockPerEntryAndWritesNothing)
{
    ASSERT_TRUE(CPackageBuilder().AddFolder("Scan").AddFile("Scan/a.txt", "alpha").Write(m_strArchive));
    ASSERT_EQ(Run(true), UNZIP_OK);
    // There is one header text, then five texts per member: heading, name label, name, newline and
    // details. Two members give 1 + 2 × 5 = 11, and the second member's name sits at index 8.
    ASSERT_EQ(g_seen.texts.size(), 11u);
    EXPECT_EQ(g_seen.texts[0], "Archive: " + m_strArchive + "\n  2 entries\n");
    EXPECT_EQ(g_seen.texts[1], "\nMember 1 of 2" + kRule);
    EXPECT_EQ(g_seen.texts[2], "\n  name:      ");
    EXPECT_EQ(g_seen.texts[3], "Scan/");
    EXPECT_EQ(g_seen.texts[4], "\n");
    // rfind from position 0 checks only that the text starts with the size line; whatever follows
    // is left open.
    EXPECT_EQ(g_seen.texts[5].rfind("  size:      0 bytes", 0), 0u);
    EXPECT_EQ(g_seen.texts[6], "\nMember 2 of 2" + kRule);
    EXPECT_EQ(g_seen.texts[8], "Scan/a.txt");
    EXPECT_NE(g_seen.texts[10].find("  size:      5 bytes"), std::string::npos);
    // Only the date and hour of the modified line are fixed; minutes and seconds are left free.
    EXPECT_NE(g_seen.texts[10].find("  modified:  2020-01-01 12:"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(Dest()));
}

TEST_F(Unzip32Test, ExtractionPrintsOneTextPerEntryAndWritesThem)
{
    ASSERT_TRUE(CPackageBuilder()
                    .AddFolder("Scan")
                    .AddFile("Scan/a.txt", "alpha")
                    .AddFile("Scan/Deep/b.bin", PackagePayload(70000))
                    .AddEmpty("empty.txt")
                    .Write(m_strArchive));
    ASSERT_EQ(Run(false), UNZIP_OK);
    // A folder entry prints "folder:" and each file prints "extracting:", in archive order. The
    // empty file counts among the 3 extracted files; the folder does not.
    EXPECT_EQ(g_seen.texts,
              (std::vector<std::string>{"     folder: Scan/\n", "  extracting: Scan/a.txt\n",
                                        "  extracting: Scan/Deep/b.bin\n", "  extracting: empty.txt\n"}));
    EXPECT_EQ(ReadBytes(Dest("Scan/a.txt")), "alpha");
    EXPECT_EQ(ReadBytes(Dest("Scan/Deep/b.bin")), PackagePayload(70000));
    // The empty file is checked only for existence, since ReadBytes would also give "" for a
    // missing file.
    EXPECT_TRUE(fs::exists(Dest("empty.txt")));
    EXPECT_EQ(g_seen.messages, std::vector<std::string>{"3 files extracted"});
}

TEST_F(Unzip32Test, NamesSelectEntriesExactlyOrByPattern)
{
    ASSERT_TRUE(
        CPackageBuilder().AddFile("a.txt", "a").AddFile("d/b.txt", "b").AddFile("d/c.bin", "c").Write(m_strArchive));
    // Each case gives the include and exclude names, the files expected to be written (sorted,
    // relative to the destination) and the result.
    struct CASE {
        std::vector<std::string> include, exclude, written;
        int nResult;
    } cases[] = {
        {{"a.txt"}, {}, {"a.txt"}, UNZIP_OK},
        {{"d/*"}, {}, {"d/b.txt", "d/c.bin"}, UNZIP_OK},
        {{"*.txt"}, {}, {"a.txt", "d/b.txt"}, UNZIP_OK},
        {{}, {"*.bin"}, {"a.txt", "d/b.txt"}, UNZIP_OK},
        {{"?.txt"}, {}, {"a.txt"}, UNZIP_OK},
        {{"nothing.txt"}, {}, {}, UNZIP_NOTHING},
    };
    for (const CASE& c : cases) {
        // Emptied for each case so that files from an earlier case are not counted.
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        EXPECT_EQ(Run(false, c.include, c.exclude), c.nResult);
        std::vector<std::string> written;
        for (const auto& e : fs::recursive_directory_iterator(Dest()))
            if (e.is_regular_file())
                written.push_back(fs::relative(e.path(), Dest()).string());
        // Sorted because the order of directory iteration is unspecified.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(Unzip32Test, ExistingFilesAreReplacedOrKeptAsAsked)
{
    ASSERT_TRUE(CPackageBuilder().AddFile("a.txt", "new").Write(m_strArchive));
    // "old" differs from the archive's "new", so a read shows which one is kept.
    WriteBytes(Dest("a.txt"), "old");
    // With overwrite off the library asks Replace. The answer 0 keeps "old", and no "extracting"
    // text is printed for the skipped file.
    m_options.bOverwrite = 0;
    g_seen.nReplaceAnswer = 0;
    ASSERT_EQ(Run(false), UNZIP_OK);
    EXPECT_EQ(g_seen.replaceAsked, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ReadBytes(Dest("a.txt")), "old");
    EXPECT_TRUE(g_seen.texts.empty());

    // The same run answered with 1 now replaces the file.
    g_seen.nReplaceAnswer = 1;
    ASSERT_EQ(Run(false), UNZIP_OK);
    EXPECT_EQ(ReadBytes(Dest("a.txt")), "new");

    // With overwrite set nothing is asked, and a read-only file is replaced too.
    g_seen.replaceAsked.clear();
    chmod(Dest("a.txt").c_str(), 0444);
    m_options.bOverwrite = 1;
    // The archive gets new content, so the read proves this run wrote the file.
    ASSERT_TRUE(CPackageBuilder().AddFile("a.txt", "newer").Write(m_strArchive));
    ASSERT_EQ(Run(false), UNZIP_OK);
    EXPECT_TRUE(g_seen.replaceAsked.empty());
    EXPECT_EQ(ReadBytes(Dest("a.txt")), "newer");
}

TEST_F(Unzip32Test, WithoutFoldersEveryFileGoesIntoTheDestination)
{
    ASSERT_TRUE(CPackageBuilder().AddFolder("d").AddFile("d/e/a.txt", "a").Write(m_strArchive));
    // d/e/a.txt lands as a.txt, and the folder entry d makes no folder.
    m_options.bRecreateFolders = 0;
    ASSERT_EQ(Run(false), UNZIP_OK);
    EXPECT_EQ(ReadBytes(Dest("a.txt")), "a");
    EXPECT_FALSE(fs::exists(Dest("d")));
}

TEST_F(Unzip32Test, StopAnswerEndsBeforeTheFileIsWritten)
{
    ASSERT_TRUE(
        CPackageBuilder().AddFile("a.txt", "a").AddFile("b.txt", "b").AddFile("c.txt", "c").Write(m_strArchive));
    // The second text, the one for b.txt, is answered with stop. a.txt is already written, b.txt
    // never is, and no text follows the stop.
    g_seen.nStopAtText = 1;
    EXPECT_EQ(Run(false), UNZIP_STOPPED);
    EXPECT_TRUE(fs::exists(Dest("a.txt")));
    EXPECT_FALSE(fs::exists(Dest("b.txt")));
    EXPECT_FALSE(fs::exists(Dest("c.txt")));
    EXPECT_EQ(g_seen.texts.size(), 2u);
}

TEST_F(Unzip32Test, HostileNamesRefuseTheWholeArchive)
{
    // Names that leave the destination, and names a FAT card cannot hold (the installer's check).
    for (const char* pszName : {"../up.txt", "d/../../up.txt", "/abs.txt", "\\abs.txt", "C:/drive.txt", "c:drive.txt",
                                "d\\..\\..\\up.txt", "./", ".", "d/a?.txt", "d./a.txt", "d/a.txt "}) {
        // good.txt comes first, so an empty destination shows the whole archive is checked before
        // anything is written.
        ASSERT_TRUE(CPackageBuilder().AddFile("good.txt", "g").AddFile(pszName, "evil").Write(m_strArchive)) << pszName;
        g_seen.texts.clear();
        EXPECT_EQ(Run(false), UNZIP_BAD_NAME) << pszName;
        EXPECT_EQ(m_nErrno, EPERM) << pszName;
        EXPECT_TRUE(fs::is_empty(Dest())) << pszName;
        // up.txt one level above the destination is where a name that escapes would land.
        EXPECT_FALSE(fs::exists(m_tmp.Path("up.txt")));
        EXPECT_TRUE(g_seen.texts.empty()) << pszName;
        // The listing refuses it as well.
        EXPECT_EQ(Run(true), UNZIP_BAD_NAME) << pszName;
    }
}

// Archives the package installer refuses as a whole: the library writes nothing of them either.
TEST_F(Unzip32Test, ArchivesTheInstallerRefusesWriteNothing)
{
    // 2100 levels of "a/" make 4200 characters before the file name.
    std::string deep;
    for (int i = 0; i < 2100; ++i)
        deep += "a/";
    struct CASE {
        const char* pszWhat;
        std::vector<std::pair<std::string, std::string>> entries;  // name, data; a folder ends in "/"
        // Copied into bRecreateFolders: the flat case collides only when folders are dropped.
        bool bFolders;
    } cases[] = {
        {"files that differ only in letter case", {{"Scan/a.txt", "one"}, {"Scan/A.TXT", "two"}}, true},
        {"folders that differ only in letter case", {{"Scan/App/a.txt", "one"}, {"scan/app/b.txt", "two"}}, true},
        {"a file, then a folder of its name", {{"Scan/x", "file"}, {"Scan/x/y.txt", "inside"}}, true},
        {"a folder, then a file of its name", {{"Scan/x/", ""}, {"Scan/x", "file"}}, true},
        {"a path deeper than the system reaches", {{"first.txt", "1"}, {deep + "f.txt", "deep"}}, true},
        {"flat: two files whose names differ only in letter case", {{"a/x.txt", "one"}, {"b/X.TXT", "two"}}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CPackageBuilder package;
        for (const auto& [name, data] : c.entries) {
            if (name.back() == '/')
                package.AddFolder(name);
            else
                package.AddFile(name, data);
        }
        ASSERT_TRUE(package.Write(m_strArchive));
        fs::remove_all(Dest());
        fs::create_directories(Dest());
        // Reset for each case so that exactly one refusal message is seen for this run.
        g_seen = SEEN();
        m_options.bRecreateFolders = c.bFolders;
        EXPECT_EQ(Run(false), UNZIP_BAD_NAME);
        EXPECT_EQ(m_nErrno, EPERM);
        EXPECT_TRUE(fs::is_empty(Dest()));
        EXPECT_TRUE(g_seen.texts.empty());
        // Nothing is printed; one message beginning "Refused archive (" reports the refusal.
        ASSERT_EQ(g_seen.messages.size(), 1u);
        EXPECT_EQ(g_seen.messages[0].rfind("Refused archive (", 0), 0u) << g_seen.messages[0];
    }
}

TEST_F(Unzip32Test, LinksBelowTheDestinationAreNeverWrittenThrough)
{
    const std::string outside = m_tmp.Path("outside/");
    WriteBytes(outside + "target.txt", "outside");
    struct CASE {
        const char* pszWhat;
        std::string link, to, entry;
    } cases[] = {
        {"folder link", "d", outside, "d/a.txt"},
        {"deeper folder link", "x/d", outside, "x/d/a.txt"},
        {"file link", "a.txt", outside + "target.txt", "a.txt"},
        {"dangling file link", "a.txt", outside + "new.txt", "a.txt"},
    };
    for (const CASE& c : cases) {
        // Also removes the last case's link. The parent folders are made so the deeper link has a
        // place to go.
        fs::remove_all(Dest());
        fs::create_directories(fs::path(Dest(c.link)).parent_path());
        fs::create_symlink(c.to, Dest(c.link));
        ASSERT_TRUE(CPackageBuilder().AddFile(c.entry, "evil").Write(m_strArchive));
        // The write must fail, the outside target must stay as it was, and nothing may be created
        // outside: new.txt would appear through the dangling link. The link itself must stay in
        // place.
        EXPECT_EQ(Run(false), UNZIP_WRITE_FAILED) << c.pszWhat;
        EXPECT_EQ(ReadBytes(outside + "target.txt"), "outside") << c.pszWhat;
        EXPECT_FALSE(fs::exists(outside + "a.txt")) << c.pszWhat;
        EXPECT_FALSE(fs::exists(outside + "new.txt")) << c.pszWhat;
        EXPECT_TRUE(fs::is_symlink(Dest(c.link))) << c.pszWhat;
    }
}

TEST_F(Unzip32Test, HardLinkedFileIsReplacedNotWrittenInto)
{
    const std::string outside = m_tmp.Path("outside.txt");
    WriteBytes(outside, "outside");
    // A second name inside the destination for the outside file's data.
    ASSERT_EQ(link(outside.c_str(), Dest("a.txt").c_str()), 0);
    ASSERT_TRUE(CPackageBuilder().AddFile("a.txt", "new").Write(m_strArchive));
    ASSERT_EQ(Run(false), UNZIP_OK);
    // The destination reads "new" while the outside name still reads "outside", so the entry was
    // replaced by a new file and the shared data was left alone.
    EXPECT_EQ(ReadBytes(Dest("a.txt")), "new");
    EXPECT_EQ(ReadBytes(outside), "outside");
}

TEST_F(Unzip32Test, ExistingFoldersMatchWithoutLetterCase)
{
    // The existing folder is spelled SCAN. The entry's Scan/ goes into it, and no second folder
    // appears.
    fs::create_directories(Dest("SCAN"));
    ASSERT_TRUE(CPackageBuilder().AddFile("Scan/a.txt", "a").Write(m_strArchive));
    ASSERT_EQ(Run(false), UNZIP_OK);
    EXPECT_EQ(ReadBytes(Dest("SCAN/a.txt")), "a");
    EXPECT_FALSE(fs::exists(Dest("Scan")));
}

TEST_F(Unzip32Test, DamagedDataLeavesNoPartialFile)
{
    ASSERT_TRUE(CPackageBuilder().AddFile("a.bin", PackagePayload(40000)).Write(m_strArchive));
    // The damaged data must not leave a half-written a.bin behind.
    ASSERT_TRUE(CorruptFirstEntryData(m_strArchive));
    EXPECT_EQ(Run(false), UNZIP_BAD_DATA);
    EXPECT_FALSE(fs::exists(Dest("a.bin")));
}

TEST_F(Unzip32Test, BadOptionsArchiveOrDestinationFail)
{
    ASSERT_TRUE(CPackageBuilder().AddFile("a.txt", "a").Write(m_strArchive));
    // An unknown options version is refused; the call with null options below is refused the same
    // way.
    m_options.nVersion = 0x500;
    EXPECT_EQ(Run(false), UNZIP_BAD_OPTIONS);
    m_options.nVersion = UNZIP_OPTIONS_VERSION;
    EXPECT_EQ(m_pfnUnzip(0, nullptr, 0, nullptr, nullptr, &m_callbacks), UNZIP_BAD_OPTIONS);

    // A missing archive gives UNZIP_NO_ARCHIVE with errno ENOENT. The archive name is restored
    // afterwards for the next check.
    const std::string missing = m_tmp.Path("missing.zip");
    m_options.pszArchive = missing.c_str();
    EXPECT_EQ(Run(true), UNZIP_NO_ARCHIVE);
    EXPECT_EQ(m_nErrno, ENOENT);
    m_options.pszArchive = m_strArchive.c_str();

    const std::string noDest = m_tmp.Path("nowhere/");
    m_options.pszDestination = noDest.c_str();
    // A destination that does not exist is refused and is not created.
    EXPECT_EQ(Run(false), UNZIP_NO_DESTINATION);
    EXPECT_FALSE(fs::exists(noDest));
}

// The archive is opened as every file is: a FIFO is refused at once, never waited on, and a link
// at its name is not followed.
TEST_F(Unzip32Test, ArchiveNameThatIsNoRegularFileIsRefusedAtOnce)
{
    const std::string outside = m_tmp.Path("outside.zip");
    ASSERT_TRUE(CPackageBuilder().AddFile("x.txt", "outside").Write(outside));
    struct CASE {
        const char* pszName;
        bool bFifo;  // else a link to the outside zip
        int nErrno;
    } cases[] = {{"a FIFO", true, EINVAL}, {"a link", false, ELOOP}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Removes the last case's FIFO or link; in the first case nothing is at m_strArchive yet.
        fs::remove(m_strArchive);
        ASSERT_EQ(c.bFifo ? mkfifo(m_strArchive.c_str(), 0666) : symlink(outside.c_str(), m_strArchive.c_str()), 0);
        std::atomic<int> nResult{-1};
        // The run goes on its own thread so that a library blocked on the FIFO cannot hold up the
        // test thread; -1 marks a run that has not yet returned.
        std::thread runner([&] { nResult = Run(false); });
        const bool bEnded = vexa_test::WaitReleasingFifo(m_strArchive, [&] { return nResult != -1; });
        runner.join();
        EXPECT_TRUE(bEnded) << "the library never waits on the archive";
        EXPECT_EQ(nResult.load(), UNZIP_NO_ARCHIVE);
        // EINVAL is expected for the FIFO, refused as no regular file, and ELOOP for the link,
        // which is not followed.
        EXPECT_EQ(m_nErrno, c.nErrno);
        EXPECT_FALSE(fs::exists(Dest("x.txt")));
    }
}

// The installer's zip reader refuses these too, with the same checks: nothing of them is listed
// or written.
TEST_F(Unzip32Test, ArchivesThatCannotBeRealAreRefusedWhole)
{
    struct CASE {
        const char* pszName;
        bool (*pfnMake)(const std::string& path);
        // false marks the control case, which must list and extract with UNZIP_OK.
        bool bRefused;
    } cases[] = {
        {"entries sharing one entry's data",
         [](const std::string& path) {
             return WriteSharedDataPackage(path, "Scan/Same/f", std::string(200000, 'z'), 2);
         },
         true},
        {"one entry of its own data",
         [](const std::string& path) {
             // The same data in a single entry is accepted, so the refusal above comes from the
             // sharing, not from the 200000-byte size.
             return WriteSharedDataPackage(path, "Scan/Same/f", std::string(200000, 'z'), 1);
         },
         false},
        {"a deflated entry declaring more than deflate makes of its data",
         [](const std::string& path) {
             // big.bin holds four bytes, but its declared size is patched to 0xF0000000.
             return CPackageBuilder().AddFile("Scan/a.txt", "a").AddFile("Scan/big.bin", "tiny").Write(path) &&
                 PatchDeclaredSize(path, "Scan/big.bin", 0xF0000000u);
         },
         true},
        {"an end record that counts more entries than the directory holds", WriteOvercountedPackage, true},
        {"a directory damaged after its first record", WriteBrokenDirectoryPackage, true},
        {"a directory record whose extra field runs past the end of the file",
         [](const std::string& path) { return WriteFieldPastTheEndPackage(path, DL_EXTRA); }, true},
        {"a directory record whose comment runs past the end of the file",
         [](const std::string& path) { return WriteFieldPastTheEndPackage(path, DL_COMMENT); }, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(c.pfnMake(m_strArchive));
        // Listing and extraction must both refuse, each with errno EINVAL, no text and an empty
        // destination.
        for (const bool bList : {true, false}) {
            SCOPED_TRACE(bList ? "listing" : "extraction");
            g_seen = SEEN();
            EXPECT_EQ(Run(bList), c.bRefused ? UNZIP_NO_ARCHIVE : UNZIP_OK);
            if (!c.bRefused)
                continue;
            EXPECT_EQ(m_nErrno, EINVAL);
            EXPECT_TRUE(g_seen.texts.empty());
            EXPECT_TRUE(fs::is_empty(Dest()));
        }
        // Emptied after each case, since the control case writes its file.
        fs::remove_all(Dest());
        fs::create_directories(Dest());
    }
}

// A caller that checked the archive hands over the descriptor it checked: the library reads that
// open, whatever stands at the name by then, and leaves the descriptor as it was.
TEST_F(Unzip32Test, ArchiveHandedOverOpenIsReadThereNotByName)
{
    ASSERT_TRUE(CPackageBuilder().AddFile("Scan/a.txt", "checked").Write(m_strArchive));
    const std::string other = m_tmp.Path("other.zip");
    ASSERT_TRUE(CPackageBuilder().AddFile("Scan/a.txt", "other").AddFile("Scan/b.txt", "more").Write(other));
    // Opened before the name is replaced by a two-entry archive.
    const int fd = ::open(m_strArchive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::rename(other, m_strArchive);
    m_options.bArchiveOpen = 1;
    m_options.nArchiveFd = fd;
    EXPECT_EQ(Run(true), UNZIP_OK);
    // "1 entries" is the count of the archive behind the descriptor, not of the one now at the
    // name.
    EXPECT_EQ(g_seen.texts[0], "Archive: " + m_strArchive + "\n  1 entries\n");
    EXPECT_EQ(Run(false), UNZIP_OK);
    EXPECT_EQ(ReadBytes(Dest("Scan/a.txt")), "checked");
    EXPECT_FALSE(fs::exists(Dest("Scan/b.txt")));
    // F_GETFD still answering FD_CLOEXEC shows the descriptor is open with its flag unchanged.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor stays open";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "its offset is not moved";
    ::close(fd);

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    struct CASE {
        const char* pszName;
        int fd;
        int nErrno;
    } cases[] = {{"a pipe", pipefd[0], EINVAL}, {"no descriptor", -1, EBADF}};
    // bArchiveOpen stays 1 here: a pipe's read end gives EINVAL, and -1 gives EBADF.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_options.nArchiveFd = c.fd;
        EXPECT_EQ(Run(false), UNZIP_NO_ARCHIVE);
        EXPECT_EQ(m_nErrno, c.nErrno);
    }
    ::close(pipefd[0]);
    ::close(pipefd[1]);
}

}  // namespace
