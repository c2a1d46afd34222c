// CAppSkin: the three fonts every self-painted window shares, and a few look constants.
#pragma once

#include "platform/ui/gdi.h"

class CAppSkin {
public:
    CAppSkin() = default;
    ~CAppSkin();
    CAppSkin(const CAppSkin&) = delete;
    CAppSkin& operator=(const CAppSkin&) = delete;

    // Each font is made on the first call of its getter and kept until the skin goes.
    CFont* GetTitleFont();  // "Tahoma", height 26: captions of the skinned dialogs, titles
    CFont* GetSmallFont();  // "Tahoma", height 17
    CFont* GetTabFont();    // "Arial", height 23: the main dialog's tab strip
    COLORREF GetTitleTextColor() const { return 0x00FFFFFF; }
    COLORREF GetFrameColor() const { return 0x00D87537; }
    int GetSkinValue() const { return 2; }

    CFont* m_pFontTitle = nullptr;
    CFont* m_pFontSmall = nullptr;
    CFont* m_pFontTab = nullptr;

private:
    static CFont* MakeFont(int nHeight, LPCTSTR lpszFace);
};
