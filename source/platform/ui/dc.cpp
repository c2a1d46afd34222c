// Device contexts: memory contexts over bitmaps and window contexts over retained images.
#include "platform/ui/dc.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <cmath>
#include <unordered_map>
#include <utility>

#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

enum { KIND_MEMORY = 10 };

struct DCState {
    std::shared_ptr<GdiObj> pen, brush, font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    CPoint viewportOrg;
    CPoint windowOrg;
    CPoint curPos;
    std::optional<QRegion> clip;  // device coordinates
};

}  // namespace

struct DCImpl {
    HDC handle = nullptr;
    int kind = KIND_MEMORY;
    HWND hwnd = nullptr;
    QRegion paintRgn;                      // window coordinates, paint contexts
    std::shared_ptr<GdiObj> bitmap;        // memory contexts
    DCState s;
    std::vector<std::pair<DCState, std::shared_ptr<GdiObj>>> saved;
    CRect bounds;                          // SetBoundsRect's accumulated rectangle
    bool boundsEnabled = false;
    CDC* owner = nullptr;
    CDC* wrapper = nullptr;
    ~DCImpl()
    {
        if (wrapper) {
            wrapper->m_hDC = nullptr;
            wrapper->m_hAttribDC = nullptr;
            delete wrapper;
        }
    }
};

namespace {

struct DCRegistry {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<DCImpl>> dcs;
    uintptr_t next = 0x20000;
};

DCRegistry& DCs()
{
    static DCRegistry* r = new DCRegistry;
    return *r;
}

std::shared_ptr<GdiObj> StockObj(int i) { return GdiLookup(GetStockObject(i)); }

std::shared_ptr<GdiObj> DefaultBitmap()
{
    static HBITMAP h = [] {
        HBITMAP b = CreateBitmap(1, 1, 1, 1, nullptr);
        auto o = GdiLookup(b);
        o->stock = true;
        return b;
    }();
    return GdiLookup(h);
}

HDC RegisterDC(std::unique_ptr<DCImpl> dc)
{
    auto& r = DCs();
    std::lock_guard<std::mutex> g(r.lock);
    const uintptr_t id = r.next++;
    dc->handle = reinterpret_cast<HDC>(id);
    dc->s.pen = StockObj(BLACK_PEN);
    dc->s.brush = StockObj(WHITE_BRUSH);
    dc->s.font = StockObj(SYSTEM_FONT);
    HDC h = dc->handle;
    r.dcs[id] = std::move(dc);
    return h;
}

// Where a context draws: an image, the offset of the context's device origin in it, and the
// part of the image it may touch.
struct Target {
    QImage* img = nullptr;
    QPoint origin;
    QRegion clip;
    WindowImpl* w = nullptr;
};

bool GetTarget(DCImpl* dc, Target& t)
{
    if (!dc)
        return false;
    if (dc->kind == KIND_MEMORY) {
        auto* b = static_cast<GdiBitmap*>(dc->bitmap.get());
        if (!b || b->image.isNull())
            return false;
        t.img = &b->image;
        t.origin = QPoint(0, 0);
        t.clip = QRegion(b->image.rect());
    } else {
        if (!IsUi())
            return false;
        WindowImpl* w = Find(dc->hwnd);
        if (!w)
            return false;
        EnsureImage(w);
        t.w = w;
        t.img = &w->image;
        if (dc->kind == DC_WINDOW) {
            t.origin = QPoint(0, 0);
            t.clip = QRegion(w->image.rect());
        } else {
            const CRect client = w->ClientRectInWindow();
            t.origin = QPoint(client.left, client.top);
            t.clip = QRegion(ToQRect(client));
            if (dc->kind == DC_PAINT)
                t.clip = t.clip.intersected(dc->paintRgn);
        }
    }
    if (dc->s.clip)
        t.clip = t.clip.intersected(dc->s.clip->translated(t.origin));
    return true;
}

// Device offset of logical (0, 0) inside the image.
QPoint LogicalOffset(const DCImpl* dc, const Target& t)
{
    return t.origin + QPoint(dc->s.viewportOrg.x - dc->s.windowOrg.x, dc->s.viewportOrg.y - dc->s.windowOrg.y);
}

void Touched(const Target& t)
{
    if (t.w) {
        t.w->imageUsed = true;
        ScreenRefresh(t.w);
    }
}

// A painter in logical coordinates, clipped to what the context may touch (and to extra).
class Painter {
public:
    Painter(DCImpl* dc, Target& t, const QRegion* extraLogical = nullptr) : m_p(t.img)
    {
        QRegion clip = t.clip;
        const QPoint off = LogicalOffset(dc, t);
        if (extraLogical)
            clip = clip.intersected(extraLogical->translated(off));
        m_p.setClipRegion(clip);
        m_p.translate(off);
        m_p.setRenderHint(QPainter::Antialiasing, false);
        m_p.setRenderHint(QPainter::TextAntialiasing, false);
        m_p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    QPainter* operator->() { return &m_p; }
    QPainter& get() { return m_p; }

private:
    QPainter m_p;
};

GdiPen* PenOf(DCImpl* dc) { return static_cast<GdiPen*>(dc->s.pen.get()); }
GdiFont* FontOf(DCImpl* dc) { return static_cast<GdiFont*>(dc->s.font.get()); }

void FillLogical(DCImpl* dc, Target& t, CRect rc, QRgb color)
{
    rc.NormalizeRect();
    if (rc.IsRectEmpty())
        return;
    Painter p(dc, t);
    p->fillRect(ToQRect(rc), QColor::fromRgb(color));
    Touched(t);
}

// Calls fill(edge, topOrLeft) for the one-pixel edges of r that nSides names: top, left, bottom,
// right, in that order (where colours differ the later edge owns the corner).
template <class Fill>
void ForEachEdge(const CRect& r, UINT nSides, Fill fill)
{
    if (nSides & BF_TOP)
        fill(CRect(r.left, r.top, r.right, r.top + 1), true);
    if (nSides & BF_LEFT)
        fill(CRect(r.left, r.top, r.left + 1, r.bottom), true);
    if (nSides & BF_BOTTOM)
        fill(CRect(r.left, r.bottom - 1, r.right, r.bottom), false);
    if (nSides & BF_RIGHT)
        fill(CRect(r.right - 1, r.top, r.right, r.bottom), false);
}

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

QPen MakeQPen(GdiPen* pen, bool flatCap)
{
    if (!pen || pen->style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen p(QColor::fromRgb(ToQRgb(pen->color)));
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

// The visible text of a DrawText string: prefixes resolved into the underlined positions.
std::u16string StripPrefixes(const std::u16string& in, UINT format, std::vector<int>* underlines)
{
    if (format & DT_NOPREFIX)
        return in;
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'&') {
            if (i + 1 < in.size() && in[i + 1] == u'&') {
                out += u'&';
                ++i;
                continue;
            }
            if (i + 1 < in.size() && underlines && !(format & DT_HIDEPREFIX))
                underlines->push_back(static_cast<int>(out.size()));
            continue;
        }
        out += in[i];
    }
    return out;
}

struct TextLine {
    std::u16string text;
    int start = 0;  // offset in the visible string
    int width = 0;
};

int Width(const QFontMetrics& fm, const std::u16string& s)
{
    return fm.horizontalAdvance(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
}

void WrapParagraph(const QFontMetrics& fm, const std::u16string& para, int start, int maxWidth, bool breakWords,
                   std::vector<TextLine>& lines)
{
    size_t pos = 0;
    while (true) {
        // Skip the blanks at the start of a continued line.
        if (pos > 0)
            while (pos < para.size() && para[pos] == u' ')
                ++pos;
        if (pos >= para.size()) {
            if (pos == 0)
                lines.push_back({u"", start, 0});
            return;
        }
        size_t end = pos;      // end of the text that fits
        size_t scan = pos;
        while (scan < para.size()) {
            size_t wordEnd = scan;
            while (wordEnd < para.size() && para[wordEnd] == u' ')
                ++wordEnd;
            while (wordEnd < para.size() && para[wordEnd] != u' ')
                ++wordEnd;
            if (Width(fm, para.substr(pos, wordEnd - pos)) <= maxWidth) {
                end = wordEnd;
                scan = wordEnd;
                continue;
            }
            break;
        }
        if (end == pos) {
            // The first word alone is wider than the line.
            size_t wordEnd = pos;
            while (wordEnd < para.size() && para[wordEnd] != u' ')
                ++wordEnd;
            if (breakWords) {
                end = pos + 1;
                while (end < wordEnd && Width(fm, para.substr(pos, end + 1 - pos)) <= maxWidth)
                    ++end;
            } else {
                end = wordEnd;
            }
        }
        std::u16string text = para.substr(pos, end - pos);
        while (!text.empty() && text.back() == u' ')
            text.pop_back();
        lines.push_back({text, start + static_cast<int>(pos), Width(fm, text)});
        pos = end;
        if (pos >= para.size())
            return;
    }
}

}  // namespace

DCImpl* DCFromHandle(HDC h)
{
    if (!h)
        return nullptr;
    auto& r = DCs();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.dcs.find(reinterpret_cast<uintptr_t>(h));
    return it == r.dcs.end() ? nullptr : it->second.get();
}

HDC MakeWindowDC(HWND hWnd, int kind, const QRegion* paintRgn)
{
    if (!Find(hWnd))
        return nullptr;
    auto dc = std::make_unique<DCImpl>();
    dc->kind = kind;
    dc->hwnd = hWnd;
    if (paintRgn)
        dc->paintRgn = *paintRgn;
    return RegisterDC(std::move(dc));
}

void ReleaseWindowDC(HDC h) { DeleteDC(h); }

FontMetrics GetFontMetrics(HFONT hFont)
{
    auto f = GdiLookupAs<GdiFont>(hFont, OBJ_FONT);
    if (!f)
        f = GdiLookupAs<GdiFont>(GetStockObject(SYSTEM_FONT), OBJ_FONT);
    f->Realize();
    return f->metrics;
}

int TextWidth(HFONT hFont, const std::u16string& text)
{
    auto f = GdiLookupAs<GdiFont>(hFont, OBJ_FONT);
    if (!f)
        f = GdiLookupAs<GdiFont>(GetStockObject(SYSTEM_FONT), OBJ_FONT);
    return Width(QFontMetrics(f->Realize()), text);
}

namespace {

// The lines of DrawText's visible text: one for a single line, else one a paragraph, wrapped
// to the rectangle's width on DT_WORDBREAK.
std::vector<TextLine> SplitLines(const QFontMetrics& fm, const std::u16string& visible, int width, UINT format)
{
    std::vector<TextLine> lines;
    if (format & DT_SINGLELINE) {
        std::u16string one;
        for (char16_t c : visible)
            if (c != u'\r' && c != u'\n')
                one += c;
        lines.push_back({one, 0, Width(fm, one)});
        return lines;
    }
    size_t start = 0;
    while (true) {
        size_t nl = visible.find(u'\n', start);
        std::u16string para = visible.substr(start, nl == std::u16string::npos ? std::u16string::npos : nl - start);
        if (!para.empty() && para.back() == u'\r')
            para.pop_back();
        if (format & DT_WORDBREAK)
            WrapParagraph(fm, para, static_cast<int>(start), std::max(0, width), (format & DT_EDITCONTROL) != 0, lines);
        else
            lines.push_back({para, static_cast<int>(start), Width(fm, para)});
        if (nl == std::u16string::npos)
            return lines;
        start = nl + 1;
    }
}

// Where DrawText puts its text, worked out before anything is drawn.
struct TextLayout {
    std::vector<TextLine> lines;  // the lines drawn (an edit control's rectangle may cut the rest)
    std::vector<QPoint> origins;  // each drawn line's top-left
    std::vector<int> underlines;  // visible offsets of the characters a prefix underlines
    int lineHeight = 0;
    int width = 0;                // the widest line
    int height = 0;               // all lines, also the cut ones
    int top = 0;                  // the first line's top
};

TextLayout LayoutText(const QFontMetrics& fm, const FontMetrics& m, const std::u16string& input, const CRect& rc, UINT format)
{
    TextLayout lay;
    lay.lineHeight = m.height + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    lay.lines = SplitLines(fm, StripPrefixes(input, format, &lay.underlines), rc.Width(), format);
    for (const auto& l : lay.lines)
        lay.width = std::max(lay.width, l.width);
    lay.height = lay.lineHeight * static_cast<int>(lay.lines.size());
    lay.top = rc.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            lay.top = rc.top + static_cast<int>(std::floor((rc.Height() - lay.lineHeight) / 2.0));
        else if (format & DT_BOTTOM)
            lay.top = rc.bottom - lay.lineHeight;
    }
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const int ly = lay.top + static_cast<int>(i) * lay.lineHeight;
        if ((format & DT_EDITCONTROL) && !(format & DT_SINGLELINE) && i > 0 && ly + lay.lineHeight > rc.bottom) {
            lay.lines.resize(i);
            break;
        }
        const int lineWidth = lay.lines[i].width;
        int x = rc.left;
        if (format & DT_CENTER)
            x = rc.left + static_cast<int>(std::floor((rc.Width() - lineWidth) / 2.0));
        else if (format & DT_RIGHT)
            x = rc.right - lineWidth;
        lay.origins.emplace_back(x, ly);
    }
    return lay;
}

// Paints a laid-out text: background (opaque mode), glyphs, prefix underlines. False when the
// context has nothing to draw into.
bool PaintText(DCImpl* dc, const QFont& qf, const FontMetrics& m, const TextLayout& lay, const CRect& rc, UINT format)
{
    Target t;
    if (!GetTarget(dc, t))
        return false;
    QRegion clip;
    const QRegion* extra = nullptr;
    if (!(format & DT_NOCLIP)) {
        clip = QRegion(ToQRect(rc));
        extra = &clip;
    }
    const QFontMetrics fm(qf);
    Painter p(dc, t, extra);
    p->setFont(qf);
    const QColor textColor = QColor::fromRgb(ToQRgb(dc->s.textColor));
    p->setPen(textColor);
    for (size_t i = 0; i < lay.lines.size(); ++i) {
        const TextLine& l = lay.lines[i];
        const int x = lay.origins[i].x(), ly = lay.origins[i].y();
        if (dc->s.bkMode == OPAQUE)
            p->fillRect(QRect(x, ly, l.width, lay.lineHeight), QColor::fromRgb(ToQRgb(dc->s.bkColor)));
        p->drawText(QPoint(x, ly + m.ascent), QString::fromUtf16(l.text.data(), static_cast<qsizetype>(l.text.size())));
        for (int u : lay.underlines) {
            const int rel = u - l.start;
            if (rel < 0 || rel >= static_cast<int>(l.text.size()))
                continue;
            const int x0 = x + Width(fm, l.text.substr(0, static_cast<size_t>(rel)));
            const int cw = Width(fm, l.text.substr(static_cast<size_t>(rel), 1));
            p->fillRect(QRect(x0, ly + m.ascent + 1, std::max(1, cw), 1), textColor);
        }
    }
    Touched(t);
    return true;
}

}  // namespace

int DrawTextImpl(HDC hdc, const std::u16string& input, RECT* prc, UINT format)
{
    DCImpl* dc = DCFromHandle(hdc);
    if (!dc || !prc)
        return 0;
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    const CRect rc(prc);
    const TextLayout lay = LayoutText(QFontMetrics(qf), font->metrics, input, rc, format);
    if (format & DT_CALCRECT) {
        prc->right = prc->left + lay.width;
        prc->bottom = prc->top + lay.height;
        return lay.height;
    }
    if (!PaintText(dc, qf, font->metrics, lay, rc, format))
        return 0;
    // A centred or bottom-aligned single line reports where its drawing ends.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)))
        return lay.top + lay.lineHeight * static_cast<int>(lay.lines.size()) - rc.top;
    return lay.height;
}

}  // namespace vx

using namespace vx;

// --- Contexts by handle ---------------------------------------------------------------------------------
HDC GetDC(HWND hWnd) { return IsUi() ? MakeWindowDC(hWnd, DC_CLIENT, nullptr) : nullptr; }
HDC GetWindowDC(HWND hWnd) { return IsUi() ? MakeWindowDC(hWnd, DC_WINDOW, nullptr) : nullptr; }
int ReleaseDC(HWND hWnd, HDC hDC) { return DeleteDC(hDC); }

HDC CreateCompatibleDC(HDC hdc)
{
    auto dc = std::make_unique<DCImpl>();
    dc->kind = KIND_MEMORY;
    dc->bitmap = DefaultBitmap();
    return RegisterDC(std::move(dc));
}

BOOL DeleteDC(HDC hdc)
{
    std::unique_ptr<DCImpl> dead;
    {
        auto& r = DCs();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.dcs.find(reinterpret_cast<uintptr_t>(hdc));
        if (it == r.dcs.end())
            return FALSE;
        dead = std::move(it->second);
        r.dcs.erase(it);
    }
    if (dead->owner) {
        dead->owner->m_hDC = nullptr;
        dead->owner->m_hAttribDC = nullptr;
    }
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    DCImpl* dc = DCFromHandle(hdc);
    auto o = GdiLookup(h);
    if (!dc || !o)
        return nullptr;
    std::shared_ptr<GdiObj>* slot = nullptr;
    switch (o->type) {
    case OBJ_PEN: slot = &dc->s.pen; break;
    case OBJ_BRUSH: slot = &dc->s.brush; break;
    case OBJ_FONT: slot = &dc->s.font; break;
    case OBJ_BITMAP:
        if (dc->kind != KIND_MEMORY)
            return nullptr;
        slot = &dc->bitmap;
        break;
    case OBJ_REGION: {
        auto* rg = static_cast<GdiRgn*>(o.get());
        dc->s.clip = rg->region;
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(rg->region.isEmpty() ? NULLREGION : SIMPLEREGION));
    }
    default: return nullptr;
    }
    HGDIOBJ old = (*slot) ? (*slot)->handle : nullptr;
    *slot = o;
    return old;
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    CDC* dst = CDC::FromHandle(hdc);
    return dst ? dst->BitBlt(x, y, cx, cy, CDC::FromHandle(hdcSrc), x1, y1, rop) : FALSE;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    CDC* dc = CDC::FromHandle(hDC);
    if (!dc || !lprc)
        return 0;
    dc->FillRect(lprc, CBrush::FromHandle(hbr));
    return 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    CDC* dc = CDC::FromHandle(hdc);
    return dc ? dc->SetTextColor(color) : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    CDC* dc = CDC::FromHandle(hdc);
    return dc ? dc->SetBkColor(color) : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode)
{
    CDC* dc = CDC::FromHandle(hdc);
    return dc ? dc->SetBkMode(mode) : 0;
}
int DrawText(HDC hdc, LPCTSTR lpchText, int cchText, LPRECT lprc, UINT format)
{
    if (!lpchText)
        return 0;
    std::u16string s = cchText < 0 ? std::u16string(lpchText) : std::u16string(lpchText, static_cast<size_t>(cchText));
    return DrawTextImpl(hdc, s, lprc, format);
}

CDC* AfxDCFromHandle(HDC hDC) { return CDC::FromHandle(hDC); }

// --- CDC ---------------------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

CDC::~CDC()
{
    if (m_hDC) {
        DCImpl* dc = DCFromHandle(m_hDC);
        if (dc && dc->wrapper == this)
            return;
        ::DeleteDC(Detach());
    }
}

CDC* CDC::FromHandle(HDC hDC)
{
    DCImpl* dc = DCFromHandle(hDC);
    if (!dc)
        return nullptr;
    if (dc->owner)
        return dc->owner;
    if (!dc->wrapper) {
        dc->wrapper = new CDC;
        dc->wrapper->m_hDC = hDC;
        dc->wrapper->m_hAttribDC = hDC;
    }
    return dc->wrapper;
}

BOOL CDC::Attach(HDC hDC)
{
    DCImpl* dc = DCFromHandle(hDC);
    if (!dc)
        return FALSE;
    m_hDC = m_hAttribDC = hDC;
    if (!dc->owner)
        dc->owner = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    if (DCImpl* dc = DCFromHandle(h); dc && dc->owner == this)
        dc->owner = nullptr;
    m_hDC = m_hAttribDC = nullptr;
    return h;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr)); }

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

CWnd* CDC::GetWindow() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    return dc && dc->kind != KIND_MEMORY ? CWnd::FromHandle(dc->hwnd) : nullptr;
}

int CDC::SaveDC()
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    dc->saved.emplace_back(dc->s, dc->bitmap);
    return static_cast<int>(dc->saved.size());
}

BOOL CDC::RestoreDC(int nSavedDC)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc || dc->saved.empty())
        return FALSE;
    size_t index = nSavedDC < 0 ? dc->saved.size() + static_cast<size_t>(nSavedDC) : static_cast<size_t>(nSavedDC - 1);
    if (nSavedDC == 0 || index >= dc->saved.size())
        return FALSE;
    dc->s = dc->saved[index].first;
    if (dc->kind == KIND_MEMORY)
        dc->bitmap = dc->saved[index].second;
    dc->saved.resize(index);
    return TRUE;
}

UINT CDC::SetBoundsRect(LPCRECT lpRectBounds, UINT flags)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    const UINT previous = (dc->boundsEnabled ? DCB_ENABLE : DCB_DISABLE) | (dc->bounds.IsRectEmpty() ? DCB_RESET : DCB_SET);
    if (flags & DCB_RESET)
        dc->bounds.SetRectEmpty();
    if ((flags & DCB_ACCUMULATE) && lpRectBounds) {
        CRect add(lpRectBounds);
        add.NormalizeRect();
        if (dc->bounds.IsRectEmpty())
            dc->bounds = add;
        else if (!add.IsRectEmpty())
            dc->bounds.UnionRect(dc->bounds, add);
    }
    if (flags & DCB_ENABLE)
        dc->boundsEnabled = true;
    if (flags & DCB_DISABLE)
        dc->boundsEnabled = false;
    return previous;
}

UINT CDC::GetBoundsRect(LPRECT lpRectBounds, UINT flags)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc || !lpRectBounds)
        return 0;
    *lpRectBounds = dc->bounds;
    const UINT state = dc->bounds.IsRectEmpty() ? DCB_RESET : DCB_SET;
    if (flags & DCB_RESET)
        dc->bounds.SetRectEmpty();
    return state;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return pPen ? static_cast<CPen*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pPen->m_hObject))) : nullptr;
}
CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return pBrush ? static_cast<CBrush*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pBrush->m_hObject))) : nullptr;
}
CFont* CDC::SelectObject(CFont* pFont)
{
    return pFont ? static_cast<CFont*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pFont->m_hObject))) : nullptr;
}
CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return pBitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(::SelectObject(m_hDC, pBitmap->m_hObject))) : nullptr;
}
CGdiObject* CDC::SelectObject(CGdiObject* pObject)
{
    return pObject ? CGdiObject::FromHandle(::SelectObject(m_hDC, pObject->m_hObject)) : nullptr;
}
int CDC::SelectObject(CRgn* pRgn) { return SelectClipRgn(pRgn); }
HGDIOBJ CDC::SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
CGdiObject* CDC::SelectStockObject(int nIndex) { return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(nIndex))); }

CFont* CDC::GetCurrentFont() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    return dc ? static_cast<CFont*>(CGdiObject::FromHandle(dc->s.font->handle)) : nullptr;
}
CPen* CDC::GetCurrentPen() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    return dc ? static_cast<CPen*>(CGdiObject::FromHandle(dc->s.pen->handle)) : nullptr;
}
CBrush* CDC::GetCurrentBrush() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    return dc ? static_cast<CBrush*>(CGdiObject::FromHandle(dc->s.brush->handle)) : nullptr;
}
CBitmap* CDC::GetCurrentBitmap() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    return dc && dc->bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(dc->bitmap->handle)) : nullptr;
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->s.textColor, crColor & 0x00FFFFFF);
}
COLORREF CDC::GetTextColor() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CLR_INVALID;
    return dc->s.textColor;
}
COLORREF CDC::SetBkColor(COLORREF crColor)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->s.bkColor, crColor & 0x00FFFFFF);
}
COLORREF CDC::GetBkColor() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CLR_INVALID;
    return dc->s.bkColor;
}
int CDC::SetBkMode(int nBkMode)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    int old = dc->s.bkMode;
    if (nBkMode == TRANSPARENT || nBkMode == OPAQUE)
        dc->s.bkMode = nBkMode;
    return old;
}
int CDC::GetBkMode() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return dc->s.bkMode;
}
UINT CDC::SetTextAlign(UINT nFlags)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return std::exchange(dc->s.textAlign, nFlags);
}
UINT CDC::GetTextAlign() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return dc->s.textAlign;
}
int CDC::SetStretchBltMode(int nStretchMode)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return std::exchange(dc->s.stretchMode, nStretchMode);
}
int CDC::GetStretchBltMode() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return dc->s.stretchMode;
}
int CDC::SetROP2(int nDrawMode)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    return std::exchange(dc->s.rop2, nDrawMode);
}
CPoint CDC::SetViewportOrg(int x, int y)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return std::exchange(dc->s.viewportOrg, CPoint(x, y));
}
CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    CPoint old = dc->s.viewportOrg;
    dc->s.viewportOrg.Offset(nWidth, nHeight);
    return old;
}
CPoint CDC::GetViewportOrg() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return dc->s.viewportOrg;
}
CPoint CDC::SetWindowOrg(int x, int y)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return std::exchange(dc->s.windowOrg, CPoint(x, y));
}
CPoint CDC::GetWindowOrg() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return dc->s.windowOrg;
}

int CDC::GetClipBox(LPRECT lpRect) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return RGN_ERROR;
    Target t;
    if (!GetTarget(dc, t) || !lpRect)
        return RGN_ERROR;
    const QPoint off = LogicalOffset(dc, t);
    const QRegion logical = t.clip.translated(-off);
    *lpRect = logical.isEmpty() ? CRect() : FromQRect(logical.boundingRect());
    return logical.isEmpty() ? NULLREGION : (logical.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

int CDC::SelectClipRgn(CRgn* pRgn)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return RGN_ERROR;
    if (!pRgn) {
        dc->s.clip.reset();
        return SIMPLEREGION;
    }
    auto r = GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION);
    if (!r)
        return RGN_ERROR;
    dc->s.clip = r->region;
    return r->region.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* pRgn, int nMode)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return RGN_ERROR;
    if (nMode == RGN_COPY)
        return SelectClipRgn(pRgn);
    auto r = pRgn ? GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION) : nullptr;
    if (!r)
        return RGN_ERROR;
    Target t;
    if (!GetTarget(dc, t))
        return RGN_ERROR;
    QRegion cur = dc->s.clip ? *dc->s.clip : t.clip.translated(-t.origin);
    switch (nMode) {
    case RGN_AND: cur = cur.intersected(r->region); break;
    case RGN_OR: cur = cur.united(r->region); break;
    case RGN_XOR: cur = cur.xored(r->region); break;
    case RGN_DIFF: cur = cur.subtracted(r->region); break;
    default: return RGN_ERROR;
    }
    dc->s.clip = cur;
    return cur.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::IntersectClipRect(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return RGN_ERROR;
    Target t;
    if (!GetTarget(dc, t))
        return RGN_ERROR;
    const QPoint dev(dc->s.viewportOrg.x - dc->s.windowOrg.x, dc->s.viewportOrg.y - dc->s.windowOrg.y);
    QRegion cur = dc->s.clip ? *dc->s.clip : t.clip.translated(-t.origin);
    CRect rc(x1, y1, x2, y2);
    rc.NormalizeRect();
    cur = cur.intersected(QRegion(ToQRect(rc)).translated(dev));
    dc->s.clip = cur;
    return cur.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::ExcludeClipRect(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return RGN_ERROR;
    Target t;
    if (!GetTarget(dc, t))
        return RGN_ERROR;
    const QPoint dev(dc->s.viewportOrg.x - dc->s.windowOrg.x, dc->s.viewportOrg.y - dc->s.windowOrg.y);
    QRegion cur = dc->s.clip ? *dc->s.clip : t.clip.translated(-t.origin);
    CRect rc(x1, y1, x2, y2);
    rc.NormalizeRect();
    cur = cur.subtracted(QRegion(ToQRect(rc)).translated(dev));
    dc->s.clip = cur;
    return cur.isEmpty() ? NULLREGION : COMPLEXREGION;
}

BOOL CDC::PtVisible(int x, int y) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    return t.clip.contains(QPoint(x, y) + LogicalOffset(dc, t)) ? TRUE : FALSE;
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    if (!lpRect)
        return;
    FillSolidRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    dc->s.bkColor = clr & 0x00FFFFFF;
    Target t;
    if (!GetTarget(dc, t))
        return;
    FillLogical(dc, t, CRect(x, y, x + cx, y + cy), ToQRgb(clr));
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    QRgb c;
    if (!lpRect || !pBrush || !BrushFill(dc, c, static_cast<HBRUSH>(pBrush->m_hObject)))
        return;
    Target t;
    if (GetTarget(dc, t))
        FillLogical(dc, t, CRect(lpRect), c);
}

void CDC::FrameRect(LPCRECT lpRect, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    QRgb c;
    if (!lpRect || !pBrush || !BrushFill(dc, c, static_cast<HBRUSH>(pBrush->m_hObject)))
        return;
    Target t;
    if (!GetTarget(dc, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    if (r.IsRectEmpty())
        return;
    ForEachEdge(r, BF_RECT, [&](const CRect& edge, bool) { FillLogical(dc, t, edge, c); });
}

void CDC::InvertRect(LPCRECT lpRect)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    Target t;
    if (!lpRect || !GetTarget(dc, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    Painter p(dc, t);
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
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

void FillEdges(CDC& dc, const RECT& rc, COLORREF clrTopLeft, COLORREF clrBottomRight, UINT nSides)
{
    ForEachEdge(CRect(&rc), nSides, [&](const CRect& edge, bool topOrLeft) {
        dc.FillSolidRect(&edge, topOrLeft ? clrTopLeft : clrBottomRight);
    });
}

BOOL CDC::DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags)
{
    if (!lpRect)
        return FALSE;
    CRect r(lpRect);
    auto side = [&](COLORREF tl, COLORREF br) {
        FillEdges(*this, r, tl, br, nFlags);
        r.DeflateRect((nFlags & BF_LEFT) ? 1 : 0, (nFlags & BF_TOP) ? 1 : 0, (nFlags & BF_RIGHT) ? 1 : 0,
                      (nFlags & BF_BOTTOM) ? 1 : 0);
    };
    if (nEdge & BDR_RAISEDOUTER)
        side(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else if (nEdge & BDR_SUNKENOUTER)
        side(GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
    if (nEdge & BDR_RAISEDINNER)
        side(GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
    else if (nEdge & BDR_SUNKENINNER)
        side(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    if (nFlags & BF_ADJUST)
        *lpRect = r;
    return TRUE;
}

void CDC::DrawFocusRect(LPCRECT lpRect)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return;
    Target t;
    if (!lpRect || !GetTarget(dc, t))
        return;
    CRect r(lpRect);
    r.NormalizeRect();
    const QPoint off = LogicalOffset(dc, t);
    auto flip = [&](int x, int y) {
        const QPoint d = QPoint(x, y) + off;
        if (t.clip.contains(d)) {
            QRgb* px = reinterpret_cast<QRgb*>(t.img->scanLine(d.y())) + d.x();
            *px = (~*px & 0x00FFFFFF) | 0xFF000000;
        }
    };
    for (int x = r.left; x < r.right; x += 2) {
        flip(x, r.top);
        if (r.bottom - 1 != r.top)
            flip(x, r.bottom - 1);
    }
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
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    GdiPen* pen = PenOf(dc);
    const bool nullPen = !pen || pen->style == PS_NULL;
    QRgb fill;
    if (BrushFill(dc, fill)) {
        CRect inner = nullPen ? CRect(r.left, r.top, r.right - 1, r.bottom - 1) : CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
        FillLogical(dc, t, inner, fill);
    }
    if (!nullPen) {
        if (pen->width <= 1 && pen->style == PS_SOLID) {
            const QRgb c = ToQRgb(pen->color);
            FillLogical(dc, t, CRect(r.left, r.top, r.right, r.top + 1), c);
            FillLogical(dc, t, CRect(r.left, r.bottom - 1, r.right, r.bottom), c);
            FillLogical(dc, t, CRect(r.left, r.top, r.left + 1, r.bottom), c);
            FillLogical(dc, t, CRect(r.right - 1, r.top, r.right, r.bottom), c);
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
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    Painter p(dc, t);
    QRgb fill;
    p->setBrush(BrushFill(dc, fill) ? QBrush(QColor::fromRgb(fill)) : QBrush(Qt::NoBrush));
    p->setPen(MakeQPen(PenOf(dc), false));
    p->drawRoundedRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1), x3 / 2.0, y3 / 2.0);
    Touched(t);
    return TRUE;
}

BOOL CDC::Ellipse(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x1, y1, x2, y2);
    r.NormalizeRect();
    Painter p(dc, t);
    QRgb fill;
    p->setBrush(BrushFill(dc, fill) ? QBrush(QColor::fromRgb(fill)) : QBrush(Qt::NoBrush));
    p->setPen(MakeQPen(PenOf(dc), false));
    p->drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    Touched(t);
    return TRUE;
}

BOOL CDC::Polygon(const POINT* lpPoints, int nCount)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    if (!lpPoints || nCount < 2 || !GetTarget(dc, t))
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < nCount; ++i)
        poly << QPoint(lpPoints[i].x, lpPoints[i].y);
    Painter p(dc, t);
    QRgb fill;
    p->setBrush(BrushFill(dc, fill) ? QBrush(QColor::fromRgb(fill)) : QBrush(Qt::NoBrush));
    p->setPen(MakeQPen(PenOf(dc), false));
    p->drawPolygon(poly);
    Touched(t);
    return TRUE;
}

BOOL CDC::FillRgn(CRgn* pRgn, CBrush* pBrush)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    auto r = pRgn ? GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION) : nullptr;
    QRgb c;
    Target t;
    if (!r || !pBrush || !BrushFill(dc, c, static_cast<HBRUSH>(pBrush->m_hObject)) || !GetTarget(dc, t))
        return FALSE;
    Painter p(dc, t, &r->region);
    p->fillRect(r->region.boundingRect(), QColor::fromRgb(c));
    Touched(t);
    return TRUE;
}

BOOL CDC::FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    auto r = pRgn ? GdiLookupAs<GdiRgn>(pRgn->m_hObject, OBJ_REGION) : nullptr;
    QRgb c;
    Target t;
    if (!r || !pBrush || !BrushFill(dc, c, static_cast<HBRUSH>(pBrush->m_hObject)) || !GetTarget(dc, t))
        return FALSE;
    QRegion inner = r->region;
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
    if (!dc)
        return CLR_INVALID;
    Target t;
    if (!GetTarget(dc, t))
        return CLR_INVALID;
    const QPoint d = QPoint(x, y) + LogicalOffset(dc, t);
    if (!t.clip.contains(d))
        return CLR_INVALID;
    reinterpret_cast<QRgb*>(t.img->scanLine(d.y()))[d.x()] = ToQRgb(crColor);
    Touched(t);
    return crColor & 0x00FFFFFF;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CLR_INVALID;
    Target t;
    if (!GetTarget(dc, t))
        return CLR_INVALID;
    const QPoint d = QPoint(x, y) + LogicalOffset(dc, t);
    if (!t.clip.contains(d))
        return CLR_INVALID;
    return FromQRgb(t.img->pixel(d));
}

CPoint CDC::MoveTo(int x, int y)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return std::exchange(dc->s.curPos, CPoint(x, y));
}

CPoint CDC::GetCurrentPosition() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    return dc->s.curPos;
}

BOOL CDC::LineTo(int x, int y)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    const CPoint from = dc->s.curPos;
    dc->s.curPos = CPoint(x, y);
    if (!GetTarget(dc, t))
        return FALSE;
    GdiPen* pen = PenOf(dc);
    if (!pen || pen->style == PS_NULL)
        return TRUE;
    const QPoint off = LogicalOffset(dc, t);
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
    const CPoint saved = GetCurrentPosition();
    MoveTo(lpPoints[0].x, lpPoints[0].y);
    for (int i = 1; i < nCount; ++i)
        LineTo(lpPoints[i].x, lpPoints[i].y);
    MoveTo(saved);
    return TRUE;
}

int CDC::DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
{
    return ::DrawText(m_hDC, lpszString, nCount, lpRect, nFormat);
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat) { return DrawTextImpl(m_hDC, str.str(), lpRect, nFormat); }

BOOL CDC::TextOut(int x, int y, LPCTSTR lpszString, int nCount)
{
    return ExtTextOut(x, y, 0, nullptr, lpszString, static_cast<UINT>(nCount < 0 ? WideLength(lpszString) : nCount), nullptr);
}

BOOL CDC::TextOut(int x, int y, const CString& str) { return TextOut(x, y, str.GetString(), str.GetLength()); }

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CString& str, const int* lpDxWidths)
{
    return ExtTextOut(x, y, nOptions, lpRect, str.GetString(), static_cast<UINT>(str.GetLength()), lpDxWidths);
}

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount, const int* lpDxWidths)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    if ((nOptions & ETO_OPAQUE) && lpRect)
        FillLogical(dc, t, CRect(lpRect), ToQRgb(dc->s.bkColor));
    if (!lpszString || nCount == 0)
        return TRUE;
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    const FontMetrics& m = font->metrics;
    const QString text = QString::fromUtf16(lpszString, nCount);
    const int w = QFontMetrics(qf).horizontalAdvance(text);
    const UINT align = dc->s.textAlign;
    if ((align & TA_CENTER) == TA_CENTER)
        x -= w / 2;
    else if (align & TA_RIGHT)
        x -= w;
    if ((align & TA_BASELINE) == TA_BASELINE)
        y -= m.ascent;
    else if (align & TA_BOTTOM)
        y -= m.height;
    QRegion clip;
    const QRegion* extra = nullptr;
    if ((nOptions & ETO_CLIPPED) && lpRect) {
        clip = QRegion(ToQRect(CRect(lpRect)));
        extra = &clip;
    }
    Painter p(dc, t, extra);
    if (dc->s.bkMode == OPAQUE)
        p->fillRect(QRect(x, y, w, m.height), QColor::fromRgb(ToQRgb(dc->s.bkColor)));
    p->setFont(qf);
    p->setPen(QColor::fromRgb(ToQRgb(dc->s.textColor)));
    p->drawText(QPoint(x, y + m.ascent), text);
    Touched(t);
    return TRUE;
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CSize();
    GdiFont* font = FontOf(dc);
    const QFont& qf = font->Realize();
    if (!lpszString)
        return CSize(0, font->metrics.height);
    const int n = nCount < 0 ? static_cast<int>(WideLength(lpszString)) : nCount;
    return CSize(QFontMetrics(qf).horizontalAdvance(QString::fromUtf16(lpszString, n)), font->metrics.height);
}

CSize CDC::GetTextExtent(const CString& str) const { return GetTextExtent(str.GetString(), str.GetLength()); }

BOOL CDC::GetTextMetrics(LPTEXTMETRIC lpMetrics) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    if (!lpMetrics)
        return FALSE;
    GdiFont* font = FontOf(dc);
    font->Realize();
    const FontMetrics& m = font->metrics;
    TEXTMETRIC tm{};
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmExternalLeading = m.externalLeading;
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    tm.tmWeight = font->lf.lfWeight ? font->lf.lfWeight : FW_NORMAL;
    tm.tmItalic = font->lf.lfItalic;
    tm.tmUnderlined = font->lf.lfUnderline;
    tm.tmStruckOut = font->lf.lfStrikeOut;
    tm.tmCharSet = font->lf.lfCharSet;
    tm.tmPitchAndFamily = font->lf.lfPitchAndFamily;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    *lpMetrics = tm;
    return TRUE;
}

int CDC::GetTextFace(CString& rString) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    rString = CString(FontOf(dc)->lf.lfFaceName);
    return rString.GetLength();
}

namespace {

QImage SourceImage(CDC* pSrcDC, int xSrc, int ySrc, int w, int h)
{
    DCImpl* src = pSrcDC ? DCFromHandle(pSrcDC->m_hDC) : nullptr;
    Target st;
    if (!src || !GetTarget(src, st))
        return QImage();
    const QPoint off = LogicalOffset(src, st);
    return st.img->copy(QRect(xSrc + off.x(), ySrc + off.y(), w, h));
}

QPainter::CompositionMode ModeOf(DWORD rop, bool& ok)
{
    ok = true;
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

// Puts an image at (x, y) of the context with a raster operation.
BOOL PutImage(DCImpl* dc, int x, int y, const QImage& img, DWORD rop)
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
        p->drawImage(QPoint(x, y), img);
    }
    // Raster operations touch the unused alpha byte; keep the image opaque.
    if (mode != QPainter::CompositionMode_Source) {
        const QRect r = QRect(QPoint(x, y) + LogicalOffset(dc, t), img.size()).intersected(t.img->rect());
        for (int yy = r.top(); yy <= r.bottom(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(t.img->scanLine(yy));
            for (int xx = r.left(); xx <= r.right(); ++xx)
                line[xx] |= 0xFF000000;
        }
    }
    Touched(t);
    return TRUE;
}

// Nearest-neighbour scaling the way the system stretches: source x = sx + dx * sw / dw.
QImage Stretch(const QImage& src, int dw, int dh)
{
    const int sw = src.width(), sh = src.height();
    const int aw = std::abs(dw), ah = std::abs(dh);
    QImage out(aw, ah, QImage::Format_RGB32);
    if (sw == 0 || sh == 0 || aw == 0 || ah == 0)
        return out;
    const QImage s = src.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < ah; ++y) {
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
    if (!dc)
        return FALSE;
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    CRect r(x, y, x + nWidth, y + nHeight);
    r.NormalizeRect();
    QRgb c = 0;
    switch (dwRop) {
    case BLACKNESS: FillLogical(dc, t, r, qRgb(0, 0, 0)); return TRUE;
    case WHITENESS: FillLogical(dc, t, r, qRgb(255, 255, 255)); return TRUE;
    case PATCOPY:
        if (BrushFill(dc, c))
            FillLogical(dc, t, r, c);
        return TRUE;
    case DSTINVERT: InvertRect(r); return TRUE;
    case PATINVERT: {
        if (!BrushFill(dc, c))
            return TRUE;
        QImage img(r.Width(), r.Height(), QImage::Format_RGB32);
        img.fill(c);
        return PutImage(dc, r.left, r.top, img, SRCINVERT);
    }
    default: return FALSE;
    }
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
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
    const QPoint off = LogicalOffset(src, st);
    const QRect want(xSrc + off.x(), ySrc + off.y(), nWidth, nHeight);
    const QRect got = want.intersected(st.clip.boundingRect()).intersected(st.img->rect());
    if (got.isEmpty())
        return TRUE;
    const QImage img = st.img->copy(got);
    return PutImage(dc, x + (got.x() - want.x()), y + (got.y() - want.y()), img, dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                     int nSrcHeight, DWORD dwRop)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    if (nWidth == 0 || nHeight == 0 || nSrcWidth == 0 || nSrcHeight == 0)
        return TRUE;
    CRect srcRc(xSrc, ySrc, xSrc + nSrcWidth, ySrc + nSrcHeight);
    srcRc.NormalizeRect();
    QImage img = SourceImage(pSrcDC, srcRc.left, srcRc.top, srcRc.Width(), srcRc.Height());
    if (img.isNull())
        return FALSE;
    const bool flipX = (nWidth < 0) != (nSrcWidth < 0);
    const bool flipY = (nHeight < 0) != (nSrcHeight < 0);
    img = Stretch(img, flipX ? -std::abs(nWidth) : std::abs(nWidth), flipY ? -std::abs(nHeight) : std::abs(nHeight));
    CRect dst(x, y, x + nWidth, y + nHeight);
    dst.NormalizeRect();
    return PutImage(dc, dst.left, dst.top, img, dwRop);
}

BOOL CDC::TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc,
                         int nSrcWidth, int nSrcHeight, UINT clrTransparent)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return FALSE;
    if (nDestWidth <= 0 || nDestHeight <= 0 || nSrcWidth <= 0 || nSrcHeight <= 0)
        return FALSE;
    QImage img = SourceImage(pSrcDC, xSrc, ySrc, nSrcWidth, nSrcHeight);
    if (img.isNull())
        return FALSE;
    img = Stretch(img, nDestWidth, nDestHeight);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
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
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(QPoint(x, y), icon->image);
    Touched(t);
    return TRUE;
}

int CDC::GetDeviceCaps(int nIndex) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    switch (nIndex) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case HORZRES:
    case VERTRES: {
        Target t;
        if (dc->kind != KIND_MEMORY)
            return nIndex == HORZRES ? GetSystemMetrics(SM_CXSCREEN) : GetSystemMetrics(SM_CYSCREEN);
        if (!GetTarget(dc, t))
            return 0;
        return nIndex == HORZRES ? t.img->width() : t.img->height();
    }
    default: return 0;
    }
}
