// Inside the window layer only: a device context's state and where and how it draws (the dc*.cpp files).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

enum { KIND_MEMORY = 10 };

// Pixels BitBlt has taken from its sources (tests read it through GetBitBltSourcePixels).
extern std::atomic<unsigned long long> g_nBitBltSourcePixels;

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

struct DCImpl {
    HDC handle = nullptr;
    int kind = KIND_MEMORY;
    HWND hwnd = nullptr;
    QRegion paintRgn;                // window coordinates, paint contexts
    std::shared_ptr<GdiObj> bitmap;  // memory contexts
    DCState s;
    std::vector<std::pair<DCState, std::shared_ptr<GdiObj>>> saved;
    CRect bounds;  // SetBoundsRect's accumulated rectangle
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

// Where a context draws: an image, the offset of the context's device origin in it, and the
// part of the image it may touch.
struct Target {
    QImage* img = nullptr;
    QPoint origin;
    QRegion clip;
    WindowImpl* w = nullptr;
};

// Where dc draws now; false for a context that cannot draw, also a null one (a context that is gone).
bool GetTarget(DCImpl* dc, Target& t);
// Device offset of logical (0, 0) inside the image.
QPoint LogicalOffset(const DCImpl* dc, const Target& t);
// Something was drawn: the part of a window's image that the context may touch shows again, or
// only rcDevice of it (image coordinates) when the caller knows where it drew.
void Touched(const Target& t, const QRect& rcDevice = QRect());
// Fills a logical rectangle (normalised first; an empty one fills nothing).
void FillLogical(DCImpl* dc, Target& t, CRect rc, QRgb color);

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

// A context's plain attribute, or fallback for a context that is gone.
template <class T, class U> T ReadState(HDC h, T DCState::*field, U fallback)
{
    const DCImpl* dc = DCFromHandle(h);
    return dc ? dc->s.*field : T(fallback);
}

// Sets a plain attribute and gives its previous value (fallback for a context that is gone).
template <class T, class U, class V> T SwapState(HDC h, T DCState::*field, U value, V fallback)
{
    DCImpl* dc = DCFromHandle(h);
    return dc ? std::exchange(dc->s.*field, T(value)) : T(fallback);
}

inline GdiFont* FontOf(DCImpl* dc) { return static_cast<GdiFont*>(dc->s.font.get()); }

}  // namespace vx
