// CSafeDC: the off-screen paint surface. A paint handler draws everything into it; it copies
// itself to the target in one BitBlt when it goes (or earlier, on request).
//
// The surface draws in the target's coordinates. Its bitmap spans the rectangle only, placed at
// the rectangle's top-left corner, so a rectangle away from the origin works as well as the
// client rectangle every caller passes.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"

class CSafeDC : public CDC {
public:
    // pTargetDC must not be null. The surface starts filled with RGB(0, 0, 255).
    CSafeDC(CDC* pTargetDC, const CRect& rect);
    ~CSafeDC() override;

    // The BitBlt to the target at once; TRUE (and nothing more at destruction) when it worked.
    BOOL CopyToTarget();
    // The top-left part of a bitmap resource, the rectangle's size, unstretched, at its corner.
    BOOL DrawBitmap(UINT nResourceId, const CRect& rect);
    // The same with a BMP file (loading is tried up to 10 times).
    BOOL DrawBitmapFile(const CString& strPath, const CRect& rect);

    // Not called by the program.
    BOOL TransparentCopyToTarget(COLORREF clrTransparent);
    BOOL CopyFromTarget();
    void SetPenColor(COLORREF clr);
    void SetPenStyle(int nStyle);
    void SetPenWidth(int nWidth);  // 1..9
    void SetPen(int nStyle, int nWidth, COLORREF clr);
    void SetBrushColor(COLORREF clr);
    void SetNullBrush();
    void SelectStockFont(int nFont);  // 0, 1: the system fonts, 2: "Arial" 32
    void SetFontSize(int nHeight, int nWidth);
    void SetFontWeight(int nWeight);
    void SetClipRect(const CRect& rect);
    void ResetClip();
    void SetCopied() { m_bCopied = TRUE; }
    // A 24-bit BMP file of the surface; FALSE for an empty path or a file that cannot be made.
    BOOL SaveAsBmp(const CString& strPath);
    BOOL DrawBitmapResource(UINT nResourceId);
    BOOL DrawHBitmap(HBITMAP hBitmap, const CRect& rect);
    BOOL DrawBitmapStretched(UINT nResourceId, const CRect& rect);
    BOOL DrawBitmapFileStretched(const CString& strPath, const CRect& rect);
    BOOL DrawBitmapTransparent(UINT nResourceId, const CRect& rect, COLORREF clrTransparent);
    // A new surface of the rectangle's size, filled black.
    BOOL Resize(const CRect& rect);
    CDC* GetSafeDC() { return this; }
    CDC* GetMemDC() { return this; }
    // Does nothing.
    BOOL SetLabel(CString strLabel) { return TRUE; }

    CFont m_fontSystem;
    CFont m_fontSystem2;
    CFont m_fontArial;
    CRect m_rect;
    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap = nullptr;
    CFont m_font;
    CFont* m_pOldFont = nullptr;
    CPen m_pen;
    CPen* m_pOldPen = nullptr;
    CBrush m_brush;
    CBrush* m_pOldBrush = nullptr;
    CRgn* m_pClipRgn = nullptr;
    BOOL m_bCopied = FALSE;
    CDC* m_pTargetDC = nullptr;
    COLORREF m_clrPen = 0x0000FFFF;
    int m_nPenStyle = PS_SOLID;
    int m_nPenWidth = 1;
    int m_nFontHeight = 15;
    int m_nFontWidth = 0;
    int m_nFontWeight = 400;
    COLORREF m_clrBrush = 0;

private:
    void RebuildPen();
    void RebuildFont();
    BOOL BlitBitmap(HBITMAP hBitmap, const CRect& rect, bool stretch);
    HBITMAP LoadFileBitmap(const CString& strPath);
};
