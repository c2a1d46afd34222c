// The splash paints the picture of the user-interface language. This program's folder holds the
// three pictures of "UpdRes" (copied there by the build), as the program's own folder does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/welcomedlg.h"
#include "app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/window_layer_test.h"

namespace {

// The painted splash, sampled on a grid outside the busy dots' area and the Exit button.
std::vector<COLORREF> Painted(CWelcomeDlg& dlg)
{
    // Invalidating and then pumping messages makes the repaint happen before the pixels are read.
    dlg.Invalidate();
    PumpMessages();
    std::vector<COLORREF> pixels;
    // The same 12-pixel grid is used for every language, so two vectors can be compared element by
    // element.
    for (int y = 4; y < 420; y += 12)
        for (int x = 4; x < 690; x += 12)
            if (!CRect(326, 195, 556, 347).PtInRect(CPoint(x, y)))
                pixels.push_back(GetWindowPixel(dlg.GetSafeHwnd(), x, y));
    return pixels;
}

// Returns -1 when no table entry has the code, which the test asserts against.
int IndexOfCode(const char16_t* pszCode)
{
    for (int i = 0; i < LANGUAGE_COUNT; ++i)
        if (CString(LANGUAGE_TABLE[i].lpszCode) == pszCode)
            return i;
    return -1;
}

class SplashPictureTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        // The language index is global, so it is saved here and restored in TearDown to keep later
        // tests on their own language.
        m_nSavedLanguage = g_nLanguageIndex;
    }
    void TearDown() override
    {
        // The dialog is closed before the index is restored.
        theApp.CloseWelcome();
        g_nLanguageIndex = m_nSavedLanguage;
        vexa_test::CWindowLayerTest::TearDown();
    }
    int m_nSavedLanguage = 0;
};

}  // namespace

TEST_F(SplashPictureTest, PictureFollowsTheUserInterfaceLanguage)
{
    // Checking the files first makes a missing picture fail with its name rather than as a pixel
    // mismatch.
    for (const char* pszFile : {"check_Druvon_wait_cn.bmp", "check_Druvon_wait_hk.bmp", "check_Druvon_wait_en.bmp"})
        ASSERT_TRUE(std::filesystem::exists((GetModuleDir() + u"UpdRes/").ToUtf8() + pszFile)) << pszFile;
    theApp.ShowWelcome();
    ASSERT_NE(theApp.m_pWelcomeDlg, nullptr);
    std::map<std::string, std::vector<COLORREF>> painted;
    for (const char16_t* pszCode : {u"en", u"cn", u"hk", u"de", u"jp"}) {
        const int nIndex = IndexOfCode(pszCode);
        ASSERT_GE(nIndex, 0);
        // The splash is repainted after each index change, so one dialog is enough to sample every
        // language.
        g_nLanguageIndex = nIndex;
        ASSERT_EQ(GetLanguageCode(), pszCode);
        painted[CString(pszCode).ToUtf8()] = Painted(*theApp.m_pWelcomeDlg);
    }
    EXPECT_NE(painted["cn"], painted["en"]) << "the Chinese picture for \"cn\"";
    EXPECT_NE(painted["hk"], painted["en"]) << "the Hong Kong picture for \"hk\"";
    EXPECT_NE(painted["cn"], painted["hk"]);
    EXPECT_EQ(painted["de"], painted["en"]) << "every other language shows the English picture";
    EXPECT_EQ(painted["jp"], painted["en"]);
}
