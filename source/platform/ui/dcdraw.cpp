// Device contexts: drawing (fills, edges, shapes, lines, pixels) and copying between contexts.
#include "platform/ui/dc.h"

#include <QPainterPath>
#include <QPolygon>

#include <atomic>
#include <cmath>

#include "platform/ui/dcimpl_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"

namespace vx {

// BitBlt adds width × height of the source part it actually reads, after clipping and only when
// that part is not empty. The counter is atomic, so increments from any thread do not race.
std::atomic<unsigned long long> g_nBitBltSourcePixels{0};

namespace {

// The selected pen slot is cast without a type check. The result may be null when no pen is
// selected, so callers test it before use.
GdiPen* PenOf(DCImpl* dc) { return static_cast<GdiPen*>(dc->s.pen.get()); }

// Calls fill(edge, topOrLeft) for the one-pixel edges of r that nSides names: top, left, bottom,
// right, in that order (where colours differ the later edge owns the corner).
template <class Fill> void ForEachEdge(const CRect& r, UINT nSides, Fill fill)
{
    // Example: r = (0,0,4,3) gives the top row (0,0,4,1), left column (0,0,1,3), bottom row
    // (0,2,4,3) and right column (3,0,4,3). Corner (0,2) is filled by left and then bottom, and
    // (3,0) by top and then right. Bits other than the four sides are ignored, so BF_ADJUST in
    // nSides does no harm.
    if (nSides & BF_TOP)
        fill(CRect(r.left, r.top, r.right, r.top + 1), true);
    if (nSides & BF_LEFT)
        fill(CRect(r.left, r.top, r.left + 1, r.bottom), true);
    if (nSides & BF_BOTTOM)
        fill(CRect(r.left, r.bottom - 1, r.right, r.bottom), false);
    if (nSides & BF_RIGHT)
        fill(CRect(r.right - 1, r.top, r.right, r.bottom), false);
}

// Uses the brush handle given, or else the brush selected into the context. It fails when that
// object is missing, is not a brush, or is BS_NULL. Any other style gives just its solid colour,
// so hatches and patterns fill flat.
bool BrushFill(DCImpl* dc, QRgb& out, HBRUSH hbr = nullptr)
{
    std::shared_ptr<GdiObj> o = hbr ? GdiLookup(hbr) : dc->s.brush;
    if (!o || o->type != OBJ_BRUSH)
        return false;
    auto* b = static_cast<GdiBrush*>(o.get());
    if (b->style == BS_NULL)
        return false;
    out = ToQRgb(b->color);
    return true;
}

// A missing pen or PS_NULL gives Qt::NoPen, so shapes get no outline.
QPen MakeQPen(GdiPen* pen, bool flatCap)
{
    if (!pen || pen->style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen p(QColor::fromRgb(ToQRgb(pen->color)));
    // Width 0 makes Qt draw a cosmetic pen that is always one pixel wide. Flat caps keep a line
    // from reaching past its ends; square caps close shape corners.
    p.setWidth(pen->width <= 1 ? 0 : pen->width);
    p.setCapStyle(flatCap ? Qt::FlatCap : Qt::SquareCap);
    p.setJoinStyle(Qt::MiterJoin);
    switch (pen->style) {
        case PS_DASH: p.setStyle(Qt::DashLine); break;
        case PS_DOT: p.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: p.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: p.setStyle(Qt::DashDotDotLine); break;
        default: p.setStyle(Qt::SolidLine); break;
    }
    return p;
}

// One-pixel solid line from a to b, the end point left out (Bresenham).
void ThinLine(QImage& img, const QRegion& clip, QPoint a, QPoint b, QRgb color)
{
    // Plots every point but b: the loop stops as soon as the end is reached, so a == b draws
    // nothing. Example: (0,0) to (3,1) starts with dx = 3, dy = -1, err = 2 and plots (0,0),
    // (1,0), (2,1). Points are in image pixels and each one is tested against clip.
    int x0 = a.x(), y0 = a.y();
    const int x1 = b.x(), y1 = b.y();
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x1 && y0 == y1)) {
        if (clip.contains(QPoint(x0, y0)))
            reinterpret_cast<QRgb*>(img.scanLine(y0))[x0] = color;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The colour of a brush the caller gives, and where the context draws; false when either is missing.
bool BrushAndTarget(DCImpl* dc, CBrush* pBrush, QRgb& color, Target& t)
{
    // Short-circuits left to right, so a null context or brush is rejected before any lookup.
    return dc && pBrush && BrushFill(dc, color, static_cast<HBRUSH>(pBrush->m_hObject)) && GetTarget(dc, t);
}

// Shapes fill with the selected brush and outline with the selected pen.
void UseShapeTools(DCImpl* dc, Painter& p)
{
    // fill is read only when BrushFill succeeded, so its uninitialised value is never used.
    QRgb fill;
    p->setBrush(BrushFill(dc, fill) ? QBrush(QColor::fromRgb(fill)) : QBrush(Qt::NoBrush));
    p->setPen(MakeQPen(PenOf(dc), false));
}

}  // namespace

}  // namespace vx

using namespace vx;

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    if (!lpRect)
        return;
    // Turns the exclusive right and bottom edges into a width and height for the overload below.
    FillSolidRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    // The background colour is changed before the target check, so it takes effect even when
    // nothing can be drawn. The high byte of the COLORREF is dropped.
    dc->s.bkColor = clr & 0x00FFFFFF;
    Target t;
    if (!GetTarget(dc, t))
        return;
    FillLogical(dc, t, CRect(x, y, x + cx, y + cy), ToQRgb(clr));
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    QRgb c;
    Target t;
    if (lpRect && BrushAndTarget(dc, pBrush, c, t))
        FillLogical(dc, t, CRect(lpRect), c);
}

void CDC::FrameRect(LPCRECT lpRect, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    QRgb c;
    Target t;
    if (!lpRect || !BrushAndTarget(dc, pBrush, c, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    if (r.IsRectEmpty())
        return;
    // Four one-pixel edges of one colour; the rectangle is normalised first, and an empty one
    // draws nothing.
    ForEachEdge(r, BF_RECT, [&](const CRect& edge, bool) { FillLogical(dc, t, edge, c); });
}

void CDC::InvertRect(LPCRECT lpRect)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!lpRect || !GetTarget(dc, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    Painter p(dc, t);
    // Filling black with NotDestination inverts every pixel under the rectangle, whatever colour
    // is given.
    p->setCompositionMode(QPainter::RasterOp_NotDestination);
    p->fillRect(ToQRect(r), Qt::black);
    Touched(t);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    if (lpRect)
        Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
                   clrBottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    // The class library's own order: top and left one pixel short, then right and bottom.
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    // With cx = 4, cy = 3 at (0,0): the top row covers x 0..2 and the left column y 0..1. The
    // right edge runs from column 4 back one pixel (column 3, rows 0..2), and the bottom from row
    // 3 back one pixel (row 2, x 0..3). The top-right and bottom-left pixels therefore take
    // clrBottomRight.
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

void FillEdges(CDC& dc, const RECT& rc, COLORREF clrTopLeft, COLORREF clrBottomRight, UINT nSides)
{
    // Each edge goes through FillSolidRect, so the context's background colour ends as the last
    // colour used.
    ForEachEdge(CRect(&rc), nSides, [&](const CRect& edge, bool topOrLeft) {
        dc.FillSolidRect(&edge, topOrLeft ? clrTopLeft : clrBottomRight);
    });
}

BOOL CDC::DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags)
{
    if (!lpRect)
        return FALSE;
    CRect r(lpRect);
    // Draws one ring on the sides nFlags names, then shrinks r only on those sides. The inner
    // border therefore lands inside the outer one.
    auto side = [&](COLORREF tl, COLORREF br) {
        FillEdges(*this, r, tl, br, nFlags);
        r.DeflateRect((nFlags & BF_LEFT) ? 1 : 0, (nFlags & BF_TOP) ? 1 : 0, (nFlags & BF_RIGHT) ? 1 : 0,
                      (nFlags & BF_BOTTOM) ? 1 : 0);
    };
    // RAISED wins over SUNKEN when both outer bits are set; the inner pair works the same way.
    // Example: EDGE_RAISED with BF_RECT on (0,0,10,10) draws a light/dark-shadow ring at the
    // border, then a highlight/shadow ring on (1,1,9,9), leaving r = (2,2,8,8).
    if (nEdge & BDR_RAISEDOUTER)
        side(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (nEdge & BDR_SUNKENOUTER)
        side(GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
    if (nEdge & BDR_RAISEDINNER)
        side(GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
    else if (nEdge & BDR_SUNKENINNER)
        side(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    // With BF_ADJUST the caller gets back the rectangle inside the drawn borders.
    if (nFlags & BF_ADJUST)
        *lpRect = r;
    return TRUE;
}

void CDC::DrawFocusRect(LPCRECT lpRect)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!lpRect || !GetTarget(dc, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    // Pixels are flipped one by one in image coordinates, so each logical point is moved by the
    // context's offset and tested against the clip.
    const QPoint off = LogicalOffset(dc, t);
    auto flip = [&](int x, int y) {
        const QPoint d = QPoint(x, y) + off;
        if (t.clip.contains(d)) {
            QRgb* px = reinterpret_cast<QRgb*>(t.img->scanLine(d.y())) + d.x();
            *px = (~*px & 0x00FFFFFF) | 0xFF000000;
        }
    };
    // Every second pixel along top and bottom; a one-pixel-high rectangle flips its single row
    // once, since a second flip would undo the first. Example: r = (0,0,5,4) flips x = 0, 2, 4 on
    // rows 0 and 3.
    for (int x = r.left; x < r.right; x += 2) {
        flip(x, r.top);
        if (r.bottom - 1 != r.top)
            flip(x, r.bottom - 1);
    }
    // The sides start two below the top and stop above the bottom row, so the corners flipped by
    // the row loop are not flipped again. For (0,0,5,4) only y = 2 is flipped, at x = 0 and 4.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        flip(r.left, y);
        if (r.right - 1 != r.left)
            flip(r.right - 1, y);
    }
    Touched(t);
}

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    GdiPen* pen = PenOf(dc);
    const bool nullPen = !pen || pen->style == PS_NULL;
    QRgb fill;
    if (BrushFill(dc, fill)) {
        // The fill stays inside the outline. Example: (0,0,10,10) with a pen fills (1,1,9,9) and
        // outlines columns and rows 0 and 9. With a null pen it fills (0,0,9,9), one pixel short
        // on the right and bottom.
        CRect inner = nullPen ? CRect(r.left, r.top, r.right - 1, r.bottom - 1)
                              : CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        FillLogical(dc, t, inner, fill);
    }
    if (!nullPen) {
        // A thin solid pen is drawn as four exact edge fills. Wider or dashed pens go through Qt,
        // which strokes a rectangle one pen width larger than its size; width − 1 and height − 1
        // put the far edges on right − 1 and bottom − 1.
        if (pen->width <= 1 && pen->style == PS_SOLID) {
            const QRgb c = ToQRgb(pen->color);
            ForEachEdge(r, BF_RECT, [&](const CRect& edge, bool) { FillLogical(dc, t, edge, c); });
        } else {
            Painter p(dc, t);
            p->setPen(MakeQPen(pen, false));
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
            Touched(t);
        }
    }
    return TRUE;
}

BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    Painter p(dc, t);
    UseShapeTools(dc, p);
    // x3 and y3 are the full width and height of the corner ellipse; Qt takes radii, hence the
    // halving.
    p->drawRoundedRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1), x3 / 2.0, y3 / 2.0);
    Touched(t);
    return TRUE;
}

BOOL CDC::Ellipse(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    Painter p(dc, t);
    UseShapeTools(dc, p);
    // As in Rectangle, the size is one less so the stroked ellipse ends at right − 1 and bottom −
    // 1.
    p->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    Touched(t);
    return TRUE;
}

BOOL CDC::Polygon(const POINT* lpPoints, int nCount)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    // At least two points are needed. Qt closes the polygon and, by default, fills it with the
    // odd-even rule.
    if (!lpPoints || nCount < 2 || !GetTarget(dc, t))
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < nCount; ++i)
        poly << QPoint(lpPoints[i].x, lpPoints[i].y);
    Painter p(dc, t);
    UseShapeTools(dc, p);
    p->drawPolygon(poly);
    Touched(t);
    return TRUE;
}

BOOL CDC::FillRgn(CRgn* pRgn, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    auto r = pRgn ? GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION) : nullptr;
    QRgb c;
    Target t;
    if (!r || !BrushAndTarget(dc, pBrush, c, t))
        return FALSE;
    // The painter is clipped to the region, so filling its bounding rectangle paints exactly the
    // region.
    Painter p(dc, t, &r->region);
    p->fillRect(r->region.boundingRect(), QColor::fromRgb(c));
    Touched(t);
    return TRUE;
}

BOOL CDC::FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    auto r = pRgn ? GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION) : nullptr;
    QRgb c;
    Target t;
    if (!r || !BrushAndTarget(dc, pBrush, c, t))
        return FALSE;
    QRegion inner = r->region;
    // For each rectangle of the region, removes from inner the band within nWidth columns and
    // nHeight rows of that rectangle's edges. Example: one rectangle (0,0,10,10) with 2 and 1
    // leaves inner x 2..7, y 1..8, so the frame is two columns at each side and one row at top and
    // bottom.
    for (const QRect& rc : r->region)
        inner = inner.subtracted(QRegion(rc).subtracted(QRegion(rc.adjusted(nWidth, nHeight, -nWidth, -nHeight))));
    const QRegion frame = r->region.subtracted(inner);
    Painter p(dc, t, &frame);
    p->fillRect(frame.boundingRect(), QColor::fromRgb(c));
    Touched(t);
    return TRUE;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF crColor)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return CLR_INVALID;
    const QPoint d = QPoint(x, y) + LogicalOffset(dc, t);
    // Points outside the clip are neither written nor counted as drawn; they return CLR_INVALID.
    if (!t.clip.contains(d))
        return CLR_INVALID;
    reinterpret_cast<QRgb*>(t.img->scanLine(d.y()))[d.x()] = ToQRgb(crColor);
    Touched(t);
    // Returns the colour written, with the high byte of the COLORREF dropped.
    return crColor & 0x00FFFFFF;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return CLR_INVALID;
    const QPoint d = QPoint(x, y) + LogicalOffset(dc, t);
    // A point outside the clip, in the client context for example, reads as CLR_INVALID even when
    // the image holds a pixel there.
    if (!t.clip.contains(d))
        return CLR_INVALID;
    return FromQRgb(t.img->pixel(d));
}

// Returns the previous position.
CPoint CDC::MoveTo(int x, int y) { return SwapState(m_hDC, &DCState::curPos, CPoint(x, y), CPoint()); }

CPoint CDC::GetCurrentPosition() const { return ReadState(m_hDC, &DCState::curPos, CPoint()); }

BOOL CDC::LineTo(int x, int y)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    const CPoint from = dc->s.curPos;
    // The position moves before the target check, so a failed or null-pen LineTo still moves it. A
    // null pen returns TRUE without drawing.
    dc->s.curPos = CPoint(x, y);
    if (!GetTarget(dc, t))
        return FALSE;
    GdiPen* pen = PenOf(dc);
    if (!pen || pen->style == PS_NULL)
        return TRUE;
    const QPoint off = LogicalOffset(dc, t);
    // The thin solid path writes image pixels directly, so it adds the logical offset itself.
    // Painter takes logical coordinates unchanged.
    if (pen->width <= 1 && pen->style == PS_SOLID) {
        ThinLine(*t.img, t.clip, QPoint(from.x, from.y) + off, QPoint(x, y) + off, ToQRgb(pen->color));
    } else {
        Painter p(dc, t);
        p->setPen(MakeQPen(pen, true));
        p->drawLine(QPoint(from.x, from.y), QPoint(x, y));
    }
    Touched(t);
    return TRUE;
}

BOOL CDC::Polyline(const POINT* lpPoints, int nCount)
{
    if (!lpPoints || nCount < 2)
        return FALSE;
    // Polyline neither uses nor moves the current position, so it is saved and restored. Each
    // LineTo leaves out its end point, which the next segment starts on; only the last point is
    // left undrawn.
    const CPoint saved = GetCurrentPosition();
    MoveTo(lpPoints[0].x, lpPoints[0].y);
    for (int i = 1; i < nCount; ++i)
        LineTo(lpPoints[i].x, lpPoints[i].y);
    MoveTo(saved);
    return TRUE;
}

namespace {

QImage SourceImage(CDC* pSrcDC, int xSrc, int ySrc, int w, int h)
{
    DCImpl* src = pSrcDC ? DCFromHandle(pSrcDC->m_hDC) : nullptr;
    Target st;
    if (!src || !GetTarget(src, st))
        return QImage();
    const QPoint off = LogicalOffset(src, st);
    // Copies in image pixels. Qt's copy sets pixels outside the image to zero.
    return st.img->copy(QRect(xSrc + off.x(), ySrc + off.y(), w, h));
}

QPainter::CompositionMode ModeOf(DWORD rop, bool& ok)
{
    ok = true;
    // Only source-based raster operations map to Qt modes. Pattern and other codes set ok to
    // false, and the callers then fail.
    switch (rop) {
        case SRCCOPY: return QPainter::CompositionMode_Source;
        case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
        case SRCAND: return QPainter::RasterOp_SourceAndDestination;
        case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
        case SRCERASE: return QPainter::RasterOp_SourceAndNotDestination;
        case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
        case NOTSRCERASE: return QPainter::RasterOp_NotSourceAndNotDestination;
        case MERGEPAINT: return QPainter::RasterOp_NotSourceOrDestination;
        default: ok = false; return QPainter::CompositionMode_Source;
    }
}

// Puts the part src of an image at (x, y) of the context with a raster operation.
BOOL PutImage(DCImpl* dc, int x, int y, const QImage& img, const QRect& src, DWORD rop)
{
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    bool ok = false;
    const QPainter::CompositionMode mode = ModeOf(rop, ok);
    if (!ok)
        return FALSE;
    {
        Painter p(dc, t);
        p->setCompositionMode(mode);
        p->drawImage(QPoint(x, y), img, src);
    }
    // The area written, in image pixels.
    const QRect drawn(QPoint(x, y) + LogicalOffset(dc, t), src.size());
    // Raster operations touch the unused alpha byte; keep the image opaque.
    if (mode != QPainter::CompositionMode_Source) {
        // Only pixels that may have been written are fixed up: the drawn area, cut to the clip's
        // bounding box and the image.
        const QRect r = drawn.intersected(t.clip.boundingRect()).intersected(t.img->rect());
        for (int yy = r.top(); yy <= r.bottom(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(t.img->scanLine(yy));
            for (int xx = r.left(); xx <= r.right(); ++xx)
                line[xx] |= 0xFF000000;
        }
    }
    // Reports only the drawn area as changed.
    Touched(t, drawn);
    return TRUE;
}

// Nearest-neighbour scaling the way the system stretches: source x = sx + dx * sw / dw.
QImage Stretch(const QImage& src, int dw, int dh)
{
    // Output is always |dw| × |dh| in RGB32. If any size is zero it is returned without scaling.
    const int sw = src.width(), sh = src.height();
    const int aw = std::abs(dw), ah = std::abs(dh);
    QImage out(aw, ah, QImage::Format_RGB32);
    if (sw == 0 || sh == 0 || aw == 0 || ah == 0)
        return out;
    const QImage s = src.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < ah; ++y) {
        // The 64-bit product keeps y × sh from overflowing. Example: 4 source columns to 2 target
        // columns take columns 0 and 2; a negative dw reads from the right, giving 3 and 1.
        const int syRaw = static_cast<int>(static_cast<int64_t>(y) * sh / ah);
        const int sy = dh < 0 ? sh - 1 - syRaw : syRaw;
        const auto* sl = reinterpret_cast<const QRgb*>(s.constScanLine(sy));
        auto* dl = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < aw; ++x) {
            const int sxRaw = static_cast<int>(static_cast<int64_t>(x) * sw / aw);
            dl[x] = sl[dw < 0 ? sw - 1 - sxRaw : sxRaw];
        }
    }
    return out;
}

}  // namespace

BOOL CDC::PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    // Normalised, so negative sizes work; every case below uses this rectangle.
    CRect r(x, y, x + nWidth, y + nHeight);
    r.NormalizeRect();
    QRgb c = 0;
    switch (dwRop) {
        case BLACKNESS: FillLogical(dc, t, r, qRgb(0, 0, 0)); return TRUE;
        case WHITENESS: FillLogical(dc, t, r, qRgb(255, 255, 255)); return TRUE;
        case PATCOPY:
            // With a null brush PATCOPY and PATINVERT draw nothing but still succeed. An unknown
            // code returns FALSE.
            if (BrushFill(dc, c))
                FillLogical(dc, t, r, c);
            return TRUE;
        case DSTINVERT: InvertRect(r); return TRUE;
        case PATINVERT: {
            if (!BrushFill(dc, c))
                return TRUE;
            QImage img(r.Width(), r.Height(), QImage::Format_RGB32);
            img.fill(c);
            // A block of the brush colour XORed onto the target.
            return PutImage(dc, r.left, r.top, img, img.rect(), SRCINVERT);
        }
        default: return FALSE;
    }
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    // Operations that need no source go to PatBlt, where the source context is ignored.
    if (dwRop == BLACKNESS || dwRop == WHITENESS || dwRop == PATCOPY || dwRop == DSTINVERT || dwRop == PATINVERT)
        return PatBlt(x, y, nWidth, nHeight, dwRop);
    if (nWidth <= 0 || nHeight <= 0)
        return TRUE;
    // Only the part of the source that exists is copied: a bitmap smaller than the rectangle
    // leaves the rest of the target as it was.
    DCImpl* src = pSrcDC ? DCFromHandle(pSrcDC->m_hDC) : nullptr;
    Target st;
    if (!src || !GetTarget(src, st))
        return FALSE;
    Target dt;
    if (!GetTarget(dc, dt))
        return FALSE;
    const QPoint off = LogicalOffset(src, st);
    const QRect want(xSrc + off.x(), ySrc + off.y(), nWidth, nHeight);
    // What the target cannot show is not read either: its clip, moved into the source's place.
    const QPoint toSource = want.topLeft() - (QPoint(x, y) + LogicalOffset(dc, dt));
    // Example: a 100 × 100 copy from a 50 × 50 bitmap at (0,0) reads only 50 × 50. The target
    // outside that part keeps its pixels.
    const QRect got = want.intersected(st.clip.boundingRect())
                          .intersected(st.img->rect())
                          .intersected(dt.clip.boundingRect().translated(toSource));
    if (got.isEmpty())
        return TRUE;
    g_nBitBltSourcePixels += static_cast<unsigned long long>(got.width()) * got.height();
    // When clipping trims the source's left or top, the target position moves by the same amount.
    const int xAt = x + (got.x() - want.x()), yAt = y + (got.y() - want.y());
    if (dt.img == st.img || dt.img->constBits() == st.img->constBits()) {
        // Within one image the parts may overlap: the source is taken out first.
        const QImage img = st.img->copy(got);
        return PutImage(dc, xAt, yAt, img, img.rect(), dwRop);
    }
    return PutImage(dc, xAt, yAt, *st.img, got, dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    // Zero sizes do nothing and succeed. Unlike BitBlt, pattern codes are not redirected, so
    // PutImage rejects them.
    if (nWidth == 0 || nHeight == 0 || nSrcWidth == 0 || nSrcHeight == 0)
        return TRUE;
    CRect srcRc(xSrc, ySrc, xSrc + nSrcWidth, ySrc + nSrcHeight);
    srcRc.NormalizeRect();
    QImage img = SourceImage(pSrcDC, srcRc.left, srcRc.top, srcRc.Width(), srcRc.Height());
    if (img.isNull())
        return FALSE;
    // A negative size mirrors along that axis unless the source size is negative too. Example:
    // nWidth = -20 with nSrcWidth = 10 stretches to 20 columns, mirrored, and places them from x −
    // 20.
    const bool flipX = (nWidth < 0) != (nSrcWidth < 0);
    const bool flipY = (nHeight < 0) != (nSrcHeight < 0);
    img = Stretch(img, flipX ? -std::abs(nWidth) : std::abs(nWidth), flipY ? -std::abs(nHeight) : std::abs(nHeight));
    CRect dst(x, y, x + nWidth, y + nHeight);
    dst.NormalizeRect();
    return PutImage(dc, dst.left, dst.top, img, img.rect(), dwRop);
}

BOOL CDC::TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc,
                         int nSrcWidth, int nSrcHeight, UINT clrTransparent)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    // Sizes must be positive, so mirroring is not available here.
    if (nDestWidth <= 0 || nDestHeight <= 0 || nSrcWidth <= 0 || nSrcHeight <= 0)
        return FALSE;
    QImage img = SourceImage(pSrcDC, xSrc, ySrc, nSrcWidth, nSrcHeight);
    if (img.isNull())
        return FALSE;
    img = Stretch(img, nDestWidth, nDestHeight);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    // Only RGB is compared, and after scaling, so the key is tested on the stretched pixels.
    const QRgb key = ToQRgb(clrTransparent) & 0x00FFFFFF;
    const QPoint off = LogicalOffset(dc, t) + QPoint(xDest, yDest);
    for (int y = 0; y < img.height(); ++y) {
        const auto* sl = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((sl[x] & 0x00FFFFFF) == key)
                continue;
            const QPoint d = off + QPoint(x, y);
            if (t.clip.contains(d))
                reinterpret_cast<QRgb*>(t.img->scanLine(d.y()))[d.x()] = sl[x] | 0xFF000000;
        }
    }
    Touched(t);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    auto icon = GdiLookupAs<GdiIcon>(hIcon, OBJ_ICON_VX);
    Target t;
    if (!icon || !GetTarget(dc, t))
        return FALSE;
    Painter p(dc, t);
    // SourceOver blends the icon's alpha onto the image, so transparent icon pixels leave the
    // target unchanged. The icon is drawn at its own size.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QPoint(x, y), icon->image);
    Touched(t);
    return TRUE;
}
