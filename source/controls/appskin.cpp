// CAppSkin: the shared fonts, made when first asked for.
#include "controls/appskin.h"

CAppSkin::~CAppSkin()
{
    // Fonts that were never asked for are still null, and deleting null does nothing.
    delete m_pFontTitle;
    delete m_pFontSmall;
    delete m_pFontTab;
}

CFont* CAppSkin::MakeFont(int nHeight, LPCTSTR lpszFace)
{
    auto* font = new CFont;
    font->CreateFont(nHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, lpszFace);
    return font;
}

CFont* CAppSkin::GetTitleFont()
{
    // A positive height asks for a font whose character cell is that many logical units high.
    if (!m_pFontTitle)
        m_pFontTitle = MakeFont(26, u"Tahoma");
    return m_pFontTitle;
}

CFont* CAppSkin::GetSmallFont()
{
    if (!m_pFontSmall)
        m_pFontSmall = MakeFont(17, u"Tahoma");
    return m_pFontSmall;
}

CFont* CAppSkin::GetTabFont()
{
    if (!m_pFontTab)
        m_pFontTab = MakeFont(23, u"Arial");
    return m_pFontTab;
}
