// Tests of the shared fonts and look constants.
#include "controls/appskin.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"

namespace {

// Each font is created on its getter's first call and kept in its member. Later calls return the
// same object, and a getter creates only its own font.
TEST(AppSkinTest, FontsAreMadeOnFirstUseAndKept)
{
    CAppSkin skin;
    EXPECT_EQ(skin.m_pFontTitle, nullptr);
    EXPECT_EQ(skin.m_pFontSmall, nullptr);
    EXPECT_EQ(skin.m_pFontTab, nullptr);
    CFont* title = skin.GetTitleFont();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(skin.GetTitleFont(), title);
    EXPECT_EQ(skin.m_pFontTitle, title);
    EXPECT_EQ(skin.m_pFontTab, nullptr);  // the others wait for their own getter
}

TEST(AppSkinTest, EachFontHasItsFaceAndHeight)
{
    CAppSkin skin;
    struct Case {
        CFont* font;
        int height;
        const char16_t* face;
    } cases[] = {
        {skin.GetTitleFont(), 26, u"Tahoma"}, {skin.GetSmallFont(), 17, u"Tahoma"}, {skin.GetTabFont(), 23, u"Arial"}};
    // The window layer is initialised before a device context is made to measure the fonts.
    AfxWinInit();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    for (const auto& k : cases) {
        LOGFONT lf{};
        ASSERT_TRUE(k.font->GetLogFont(&lf));
        EXPECT_EQ(lf.lfHeight, k.height);
        EXPECT_EQ(lf.lfWeight, 400);
        // All three fonts share normal weight (400) and a Swiss family with default pitch. Only
        // face and height differ.
        EXPECT_EQ(lf.lfPitchAndFamily, DEFAULT_PITCH | FF_SWISS);
        EXPECT_EQ(CString(lf.lfFaceName), CString(k.face));
        CFont* old = dc.SelectObject(k.font);
        TEXTMETRIC tm{};
        dc.GetTextMetrics(&tm);
        // A positive lfHeight asks for the cell height, so the text metrics report the same
        // number: 26, 17 and 23.
        EXPECT_EQ(tm.tmHeight, k.height);  // the cell height rule
        dc.SelectObject(old);
    }
}

TEST(AppSkinTest, LookConstants)
{
    CAppSkin skin;
    // 0x00FFFFFF is white as a COLORREF.
    EXPECT_EQ(skin.GetTitleTextColor(), 0x00FFFFFFu);
    EXPECT_EQ(skin.GetFrameColor(), RGB(55, 117, 216));
    EXPECT_EQ(skin.GetSkinValue(), 2);
}

}  // namespace
