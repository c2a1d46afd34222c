// Tests of the installed-software page: the card scan, the list, install dates and uninstall.
#include "pages/propertypagesoftmanage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "platform/core/drives.h"
#include "platform/core/rootfolder.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "support/immutable_file.h"
#include "support/log_text.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "app/translated_texts.h"
#include "main_test_dlg.h"
#include "support/window_layer_test.h"

namespace fs = std::filesystem;

namespace {

// One software folder on the card, below "Scan/".
struct SOFT {
    // Relative to "Scan" and joined with fs::path, so '/' makes nested folders: "Make/AUDI"
    // becomes <card>/Scan/Make/AUDI.
    std::string strFolder;   // below "Scan/", '/'-separated
    std::string strName;     // first line of "en.cfg"; empty: no language file
    std::string strVersion;  // first line of "Version.txt"; empty: no version file
    std::string strLink;     // first line of "link.txt"; empty: no link file
    // Marker file written into the folder with the content "BM". nullptr writes no marker, and the
    // expectations show such a folder is never listed itself. The tests use it for a link target,
    // such as "Shared" or "Hidden", that should only be reached through a link.
    const char* pszMarker = "Car.bmp";
};

// The page as the program makes it: inside the main dialog, with the card as its drive.
class SoftManageTest : public vexa_test::CWindowLayerTest {
protected:
    // The steps run in order. The base set-up runs first. The temporary card root gives the card
    // path. English is selected so "en.cfg" is read and English texts are shown. theApp's fields
    // are global and outlive a test, so they are reset. The drives are installed before the dialog
    // is created, so whatever the dialog does while being made sees these drives.
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_card = fs::path(m_cardTmp.Root());
        // The language index is global. It is saved here and put back in TearDown, so a test that
        // switches to German does not leak into the next test.
        m_savedLanguage = g_nLanguageIndex;
        g_nLanguageIndex = LanguageIndex(u"en");
        // The trailing '/' matters. Expected paths built by Card() join with '/' in the same way,
        // so the two compare equal as strings.
        theApp.m_strCardPath = CString::FromUtf8(m_card.string() + "/");
        theApp.m_strScanPath.Empty();
        theApp.m_vecSoftManage.clear();
        theApp.m_bClickSound = 0;
        fs::create_directories(m_card / "Scan");
        // A fixed root drive plus the card as the only removable drive.
        m_drives.SetDrives({DRIVE_INFO{u"/", DRIVE_FIXED}, DRIVE_INFO{theApp.m_strCardPath, DRIVE_REMOVABLE}});
        SetDriveProvider(&m_drives);
        m_dlg = std::make_unique<CMainTestDlg>();
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs without a
        // dialog and its page.
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        ASSERT_TRUE(m_dlg->m_pageSoftManage);
        // Handles whatever messages creation posted before a test starts poking the page.
        PumpMessages();
    }
    // Undoes SetUp in reverse. The window is destroyed only if it still has a handle. The drive
    // provider is cleared before the base tear-down. The global fields are emptied so the next
    // test starts from nothing.
    void TearDown() override
    {
        if (m_dlg && m_dlg->GetSafeHwnd())
            m_dlg->DestroyWindow();
        m_dlg.reset();
        SetDriveProvider(nullptr);
        theApp.m_vecSoftManage.clear();
        theApp.m_strCardPath.Empty();
        theApp.m_strScanPath.Empty();
        g_nLanguageIndex = m_savedLanguage;
        CWindowLayerTest::TearDown();
    }

    // Linear search of LANGUAGE_TABLE by code. An unknown code falls back to index 0.
    static int LanguageIndex(const char16_t* code)
    {
        for (int i = 0; i < LANGUAGE_COUNT; ++i)
            if (CString(LANGUAGE_TABLE[i].lpszCode) == code)
                return i;
        return 0;
    }
    // Creates the parent folders and overwrites any existing file. Binary mode keeps "\r\n"
    // exactly as given. The path is relative to the card root, not to "Scan".
    void Write(const fs::path& rel, const std::string& text)
    {
        fs::create_directories((m_card / rel).parent_path());
        std::ofstream(m_card / rel, std::ios::binary) << text;
    }
    // Relative to "Scan", unlike Write and Card, which are relative to the card root.
    bool Exists(const fs::path& rel) const { return fs::exists(m_card / "Scan" / rel); }
    // Builds one software folder. Only a non-empty string writes its file, so "   " still writes a
    // language file. The name is followed by "\r\nmore\r\n", so the scan must take only the first
    // line.
    void Add(const SOFT& s)
    {
        fs::path dir = fs::path("Scan") / s.strFolder;
        fs::create_directories(m_card / dir);
        if (s.pszMarker)
            Write(dir / s.pszMarker, "BM");
        if (!s.strName.empty())
            Write(dir / "en.cfg", s.strName + "\r\nmore\r\n");
        if (!s.strVersion.empty())
            Write(dir / "Version.txt", s.strVersion + "\r\n");
        if (!s.strLink.empty())
            Write(dir / "link.txt", s.strLink + "\r\n");
    }
    // Names in the order of theApp.m_vecSoftManage, which after a scan is the sorted order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const SOFTMANAGE_LIST& r : theApp.m_vecSoftManage)
            names.push_back(r.strName.ToUtf8());
        return names;
    }
    // Returns a pointer into theApp.m_vecSoftManage. The pointer is only good until that vector
    // changes again, and it is nullptr when no record has exactly this name.
    const SOFTMANAGE_LIST* Find(const char* name) const
    {
        for (const SOFTMANAGE_LIST& r : theApp.m_vecSoftManage)
            if (r.strName.ToUtf8() == name)
                return &r;
        return nullptr;
    }
    // Builds the absolute path as a CString the same way SetUp builds the card path. For example,
    // Card("Scan/") gives <root>/Scan/.
    CString Card(const std::string& rel) const { return CString::FromUtf8(m_card.string() + "/" + rel); }

    CPropertyPageSoftManage& Page() { return *m_dlg->m_pageSoftManage; }
    // The page's tab shown, the card as it is now scanned and listed.
    void MakePage()
    {
        // Shows the dialog's page with index 1, then rescans and refills the list, then pumps
        // messages so the list is drawn before checks.
        m_dlg->ShowPage(1);
        Page().RefreshSoftList(TRUE, TRUE);
        PumpMessages();
    }
    int Rows() { return Page().m_listctrl.GetItemCount(); }
    // The columns, as the tests below expect them, are: 0 holds the number and the check box, 1
    // the name, 3 the state, 4 the install date, and 5 the uninstall button.
    std::string Cell(int row, int col) { return Page().m_listctrl.GetCellText(row, col).ToUtf8(); }
    // Sets the cell, then sends the message a real click would send. The page reacts to the
    // message, for example by enabling the main dialog's Delete button, as
    // ChecksDriveTheMainDialogsDeleteButton shows.
    void Check(int row)
    {
        Page().m_listctrl.SetCellCheck(row, 0, TRUE);
        Page().SendMessage(WM_LISTCTRL_CHECKCLICK, row, 0);
    }
    // Searches the name column. Returns -1 when no row matches.
    int RowOf(const char* name)
    {
        for (int i = 0; i < Rows(); ++i)
            if (Cell(i, 1) == name)
                return i;
        return -1;
    }
    // The list's header shows exactly these column texts, in this order.
    void ExpectHeaders(const std::vector<std::string>& expected)
    {
        CHeaderCtrl* pHeader = Page().m_listctrl.GetHeaderCtrl();
        ASSERT_TRUE(pHeader);
        // The count must match before items are read, or GetItem would be asked for a column that
        // does not exist.
        ASSERT_EQ(pHeader->GetItemCount(), static_cast<int>(expected.size()));
        for (int nCol = 0; nCol < static_cast<int>(expected.size()); ++nCol) {
            const std::string& strHeader = expected[static_cast<size_t>(nCol)];
            SCOPED_TRACE(strHeader);
            // A 64-character buffer, which is enough for the expected header texts. A longer text
            // would come back cut short and fail the comparison.
            TCHAR szText[64] = {};
            HDITEM hi{};
            hi.mask = HDI_TEXT;
            hi.pszText = szText;
            hi.cchTextMax = 64;
            ASSERT_TRUE(pHeader->GetItem(nCol, &hi));
            EXPECT_EQ(CString(hi.pszText).ToUtf8(), strHeader);
        }
    }

    // Built with the fixture, before SetUp, so Root() is valid there. Being a member, it is
    // destroyed after TearDown has closed the dialog.
    vexa_test::CTempFolder m_cardTmp{"vexa_card"};
    fs::path m_card;
    int m_savedLanguage = 0;
    CTestDriveProvider m_drives;
    std::unique_ptr<CMainTestDlg> m_dlg;
};

// --- Card scan ------------------------------------------------------------------------------------

TEST_F(SoftManageTest, NoCardGivesEmptyVectorAndFalse)
{
    theApp.m_strCardPath.Empty();
    theApp.m_strScanPath.Empty();
    // A stale record proves that a failed scan still clears the vector.
    theApp.m_vecSoftManage.push_back(SOFTMANAGE_LIST{});
    EXPECT_FALSE(Page().ScanSoftware());
    EXPECT_TRUE(theApp.m_vecSoftManage.empty());
    EXPECT_TRUE(theApp.m_strScanPath.IsEmpty());
}

TEST_F(SoftManageTest, SoftwareBelowMakeIsFoundWithItsFolderPath)
{
    // The default marker "Car.bmp" makes this folder a software. Version.txt supplies "V10.00".
    Add({"Make/AUDI", "Audi", "V10.00", ""});
    ASSERT_TRUE(Page().ScanSoftware());
    ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
    const SOFTMANAGE_LIST& r = theApp.m_vecSoftManage[0];
    EXPECT_EQ(r.strName.ToUtf8(), "Audi");
    EXPECT_EQ(r.strVersion.ToUtf8(), "V10.00");
    // The folder path ends with '/', while the make path below has none.
    EXPECT_EQ(r.strFolderPath, Card("Scan/Make/AUDI/"));
    EXPECT_EQ(theApp.m_strScanPath, Card("Scan/"));
    EXPECT_EQ(theApp.m_strMakePath, Card("Scan/Make"));
    // The folder holds files, so its measured size is above zero.
    EXPECT_GT(r.nDiskSize, 0);
    EXPECT_TRUE(r.strLinkFolder.IsEmpty());
}

TEST_F(SoftManageTest, MarkersDecideWhatIsSoftware)
{
    Add({"Asia/Zone1/TOYOTA", "Toyota", "V1", ""});
    // "Zone.bmp" makes Zone1 a zone.
    Write("Scan/Asia/Zone1/Zone.bmp", "BM");
    // In a zone only "Car.bmp" counts, and nothing below the other folders is visited.
    Add({"Asia/Zone1/TOOLS", "Tools", "V1", "", "Function.bmp"});
    // Even with "Function.bmp" and a version file, TOOLS is not listed, because inside a zone only
    // "Car.bmp" counts.
    Write("Scan/Asia/Zone1/TOOLS/version.txt", "V1");
    // HONDA sits below a non-software folder of the zone, which is not searched, so it is never
    // found.
    Add({"Asia/Zone1/OTHER/HONDA", "Honda", "V1", ""});
    // "Function.bmp" without "version.txt" is an ordinary folder: its sub-folders are searched.
    Add({"Func", "Func", "", "", "Function.bmp"});
    Add({"Func/NISSAN", "Nissan", "V2", ""});
    // "Function.bmp" with "version.txt" is a software; marker names in any letter case.
    Add({"Diag", "Diag", "V3", "", "FUNCTION.BMP"});
    // No language file: not listed.
    Add({"Make/NOLANG", "", "V1", ""});
    // A name of blanks is written but counts as no name, so BLANK is not listed.
    Add({"Make/BLANK", "   ", "V1", ""});

    ASSERT_TRUE(Page().ScanSoftware());
    // The order is descending by name: "Toyota" > "Nissan" > "Diag".
    EXPECT_EQ(Names(), (std::vector<std::string>{"Toyota", "Nissan", "Diag"}));
}

TEST_F(SoftManageTest, VersionsAndLinks)
{
    // The link target has a version and a name but no marker, so it is reachable only through
    // links.
    Add({"Make/X", "Shared", "V5.00", "", nullptr});
    // A backslash-separated link is still resolved to a folder below "Scan".
    Add({"Make/OWN", "Own", "", "Make\\X"});
    Add({"Make/BOTH", "Both", "V1.00", "Make/X"});
    Add({"Make/NONE", "None", "", ""});
    // The link climbs above the scan folder.
    Add({"Make/UP", "Up", "", "..\\..\\outside"});
    ASSERT_TRUE(Page().ScanSoftware());

    const SOFTMANAGE_LIST* own = Find("Own");
    ASSERT_TRUE(own);
    // OWN has no version file of its own, so its version comes from the linked folder's
    // Version.txt.
    EXPECT_EQ(own->strVersion.ToUtf8(), "V5.00");
    EXPECT_EQ(own->strLinkName.ToUtf8(), "Shared");
    // The link resolves to an absolute '/'-separated path with a trailing '/'.
    EXPECT_EQ(own->strLinkFolder, Card("Scan/Make/X/"));
    const SOFTMANAGE_LIST* both = Find("Both");
    ASSERT_TRUE(both);
    // A software's own version wins over the version of its link target.
    EXPECT_EQ(both->strVersion.ToUtf8(), "V1.00");
    EXPECT_EQ(both->strLinkName.ToUtf8(), "Shared");
    const SOFTMANAGE_LIST* none = Find("None");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->strVersion.IsEmpty());
    // A link that leaves the scan folder is no link at all.
    const SOFTMANAGE_LIST* up = Find("Up");
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->strLinkFolder.IsEmpty());
    EXPECT_TRUE(up->strLinkName.IsEmpty());
}

TEST_F(SoftManageTest, NamesAreTrimmedOfBlanksOnlyAndSortedDescending)
{
    // Spaces around the name and the version are removed. The tab in S2 survives.
    Add({"Make/S1", "  Apple  ", "  V1 ", ""});
    Add({"Make/S2", "\tTab\t", "V1", ""});
    Add({"Make/S3", "apple", "V1", ""});
    Add({"Make/S4", "Banana", "V1", ""});
    ASSERT_TRUE(Page().ScanSoftware());
    // The sort is descending by character code and case-sensitive: 'a'(97) > 'B'(66) > 'A'(65) >
    // '\t'(9).
    EXPECT_EQ(Names(), (std::vector<std::string>{"apple", "Banana", "Apple", "\tTab\t"}));
    EXPECT_EQ(Find("Apple")->strVersion.ToUtf8(), "V1");
    // Indices are the positions before the sort (folders are listed by name).
    std::vector<int> indices;
    for (const SOFTMANAGE_LIST& r : theApp.m_vecSoftManage)
        indices.push_back(r.nIndex);
    // The folders are scanned in the order S1, S2, S3, S4, which gives indices 0 to 3. After the
    // sort, "apple" (S3) is 2, "Banana" (S4) is 3, "Apple" (S1) is 0 and the tab name (S2) is 1.
    EXPECT_EQ(indices, (std::vector<int>{2, 3, 0, 1}));
}

TEST_F(SoftManageTest, GermanReadsOnlyTheGermanLanguageFile)
{
    Add({"Make/EN", "English only", "V1", ""});
    Add({"Make/DE", "English name", "V1", ""});
    Write("Scan/Make/DE/de.cfg", "Deutsch\r\n");
    // The language is switched after the folders are written and before the scan. EN has no
    // "de.cfg", so it is not listed at all, even though it has an English file.
    g_nLanguageIndex = LanguageIndex(u"de");
    ASSERT_TRUE(Page().ScanSoftware());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Deutsch"}));
}

// --- The list ---------------------------------------------------------------------------------------

TEST_F(SoftManageTest, ListShowsRecordsStatesAndDates)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    Add({"Make/C", "Chery", "V3", ""});
    Add({"Make/X", "Shared", "V4", "", nullptr});
    Add({"Make/L", "Linked", "", "Make/X"});
    // The failed list is compared against upper-cased names: "AUDI" matches, "Benz" does not.
    Write("Scan/FailUpdate.txt", "AUDI\nBenz\n");
    // Each line is NAME|date. A line with an empty name, an empty date or no '|' gives no date.
    // SHARED's date reaches Linked through its link name.
    Write("Scan/UpdateTime.txt", "|26-01-01\r\nCHERY|\r\nnodate\r\nAUDI|26-01-02\r\nSHARED|26-02-03\r\n");
    MakePage();

    // Five folders, but the marker-less "Shared" is not a row.
    ASSERT_EQ(Rows(), 4);
    struct {
        const char* name;
        const char* state;
        const char* date;
    } kRows[] = {
        {"Linked", "Installed", "26-02-03"},  // by its linked name
        {"Chery", "Installed", ""},           // "CHERY|" is no date
        {"Benz", "Installed", ""},            // the failed list holds it not upper-cased
        {"Audi", "Install Failed", "26-01-02"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kRows[i].name);
        // The number column counts from 1 and is also the check cell.
        EXPECT_EQ(Cell(i, 0), std::to_string(i + 1));
        EXPECT_EQ(Page().m_listctrl.GetCellType(i, 0), CELL_TYPE_CHECK);
        EXPECT_EQ(Cell(i, 1), kRows[i].name);
        EXPECT_EQ(Cell(i, 3), kRows[i].state);
        EXPECT_EQ(Cell(i, 4), kRows[i].date);
        EXPECT_EQ(Cell(i, 5), "Uninstall");
        EXPECT_EQ(Page().m_listctrl.GetCellType(i, 5), CELL_TYPE_BUTTON);
    }
}

TEST_F(SoftManageTest, ReloadedColumnsKeepSixColumnsAndTheRows)
{
    Add({"Make/A", "Audi", "V1", ""});
    MakePage();
    // Reloaded twice to show that reloading replaces the columns instead of adding to them, and
    // that the filled rows survive.
    Page().ReloadListColumns();
    Page().ReloadListColumns();
    CHeaderCtrl* pHeader = Page().m_listctrl.GetHeaderCtrl();
    ASSERT_TRUE(pHeader);
    EXPECT_EQ(pHeader->GetItemCount(), 6);
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 1), "Audi");
    EXPECT_EQ(Cell(0, 5), "Uninstall");
}

TEST_F(SoftManageTest, ColumnHeadersShowTheirOwnTexts)
{
    MakePage();
    // The last header is a single space above the uninstall buttons.
    ExpectHeaders({"NO.", "Program", "Version", "Status", "Install Date", " "});
}

// In English several headers could come from a wrong id and still read right; in a language
// whose table gives every id its own text each header shows the text of its own id.
TEST_F(SoftManageTest, ColumnHeadersShowTheTextsOfTheirOwnIdsInATranslatedLanguage)
{
    MakePage();
    vexa_app_test::CTranslatedTexts texts({{"FF0200000034", "Nr."},
                                           {"FF0200000025", "Programm"},
                                           {"FF0200000026", "Fassung"},
                                           {"FF7000000009", "Zustand"},
                                           {"FF0200000035", "Installiert am"}});
    // The headers are read again after the translated texts are in place, so the new texts show.
    Page().ReloadListColumns();
    ExpectHeaders({"Nr.", "Programm", "Fassung", "Zustand", "Installiert am", " "});
}

TEST_F(SoftManageTest, RescanLeavesNoRowChecked)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    MakePage();
    // Check on row 0 must really take before the rescan, or the final expectation proves nothing.
    Check(0);
    EXPECT_TRUE(Page().m_listctrl.IsRowChecked(0));
    Page().RefreshSoftList(TRUE, TRUE);
    EXPECT_TRUE(Page().m_listctrl.IsNoRowChecked());
    EXPECT_FALSE(Page().m_listctrl.GetCellCheck(0, 0));
}

TEST_F(SoftManageTest, ClickOnListOldTogglesTheRowCheck)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    MakePage();
    auto click = [&](UINT nId, int nRow) {
        // A click notification as the list control would send it. The row goes in iItem and the
        // list id goes in idFrom and wParam.
        NMITEMACTIVATE nm{};
        // List 1038 is not on the page; the page itself stands in as the sender.
        nm.hdr.hwndFrom = Page().GetSafeHwnd();
        nm.hdr.idFrom = nId;
        nm.hdr.code = NM_CLICK;
        nm.iItem = nRow;
        Page().SendMessage(WM_NOTIFY, nId, reinterpret_cast<LPARAM>(&nm));
    };
    // The first click checks the row, and both the row state and the check cell follow. The second
    // click unchecks it.
    click(CPropertyPageSoftManage::IDC_LIST_OLD, 1);
    EXPECT_TRUE(Page().m_listctrl.IsRowChecked(1));
    EXPECT_TRUE(Page().m_listctrl.GetCellCheck(1, 0));
    EXPECT_FALSE(Page().m_listctrl.IsRowChecked(0));
    click(CPropertyPageSoftManage::IDC_LIST_OLD, 1);
    EXPECT_FALSE(Page().m_listctrl.IsRowChecked(1));
    EXPECT_FALSE(Page().m_listctrl.GetCellCheck(1, 0));
    // Rows that do not exist, and clicks of the page's own list, change nothing.
    click(CPropertyPageSoftManage::IDC_LIST_OLD, -1);
    click(CPropertyPageSoftManage::IDC_LIST_OLD, 2);
    click(CPropertyPageSoftManage::IDC_LIST_SOFT, 0);
    EXPECT_TRUE(Page().m_listctrl.IsNoRowChecked());
}

TEST_F(SoftManageTest, SelectAllOnlyWhileShown)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    MakePage();
    // While hidden, SelectAll(TRUE) changes nothing.
    Page().ShowWindow(SW_HIDE);
    Page().SelectAll(TRUE);
    EXPECT_TRUE(Page().m_listctrl.IsNoRowChecked());
    Page().ShowWindow(SW_SHOW);
    Page().SelectAll(TRUE);
    EXPECT_TRUE(Page().IsAllSelected());
    EXPECT_TRUE(Page().m_listctrl.GetCellCheck(1, 0));
    // SelectAll(FALSE) clears every check, so IsAllSelected turns false.
    Page().SelectAll(FALSE);
    EXPECT_TRUE(Page().m_listctrl.IsNoRowChecked());
    EXPECT_FALSE(Page().IsAllSelected());
}

TEST_F(SoftManageTest, SetInstallDateStoresNameAndLinkedName)
{
    Add({"Make/X", "Shared", "V4", "", nullptr});
    Add({"Make/L", "Linked", "", "Make/X"});
    MakePage();
    // The name is matched regardless of case against the row "Linked". The row gets the date at
    // once.
    Page().SetInstallDate(u"LINKED", u"26-03-04");
    EXPECT_EQ(Cell(0, 4), "26-03-04");
    std::ifstream in(m_card / "Scan" / "UpdateTime.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file did not exist before. Both the name and the linked name are stored upper-cased,
    // each as NAME|date followed by "\r\n".
    EXPECT_EQ(text, "LINKED|26-03-04\r\nSHARED|26-03-04\r\n");
}

// The update list hands dates over by the name as shown; a second hand-over of the same run
// rescans and refills the list, which keeps the first one's date.
TEST_F(SoftManageTest, HandedOverDateSurvivesTheNextRefill)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    MakePage();
    Page().SetInstallDate(u"Audi", u"26-03-04");
    // The rescan refills the list from the date file, and the date file now holds Audi's date.
    Page().RefreshSoftList(TRUE, TRUE);
    Page().SetInstallDate(u"Benz", u"26-03-05");
    ASSERT_EQ(Rows(), 2);
    // With descending order, Benz is row 0 and Audi is row 1.
    EXPECT_EQ(Cell(0, 1), "Benz");
    EXPECT_EQ(Cell(0, 4), "26-03-05");
    EXPECT_EQ(Cell(1, 4), "26-03-04");
}

TEST_F(SoftManageTest, WithoutCardNoDateFileIsWrittenOrRead)
{
    // Without a card the scan folder is empty: the date file must not land in the current folder.
    vexa_test::CTempFolder cwd{"vexa_cwd"};
    // The current folder is moved into a temporary folder holding a date file. Any relative write
    // or read of "UpdateTime.txt" would touch that file.
    fs::path saved = fs::current_path();
    fs::current_path(cwd.Root());
    std::ofstream("UpdateTime.txt") << "AUDI|26-01-01\n";
    theApp.m_strScanPath.Empty();
    Page().SetInstallDate(u"NEW", u"26-05-06");
    Page().FillSoftList();
    std::ifstream in("UpdateTime.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The current folder is restored before the temporary folder's destructor removes it at the
    // end of the test.
    fs::current_path(saved);
    EXPECT_EQ(text, "AUDI|26-01-01\n");
    // No "AUDI" entry in the held dates shows that FillSoftList did not read the file in the
    // current folder.
    EXPECT_EQ(Page().m_mapInstallDate.Held().count(u"AUDI"), 0u);
}

// --- Uninstall --------------------------------------------------------------------------------------

TEST_F(SoftManageTest, UninstallFollowsTheLinks)
{
    struct Case {
        const char* what;
        std::vector<SOFT> soft;
        const char* uninstall;
        // Paths below "Scan" that must be gone, and those that must still exist, after the
        // uninstall.
        std::vector<std::string> gone;  // below "Scan/"
        std::vector<std::string> kept;
        std::vector<std::string> rowsLeft;
    };
    const Case kCases[] = {
        {"the linked-to software loses only its language file",
         {{"Make/A", "Alpha", "V1", ""}, {"Make/B", "Beta", "", "Make/A"}},
         "Alpha",
         {"Make/A/en.cfg"},
         {"Make/A/Version.txt", "Make/B"},
         {"Beta"}},
        {"the linking software loses only its own folder",
         {{"Make/A", "Alpha", "V1", ""}, {"Make/B", "Beta", "", "Make/A"}},
         "Beta",
         {"Make/B"},
         {"Make/A/en.cfg"},
         {"Alpha"}},
        {"an unshared link folder goes with the software",
         {{"Make/X", "Hidden", "V1", "", nullptr}, {"Make/B", "Beta", "", "Make/X"}},
         "Beta",
         {"Make/B", "Make/X"},
         {"Make"},
         {}},
        {"a link folder two software share stays",
         {{"Make/X", "Hidden", "V1", "", nullptr}, {"Make/B", "Beta", "", "Make/X"}, {"Make/C", "Gamma", "", "Make/X"}},
         "Beta",
         {"Make/B"},
         {"Make/X", "Make/C"},
         {"Gamma"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Clears "Scan" so each case starts from only its own folders. MakePage then rescans.
        fs::remove_all(m_card / "Scan");
        for (const SOFT& s : c.soft)
            Add(s);
        MakePage();
        CMessageBoxRecorder boxes;
        // The queued IDYES answers the confirmation box that the button click asks.
        boxes.QueueAnswer(IDYES);
        int row = RowOf(c.uninstall);
        ASSERT_GE(row, 0);
        // The button message carries the row in wParam and the column in lParam.
        Page().SendMessage(WM_LISTCTRL_BUTTONCLICK, row, CPropertyPageSoftManage::COL_UNINSTALL);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Last().strText.ToUtf8(), std::string("Are you sure to uninstall ") + c.uninstall + "?");
        for (const std::string& g : c.gone)
            EXPECT_FALSE(Exists(g)) << g;
        for (const std::string& k : c.kept)
            EXPECT_TRUE(Exists(k)) << k;
        std::vector<std::string> rows;
        for (int i = 0; i < Rows(); ++i)
            rows.push_back(Cell(i, 1));
        EXPECT_EQ(rows, c.rowsLeft);
        // The records shrink along with the rows.
        EXPECT_EQ(theApp.m_vecSoftManage.size(), c.rowsLeft.size());
    }
}

TEST_F(SoftManageTest, AnsweringNoKeepsEverything)
{
    Add({"Make/A", "Alpha", "V1", ""});
    MakePage();
    CMessageBoxRecorder boxes;
    boxes.QueueAnswer(IDNO);
    // TRUE asks for confirmation first. IDNO makes the call return FALSE and leaves the folder and
    // the row in place.
    EXPECT_FALSE(Page().UninstallRow(0, TRUE));
    EXPECT_TRUE(Exists("Make/A"));
    EXPECT_EQ(Rows(), 1);
}

TEST_F(SoftManageTest, DeleteRemovesCheckedRowsFromTheLastAndRenumbers)
{
    // Added as E, D, C, B, A. The descending sort lists them in that same order.
    for (const char* n : {"E", "D", "C", "B", "A"})
        Add({std::string("Make/") + n, n, "V1", ""});
    // "Make/D" vanished by hand: its uninstall still succeeds.
    MakePage();
    // The folder is removed after the scan, so D's row is still shown.
    fs::remove_all(m_card / "Scan" / "Make" / "D");
    ASSERT_EQ(Rows(), 5);  // E D C B A
    // Row 1 is D and row 3 is B.
    Check(1);
    Check(3);
    CMessageBoxRecorder boxes;
    boxes.QueueAnswer(IDYES);
    Page().OnBnClickedButtonDelete();
    ASSERT_EQ(boxes.Count(), 1u);
    // The two checked rows get one combined yes/no question, not one box each.
    EXPECT_EQ(boxes.Last().strText.ToUtf8(), "Are you sure to uninstall the program(s)?");
    EXPECT_EQ(boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    ASSERT_EQ(Rows(), 3);
    std::vector<std::string> names, numbers;
    for (int i = 0; i < Rows(); ++i) {
        names.push_back(Cell(i, 1));
        numbers.push_back(Cell(i, 0));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"E", "C", "A"}));
    // The remaining rows are renumbered from 1.
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_FALSE(Exists("Make/B"));
    EXPECT_TRUE(Exists("Make/C"));
    EXPECT_TRUE(Page().m_listctrl.IsNoRowChecked());
    // The list is enabled again once the deletion is over.
    EXPECT_TRUE(Page().m_listctrl.IsWindowEnabled());
}

TEST_F(SoftManageTest, FailedUninstallKeepsRowAndRecord)
{
    // Beta links to Alpha; Alpha's language file vanished after the scan, so it cannot go.
    Add({"Make/A", "Alpha", "V1", ""});
    Add({"Make/B", "Beta", "", "Make/A"});
    MakePage();
    // Uninstalling a software that others link to removes only its language file. With that file
    // already gone, the uninstall of Alpha fails.
    fs::remove(m_card / "Scan" / "Make" / "A" / "en.cfg");
    CMessageBoxRecorder boxes;
    // FALSE asks no confirmation, so the only box is the failure report.
    EXPECT_FALSE(Page().UninstallRow(RowOf("Alpha"), FALSE));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText.ToUtf8(), "Unistalling failed Alpha");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(theApp.m_vecSoftManage.size(), 2u);
    // A row past the records is refused without touching anything.
    EXPECT_FALSE(Page().UninstallRow(7, FALSE));
    EXPECT_EQ(Rows(), 2);
}

// What an uninstall deleted is on the card before its row goes: the flush sees the folder gone
// and the row still there; a flush that fails keeps the row.
TEST_F(SoftManageTest, UninstallFlushesTheCardBeforeTheRowGoes)
{
    Add({"Make/A", "Alpha", "V1", ""});
    Add({"Make/B", "Beta", "V1", ""});
    MakePage();
    struct FLUSH {
        int nRows;
        bool bFolderGone;
    };
    std::vector<FLUSH> flushes;
    std::string folder = "Make/A";
    int nError = 0;
    // Captures by reference. The recorded row count and folder state show what the card held at
    // flush time, and nError decides the flush result.
    CRootFolder::SetFlushOverride([&](const CString&) {
        flushes.push_back({Rows(), !Exists(folder)});
        return nError;
    });
    CMessageBoxRecorder boxes;
    const BOOL bDone = Page().UninstallRow(RowOf("Alpha"), FALSE);
    // These changes happen before the second call, so the hook checks Beta's folder and reports
    // EIO.
    folder = "Make/B";
    nError = EIO;
    const BOOL bFailed = Page().UninstallRow(RowOf("Beta"), FALSE);
    CRootFolder::SetFlushOverride(nullptr);
    EXPECT_TRUE(bDone);
    EXPECT_FALSE(bFailed);
    ASSERT_EQ(flushes.size(), 2u);
    // At the first flush, Alpha's folder is already gone but both rows are still there.
    EXPECT_EQ(flushes[0].nRows, 2);
    EXPECT_TRUE(flushes[0].bFolderGone);
    // At the second flush, only Beta's row is left, because Alpha's row went after the first flush
    // succeeded.
    EXPECT_EQ(flushes[1].nRows, 1);
    EXPECT_TRUE(flushes[1].bFolderGone);
    EXPECT_FALSE(Exists("Make/A"));
    EXPECT_FALSE(Exists("Make/B"));
    // The failed flush reported Beta's uninstall as failed: its row stays.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText.ToUtf8(), "Unistalling failed Beta");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 1), "Beta");
}

TEST_F(SoftManageTest, NothingOutsideTheScanFolderIsDeleted)
{
    Write("outside/keep.txt", "x");
    // The scan path is still empty here (SetUp empties it and nothing has scanned), so no folder
    // may be deleted.
    EXPECT_FALSE(Page().DeleteFolder(Card("outside")));
    theApp.m_strScanPath = Card("Scan/");
    // ".." leaves the scan folder, and the scan folder itself is also refused.
    EXPECT_FALSE(Page().DeleteFolder(Card("Scan/../outside")));
    EXPECT_FALSE(Page().DeleteFolder(Card("Scan/")));
    EXPECT_TRUE(fs::exists(m_card / "outside" / "keep.txt"));
    // A symbolic link inside is removed as itself, its target stays.
    fs::create_directories(m_card / "Scan" / "Make");
    // A link inside "Scan/Make" points at "outside".
    fs::create_directory_symlink(m_card / "outside", m_card / "Scan" / "Make" / "LINK");
    EXPECT_TRUE(Page().DeleteFolder(Card("Scan/Make/")));
    EXPECT_FALSE(fs::exists(m_card / "Scan" / "Make"));
    EXPECT_TRUE(fs::exists(m_card / "outside" / "keep.txt"));
}

TEST_F(SoftManageTest, UninstallDeletesReadOnlyFilesAndReportsWhatStays)
{
    Add({"Make/A", "Alpha", "V1", ""});
    Add({"Make/B", "Beta", "V1", ""});
    MakePage();
    Write("Scan/Make/A/locked.txt", "read-only");
    // Read-only for owner and group. The uninstall is still expected to remove the file and the
    // whole folder.
    fs::permissions(m_card / "Scan" / "Make" / "A" / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_TRUE(Page().UninstallRow(RowOf("Alpha"), FALSE));
    EXPECT_FALSE(fs::exists(m_card / "Scan" / "Make" / "A"));

    // A file nobody can delete (immutable) makes the uninstall fail, and says so.
    Write("Scan/Make/B/stuck.txt", "x");
    CMessageBoxRecorder boxes;
    BOOL bResult = TRUE;
    {
        vexa_test::CImmutableFile stuck((m_card / "Scan" / "Make" / "B" / "stuck.txt").string());
        // Setting the attribute can fail on some file systems or without rights. The test then
        // skips instead of failing.
        if (!stuck.IsSet())
            GTEST_SKIP() << "this file system or user cannot make a file immutable";
        // The inner block limits the immutable file's lifetime to this one uninstall call.
        bResult = Page().UninstallRow(RowOf("Beta"), FALSE);
    }
    EXPECT_FALSE(bResult);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText.ToUtf8(), "Unistalling failed Beta");
    EXPECT_EQ(Rows(), 1);
}

// A name the uninstall cannot remove by its bytes (a name the kernel shows only as a stand-in)
// stays: the uninstall fails, the row stays, and the log names what stayed.
TEST_F(SoftManageTest, UninstallThatLeavesANameBehindFailsAndNamesIt)
{
    Add({"Make/A", "Alpha", "V1", ""});
    MakePage();
    Write("Scan/Make/A/sub/??????.bin", "x");
    // The hook makes deleting that one name report ENOENT while every other delete goes ahead.
    CFolderHandle::SetDeleteHook([](const std::string& strName) { return strName == "??????.bin" ? ENOENT : 0; });
    CMessageBoxRecorder boxes;
    const BOOL bResult = Page().UninstallRow(RowOf("Alpha"), FALSE);
    // The hook is removed right after the call, so the checks below and later tests delete
    // normally.
    CFolderHandle::SetDeleteHook(nullptr);
    EXPECT_FALSE(bResult);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().strText.ToUtf8(), "Unistalling failed Alpha");
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(fs::exists(m_card / "Scan" / "Make" / "A" / "sub" / "??????.bin"));
    EXPECT_FALSE(fs::exists(m_card / "Scan" / "Make" / "A" / "en.cfg")) << "the rest still goes";
    // The log record is the full path followed by "-----delete failed".
    const std::u16string strRecord =
        CString::FromUtf8(m_card.string() + "/Scan/Make/A/sub/??????.bin-----delete failed").str();
    // The log is checked by polling until the record appears or the timeout ends, so a log written
    // later is still found.
    EXPECT_TRUE(vexa_test::WaitUntil(
        [&] {
            return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(strRecord) != std::u16string::npos;
        },
        30000));
}

TEST_F(SoftManageTest, NoFolderIsDeletedThroughALinkOnTheWay)
{
    Write("outside/X/keep.txt", "x");
    fs::create_directories(m_card / "Scan");
    // "Scan/Make" itself is a link to "outside".
    fs::create_directory_symlink(m_card / "outside", m_card / "Scan" / "Make");
    theApp.m_strScanPath = Card("Scan/");
    // The target lies below the scan folder by name, but the path passes through a link, so it is
    // refused.
    EXPECT_FALSE(Page().DeleteFolder(Card("Scan/Make/X")));
    EXPECT_TRUE(fs::exists(m_card / "outside" / "X" / "keep.txt"));
}

// --- Paging and painting ----------------------------------------------------------------------------

// A page step goes one row back, then a page of rows at SCROLL_ROW_PIXELS each, which the list
// rounds to whole rows of its own height (half a row or more counts); Page Up one row less.
TEST_F(SoftManageTest, PageDownAndUpMoveByPages)
{
    for (int i = 0; i < 60; ++i)
        Add({"Make/S" + std::to_string(10 + i), "Soft " + std::to_string(10 + i), "V1", ""});
    MakePage();
    CMyListCtrl2& list = Page().m_listctrl;
    const int nPerPage = list.GetCountPerPage();
    // At least two rows per page, and fewer than a quarter of the 60 rows per page, so every step
    // below moves by a full page without reaching the end.
    ASSERT_GT(nPerPage, 1);
    ASSERT_LT(4 * nPerPage, 60);
    const int nHeight = CPropertyPageSoftManage::ROW_HEIGHT;
    // Rounds pixels to rows, half a row or more counting as one. For instance, if nCount ×
    // SCROLL_ROW_PIXELS were 100 and nHeight were 30, the result would be (100 + 15) / 30 = 3.
    auto rows = [&](int nCount) { return (nCount * CPropertyPageSoftManage::SCROLL_ROW_PIXELS + nHeight / 2) / nHeight; };
    EXPECT_EQ(list.GetTopIndex(), 0);
    Page().OnBnClickedButtonPageDown();
    const int nFirst = rows(nPerPage);  // nothing above the first row
    EXPECT_EQ(list.GetTopIndex(), nFirst);
    Page().OnBnClickedButtonPageDown();
    // From nFirst, one row back, then a page.
    const int nSecond = nFirst - 1 + rows(nPerPage);
    EXPECT_EQ(list.GetTopIndex(), nSecond);
    Page().OnBnClickedButtonPageUp();
    // Page Up goes one row back, then a page of nPerPage - 1 rows.
    EXPECT_EQ(list.GetTopIndex(), nSecond - 1 - rows(nPerPage - 1));
}

TEST_F(SoftManageTest, RendersListAndNoCardPicture)
{
    Add({"Make/A", "Audi", "V10.00", ""});
    Add({"Make/B", "Benz", "V9.50", ""});
    Write("Scan/UpdateTime.txt", "AUDI|26-01-02\n");
    MakePage();
    Page().Invalidate(TRUE);
    Page().UpdateWindow();
    PumpMessages();
    // The pictures land in the build folder for viewing. The test checks only that saving works.
    fs::create_directories(VEXA_BINARY_DIR "/png");
    EXPECT_TRUE(SaveWindowPng(Page().m_hWnd, CString::FromUtf8(VEXA_BINARY_DIR "/png/propertypagesoftmanage.png")));
    EXPECT_TRUE(Page().m_listctrl.IsWindowVisible());

    // Without a card path, the refresh fails. The page marks no card, hides the list and empties
    // it.
    theApp.m_strCardPath.Empty();
    EXPECT_FALSE(Page().RefreshSoftList(TRUE, TRUE));
    Page().UpdateWindow();
    PumpMessages();
    EXPECT_EQ(Page().m_bNoCard, 1);
    EXPECT_FALSE(Page().m_listctrl.IsWindowVisible());
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(
        SaveWindowPng(Page().m_hWnd, CString::FromUtf8(VEXA_BINARY_DIR "/png/propertypagesoftmanage_nocard.png")));
}

// --- With the main dialog ---------------------------------------------------------------------------

TEST_F(SoftManageTest, ChecksDriveTheMainDialogsDeleteButton)
{
    Add({"Make/A", "Audi", "V1", ""});
    Add({"Make/B", "Benz", "V2", ""});
    MakePage();
    CPropertyPageSoftManage* page = &Page();
    EXPECT_EQ(page->m_pParent, m_dlg.get());
    ASSERT_EQ(page->m_listctrl.GetItemCount(), 2);
    // With nothing checked, the main dialog's Delete button starts disabled.
    EXPECT_FALSE(m_dlg->m_btnDelete.IsWindowEnabled());

    page->m_listctrl.SetCellCheck(0, 0, TRUE);
    page->SendMessage(WM_LISTCTRL_CHECKCLICK, 0, 0);
    EXPECT_TRUE(m_dlg->m_btnDelete.IsWindowEnabled());
    // Unchecking the only checked row disables the button again.
    page->m_listctrl.SetCellCheck(0, 0, FALSE);
    page->SendMessage(WM_LISTCTRL_CHECKCLICK, 0, 0);
    EXPECT_FALSE(m_dlg->m_btnDelete.IsWindowEnabled());

    page->SelectAll(TRUE);
    EXPECT_TRUE(m_dlg->m_btnDelete.IsWindowEnabled());
    // The rescan clears all checks, so the button goes disabled.
    page->RefreshSoftList(TRUE, TRUE);
    EXPECT_FALSE(m_dlg->m_btnDelete.IsWindowEnabled());
    EXPECT_TRUE(page->m_listctrl.IsNoRowChecked());

    CMessageBoxRecorder boxes;
    boxes.QueueAnswer(IDYES);
    // A confirmed uninstall removes the row and marks the main dialog's software as changed.
    EXPECT_TRUE(page->UninstallRow(0, TRUE));
    EXPECT_EQ(page->m_listctrl.GetItemCount(), 1);
    EXPECT_EQ(m_dlg->m_bSoftwareChanged, 1);
}

// Makes the page both inside and outside the main dialog, through the base fixture's helper.
TEST_F(SoftManageTest, PageIsMadeOnlyInTheMainDialog) { ExpectPageOnlyInTheMainDialog<CPropertyPageSoftManage>(); }

}  // namespace
