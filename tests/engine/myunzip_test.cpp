// Tests of CMyUnzip: against the project's unzip library (files extracted, progress texts and
// WM_UPDATE_LIST_ITEM posts, include and exclude lists, the stop flag, refused archives) and
// against a scripted stand-in (missing entry point, failing passes, the counting rule of the
// printed texts, the options and the callbacks' answers).
#include "engine/myunzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "engine_test_support.h"
#include "support/fake_unzip/fake_unzip.h"
#include "support/package_builder.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

const CString kUnzipLibrary = CString::FromUtf8(VEXA_BINARY_DIR "/bin/libunzip32.so");
const CString kFakeLibrary = CString::FromUtf8(VEXA_BINARY_DIR "/tests/support/libfake_unzip.so");
const CString kNoEntryLibrary = CString::FromUtf8(VEXA_BINARY_DIR "/tests/support/libfake_unzip_noentry.so");
// Every progress count in the scripted tests hangs on this text: a case with the dashes but no
// leading colon counts nothing, while the rule may also sit inside a longer printed text.
const std::string kRule = ":\n---------------------------";

// The update-list page stand-in: records the item pointer of every WM_UPDATE_LIST_ITEM.
class CItemWnd : public CWnd {
public:
    // A hidden popup gives CMyUnzip a real window to post to, and SetUp asserts that it was
    // created before any test runs.
    BOOL CreateHidden() { return CreateEx(0, nullptr, u"item messages", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Each WM_UPDATE_LIST_ITEM is swallowed and recorded: the tests compare wParam with the
        // item's address and expect lParam to be 0. Any other message goes on to the default
        // handling.
        if (message == WM_UPDATE_LIST_ITEM) {
            m_posts.push_back(wParam);
            m_lParams.push_back(lParam);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> m_posts;
    std::vector<LPARAM> m_lParams;
};

// Owns one loaded module for the lifetime of a test member or local. Copying is deleted so
// FreeLibrary runs once, and a failed load leaves a null handle that the fixtures assert against.
class CLibrary {
public:
    explicit CLibrary(const CString& strPath) : m_hModule(LoadLibrary(strPath)) {}
    ~CLibrary()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;
    HMODULE Get() const { return m_hModule; }
    // Looks up an export by name and casts it to T, so T has to match the export's real signature.
    template <typename T> T Proc(const char* pszName) const
    {
        return reinterpret_cast<T>(GetProcAddress(m_hModule, pszName));
    }

private:
    HMODULE m_hModule;
};

// What the stand-in's observer sees on the worker: the item's status after each printed text,
// and the point at which it sets the stop flag.
struct OBSERVED {
    // The unzip worker runs ObserveText while the test thread sets the fields and later reads the
    // statuses, so every access on either side takes this lock.
    std::mutex lock;
    LISTVIEWITEM* pItem = nullptr;
    int* pStop = nullptr;
    int nStopAfter = -1;  // counted over both passes
    // Only advanced while pStop is set, so counting happens only in the test that arms the stop.
    int nSeen = 0;
    std::vector<CString> statuses;
} g_observed;

// The scripted library calls this after each text it prints, on the worker thread; the int
// argument is ignored.
void ObserveText(int)
{
    std::lock_guard<std::mutex> lock(g_observed.lock);
    if (g_observed.pItem)
        g_observed.statuses.push_back(g_observed.pItem->m_strStatus);
    // The counter moves only when pStop is non-null. When it reaches nStopAfter, the flag is set
    // through atomic_ref because CMyUnzip reads it from another thread. With nStopAfter = 16 + 2,
    // it fires after the second extraction text.
    if (g_observed.pStop && ++g_observed.nSeen == g_observed.nStopAfter)
        std::atomic_ref<int>(*g_observed.pStop).store(1);
}

// Every test gets its own temporary folder, hidden window, item and stop flag. The stop flag and
// the item's status carry across repeated Extract calls within one test.
class MyUnzipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_wnd.CreateHidden());
        // The card folder has to exist up front, because Destination points into it and some tests
        // check that it stays empty.
        std::filesystem::create_directories(m_tmp.Path("card"));
    }
    // The window is destroyed so that no later post can reach a window owned by a finished test.
    void TearDown() override { m_wnd.DestroyWindow(); }

    std::string Archive() const { return m_tmp.Path("package.zip"); }
    CString WArchive() const { return m_tmp.WPath("package.zip"); }
    // The trailing slash is part of the contract: the options test expects the library to receive
    // "card/" exactly.
    CString Destination() const { return m_tmp.WPath("card/"); }
    std::string CardFile(const std::string& rel) const { return m_tmp.Path("card/" + rel); }

    // Extracts with the given library; pumps until the posts have arrived.
    BOOL Extract(HMODULE hModule, const CString& strInclude = CString(), const CString& strExclude = CString(),
                 CString strArchive = CString())
    {
        // An empty path selects the fixture's archive, because a default argument cannot call a
        // member.
        if (strArchive.IsEmpty())
            strArchive = WArchive();
        // A new CMyUnzip is built on each call, but always on the fixture's window, item and stop
        // flag.
        CMyUnzip unzip(hModule, &m_wnd, &m_item, &m_nStop);
        const BOOL bResult = unzip.Unzip(strArchive, Destination(), strInclude, strExclude);
        // Posts made during Unzip are queued, so messages are pumped before returning; otherwise
        // m_wnd would not yet have recorded them.
        PumpMessages();
        return bResult;
    }

    CTempFolder m_tmp;
    CItemWnd m_wnd;
    LISTVIEWITEM m_item;
    int m_nStop = 0;
};

// ---- against the project's library ----

class MyUnzipLibraryTest : public MyUnzipTest {
protected:
    void SetUp() override
    {
        MyUnzipTest::SetUp();
        ASSERT_NE(m_library.Get(), nullptr);
        // The archive holds two folder entries and four files, one of them a 50000-byte payload.
        // Only the files count toward progress, which is why the first test expects quarters.
        ASSERT_TRUE(CPackageBuilder()
                        .AddFolder("Scan")
                        .AddFolder("Scan/A")
                        .AddFile("Scan/A/a.txt", "alpha")
                        .AddFile("Scan/A/b.txt", PackagePayload(50000))
                        .AddFile("Scan/B/c.bin", "gamma", true)
                        .AddFile("top.txt", "delta")
                        .Write(Archive()));
    }
    // Loaded when the fixture is constructed, before SetUp asserts that the handle is non-null.
    CLibrary m_library{kUnzipLibrary};
};

// With four files, steps show at 1/4, 2/4 and 3/4. The last file posts nothing, so the status ends
// at 75%.
TEST_F(MyUnzipLibraryTest, ExtractsEveryFileAndShowsProgressUntilTheLast)
{
    ASSERT_TRUE(Extract(m_library.Get()));
    EXPECT_EQ(ReadBytes(CardFile("Scan/A/a.txt")), "alpha");
    EXPECT_EQ(ReadBytes(CardFile("Scan/A/b.txt")), PackagePayload(50000));
    EXPECT_EQ(ReadBytes(CardFile("Scan/B/c.bin")), "gamma");
    EXPECT_EQ(ReadBytes(CardFile("top.txt")), "delta");
    // Four files: 25, 50 and 75 percent; the last file shows nothing.
    EXPECT_EQ(m_wnd.m_posts, std::vector<WPARAM>(3, reinterpret_cast<WPARAM>(&m_item)));
    EXPECT_EQ(m_wnd.m_lParams, std::vector<LPARAM>(3, 0));
    EXPECT_EQ(m_item.m_strStatus, CString(u"Installing...75%"));
    // An empty map shows the worker's entry is gone by the time Unzip returns.
    EXPECT_TRUE(g_mapUnzipThreads.empty());
}

TEST_F(MyUnzipLibraryTest, StatusTextsGoThroughTheOwnersSetter)
{
    // The owner's setter takes the lock its readers take; the item is then never written directly.
    std::vector<CString> texts;
    std::vector<LISTVIEWITEM*> items;
    m_item.m_strStatus = u"before";
    // When a setter is given, each status goes to it along with the item pointer, and
    // m_item.m_strStatus keeps "before". The window still gets one post per step.
    CMyUnzip unzip(m_library.Get(), &m_wnd, &m_item, &m_nStop, [&](LISTVIEWITEM* pItem, const CString& strStatus) {
        items.push_back(pItem);
        texts.push_back(strStatus);
    });
    ASSERT_TRUE(unzip.Unzip(WArchive(), Destination(), CString(), CString()));
    PumpMessages();
    EXPECT_EQ(texts, (std::vector<CString>{u"Installing...25%", u"Installing...50%", u"Installing...75%"}));
    EXPECT_EQ(items, std::vector<LISTVIEWITEM*>(3, &m_item));
    EXPECT_EQ(m_item.m_strStatus, CString(u"before"));
    EXPECT_EQ(m_wnd.m_posts.size(), 3u);
}

TEST_F(MyUnzipLibraryTest, IncludeAndExcludeListsChooseTheFiles)
{
    // Each case extracts exactly two files, so every case expects one post and a 50% status.
    struct CASE {
        const char16_t* pszInclude;
        const char16_t* pszExclude;
        std::vector<std::string> extracted;
        std::vector<std::string> left;
    } cases[] = {
        {u"Scan/A/a.txt|top.txt", u"", {"Scan/A/a.txt", "top.txt"}, {"Scan/A/b.txt", "Scan/B/c.bin"}},
        {u"", u"*.bin|top.txt", {"Scan/A/a.txt", "Scan/A/b.txt"}, {"Scan/B/c.bin", "top.txt"}},
        // Include names win; the exclude list is then not given to the library.
        {u"Scan/A/*", u"Scan/A/a.txt", {"Scan/A/a.txt", "Scan/A/b.txt"}, {"top.txt"}},
    };
    for (const CASE& c : cases) {
        // The card is emptied and the posts cleared for each case, so files and posts from an
        // earlier case cannot satisfy a later one. The status is not reset, but each case rewrites
        // it to 50%.
        fs::remove_all(m_tmp.Path("card"));
        fs::create_directories(m_tmp.Path("card"));
        m_wnd.m_posts.clear();
        EXPECT_TRUE(Extract(m_library.Get(), c.pszInclude, c.pszExclude)) << CString(c.pszInclude);
        // Two files counted: one step shown.
        EXPECT_EQ(m_wnd.m_posts.size(), 1u) << CString(c.pszInclude);
        EXPECT_EQ(m_item.m_strStatus, CString(u"Installing...50%")) << CString(c.pszInclude);
        for (const std::string& name : c.extracted)
            EXPECT_TRUE(fs::exists(CardFile(name))) << name;
        for (const std::string& name : c.left)
            EXPECT_FALSE(fs::exists(CardFile(name))) << name;
    }
}

// An existing file that is read-only is replaced with the archive's contents rather than failing
// the run.
TEST_F(MyUnzipLibraryTest, ReplacesExistingAndReadOnlyFiles)
{
    fs::create_directories(m_tmp.Path("card/Scan/A"));
    WriteBytes(CardFile("Scan/A/a.txt"), "old contents");
    MakeReadOnly(CardFile("Scan/A/a.txt"));
    ASSERT_TRUE(Extract(m_library.Get()));
    EXPECT_EQ(ReadBytes(CardFile("Scan/A/a.txt")), "alpha");
}

TEST_F(MyUnzipLibraryTest, StopFlagSetWritesNoFileAndFails)
{
    // Set before Unzip starts: nothing is written, nothing is posted, the result is failure, and
    // the worker entry is still removed.
    m_nStop = 1;
    EXPECT_FALSE(Extract(m_library.Get()));
    EXPECT_FALSE(fs::exists(CardFile("Scan/A/a.txt")));
    EXPECT_FALSE(fs::exists(CardFile("top.txt")));
    EXPECT_TRUE(m_wnd.m_posts.empty());
    EXPECT_TRUE(g_mapUnzipThreads.empty());
}

TEST_F(MyUnzipLibraryTest, MissingOrDamagedArchiveFails)
{
    // A missing path and a truncated archive both fail, and the card stays empty across both
    // attempts.
    EXPECT_FALSE(Extract(m_library.Get(), CString(), CString(), m_tmp.WPath("missing.zip")));
    ASSERT_TRUE(TruncatePackage(Archive()));
    EXPECT_FALSE(Extract(m_library.Get()));
    EXPECT_TRUE(fs::is_empty(m_tmp.Path("card")));
}

TEST_F(MyUnzipLibraryTest, HostileEntryNamesFailWithNothingWritten)
{
    // Each name is paired with an ordinary file. Because even Scan/good.txt is absent after each
    // failure, the names are refused before anything is written, and nothing appears beside the
    // card in the temporary folder.
    for (const char* pszName : {"../escape.txt", "/tmp/abs.txt", "C:/drive.txt", "Scan\\..\\..\\back.txt"}) {
        ASSERT_TRUE(CPackageBuilder().AddFile("Scan/good.txt", "good").AddFile(pszName, "evil").Write(Archive()));
        EXPECT_FALSE(Extract(m_library.Get())) << pszName;
        EXPECT_FALSE(fs::exists(CardFile("Scan/good.txt"))) << pszName;
        EXPECT_FALSE(fs::exists(m_tmp.Path("escape.txt")));
        EXPECT_FALSE(fs::exists(m_tmp.Path("back.txt")));
    }
}

TEST_F(MyUnzipLibraryTest, FolderLinkOnTheCardIsNotWrittenThrough)
{
    fs::create_directories(m_tmp.Path("outside"));
    // card/Scan already exists as a link to a folder outside the card. Extraction fails and the
    // linked folder stays empty.
    fs::create_directory_symlink(m_tmp.Path("outside"), m_tmp.Path("card/Scan"));
    EXPECT_FALSE(Extract(m_library.Get()));
    EXPECT_TRUE(fs::is_empty(m_tmp.Path("outside")));
}

TEST_F(MyUnzipLibraryTest, LongPathsAreRefusedNotCut)
{
    // A 300-character file name is refused outright; the card staying empty shows that no
    // shortened path was opened instead.
    const CString strLong = m_tmp.WPath(std::string(300, 'x') + ".zip");
    EXPECT_FALSE(Extract(m_library.Get(), CString(), CString(), strLong));
    EXPECT_TRUE(fs::is_empty(m_tmp.Path("card")));
}

TEST_F(MyUnzipLibraryTest, WorksWithoutWindowOrItem)
{
    // Null window, item and stop pointers are all accepted. Extraction still succeeds, and no post
    // reaches m_wnd.
    CMyUnzip unzip(m_library.Get(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(unzip.Unzip(WArchive(), Destination(), CString(), CString()));
    EXPECT_EQ(ReadBytes(CardFile("top.txt")), "delta");
    PumpMessages();
    EXPECT_TRUE(m_wnd.m_posts.empty());
}

// ---- against the scripted stand-in ----

class MyUnzipFakeTest : public MyUnzipTest {
protected:
    void SetUp() override
    {
        MyUnzipTest::SetUp();
        ASSERT_NE(m_fake.Get(), nullptr);
        // Each test starts from an empty script, call log and result set, with no observer.
        m_fake.Proc<FAKE_UNZIP_RESET>("FakeUnzip_Reset")();
        SetObserver(nullptr);
    }
    void TearDown() override
    {
        // The observer is cleared before the global is reset, so no later callback reads an item
        // or stop flag from a finished test. g_observed is shared by every test in this group.
        SetObserver(nullptr);
        std::lock_guard<std::mutex> lock(g_observed.lock);
        g_observed.pItem = nullptr;
        g_observed.pStop = nullptr;
        g_observed.nStopAfter = -1;
        g_observed.nSeen = 0;
        g_observed.statuses.clear();
        MyUnzipTest::TearDown();
    }

    void SetObserver(FAKE_UNZIP_OBSERVER pfn) { m_fake.Proc<FAKE_UNZIP_SET_OBSERVER>("FakeUnzip_SetObserver")(pfn); }
    // bListing picks the pass that prints the text: true for the listing pass, false for the
    // extraction pass.
    void AddText(bool bListing, const std::string& text)
    {
        m_fake.Proc<FAKE_UNZIP_ADD_TEXT>("FakeUnzip_AddText")(bListing, text.data(), text.size());
    }
    // One listed block that the counting rule counts as one file (or not, for a folder).
    void AddListedEntry(const std::string& name)
    {
        // Four texts per entry, so four entries print 16 listing texts and five print 20, as the
        // later tests count.
        AddText(true, "\nMember 1 of 1" + kRule);
        AddText(true, "\n  name:      ");
        AddText(true, name);
        AddText(true, "\n");
    }
    // Sets the result code and errno that the chosen pass returns.
    void SetResult(bool bListing, int nResult, int nErrno = 0)
    {
        m_fake.Proc<FAKE_UNZIP_SET_RESULT>("FakeUnzip_SetResult")(bListing, nResult, nErrno);
    }
    std::vector<FAKE_UNZIP_CALL> Calls()
    {
        // Copies the recorded calls out of the library one index at a time, in call order.
        std::vector<FAKE_UNZIP_CALL> calls(
            static_cast<size_t>(m_fake.Proc<FAKE_UNZIP_CALL_COUNT>("FakeUnzip_CallCount")()));
        for (size_t i = 0; i < calls.size(); ++i)
            m_fake.Proc<FAKE_UNZIP_GET_CALL>("FakeUnzip_GetCall")(static_cast<int>(i), &calls[i]);
        return calls;
    }

    CLibrary m_fake{kFakeLibrary};
};

TEST_F(MyUnzipFakeTest, LibraryWithoutTheEntryPointFails)
{
    // This module loads, yet Unzip fails without recording a call; a null module fails the same
    // way.
    CLibrary noEntry(kNoEntryLibrary);
    ASSERT_NE(noEntry.Get(), nullptr);
    EXPECT_FALSE(Extract(noEntry.Get()));
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(Extract(nullptr));
}

TEST_F(MyUnzipFakeTest, AFailingPassFails)
{
    SetResult(true, UNZIP_NO_ARCHIVE, ENOENT);
    EXPECT_FALSE(Extract(m_fake.Get()));
    // The extraction pass runs only after a successful listing pass.
    EXPECT_EQ(Calls().size(), 1u);

    // A failing extraction pass still records both calls, returns failure and leaves no worker
    // entry behind.
    m_fake.Proc<FAKE_UNZIP_RESET>("FakeUnzip_Reset")();
    SetResult(false, UNZIP_WRITE_FAILED, ENOSPC);
    EXPECT_FALSE(Extract(m_fake.Get()));
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_TRUE(g_mapUnzipThreads.empty());
}

TEST_F(MyUnzipFakeTest, PassesGiveTheOptionsAndTheCallbacksAnswer)
{
    // Both passes receive the same options, and only the first is list-only. Because an include
    // list is given, the exclude list reaches the library empty. Both callback answers are 1 and
    // the password is empty.
    ASSERT_TRUE(Extract(m_fake.Get(), u"a.txt|b/c.txt", u"x.txt"));
    const std::vector<FAKE_UNZIP_CALL> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const FAKE_UNZIP_CALL& call = calls[i];
        EXPECT_EQ(call.nVersion, 0x600u);
        EXPECT_EQ(call.bListOnly, i == 0 ? 1 : 0);
        EXPECT_EQ(call.bRecreateFolders, 1);
        EXPECT_EQ(call.bOverwrite, 1);
        EXPECT_EQ(std::string(call.szArchive), Archive());
        EXPECT_EQ(std::string(call.szDestination), m_tmp.Path("card/"));
        EXPECT_EQ(std::string(call.szInclude), "a.txt|b/c.txt");
        EXPECT_EQ(std::string(call.szExclude), "");
        EXPECT_EQ(call.nReplaceAnswer, 1);
        EXPECT_EQ(call.nPasswordAnswer, 1);
        EXPECT_EQ(std::string(call.szPassword), "");
    }

    m_fake.Proc<FAKE_UNZIP_RESET>("FakeUnzip_Reset")();
    ASSERT_TRUE(Extract(m_fake.Get(), u"", u"x.txt||y/*"));
    for (const FAKE_UNZIP_CALL& call : Calls()) {
        EXPECT_EQ(std::string(call.szInclude), "");
        EXPECT_EQ(std::string(call.szExclude), "x.txt|y/*");
    }
}

// A caller that opened (and checked) the archive hands that open to both passes; without one the
// library opens the path.
TEST_F(MyUnzipFakeTest, ArchiveOpenByTheCallerGoesToBothPasses)
{
    // -1 means no caller-opened archive, giving bArchiveOpen 0. With 7, both passes get
    // bArchiveOpen 1 and the same descriptor, and the archive path is still passed alongside it.
    for (const int fd : {-1, 7}) {
        SCOPED_TRACE(fd);
        m_fake.Proc<FAKE_UNZIP_RESET>("FakeUnzip_Reset")();
        CMyUnzip unzip(m_fake.Get(), &m_wnd, &m_item, &m_nStop);
        ASSERT_TRUE(unzip.Unzip(WArchive(), Destination(), CString(), CString(), fd));
        PumpMessages();
        const std::vector<FAKE_UNZIP_CALL> calls = Calls();
        ASSERT_EQ(calls.size(), 2u);
        for (const FAKE_UNZIP_CALL& call : calls) {
            EXPECT_EQ(call.bArchiveOpen, fd >= 0 ? 1 : 0);
            EXPECT_EQ(call.nArchiveFd, fd);
            EXPECT_EQ(std::string(call.szArchive), Archive()) << "the path still names the archive";
        }
    }
}

TEST_F(MyUnzipFakeTest, ListingCountsTheSecondTextAfterEachRule)
{
    struct CASE {
        const char* pszName;
        std::vector<std::string> texts;
        int nTotal;
    } cases[] = {
        {"one file", {"Member 1 of 1" + kRule, "\n  name:  ", "a.txt", "\n"}, 1},
        {"folder", {kRule, "x", "dir/"}, 0},
        {"folder with trailing blanks", {kRule, "x", "dir/   "}, 0},
        {"only blanks are cut", {kRule, "x", "dir/\n"}, 1},
        {"rule inside a longer text", {"Archive: p.zip\n\nMember 1" + kRule + "\n", "x", "a"}, 1},
        {"one count per rule", {kRule, "x", "a", "b", "c"}, 1},
        {"two blocks", {kRule, "x", "a", "\n", kRule, "x", "b"}, 2},
        {"rule without a second text", {kRule, "x"}, 0},
        {"no rule", {"a", "b", "c"}, 0},
        {"rule without its colon", {"\n---------------------------", "x", "a"}, 0},
    };
    // Each case follows one block that counts a file, and ten files are then extracted: the
    // case's count is the number of progress steps shown (total - 1).
    for (const CASE& c : cases) {
        // Reset for each case so that its listing texts follow a fresh first block.
        m_fake.Proc<FAKE_UNZIP_RESET>("FakeUnzip_Reset")();
        AddListedEntry("first.txt");
        for (const std::string& text : c.texts)
            AddText(true, text);
        // Ten extraction texts are more than any total, so the number of posts is capped by the
        // listing count.
        for (int i = 0; i < 10; ++i)
            AddText(false, "  extracting: f" + std::to_string(i) + "\n");
        m_wnd.m_posts.clear();
        EXPECT_TRUE(Extract(m_fake.Get())) << c.pszName;
        EXPECT_EQ(m_wnd.m_posts.size(), static_cast<size_t>(c.nTotal)) << c.pszName;
    }
}

TEST_F(MyUnzipFakeTest, ExtractionShowsEachFileUntilAllAreDone)
{
    // dir/ is a folder, so four files are counted.
    for (const char* pszName : {"a.txt", "dir/", "b.txt", "c.txt", "d.txt"})
        AddListedEntry(pszName);
    // Only the "extracting:" lines advance the status; "x", a lone newline and the "folder:" line
    // leave it. b.txt still counts with trailing blanks and CRLF. d.txt completes the count and
    // shows nothing, and e.txt cannot go past it.
    for (const char* pszText : {"  extracting: a.txt\n", "x", "\n", "     folder: dir/\n", "  extracting: b.txt  \r\n",
                                "  extracting: c.txt\n", "  extracting: d.txt\n", "  extracting: e.txt\n"})
        AddText(false, pszText);
    {
        std::lock_guard<std::mutex> lock(g_observed.lock);
        g_observed.pItem = &m_item;
    }
    SetObserver(ObserveText);
    ASSERT_TRUE(Extract(m_fake.Get()));
    std::vector<CString> statuses;
    {
        std::lock_guard<std::mutex> lock(g_observed.lock);
        statuses = g_observed.statuses;
    }
    // The listing pass's 20 texts leave the status alone; then one status per extraction text.
    ASSERT_EQ(statuses.size(), 28u);
    const std::vector<CString> expected = {u"Installing...25%", u"Installing...25%", u"Installing...25%",
                                           u"Installing...25%", u"Installing...50%", u"Installing...75%",
                                           u"Installing...75%", u"Installing...75%"};
    EXPECT_EQ(std::vector<CString>(statuses.begin() + 20, statuses.end()), expected);
    EXPECT_EQ(m_wnd.m_posts.size(), 3u);
}

TEST_F(MyUnzipFakeTest, NothingListedShowsNothing)
{
    // With nothing listed, the total is zero: extraction still succeeds, but the status stays
    // empty and nothing is posted.
    AddText(false, "  extracting: a.txt\n");
    AddText(false, "  extracting: b.txt\n");
    EXPECT_TRUE(Extract(m_fake.Get()));
    EXPECT_TRUE(m_item.m_strStatus.IsEmpty());
    EXPECT_TRUE(m_wnd.m_posts.empty());
}

TEST_F(MyUnzipFakeTest, StopFlagEndsTheExtractionAtTheNextFile)
{
    for (const char* pszName : {"a.txt", "b.txt", "c.txt", "d.txt"})
        AddListedEntry(pszName);
    for (const char* pszText :
         {"  extracting: a.txt\n", "  extracting: b.txt\n", "  extracting: c.txt\n", "  extracting: d.txt\n"})
        AddText(false, pszText);
    {
        std::lock_guard<std::mutex> lock(g_observed.lock);
        g_observed.pStop = &m_nStop;
        // The listing pass prints 16 texts; stop after the second extracted file.
        g_observed.nStopAfter = 16 + 2;
    }
    SetObserver(ObserveText);
    // The flag is set after the second extraction text has moved the status to 50%. The library
    // still prints a third text and reports itself stopped; that third text does not move the
    // status, and Unzip returns failure.
    EXPECT_FALSE(Extract(m_fake.Get()));
    const std::vector<FAKE_UNZIP_CALL> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].bStopped, 1);
    EXPECT_EQ(calls[1].nPrinted, 3);
    EXPECT_EQ(m_item.m_strStatus, CString(u"Installing...50%"));
    EXPECT_TRUE(g_mapUnzipThreads.empty());
}

}  // namespace
