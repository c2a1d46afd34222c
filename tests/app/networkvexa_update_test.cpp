// The application object's defaults and its shared helpers.
#include "networkvexa_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "platform/core/process.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/xprocess.h"
#include "services/netlog.h"
#include "services/public.h"
#include "support/env_override.h"
#include "translated_texts.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::Exists;
using vexa_app_test::ReadBytes;
using vexa_app_test::WriteBytes;

class CRecordingLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString&) override { return FALSE; }
    BOOL Open(const CString& strTarget) override
    {
        opened.push_back(strTarget.ToUtf8());
        return TRUE;
    }
    std::vector<std::string> opened;
};

TEST(AppObjectTest, MembersStartWithTheirDefaults)
{
    const CString dir = GetAppDir();
    EXPECT_EQ(theApp.m_nWndWidth, 800);
    EXPECT_EQ(theApp.m_nWndHeight, 480);
    EXPECT_EQ(theApp.m_strMakePath, dir + u"Make/");
    EXPECT_EQ(theApp.m_strScanPath, dir);
    EXPECT_EQ(theApp.m_strFailUpdateFile, u"FailUpdate.txt");
    EXPECT_EQ(theApp.m_strPwdFileSuffix, u"_Update.pwd");
    EXPECT_TRUE(theApp.m_strDownloadUrl.Right(8) == u"/upfile/");
    EXPECT_TRUE(theApp.m_rcWindow == CRect(0, 0, 800, 480));
    EXPECT_TRUE(theApp.m_rcTitle == CRect(0, 0, 800, 40));
    EXPECT_EQ(theApp.m_nLayoutLeft, 0);
    EXPECT_EQ(theApp.m_clrTitle, 0x006B3D00u);
    EXPECT_EQ(theApp.m_bClickSound, 1);
    EXPECT_EQ(theApp.m_strDownloadPath, dir);
    EXPECT_EQ(theApp.m_pWelcomeDlg, nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_TRUE(theApp.m_vecDownloadItems.empty());
    EXPECT_TRUE(theApp.m_mapSoftItems.empty());
    EXPECT_TRUE(theApp.m_strCardPath.IsEmpty());

    LOGFONT lf = {};
    ASSERT_TRUE(theApp.m_fontLarge.GetLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, 25);
    EXPECT_EQ(CString(lf.lfFaceName), u"Arial");
    ASSERT_TRUE(theApp.m_fontSmall.GetLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, 17);
    EXPECT_EQ(lf.lfWeight, 0);
}

// Makes "card" with mode 0555, so nobody, owner included, may write it. CheckFolderWritable must
// still succeed, leave the owner's write bit set, remove its "test_temp.txt" probe and show no
// box. A folder that does not exist must fail with one OK box.
TEST(AppObjectTest, CheckFolderWritableClearsReadOnlyAndLeavesNoTestFile)
{
    CMessageBoxRecorder boxes;
    CTempFolder folder;
    std::filesystem::create_directory(folder.Path("card"));
    chmod(folder.Path("card").c_str(), 0555);
    EXPECT_TRUE(theApp.CheckFolderWritable(folder.WPath("card/")));
    struct stat st {};
    ASSERT_EQ(stat(folder.Path("card").c_str(), &st), 0);
    // Only the owner's write bit is checked; group and other bits may stay as they were.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(Exists(folder.Path("card/test_temp.txt")));
    EXPECT_EQ(boxes.Count(), 0u);

    // A card that takes no file: the message, and FALSE.
    EXPECT_FALSE(theApp.CheckFolderWritable(folder.WPath("gone/")));
    // The recorder was empty until now, so this one box comes from the call on "gone/".
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText, u"Update failed. Make sure your SD card is not full or write-protected?");
    // MB_TYPEMASK keeps only the button set, so icon or default-button flags do not change the
    // comparison.
    EXPECT_EQ(boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
}

// The probe never goes through what lies in the folder already: a "test_temp.txt" that is a
// link (to a file outside, or to nothing) or a file of the user stays exactly as it was.
TEST(AppObjectTest, CheckFolderWritableNeverTouchesWhatIsThereAlready)
{
    struct PROBE_CASE {
        const char* name;
        bool link;  // "test_temp.txt" is a link to the victim, else the victim itself
        bool victimExists;
    };
    // The first two cases put a symlink at the probe name, once to an existing file and once to
    // nothing. The third puts an ordinary file there.
    const PROBE_CASE cases[] = {
        {"a link to a file outside", true, true},
        {"a link to nothing", true, false},
        {"a file already there", false, true},
    };
    const std::string bytes = "must stay byte for byte\n";
    for (const PROBE_CASE& c : cases) {
        // SCOPED_TRACE tags every failure below with the case name.
        SCOPED_TRACE(c.name);
        // The recorder and both folders are fresh in each pass, so box counts and folder contents
        // never carry from one case to the next.
        CMessageBoxRecorder boxes;
        CTempFolder outside;
        CTempFolder folder;
        const std::string probe = folder.Path("test_temp.txt");
        // For a link case the victim lives in the other folder. Otherwise the probe path itself is
        // the victim.
        const std::string victim = c.link ? outside.Path("victim") : probe;
        // When victimExists is false in the link case, the link is created dangling.
        if (c.victimExists)
            WriteBytes(victim, bytes);
        if (c.link)
            std::filesystem::create_symlink(victim, probe);

        EXPECT_TRUE(theApp.CheckFolderWritable(folder.WDir()));

        EXPECT_EQ(boxes.Count(), 0u);
        // The probe must still be a symlink exactly when it started as one.
        EXPECT_EQ(std::filesystem::is_symlink(probe), c.link);
        if (c.victimExists) {
            EXPECT_EQ(ReadBytes(victim), bytes);
        } else {
            EXPECT_FALSE(std::filesystem::exists(victim));
        }
        // Nothing else is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Root()), {}), 1);
    }
}

// Error 2 gives a text whose first 20 characters are exactly "failed with error 2:". A length
// above 21 means at least two more characters follow the colon, so some system text is present.
TEST(AppObjectTest, ShowSystemErrorNamesTheCodeAndItsText)
{
    CMessageBoxRecorder boxes;
    theApp.ShowSystemError(2);
    ASSERT_EQ(boxes.Count(), 1u);
    const CString text = boxes.Last().strText;
    EXPECT_EQ(text.Left(20), u"failed with error 2:");
    EXPECT_GT(text.GetLength(), 21);
    EXPECT_EQ(boxes.Last().strCaption, u"Vexa Update");
}

TEST(AppObjectTest, RunProgramOpensOnlyWebAddresses)
{
    CRecordingLauncher launcher;
    // The recording launcher is in effect only while use is in scope.
    CProcessLauncherOverride use(&launcher);
    EXPECT_TRUE(theApp.RunProgram(u"http://127.0.0.1/forget?user=a"));
    EXPECT_TRUE(theApp.RunProgram(u"https://127.0.0.1/"));
    EXPECT_TRUE(theApp.RunProgram(u"file:///etc/passwd"));
    EXPECT_TRUE(theApp.RunProgram(u"/bin/sh"));
    EXPECT_TRUE(theApp.RunProgram(u"rm -rf ~"));
    EXPECT_EQ(launcher.opened, (std::vector<std::string>{"http://127.0.0.1/forget?user=a", "https://127.0.0.1/"}));
}

// WriteVersionToFile writes one record to Download.txt in m_strDownloadPath, which points at the
// temporary folder for this test. A record with only two fields is then appended, and loading must
// yield exactly one item, so the short record is not kept.
TEST(AppObjectTest, DownloadRecordsRoundTripThroughDownloadTxt)
{
    CTempFolder folder;
    const CString saved = theApp.m_strDownloadPath;
    theApp.m_strDownloadPath = folder.WDir();
    LISTVIEWITEM item;
    item.m_strDownLoadID = u"17";
    item.m_strTitle = u"Make A";
    item.m_strPubDate = u"2020-01-02";
    item.m_strLanguage = u"English";
    item.m_strVer = u"V1.10";
    item.m_strLocalFile = u"/tmp/a.zip";
    item.m_strStatus = u"not download";
    ASSERT_TRUE(theApp.WriteVersionToFile(&item));
    vexa_app_test::WriteBytes(folder.Path("Download.txt"),
                              vexa_app_test::ReadBytes(folder.Path("Download.txt")) + "a<Su>b<Su><IT\n");
    ASSERT_TRUE(theApp.LoadDownloadList());
    ASSERT_EQ(theApp.m_vecDownloadItems.size(), 1u);
    // Every field comes back in its own place (each value differs from the others).
    const struct {
        const char* name;
        // A pointer-to-member table lets one loop compare every field and name the one that
        // differs.
        CString LISTVIEWITEM::*pField;
    } fields[] = {
        {"id", &LISTVIEWITEM::m_strDownLoadID},      {"title", &LISTVIEWITEM::m_strTitle},
        {"date", &LISTVIEWITEM::m_strPubDate},       {"language", &LISTVIEWITEM::m_strLanguage},
        {"version", &LISTVIEWITEM::m_strVer},        {"local file", &LISTVIEWITEM::m_strLocalFile},
        {"status", &LISTVIEWITEM::m_strStatus},
    };
    for (const auto& f : fields)
        EXPECT_EQ(theApp.m_vecDownloadItems[0]->*f.pField, item.*f.pField) << f.name;
    // The first 29 bytes show the layout: id, title and date in that order, each followed by
    // "<Su>". That is 2+4+6+4+10 = 26 bytes, then "<Su" makes 29.
    EXPECT_EQ(vexa_app_test::ReadBytes(folder.Path("Download.txt")).substr(0, 29), "17<Su>Make A<Su>2020-01-02<Su");
    theApp.m_fileDownloadList.Abort();
    // m_vecDownloadItems holds pointers, so each item is released with DeleteItem before the
    // vector is cleared and the saved path is put back.
    std::for_each(theApp.m_vecDownloadItems.begin(), theApp.m_vecDownloadItems.end(), DeleteItem());
    theApp.m_vecDownloadItems.clear();
    theApp.m_strDownloadPath = saved;
}

// Each User.txt line is "id,name,password". Passwords of 6, 0 and 16 bytes pass;
// "a-password-of-twenty" is 20 bytes and fails.
TEST(AppObjectTest, ThePasswordSelfTestReadsItsListFile)
{
    CTempFolder folder;
    const CString saved = theApp.m_strAppPath;
    theApp.m_strAppPath = folder.WDir();
    vexa_app_test::WriteBytes(folder.Path("User.txt"), "1,alice,secret\r\n2,bob,\r\n3,carol,sixteen-chars-xy\r\n");
    EXPECT_TRUE(theApp.SelfTestPasswordCipher(folder.WPath("User.txt")));
    vexa_app_test::WriteBytes(folder.Path("User.txt"), "1,dave,a-password-of-twenty\r\n");
    EXPECT_FALSE(theApp.SelfTestPasswordCipher(folder.WPath("User.txt")));
    theApp.m_strAppPath = saved;
}

// The caption is always "Vexa Update". With no main window the box has no owner; once m_pMainWnd
// is set, its HWND becomes the owner.
TEST(AppObjectTest, MessageBoxesHaveTheProgramCaptionAndTheMainWindowAsOwner)
{
    CMessageBoxRecorder boxes;
    AfxMessageBox(u"before the main window", MB_OK);
    EXPECT_EQ(boxes.Last().strCaption, u"Vexa Update");
    EXPECT_EQ(boxes.Last().hWndOwner, nullptr);

    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_POPUP | WS_CAPTION, 0, 0, 200, 100, nullptr, nullptr));
    theApp.m_pMainWnd = &main;
    AfxMessageBox(u"while it runs", MB_YESNO);
    // m_pMainWnd is cleared right after the box, so theApp never keeps a pointer to this stack
    // window after DestroyWindow.
    theApp.m_pMainWnd = nullptr;
    EXPECT_EQ(boxes.Last().hWndOwner, main.GetSafeHwnd());
    EXPECT_EQ(boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    main.DestroyWindow();
}

// Runs a step on every tick of its timer.
class CTicker : public CWnd {
public:
    std::function<void()> step;
    // The timer id is ignored; every tick runs step, and an empty step is skipped.
    void OnTimer(UINT_PTR)
    {
        if (step)
            step();
    }
    DECLARE_MESSAGE_MAP()
};
// This map routes WM_TIMER to OnTimer.
BEGIN_MESSAGE_MAP(CTicker, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(AppObjectTest, WhileTheProgramRunsTheLogsFailureIsAMessageBox)
{
    // Any report procedure left from earlier is cleared, so the later check sees only what
    // InitInstance leaves behind.
    SetLogReportProc(nullptr);
    CMessageBoxRecorder boxes;
    CTempFolder folder;
    const CString savedAppPath = theApp.m_strAppPath;
    theApp.m_strAppPath = folder.WDir();  // nothing staged there
    // The runtime folder is where the single-instance lock goes, as the tests below show; here it
    // lies inside the temporary folder.
    SetRuntimeFolder(folder.WPath("run"));
    // While the login dialog is up, the log's failure is reported; then the login is cancelled.
    CTicker ticker;
    // The ticker fires every 10 ms while InitInstance waits on the login dialog.
    ASSERT_TRUE(ticker.CreateEx(0, nullptr, u"ticker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    bool reported = false;
    ticker.step = [&] {
        const HWND hLogin = GetActiveWindow();
        // This acts only once, and only when some window other than the ticker is active, which is
        // the login dialog.
        if (reported || !hLogin || hLogin == ticker.m_hWnd)
            return;
        reported = true;
        // It calls the report procedure that InitInstance installed, then posts IDCANCEL so the
        // login ends and InitInstance returns FALSE.
        if (LOGREPORTPROC pfnReport = GetLogReportProc())
            pfnReport(u"Open log file error with error code:13");
        ::PostMessage(hLogin, WM_COMMAND, IDCANCEL, 0);
    };
    ticker.SetTimer(1, 10);
    EXPECT_FALSE(theApp.InitInstance());
    ticker.DestroyWindow();
    theApp.m_strAppPath = savedAppPath;
    EXPECT_TRUE(reported);
    ASSERT_EQ(boxes.Count(), 1u) << "the log's failure would only reach stderr";
    EXPECT_EQ(boxes.Last().strText, u"Open log file error with error code:13");
    EXPECT_EQ(boxes.Last().strCaption, u"Vexa Update");
    EXPECT_EQ(boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    // Once the start-up has ended no window answers a worker's box.
    EXPECT_EQ(GetLogReportProc(), nullptr);
    // The lock taken during start-up is released so later tests can take it again.
    ReleaseMutex(theApp.m_hMutex);
    SetRuntimeFolder(CString());
}

// TMPDIR, "open/vexa-<uid>" (uid 1000 gives "open/vexa-1000") and HOME/.cache are all made
// world-writable, and XDG_RUNTIME_DIR is unset. CheckSingleInstance must then return TRUE, show
// one box naming VEXA_RUNTIME_DIR, and create no lock file.
TEST(AppObjectTest, WithoutAPrivateRuntimeFolderTheProgramRefusesToStart)
{
    // Every folder the lock could go to may be written by others.
    CTempFolder folder;
    const std::string open = folder.Path("open");
    for (const std::string& dir : {open, open + "/vexa-" + std::to_string(getuid()), folder.Path("home/.cache")}) {
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::all);
    }
    vexa_test::CEnvOverride xdg("XDG_RUNTIME_DIR", nullptr);
    vexa_test::CEnvOverride tmp("TMPDIR", open);
    vexa_test::CEnvOverride home("HOME", folder.Path("home"));
    SetRuntimeFolder(CString::FromUtf8(open));
    {
        CMessageBoxRecorder boxes;
        EXPECT_TRUE(theApp.CheckSingleInstance(u"Dovura2010")) << "a copy would run without the lock";
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Last().strText.Find(u"only one copy"), -1);
        EXPECT_NE(boxes.Last().strText.Find(u"VEXA_RUNTIME_DIR"), -1);
        EXPECT_FALSE(std::filesystem::exists(open + "/mutex-Fetchbay.lock"));
    }
    {
        // The box is a text of the program like every other, shown in the chosen language.
        vexa_app_test::CTranslatedTexts german({{"FF020000005D", "Kein privater Laufzeitordner."}});
        CMessageBoxRecorder boxes;
        EXPECT_TRUE(theApp.CheckSingleInstance(u"Dovura2010"));
        ASSERT_EQ(boxes.Count(), 1u);
        // With a translation loaded, the whole box text is the translated string.
        EXPECT_EQ(boxes.Last().strText, u"Kein privater Laufzeitordner.");
    }
    SetRuntimeFolder(CString());
}

// The first call takes the lock and returns FALSE. Later calls find the lock and return TRUE,
// whether or not a window titled with the same name exists; if it does and is minimised, it is
// restored.
TEST(AppObjectTest, ASecondCopyFindsTheLockAndRaisesTheRunningCopysWindow)
{
    CTempFolder folder;
    SetRuntimeFolder(folder.WPath("run"));
    EXPECT_FALSE(theApp.CheckSingleInstance(u"Dovura2010"));

    // The running copy's window, minimised: it is restored.
    CWnd running;
    ASSERT_TRUE(running.CreateEx(0, nullptr, u"Dovura2010", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr));
    running.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(running.IsIconic());
    EXPECT_TRUE(theApp.CheckSingleInstance(u"Dovura2010"));
    EXPECT_FALSE(running.IsIconic());
    running.DestroyWindow();

    // No such window: the copy just ends.
    EXPECT_TRUE(theApp.CheckSingleInstance(u"Dovura2010"));
    ReleaseMutex(theApp.m_hMutex);
    SetRuntimeFolder(CString());
}

}  // namespace
