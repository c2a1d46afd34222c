// Device contexts: their registry, memory contexts over bitmaps and window contexts over retained
// images, and a context's state (objects, colours, origins, clipping).
#include "platform/ui/dc.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/ui/dcimpl_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"

namespace vx {

namespace {

// Owns every context, keyed by its handle value. Each registration takes next and increments it,
// so a deleted context's value is not handed out again.
struct DCRegistry {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<DCImpl>> dcs;
    uintptr_t next = 0x20000;
};

DCRegistry& DCs()
{
    // Allocated once and never freed, so the registry still exists when other static objects are
    // destroyed.
    static DCRegistry* r = new DCRegistry;
    return *r;
}

std::shared_ptr<GdiObj> StockObj(int i) { return GdiLookup(GetStockObject(i)); }

// Created once as a 1x1 monochrome bitmap marked stock. Every new memory context starts with it
// selected, until SelectObject swaps in a real bitmap.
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

// The handle is assigned under the lock. Every new context starts with the black pen, the white
// brush and the system font, so its pen, brush and font are never empty.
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

}  // namespace

// Fills t with the image to draw on, the origin, and the clip, all in image coordinates. A memory
// context needs a bitmap with an image and clips to the whole image. Window contexts need the UI
// and a known window. The window kind covers the whole image; the client kinds start at the client
// rectangle, and paint contexts are further limited to the paint region.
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
    // A selected clip is stored relative to the origin. With the client at (4,24), a clip of
    // (0,0,10,10) becomes (4,24)-(14,34) in the image.
    if (dc->s.clip)
        t.clip = t.clip.intersected(dc->s.clip->translated(t.origin));
    return true;
}

// Adds the viewport origin minus the window origin to the target's origin. With origin (4,24),
// viewport (0,0) and window origin (10,5), the result is (-6,19), so logical (10,5) lands on
// (4,24).
QPoint LogicalOffset(const DCImpl* dc, const Target& t)
{
    return t.origin + QPoint(dc->s.viewportOrg.x - dc->s.windowOrg.x, dc->s.viewportOrg.y - dc->s.windowOrg.y);
}

// Only window targets are marked as used and refreshed. The refreshed area is the changed
// rectangle within the clip's bounds; a null rectangle refreshes the whole clip bounds.
void Touched(const Target& t, const QRect& rcDevice)
{
    if (t.w) {
        t.w->imageUsed = true;
        const QRect rcClip = t.clip.boundingRect();
        ScreenRefresh(t.w, rcDevice.isNull() ? rcClip : rcClip.intersected(rcDevice));
    }
}

// Reversed coordinates are normalized first, so (10,10,0,0) fills like (0,0,10,10); an empty
// rectangle draws nothing. The refreshed area is passed in device coordinates.
void FillLogical(DCImpl* dc, Target& t, CRect rc, QRgb color)
{
    rc.NormalizeRect();
    if (rc.IsRectEmpty())
        return;
    Painter p(dc, t);
    p->fillRect(ToQRect(rc), QColor::fromRgb(color));
    Touched(t, ToQRect(rc).translated(LogicalOffset(dc, t)));
}

// The pointer returned stays valid only until DeleteDC removes the entry.
DCImpl* DCFromHandle(HDC h)
{
    if (!h)
        return nullptr;
    auto& r = DCs();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.dcs.find(reinterpret_cast<uintptr_t>(h));
    return it == r.dcs.end() ? nullptr : it->second.get();
}

// An unknown window gives a null handle. paintRgn is copied into the context, so the caller's
// region may go away afterwards.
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

}  // namespace vx

using namespace vx;

// --- Contexts by handle ---------------------------------------------------------------------------------
HDC GetDC(HWND hWnd) { return IsUi() ? MakeWindowDC(hWnd, DC_CLIENT, nullptr) : nullptr; }
HDC GetWindowDC(HWND hWnd) { return IsUi() ? MakeWindowDC(hWnd, DC_WINDOW, nullptr) : nullptr; }
int ReleaseDC(HWND hWnd, HDC hDC) { return DeleteDC(hDC); }

// Every memory context starts with the default bitmap, so GetTarget can draw on it at once.
HDC CreateCompatibleDC(HDC hdc)
{
    auto dc = std::make_unique<DCImpl>();
    dc->kind = KIND_MEMORY;
    dc->bitmap = DefaultBitmap();
    return RegisterDC(std::move(dc));
}

// The entry is moved out under the lock and destroyed when the function returns, after the lock is
// released. An unknown handle returns FALSE. An attached CDC loses both its handles, so it no
// longer names the dead context.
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

// Pens, brushes and fonts replace their slot and return the handle they replaced. Bitmaps are
// accepted only by memory contexts. A region is copied into the clip, and the call returns a
// region-type value instead of a handle. Any other type returns null and changes nothing.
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

// Reports 1 whenever the context and rectangle exist.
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
    // A negative count means the text runs to its terminator.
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
    // The wrapper that FromHandle made for a context leaves the context alive. Any other object
    // deletes the context whose handle it still holds.
    if (m_hDC) {
        DCImpl* dc = DCFromHandle(m_hDC);
        if (dc && dc->wrapper == this)
            return;
        ::DeleteDC(Detach());
    }
}

// An attached object (owner) is preferred. Otherwise a wrapper is created on first use and kept on
// the record, so later calls return the same pointer.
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

// The first object to attach becomes the owner. A later one gets the handles but not ownership,
// and is then not cleared by DeleteDC.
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

// Ownership is dropped only when this object held it; the handles are always cleared.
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

// Pushes the state and the bitmap and returns the new depth, so the first save returns 1.
int CDC::SaveDC()
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    dc->saved.emplace_back(dc->s, dc->bitmap);
    return static_cast<int>(dc->saved.size());
}

// A positive n restores the nth save, where 1 is the oldest; a negative n counts back from the
// most recent. That save and every later one are dropped. With three saves, -1 picks index 2 and
// leaves two saves, and 2 picks index 1 and leaves one.
BOOL CDC::RestoreDC(int nSavedDC)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc || dc->saved.empty())
        return FALSE;
    size_t index = nSavedDC < 0 ? dc->saved.size() + static_cast<size_t>(nSavedDC) : static_cast<size_t>(nSavedDC - 1);
    // 0 fails. A negative count deeper than the stack wraps to a huge index and fails as well.
    if (nSavedDC == 0 || index >= dc->saved.size())
        return FALSE;
    dc->s = dc->saved[index].first;
    // Only memory contexts take back their bitmap, because only they can select one.
    if (dc->kind == KIND_MEMORY)
        dc->bitmap = dc->saved[index].second;
    dc->saved.resize(index);
    return TRUE;
}

// Returns the previous state before any change. Reset runs before accumulation, which unites the
// normalized rectangle into the bounds. Enable and disable are applied last, so disable wins when
// both are given.
UINT CDC::SetBoundsRect(LPCRECT lpRectBounds, UINT flags)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return 0;
    const UINT previous =
        (dc->boundsEnabled ? DCB_ENABLE : DCB_DISABLE) | (dc->bounds.IsRectEmpty() ? DCB_RESET : DCB_SET);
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

// Reports the bounds as they were, then clears them if asked.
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

// Returns the object for the previously selected handle, or null when selection fails or the
// argument is null.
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
CGdiObject* CDC::SelectStockObject(int nIndex)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(nIndex)));
}

CFont* CDC::GetCurrentFont() const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    // A font is always selected, because RegisterDC starts each context with one.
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

// Only the low 24 bits are stored, so 0x01FF0000 becomes 0x00FF0000.
COLORREF CDC::SetTextColor(COLORREF crColor)
{
    return SwapState(m_hDC, &DCState::textColor, crColor & 0x00FFFFFF, CLR_INVALID);
}
COLORREF CDC::GetTextColor() const { return ReadState(m_hDC, &DCState::textColor, CLR_INVALID); }
COLORREF CDC::SetBkColor(COLORREF crColor)
{
    return SwapState(m_hDC, &DCState::bkColor, crColor & 0x00FFFFFF, CLR_INVALID);
}
COLORREF CDC::GetBkColor() const { return ReadState(m_hDC, &DCState::bkColor, CLR_INVALID); }
// Modes other than TRANSPARENT and OPAQUE are ignored, but the current mode is still returned.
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
int CDC::GetBkMode() const { return ReadState(m_hDC, &DCState::bkMode, 0); }
UINT CDC::SetTextAlign(UINT nFlags) { return SwapState(m_hDC, &DCState::textAlign, nFlags, 0); }
UINT CDC::GetTextAlign() const { return ReadState(m_hDC, &DCState::textAlign, 0); }
int CDC::SetStretchBltMode(int nStretchMode) { return SwapState(m_hDC, &DCState::stretchMode, nStretchMode, 0); }
int CDC::GetStretchBltMode() const { return ReadState(m_hDC, &DCState::stretchMode, 0); }
int CDC::SetROP2(int nDrawMode) { return SwapState(m_hDC, &DCState::rop2, nDrawMode, 0); }
CPoint CDC::SetViewportOrg(int x, int y) { return SwapState(m_hDC, &DCState::viewportOrg, CPoint(x, y), CPoint()); }
CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight)
{
    DCImpl* dc = DCFromHandle(m_hDC);
    if (!dc)
        return CPoint();
    CPoint old = dc->s.viewportOrg;
    dc->s.viewportOrg.Offset(nWidth, nHeight);
    return old;
}
CPoint CDC::GetViewportOrg() const { return ReadState(m_hDC, &DCState::viewportOrg, CPoint()); }
CPoint CDC::SetWindowOrg(int x, int y) { return SwapState(m_hDC, &DCState::windowOrg, CPoint(x, y), CPoint()); }
CPoint CDC::GetWindowOrg() const { return ReadState(m_hDC, &DCState::windowOrg, CPoint()); }

// The clip is turned back into logical coordinates. Its bounding box is reported, and the region
// type follows its rectangle count.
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

// A null region removes the clip, leaving the whole target, and reports SIMPLEREGION. Otherwise
// the region's current shape is copied into the state.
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

// With no clip selected, the combination starts from the target's own clip, relative to the
// origin.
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

// The rectangle is given in logical coordinates and shifted by viewport minus window origin into
// the clip's space, which excludes the target origin.
int CDC::IntersectClipRect(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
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

// Any non-empty result is reported as COMPLEXREGION.
int CDC::ExcludeClipRect(int x1, int y1, int x2, int y2)
{
    DCImpl* dc = DCFromHandle(m_hDC);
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

// The logical point is moved into image coordinates before testing the clip.
BOOL CDC::PtVisible(int x, int y) const
{
    DCImpl* dc = DCFromHandle(m_hDC);
    Target t;
    if (!GetTarget(dc, t))
        return FALSE;
    return t.clip.contains(QPoint(x, y) + LogicalOffset(dc, t)) ? TRUE : FALSE;
}

// Resolution, depth and planes are fixed values. Window contexts report the screen size for
// HORZRES and VERTRES; memory contexts report the selected bitmap's size.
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
