// Handles, colours, points, sizes, rectangles and font descriptions of the window layer.
//
// Handles (HWND, HDC, HPEN, ...) are numbers issued by the layer's registries, never pointers:
// a handle whose object is gone is simply unknown, so using it fails instead of touching freed
// memory. A null handle means "none".
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/core/types.h"

// Each handle kind is a pointer to its own never-defined struct, so passing an HPEN where an HWND
// is wanted fails to compile. HGDIOBJ is plain void*, so any object handle converts to it, and
// HCURSOR is the same type as HICON.
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
typedef void* HGDIOBJ;
struct HPEN__;
typedef HPEN__* HPEN;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HFONT__;
typedef HFONT__* HFONT;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HRGN__;
typedef HRGN__* HRGN;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HMENU__;
typedef HMENU__* HMENU;

// The pointer-sized integers are fixed at 64 bits whatever the build's pointer size, so values
// packed into them keep the same range everywhere.
typedef uint64_t DWORD_PTR;
typedef int64_t LONG_PTR;
typedef uint64_t ULONG_PTR;
typedef short SHORT;
typedef unsigned short USHORT;
typedef unsigned char UCHAR;
typedef float FLOAT;

// 0x00BBGGRR, as the program writes its colours.
typedef DWORD COLORREF;
// Red goes in the low byte, green in bits 8 to 15 and blue in bits 16 to 23, with the top byte
// left 0: RGB(0x12, 0x34, 0x56) is 0x00563412. GetRValue, GetGValue and GetBValue take the same
// bytes back out.
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// All four bytes are set, and RGB always leaves the top byte 0, so no colour built by RGB can
// equal this "no colour" value.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
inline constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) { return static_cast<LRESULT>(MAKELONG(lo, hi)); }
// Signed coordinates packed in an LPARAM (mouse messages).
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<uint64_t>(lp))); }
// The low or high 16 bits are reinterpreted as short to restore the sign, so a high word of 0xFFFE
// gives -2 for a point above the window.
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<uint64_t>(lp))); }

struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;
struct SIZE {
    LONG cx;
    LONG cy;
};
typedef SIZE* LPSIZE;
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

// The comparison and arithmetic operators take a plain SIZE, so a CSize mixes directly with SIZE
// values.
class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(SIZE s) const { return !(*this == s); }
    CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT p) : POINT(p) {}
    // Lets a size be used as a point, for example as an offset from the origin.
    CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    // From a mouse message's packed coordinates.
    explicit CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    void SetPoint(int x0, int y0)
    {
        x = x0;
        y = y0;
    }
    bool operator==(POINT p) const { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const { return !(*this == p); }
    CPoint& operator+=(SIZE s)
    {
        x += s.cx;
        y += s.cy;
        return *this;
    }
    CPoint& operator-=(SIZE s)
    {
        x -= s.cx;
        y -= s.cy;
        return *this;
    }
    CPoint& operator+=(POINT p)
    {
        x += p.x;
        y += p.y;
        return *this;
    }
    CPoint& operator-=(POINT p)
    {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    // Point minus point yields a size, the distance between them: (5,7) - (2,3) is CSize(3,4).
    // Adding or subtracting a SIZE moves the point instead.
    CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
};

// Right and bottom are exclusive, as everywhere in the layer.
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // A null pointer gives the empty rectangle (0,0,0,0) instead of being dereferenced.
    CRect(LPCRECT r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
    // The size is added to the corner: corner (10,20) and size (30,40) give (10,20,40,60).
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division truncates toward zero: (0,0,5,5) has centre (2,2).
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // A zero or negative width or height counts as empty. (5,5,5,5) is empty but not null, because
    // IsRectNull holds only when all four values are 0.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Uses the exclusive right and bottom edges: (0,0,10,10) contains (9,9) but not (10,5).
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(LPCRECT r) { *this = *r; }
    bool EqualRect(LPCRECT r) const
    {
        return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
    }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    void InflateRect(int d) { InflateRect(d, d); }
    // Each side moves outward by its amount, so the width grows by twice dx: (10,10,20,20)
    // inflated by 2 becomes (8,8,22,22). Negative amounts shrink it, which is how the Deflate
    // forms work.
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        top -= dy;
        right += dx;
        bottom += dy;
    }
    void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    void InflateRect(int l, int t, int r, int b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    // The rectangle's four fields are read as per-side thicknesses, not coordinates, as with the
    // insets NonClientInsets returns.
    void InflateRect(LPCRECT r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(int d) { InflateRect(-d, -d); }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void DeflateRect(LPCRECT r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
    void NormalizeRect();
    // FALSE (and an empty rectangle) when the two do not overlap.
    BOOL IntersectRect(LPCRECT a, LPCRECT b);
    BOOL UnionRect(LPCRECT a, LPCRECT b);
    // Right is shifted using the old left before left is overwritten, so the width is kept.
    // Swapping the two lines would lose it.
    void MoveToX(int x)
    {
        right += x - left;
        left = x;
    }
    void MoveToY(int y)
    {
        bottom += y - top;
        top = y;
    }
    void MoveToXY(int x, int y)
    {
        MoveToX(x);
        MoveToY(y);
    }
    void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }

    // These conversions let a CRect be passed straight to any function taking LPRECT or LPCRECT.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const RECT& r) const { return EqualRect(&r); }
    bool operator!=(const RECT& r) const { return !EqualRect(&r); }
    CRect& operator+=(POINT p)
    {
        OffsetRect(p);
        return *this;
    }
    CRect& operator-=(POINT p)
    {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    CRect& operator+=(SIZE s)
    {
        OffsetRect(s);
        return *this;
    }
    CRect& operator-=(SIZE s)
    {
        OffsetRect(-s.cx, -s.cy);
        return *this;
    }
    CRect operator+(POINT p) const
    {
        CRect r(*this);
        r.OffsetRect(p);
        return r;
    }
    CRect operator-(POINT p) const
    {
        CRect r(*this);
        r.OffsetRect(-p.x, -p.y);
        return r;
    }
    // The result is empty when the two do not overlap, and the union ignores an empty operand; see
    // IntersectRect and UnionRect.
    CRect operator&(const RECT& r) const
    {
        CRect out;
        out.IntersectRect(this, &r);
        return out;
    }
    CRect operator|(const RECT& r) const
    {
        CRect out;
        out.UnionRect(this, &r);
        return out;
    }
};

// Swaps reversed edges: (10,0,2,5) becomes (2,0,10,5).
inline void CRect::NormalizeRect()
{
    if (left > right) {
        LONG t = left;
        left = right;
        right = t;
    }
    if (top > bottom) {
        LONG t = top;
        top = bottom;
        bottom = t;
    }
}

// The result keeps the larger left and top and the smaller right and bottom: (0,0,10,10) and
// (5,5,20,20) give (5,5,10,10). Rectangles that only touch, like (0,0,5,5) and (5,0,10,5), give
// zero width and so return FALSE. The result is built in a local first, so the output may be one
// of the inputs.
inline BOOL CRect::IntersectRect(LPCRECT a, LPCRECT b)
{
    CRect r(a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
            a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom);
    if (r.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    *this = r;
    return TRUE;
}

// An empty input is skipped rather than stretching the result toward it: the empty (0,0,0,0) with
// (5,5,10,10) gives (5,5,10,10), not (0,0,10,10). The result is FALSE only when both are empty.
// The inputs are copied first, so the output may alias either one.
inline BOOL CRect::UnionRect(LPCRECT a, LPCRECT b)
{
    const CRect ra(a), rb(b);
    if (ra.IsRectEmpty()) {
        *this = rb;
        return !rb.IsRectEmpty();
    }
    if (rb.IsRectEmpty()) {
        *this = ra;
        return TRUE;
    }
    SetRect(ra.left < rb.left ? ra.left : rb.left, ra.top < rb.top ? ra.top : rb.top,
            ra.right > rb.right ? ra.right : rb.right, ra.bottom > rb.bottom ? ra.bottom : rb.bottom);
    return TRUE;
}

// These free functions wrap the CRect methods for code written against plain RECT pointers. The
// setters always return TRUE.
inline BOOL PtInRect(const RECT* r, POINT p) { return CRect(r).PtInRect(p) ? TRUE : FALSE; }
inline BOOL SetRect(LPRECT r, int l, int t, int rt, int b)
{
    *r = RECT{l, t, rt, b};
    return TRUE;
}
inline BOOL OffsetRect(LPRECT r, int dx, int dy)
{
    static_cast<CRect*>(r)->OffsetRect(dx, dy);
    return TRUE;
}
inline BOOL InflateRect(LPRECT r, int dx, int dy)
{
    static_cast<CRect*>(r)->InflateRect(dx, dy);
    return TRUE;
}
// The output may be a or b, since CRect::IntersectRect reads both inputs before writing.
inline BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b)
{
    return static_cast<CRect*>(out)->IntersectRect(a, b);
}
inline BOOL IsRectEmpty(const RECT* r) { return CRect(r).IsRectEmpty() ? TRUE : FALSE; }
// a * b / c rounded half away from zero; -1 when c is 0.
inline int MulDiv(int a, int b, int c)
{
    // A zero divisor returns -1 instead of dividing.
    if (c == 0)
        return -1;
    // The product is formed in double, so a * b beyond int range does not overflow before the
    // division. MulDiv(9, 96, 72) is 12, and MulDiv(-3, 1, 2) is -1.5, which rounds to -2.
    return static_cast<int>(std::llround(static_cast<double>(a) * b / c));
}

// Font description. Heights follow the system's rule: a positive height is the cell height
// (ascent + descent), a negative one the character height (the em size), 0 a default.
inline constexpr int LF_FACESIZE = 32;
// The face name is held inline in a fixed array of LF_FACESIZE characters.
struct LOGFONT {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    TCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONT LOGFONTW;
typedef LOGFONT* LPLOGFONT;

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    TCHAR tmFirstChar;
    TCHAR tmLastChar;
    TCHAR tmDefaultChar;
    TCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRIC* LPTEXTMETRIC;

// Weights run from 100 to 900 in steps of 100. 400 is normal, 700 bold, and 0 leaves the choice
// open.
enum : int {
    FW_DONTCARE = 0,
    FW_THIN = 100,
    FW_EXTRALIGHT = 200,
    FW_LIGHT = 300,
    FW_NORMAL = 400,
    FW_MEDIUM = 500,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
    FW_EXTRABOLD = 800,
    FW_HEAVY = 900,
};
// Character set, precision, quality, pitch and family constants share one byte-valued enum, and
// several of them are 0. Pitch uses the low bits and family the high nibble, so the two combine
// with | into lfPitchAndFamily: VARIABLE_PITCH | FF_SWISS is 0x22.
enum : BYTE {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SYMBOL_CHARSET = 2,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
    OUT_DEFAULT_PRECIS = 0,
    OUT_TT_PRECIS = 4,
    CLIP_DEFAULT_PRECIS = 0,
    DEFAULT_QUALITY = 0,
    DRAFT_QUALITY = 1,
    PROOF_QUALITY = 2,
    NONANTIALIASED_QUALITY = 3,
    ANTIALIASED_QUALITY = 4,
    CLEARTYPE_QUALITY = 5,
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
};
