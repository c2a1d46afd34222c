// CSafeDC: the off-screen paint surface of the self-painted windows.
#include "controls/safedc.h"

#include <cstdio>

#include "platform/core/filereplace.h"
#include "platform/ui/msgbox.h"

namespace {

// Creation of the surface's bitmap is tried a few times; a surface without a bitmap draws
// nothing and copies nothing.
constexpr int kCreateAttempts = 3;
// Loading a bitmap file is retried up to this many times, one attempt straight after another;
// LoadFileBitmap returns null after the last failure.
constexpr int kLoadAttempts = 10;

// Only the height and face are chosen. Width, escapement, orientation and weight 0 leave the
// choice to the font mapper, with no italic, underline or strike-out, the default charset and the
// swiss family. A height of 0 asks for the mapper's default size.
void MakeStockLikeFont(CFont& font, int nHeight, LPCTSTR face)
{
    font.CreateFont(nHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, face);
}

}  // namespace

// The three stock-like fonts are made before the null check, so a surface without a target still
// owns them. With a null target nothing else is created and m_hDC stays empty, which the
// destructor and every copy method test first.
CSafeDC::CSafeDC(CDC* pTargetDC, const CRect& rect) : m_rect(rect), m_pTargetDC(pTargetDC)
{
    MakeStockLikeFont(m_fontSystem, 0, u"System");
    MakeStockLikeFont(m_fontSystem2, 0, u"System");
    MakeStockLikeFont(m_fontArial, 32, u"Arial");
    if (!pTargetDC)
        return;
    CreateCompatibleDC(pTargetDC);
    // The loop ends as soon as m_hObject is set, or after kCreateAttempts tries.
    for (int i = 0; i < kCreateAttempts && !m_bitmap.m_hObject; ++i)
        m_bitmap.CreateCompatibleBitmap(pTargetDC, m_rect.Width(), m_rect.Height());
    // The bitmap that came with the new context is kept in m_pOldBitmap and selected back before
    // the context is deleted.
    m_pOldBitmap = SelectObject(&m_bitmap);
    // Drawing happens in the target's coordinates; the bitmap sits at the rectangle's corner.
    SetViewportOrg(-m_rect.left, -m_rect.top);
    // What the target cannot show is not drawn either: a paint context lets only the area to
    // paint through, and a timer's small repaint must not redraw the whole surface.
    CRect rcShown;
    // After the viewport shift the surface draws in the same coordinates as the target, so the
    // target's clip box is intersected as it is. On RGN_ERROR no extra clip is added.
    if (pTargetDC->GetClipBox(&rcShown) != RGN_ERROR)
        IntersectClipRect(&rcShown);
    // The working font is built from the member defaults (height 15, width 0, weight 400).
    // RebuildFont repeats the same call whenever one of these changes.
    m_font.CreateFont(m_nFontHeight, m_nFontWidth, 0, 0, m_nFontWeight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                      u"Courier New");
    // Each object this replaces in the context is saved, so that the destructor can select the
    // originals back before deleting the surface's own font, pen and brush.
    m_pOldFont = SelectObject(&m_font);
    m_pen.CreatePen(m_nPenStyle, m_nPenWidth, m_clrPen);
    m_pOldPen = SelectObject(&m_pen);
    m_brush.CreateSolidBrush(m_clrBrush);
    m_pOldBrush = SelectObject(&m_brush);
    // Text is drawn without filling its background, so the blue ground stays visible around the
    // glyphs.
    SetBkMode(TRANSPARENT);
    SetTextColor(0);
    // FillSolidRect takes logical coordinates, so m_rect covers the bitmap exactly.
    FillSolidRect(m_rect, 0x00FF0000);
}

CSafeDC::~CSafeDC()
{
    // A surface built without a target has no context: there is nothing to copy, select back or
    // delete.
    if (!m_hDC)
        return;
    // The automatic copy is skipped once CopyToTarget, TransparentCopyToTarget or SetCopied has
    // set m_bCopied. It runs before anything is deselected, while the drawing is still in the
    // context.
    if (!m_bCopied && m_pTargetDC)
        m_pTargetDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                            SRCCOPY);
    // The region is deselected from the context before it is deleted.
    if (m_pClipRgn) {
        SelectClipRgn(nullptr);
        delete m_pClipRgn;
        m_pClipRgn = nullptr;
    }
    // Selecting the saved originals back takes the surface's own objects out of the context, and
    // this has to happen before the DeleteObject calls below.
    if (m_pOldBitmap)
        SelectObject(m_pOldBitmap);
    if (m_pOldFont)
        SelectObject(m_pOldFont);
    if (m_pOldPen)
        SelectObject(m_pOldPen);
    if (m_pOldBrush)
        SelectObject(m_pOldBrush);
    m_bitmap.DeleteObject();
    m_font.DeleteObject();
    m_pen.DeleteObject();
    m_brush.DeleteObject();
    DeleteDC();
}

// m_bCopied is set only when the BitBlt succeeds, so after a failed copy the destructor still
// tries again.
BOOL CSafeDC::CopyToTarget()
{
    if (!m_pTargetDC || !m_hDC)
        return FALSE;
    if (!m_pTargetDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                             SRCCOPY))
        return FALSE;
    m_bCopied = TRUE;
    return TRUE;
}

// Stretched, the whole source (its size read with GetObject) fills rect; otherwise only rect's
// size is taken from the source's top-left corner. For example, a 100x50 bitmap drawn into a 40x40
// rect shows its top-left 40x40 part, or the whole bitmap squeezed to 40x40 when stretched. The
// caller keeps ownership of hBitmap.
BOOL CSafeDC::BlitBitmap(HBITMAP hBitmap, const CRect& rect, bool stretch)
{
    CDC mem;
    if (!mem.CreateCompatibleDC(this))
        return FALSE;
    CBitmap* old = mem.SelectObject(CBitmap::FromHandle(hBitmap));
    BITMAP bm{};
    ::GetObject(hBitmap, sizeof bm, &bm);
    if (stretch)
        StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    else
        BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, SRCCOPY);
    // The temporary context's original bitmap goes back, so hBitmap is no longer selected in it
    // when mem is destroyed.
    mem.SelectObject(old);
    return TRUE;
}

BOOL CSafeDC::DrawBitmap(UINT nResourceId, const CRect& rect)
{
    CBitmap bmp;
    if (!bmp.LoadBitmap(nResourceId))
        return FALSE;
    // The result is TRUE once the resource has loaded, whatever BlitBitmap returns.
    BlitBitmap(bmp, rect, false);
    return TRUE;
}

// The caller must delete the returned handle with DeleteObject.
HBITMAP CSafeDC::LoadFileBitmap(const CString& strPath)
{
    for (int i = 0; i < kLoadAttempts; ++i) {
        if (HBITMAP h = static_cast<HBITMAP>(::LoadImage(nullptr, strPath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)))
            return h;
    }
    return nullptr;
}

BOOL CSafeDC::DrawBitmapFile(const CString& strPath, const CRect& rect)
{
    if (strPath.IsEmpty())
        return FALSE;
    HBITMAP h = LoadFileBitmap(strPath);
    if (!h)
        return FALSE;
    // This context only checks that a compatible context can be made. It is released at once, and
    // BlitBitmap makes its own.
    CDC mem;
    if (!mem.CreateCompatibleDC(this)) {
        ::DeleteObject(h);
        // On failure the loaded bitmap is deleted first, then the message is shown.
        AfxMessageBox(u"dcMem == NULL");
        return FALSE;
    }
    mem.DeleteDC();
    // The file's bitmap is owned here and is deleted after the blit.
    BlitBitmap(h, rect, false);
    ::DeleteObject(h);
    return TRUE;
}

BOOL CSafeDC::TransparentCopyToTarget(COLORREF clrTransparent)
{
    if (!m_pTargetDC || !m_hDC)
        return FALSE;
    // The result of TransparentBlt is not checked: m_bCopied is set whenever there is a target and
    // a context.
    m_pTargetDC->TransparentBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                                m_rect.Width(), m_rect.Height(), clrTransparent);
    m_bCopied = TRUE;
    return TRUE;
}

// This is the reverse of CopyToTarget: the surface receives what the target shows in the same
// rectangle. The result is that of BitBlt.
BOOL CSafeDC::CopyFromTarget()
{
    if (!m_pTargetDC || !m_hDC)
        return FALSE;
    return BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_pTargetDC, m_rect.left, m_rect.top,
                  SRCCOPY);
}

// The original pen goes back in first, so m_pen is out of the context when it is deleted. Then the
// pen built from the three members is selected. Every pen setter changes its members and calls
// this.
void CSafeDC::RebuildPen()
{
    SelectObject(m_pOldPen);
    m_pen.DeleteObject();
    m_pen.CreatePen(m_nPenStyle, m_nPenWidth, m_clrPen);
    SelectObject(&m_pen);
}

void CSafeDC::SetPenColor(COLORREF clr)
{
    m_clrPen = clr;
    RebuildPen();
}

void CSafeDC::SetPenStyle(int nStyle)
{
    m_nPenStyle = nStyle;
    RebuildPen();
}

void CSafeDC::SetPenWidth(int nWidth)
{
    // A width outside 1..9 is ignored and the pen stays as it was.
    if (nWidth < 1 || nWidth > 9)
        return;
    m_nPenWidth = nWidth;
    RebuildPen();
}

void CSafeDC::SetPen(int nStyle, int nWidth, COLORREF clr)
{
    m_nPenStyle = nStyle;
    // SetPen rejects no width: anything below 1 becomes 1 (0 or -3 give 1), and no upper limit
    // applies.
    m_nPenWidth = nWidth < 1 ? 1 : nWidth;
    m_clrPen = clr;
    RebuildPen();
}

void CSafeDC::SetBrushColor(COLORREF clr)
{
    m_clrBrush = clr;
    // The same swap as RebuildPen: the original brush goes in, m_brush is remade in the new colour
    // and selected.
    SelectObject(m_pOldBrush);
    m_brush.DeleteObject();
    m_brush.CreateSolidBrush(clr);
    SelectObject(&m_brush);
}

// The stock brush replaces m_brush in the context. m_brush itself is kept, and a later
// SetBrushColor selects a brush of its own again.
void CSafeDC::SetNullBrush() { SelectStockObject(NULL_BRUSH); }

void CSafeDC::SelectStockFont(int nFont)
{
    // Any other value selects nothing. m_pOldFont keeps the context's original font, so the
    // destructor restores that font whichever of these is selected.
    if (nFont == 0)
        SelectObject(&m_fontSystem);
    else if (nFont == 1)
        SelectObject(&m_fontSystem2);
    else if (nFont == 2)
        SelectObject(&m_fontArial);
}

// Same order as RebuildPen. It also replaces a font chosen with SelectStockFont by m_font.
void CSafeDC::RebuildFont()
{
    SelectObject(m_pOldFont);
    m_font.DeleteObject();
    m_font.CreateFont(m_nFontHeight, m_nFontWidth, 0, 0, m_nFontWeight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                      u"Courier New");
    SelectObject(&m_font);
}

void CSafeDC::SetFontSize(int nHeight, int nWidth)
{
    m_nFontHeight = nHeight;
    m_nFontWidth = nWidth;
    RebuildFont();
}

void CSafeDC::SetFontWeight(int nWeight)
{
    m_nFontWeight = nWeight;
    RebuildFont();
}

void CSafeDC::SetClipRect(const CRect& rect)
{
    // Any earlier region is freed first. The new one replaces the whole clip, including the
    // intersection with the target's clip box made at construction.
    delete m_pClipRgn;
    m_pClipRgn = new CRgn;
    // The region is in the surface's device coordinates (its bitmap).
    CRect r(rect);
    // Example: with m_rect at (100,50), the rect (120,60,220,160) becomes (20,10,120,110) in the
    // bitmap.
    r.OffsetRect(-m_rect.left, -m_rect.top);
    m_pClipRgn->CreateRectRgnIndirect(r);
    SelectClipRgn(m_pClipRgn);
}

// Clipping to m_rect gives the region (0,0,width,height), which is the whole bitmap.
void CSafeDC::ResetClip() { SetClipRect(m_rect); }

BOOL CSafeDC::SaveAsBmp(const CString& strPath)
{
    if (strPath.IsEmpty())
        return FALSE;
    const int w = m_rect.Width(), h = m_rect.Height();
    // An empty or inverted surface gives no file.
    if (w <= 0 || h <= 0)
        return FALSE;
    // Built in memory and handed to the file layer whole: a link at the name is replaced, never
    // written through.
    std::string bmp;
    // Each row of 3-byte pixels is padded to a multiple of 4 bytes. For w = 5 this gives
    // (120+31)/32*4 = 16 bytes: 15 of pixels and 1 of padding.
    const int stride = (w * 24 + 31) / 32 * 4;
    const uint32_t imageSize = static_cast<uint32_t>(stride) * static_cast<uint32_t>(h);
    // 54 is the 14-byte file header plus the 40-byte info header written below.
    bmp.reserve(54 + static_cast<size_t>(imageSize));
    auto put16 = [&bmp](uint16_t v) {
        bmp.push_back(static_cast<char>(v & 0xFF));
        bmp.push_back(static_cast<char>(v >> 8));
    };
    auto put32 = [&bmp](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // File header: the two signature bytes, the total size, two reserved zero words, and 54 as the
    // offset of the pixel data.
    bmp += "BM";
    put32(imageSize + 54);
    put32(0);
    put32(54);
    // Info header: size 40, width, a positive height (bottom-up rows), one plane, 24 bits, no
    // compression, the image size, resolution 0 both ways, and 0 for both palette counts.
    put32(40);
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(h));
    put16(1);
    put16(24);
    put32(0);
    put32(imageSize);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    // The surface's pixels, bottom row first.
    std::vector<unsigned char> row(static_cast<size_t>(stride), 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            // GetPixel takes logical coordinates, hence the offset by m_rect's corner. A COLORREF
            // keeps red in its low byte, while a BMP pixel is stored blue first.
            const COLORREF c = GetPixel(m_rect.left + x, m_rect.top + y);
            row[static_cast<size_t>(x) * 3] = GetBValue(c);
            row[static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            row[static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
        bmp.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    // The whole image goes to ReplaceFileSafely in a single call, and its result is returned.
    return ReplaceFileSafely(strPath, bmp.data(), bmp.size(), REPLACE_SHARED);
}

// The surface's rectangle is the target: the resource's top-left part, at the surface's size,
// drawn at the surface's corner.
BOOL CSafeDC::DrawBitmapResource(UINT nResourceId) { return DrawBitmap(nResourceId, m_rect); }

BOOL CSafeDC::DrawHBitmap(HBITMAP hBitmap, const CRect& rect)
{
    // A null handle gives FALSE without drawing.
    return hBitmap ? BlitBitmap(hBitmap, rect, false) : FALSE;
}

BOOL CSafeDC::DrawBitmapStretched(UINT nResourceId, const CRect& rect)
{
    CBitmap bmp;
    if (!bmp.LoadBitmap(nResourceId))
        return FALSE;
    // Unlike DrawBitmap, this returns BlitBitmap's result.
    return BlitBitmap(bmp, rect, true);
}

// The same as DrawBitmapFile, but stretched and without the trial context.
BOOL CSafeDC::DrawBitmapFileStretched(const CString& strPath, const CRect& rect)
{
    if (strPath.IsEmpty())
        return FALSE;
    HBITMAP h = LoadFileBitmap(strPath);
    if (!h)
        return FALSE;
    BlitBitmap(h, rect, true);
    ::DeleteObject(h);
    return TRUE;
}

BOOL CSafeDC::DrawBitmapTransparent(UINT nResourceId, const CRect& rect, COLORREF clrTransparent)
{
    CBitmap bmp;
    if (!bmp.LoadBitmap(nResourceId))
        return FALSE;
    CDC mem;
    mem.CreateCompatibleDC(this);
    CBitmap* old = mem.SelectObject(&bmp);
    BITMAP bm{};
    bmp.GetBitmap(&bm);
    // First the plain copy of the rectangle's size, then the whole bitmap stretched over it
    // with the transparent colour left out.
    BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, SRCCOPY);
    TransparentBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, bm.bmWidth, bm.bmHeight,
                   clrTransparent);
    // The bitmap is deselected before mem and bmp go out of scope.
    mem.SelectObject(old);
    return TRUE;
}

// The new bitmap is made before the old one is touched, so a failed creation leaves the surface as
// it was.
BOOL CSafeDC::Resize(const CRect& rect)
{
    if (!m_hDC)
        return FALSE;
    CBitmap fresh;
    if (!fresh.CreateCompatibleBitmap(this, rect.Width(), rect.Height()))
        return FALSE;
    // fresh is selected first so that m_bitmap is out of the context when it is deleted. Attach
    // then gives m_bitmap the handle, and the detached fresh deletes nothing. m_pOldBitmap is
    // untouched, so the destructor still restores the original bitmap.
    SelectObject(&fresh);
    m_bitmap.DeleteObject();
    m_bitmap.Attach(fresh.Detach());
    m_rect = rect;
    // The viewport moves to the new corner. A region set by SetClipRect stays as it was.
    SetViewportOrg(-m_rect.left, -m_rect.top);
    FillSolidRect(m_rect, 0);
    return TRUE;
}
