// Tests of the serial number and language chooser.
#include "pages/selectsndlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "support/window_layer_test.h"

namespace {

// Fixture for the chooser tests: each test builds one dialog through MakeDialog, and the fixture
// tears that dialog down and empties the application's serial and language lists afterwards.
class SelectSNTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        // Both stored choices start as "old", so a test that reads them back can tell the dialog
        // overwrote them rather than leaving them untouched.
        theApp.m_strCurrentSN = u"old";
        theApp.m_strLanguage = u"old";
    }
    void TearDown() override
    {
        // The dialog is destroyed before the lists it was built from are emptied; the next
        // MakeDialog then starts from an empty application state.
        m_dlg.reset();
        theApp.m_vecSN.clear();
        theApp.m_vecLanguages.clear();
        CWindowLayerTest::TearDown();
    }
    // The two vectors are parallel: languages[i] is the comma-separated code list of serials[i].
    // The dialog is created modeless and messages are pumped so its initialisation has run. The
    // returned reference lives only until m_dlg is reset or MakeDialog is called again.
    CSelectSNDlg& MakeDialog(std::vector<CString> serials, std::vector<CString> languages)
    {
        theApp.m_vecSN = std::move(serials);
        theApp.m_vecLanguages = std::move(languages);
        m_dlg = std::make_unique<CSelectSNDlg>();
        EXPECT_TRUE(m_dlg->Create(CSelectSNDlg::IDD));
        PumpMessages();
        return *m_dlg;
    }
    // Expected combo texts come from the same code-to-name lookup, so the tests never spell out
    // display names.
    static CString Name(const char* code) { return LanguageCodeToNameA(code); }

    std::unique_ptr<CSelectSNDlg> m_dlg;
};

// Duplicates and empty serials are dropped, but order of first appearance is kept: A10 comes after
// B2, so the list is not sorted. The first entry is selected and already stored as the current
// serial when the dialog is created.
TEST_F(SelectSNTest, RepeatedAndEmptySerialsAreShownOnce)
{
    CSelectSNDlg& dlg = MakeDialog({u"A1", u"", u"A1", u"B2", u"A10"}, {u"en", u"", u"de", u"fr", u"es"});
    EXPECT_EQ(ComboEntries(dlg.m_cmbSN), (std::vector<CString>{u"A1", u"B2", u"A10"}));
    EXPECT_EQ(dlg.m_cmbSN.GetCurSel(), 0);
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"A1"));
}

TEST_F(SelectSNTest, LanguageListsOfTheChosenSerial)
{
    struct CASE {
        const char* name;
        CString list;
        std::vector<CString> names;
    };
    // Each case gives the list of the only serial and the expected combo texts; an unknown code
    // still takes a row, with empty text.
    const CASE cases[] = {
        {"three codes", u"en,de,fr", {Name("en"), Name("de"), Name("fr")}},
        {"one code", u"de", {Name("de")}},
        {"unknown code", u"en,zz", {Name("en"), CString()}},
        {"no list", u"", {}},
        // The split stops at an empty code; the rest is looked up whole.
        {"empty code in the middle", u"en,,de", {Name("en"), Name(",de")}},
        {"trailing comma", u"en,", {Name("en"), Name("")}},
        {"leading comma", u",en", {Name(",en")}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CSelectSNDlg& dlg = MakeDialog({u"S1"}, {c.list});
        EXPECT_EQ(ComboEntries(dlg.m_cmbLanguage), c.names);
        // With no rows there is no selection (-1); otherwise the first language is selected.
        EXPECT_EQ(dlg.m_cmbLanguage.GetCurSel(), c.names.empty() ? -1 : 0);
        // Each case gets a fresh dialog, because MakeDialog replaces the application's lists.
        m_dlg.reset();
    }
}

TEST_F(SelectSNTest, ALongLanguageListIsSplitWhole)
{
    // 3000 two-letter codes and 2999 commas make an 8999-character list; entry i is codes[i % 3],
    // and every one of them must come back in order.
    constexpr int kCodes = 3000;
    const char* const codes[] = {"en", "de", "fr"};
    CString strList;
    std::vector<CString> names;
    for (int i = 0; i < kCodes; ++i) {
        if (i > 0)
            strList += u",";
        strList += CString::FromUtf8(codes[i % 3]);
        names.push_back(Name(codes[i % 3]));
    }
    CSelectSNDlg& dlg = MakeDialog({u"S1"}, {strList});
    EXPECT_EQ(ComboEntries(dlg.m_cmbLanguage), names);
}

TEST_F(SelectSNTest, AnotherSerialReplacesTheLanguages)
{
    // The repeated S1 keeps the list of its first occurrence; B2 takes its own.
    CSelectSNDlg& dlg = MakeDialog({u"S1", u"S1", u"B2"}, {u"en,de", u"fr", u"es,it"});
    // At first the first serial, S1, is selected and shows the list at its first index.
    EXPECT_EQ(ComboEntries(dlg.m_cmbLanguage), (std::vector<CString>{Name("en"), Name("de")}));
    // After duplicates are dropped the combo holds S1 and B2, so index 1 is B2. SetCurSel raises
    // no change notification, so the handler is called by hand.
    dlg.m_cmbSN.SetCurSel(1);
    dlg.OnSelchangeComboSN();
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"B2"));
    EXPECT_EQ(ComboEntries(dlg.m_cmbLanguage), (std::vector<CString>{Name("es"), Name("it")}));
    EXPECT_EQ(dlg.m_cmbLanguage.GetCurSel(), 0);
}

// Whichever way the chooser is left, the serial and language on screen are stored and the result
// is IDOK, even for Escape and close.
TEST_F(SelectSNTest, EveryWayOutStoresTheShownChoice)
{
    struct CASE {
        const char* name;
        int nWay;  // 0 OK, 1 Enter, 2 Escape, 3 WM_CLOSE
    };
    const CASE cases[] = {{"OK", 0}, {"Enter", 1}, {"Escape", 2}, {"close", 3}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CSelectSNDlg& dlg = MakeDialog({u"S1", u"B2"}, {u"en", u"fr,de"});
        dlg.m_cmbSN.SetCurSel(1);
        dlg.OnSelchangeComboSN();
        // Index 1 of "fr,de" is de, the value every way out must store.
        dlg.m_cmbLanguage.SetCurSel(1);
        dlg.OnSelchangeComboLanguage();
        // One message serves both key cases: VK_RETURN for way 1 and VK_ESCAPE otherwise. It is
        // only sent for ways 1 and 2.
        MSG key{dlg.GetSafeHwnd(), WM_KEYDOWN, static_cast<WPARAM>(c.nWay == 1 ? VK_RETURN : VK_ESCAPE), 0, 0, {}};
        switch (c.nWay) {
            case 0: dlg.OnBnClickedOk(); break;
            case 1:
            // TRUE means the dialog consumed the key itself rather than passing it on.
            case 2: EXPECT_TRUE(dlg.PreTranslateMessage(&key)); break;
            default: dlg.SendMessage(WM_CLOSE); break;
        }
        EXPECT_EQ(theApp.m_strCurrentSN, CString(u"B2"));
        EXPECT_EQ(theApp.m_strLanguage, CString(u"de"));
        EXPECT_EQ(dlg.m_nModalResult, IDOK);
        m_dlg.reset();
    }
}

TEST_F(SelectSNTest, TheCaptionCloseButtonClosesTheChooserWithTheShownChoice)
{
    CSelectSNDlg& dlg = MakeDialog({u"S1", u"B2"}, {u"en", u"fr,de"});
    dlg.m_cmbSN.SetCurSel(1);
    dlg.OnSelchangeComboSN();
    CRect rcWindow;
    dlg.GetWindowRect(&rcWindow);
    // The expected close rectangle below holds only for a 410-pixel-wide window, so the test stops
    // if the width differs.
    ASSERT_EQ(rcWindow.Width(), 410);
    // The close button sits at the right end of the chooser's own caption.
    EXPECT_EQ(dlg.m_rcClose, CRect(375, 2, 400, 20));
    // m_rcClose is relative to the window's top-left corner. Its centre (387, 11) plus the window
    // origin gives the screen point that is clicked.
    const CPoint pt(rcWindow.left + dlg.m_rcClose.CenterPoint().x, rcWindow.top + dlg.m_rcClose.CenterPoint().y);
    ASSERT_TRUE(dlg.IsWindowVisible());
    // The hit code says HTCAPTION although the point lies on the button, so the dialog must find
    // the button from the coordinates alone. The coordinates are cut to 16 bits each, as
    // MAKELPARAM requires.
    dlg.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    PumpMessages();
    EXPECT_FALSE(dlg.IsWindowVisible());
    // A modal result other than -1 shows the dialog was ended, not just hidden.
    EXPECT_NE(dlg.m_nModalResult, -1);
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"B2"));
    // Switching to B2 selected its first language, fr, and that shown choice is what gets stored.
    EXPECT_EQ(theApp.m_strLanguage, CString(u"fr"));
}

TEST_F(SelectSNTest, UnknownLanguageOrEmptyListStoresEmptyTexts)
{
    // An unknown code gives a row with empty text, so OK stores an empty language.
    CSelectSNDlg& dlg = MakeDialog({u"S1"}, {u"zz"});
    dlg.OnBnClickedOk();
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"S1"));
    EXPECT_TRUE(theApp.m_strLanguage.IsEmpty());
    m_dlg.reset();

    // With no serials at all the combo is empty, and OK still overwrites both "old" values with
    // empty texts.
    CSelectSNDlg& empty = MakeDialog({}, {});
    EXPECT_EQ(empty.m_cmbSN.GetCount(), 0);
    empty.OnBnClickedOk();
    EXPECT_TRUE(theApp.m_strCurrentSN.IsEmpty());
    EXPECT_TRUE(theApp.m_strLanguage.IsEmpty());
}

TEST_F(SelectSNTest, RendersTheChooser)
{
    // Renders the dialog and saves a PNG under the build folder. The pixel 5 columns in and 10
    // rows above the client bottom must match the expected background value exactly.
    CSelectSNDlg& dlg = MakeDialog({u"986890000001", u"986890000005"}, {u"en,de", u"fr"});
    dlg.RedrawWindow();
    PumpMessages();
    std::filesystem::create_directories(VEXA_BINARY_DIR "/png");
    ASSERT_TRUE(SaveWindowPng(dlg.GetSafeHwnd(), CString::FromUtf8(VEXA_BINARY_DIR "/png/select_sn_dialog.png")));
    CRect rc;
    dlg.GetClientRect(&rc);
    EXPECT_EQ(GetWindowPixel(dlg.GetSafeHwnd(), 5, rc.bottom - 10), 0x00FBE2CFu);
}

}  // namespace
