// The update list after a language change: its column headings, its rows' texts and the main
// dialog's buttons in the new language. The program folder (where "Setup.ini" and the language
// tables live) is a temporary folder of this test program, set before anything reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main_test_dlg.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "platform/core/drives.h"
#include "platform/core/module.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "services/public.h"
#include "services/textlib.h"
#include "soft_items.h"
#include "support/texttable_writer.h"
#include "support/window_layer_test.h"

namespace {

using Page = CPropertyPageDownLoad;
using namespace vexa::test;

// Made while the program's globals are made, before the first look at the program folder; never
// destroyed, so that the clean-up at exit can still read it.
const std::string& g_strProgramFolder = *[] {
    // mkdtemp replaces the trailing "XXXXXX" of the buffer in place, so afterwards pattern holds
    // the path of the folder it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa_language_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::perror("mkdtemp");
    // The module file name is set to a file inside the new folder, so GetModuleDir() yields that
    // folder with a trailing slash, as SetUp checks.
    SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
    // SetUp writes the German table below "language/", so this folder must exist before the first
    // test runs.
    std::filesystem::create_directories(pattern + "/language");
    // The handler reads the folder path through the reference, which is bound by the time the
    // program exits.
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_strProgramFolder, ec);
    });
    return new std::string(pattern);
}();

// One page text: SetUp combines group and number with TextId to form the key the text is stored
// under.
struct TEXT {
    uint8_t group;
    uint16_t number;
    const char* pszText;
};
// German texts of the page and of the main dialog's Install button (ASCII, so that no code page
// is involved).
const TEXT kGerman[] = {
    {0x02, 0x25, "Programm"},     {0x02, 0x26, "Fassung"},   {0x70, 0x09, "Zustand"},
    {0x02, 0x27, "Groesse(MB)"},  {0x02, 0x29, "Einspielen"}, {0x02, 0x2A, "Hilfe"},
    {0x02, 0x23, "Fehlt noch"},   {0x02, 0x44, "Auswahl einspielen"},
};

class PageLanguageTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_EQ(GetModuleDir(), CString::FromUtf8(g_strProgramFolder + "/"));
        // The German table is rewritten before each test, and before ChooseLanguage, so it is on
        // disk whenever German is chosen.
        CTextTableWriter writer(0x0101, MakeKey(255, 0x33));
        for (const TEXT& t : kGerman)
            writer.AddText(TextId(t.group, t.number), t.pszText);
        ASSERT_TRUE(writer.WriteFile(g_strProgramFolder + "/language/de_text.tab"));
        // Each test starts in English, whatever an earlier test left in Setup.ini.
        ChooseLanguage(u"English");
        // The serial number is kept here so that TearDown can put it back.
        m_savedSN = theApp.m_strCurrentSN;
        theApp.m_strCurrentSN = u"SN1";
        theApp.m_vecSoftManage.clear();
        // The dialog is created with a drive provider that reports no drives.
        SetDriveProvider(&m_drives);
        m_drives.SetDrives({});
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        // The item stays in theApp's map; TearDown calls ClearSoftItems.
        auto* pItem = new LISTVIEWITEM;
        pItem->m_strTitle = u"Car A";
        pItem->m_strVer = u"V2.00";
        pItem->m_strPubDate = u"2021";
        // 1048576 bytes is one megabyte.
        pItem->m_dwSize = 1048576;
        pItem->m_strUrl = u"http://127.0.0.1:1/none.zip";
        theApp.m_mapSoftItems[u"SN1"].push_back(pItem);
        // SendMessage returns only after the page has handled the message, so row 0 exists when
        // SetUp ends.
        m_dlg->m_pageDownload->SendMessage(WM_REFRESH_SOFTLIST);
    }
    void TearDown() override
    {
        // The dialog goes first, while the drive provider and theApp's state it was built on are
        // still in place.
        m_dlg.reset();
        SetDriveProvider(nullptr);
        vexa_test::ClearSoftItems();
        theApp.m_strCurrentSN = m_savedSN;
        ChooseLanguage(u"English");
        CWindowLayerTest::TearDown();
    }
    static void ChooseLanguage(const char16_t* pszName)
    {
        // Steps in order: the language name goes into Setup.ini, LoadLanguage reads it back, and
        // then the text cache is cleared so that texts looked up in the previous language are not
        // reused.
        ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", pszName, GetModuleDir() + u"Setup.ini"));
        CCodePage::LoadLanguage();
        ClearTextCache();
    }
    std::vector<CString> Headings()
    {
        std::vector<CString> headings;
        CMyListCtrl2& list = m_dlg->m_pageDownload->GetListCtrl();
        // A column that GetColumn cannot read is recorded as "(none)", so the vector always has
        // six entries and a missing column shows up in the comparison.
        for (int c = 0; c < 6; ++c) {
            char16_t buffer[64] = {};
            LVCOLUMN column{};
            column.mask = LVCF_TEXT;
            column.pszText = buffer;
            column.cchTextMax = 64;
            headings.push_back(list.GetColumn(c, &column) ? CString(buffer) : CString(u"(none)"));
        }
        return headings;
    }
    // Row 0 is the single row that SetUp adds.
    CString Cell(int nCol) { return m_dlg->m_pageDownload->GetListCtrl().GetCellText(0, nCol); }
    CString InstallButton()
    {
        CString str;
        m_dlg->m_btnInstall.GetWindowText(str);
        return str;
    }

    CString m_savedSN;
    CTestDriveProvider m_drives;
    CMessageBoxRecorder m_boxes;
    // Members are destroyed in reverse order, so the dialog would go before the recorder and the
    // drive provider even without TearDown.
    std::unique_ptr<CMainTestDlg> m_dlg;
};

TEST_F(PageLanguageTest, LanguageChangeRecaptionsColumnsRowsAndButtons)
{
    struct CASE {
        const char16_t* pszLanguage;
        std::vector<CString> headings;
        const char16_t* pszStatus;
        const char16_t* pszOperation;
        const char16_t* pszHelp;
        const char16_t* pszInstall;
    };
    // The run switches from English to German and back to English, so it checks that the texts
    // change back and not just once.
    const CASE cases[] = {
        {u"English", {u"Program", u"Version", u"Status", u" ", u"Size(MB)", u" "}, u"Need To Install", u"Install",
         u"Help", u"Install Selected Items"},
        {u"Deutsch", {u"Programm", u"Fassung", u"Zustand", u" ", u"Groesse(MB)", u" "}, u"Fehlt noch", u"Einspielen",
         u"Hilfe", u"Auswahl einspielen"},
        {u"English", {u"Program", u"Version", u"Status", u" ", u"Size(MB)", u" "}, u"Need To Install", u"Install",
         u"Help", u"Install Selected Items"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(CString(c.pszLanguage).ToUtf8());
        ChooseLanguage(c.pszLanguage);
        // Only after the new tables are loaded does the dialog re-take its texts; without this
        // call the old captions would stay.
        m_dlg->ReloadLanguageTexts();
        // Columns 3 and 5 have a single-space heading in both languages.
        EXPECT_EQ(Headings(), c.headings);
        // If the reload lost the row, the test stops here instead of reading cells of a missing
        // row.
        ASSERT_EQ(m_dlg->m_pageDownload->GetListCtrl().GetItemCount(), 1);
        EXPECT_EQ(Cell(Page::COL_STATUS), CString(c.pszStatus));
        EXPECT_EQ(Cell(Page::COL_OPERATION), CString(c.pszOperation));
        EXPECT_EQ(Cell(Page::COL_HELP), CString(c.pszHelp));
        EXPECT_EQ(InstallButton(), CString(c.pszInstall));
    }
}

}  // namespace
