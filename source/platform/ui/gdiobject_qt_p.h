// Inside the window layer only: the GDI objects behind pen, brush, font, bitmap, region and icon handles.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/core/cstring.h"
#include "platform/ui/gdi.h"

namespace vx {

struct GdiObj {
    virtual ~GdiObj();
    int type = 0;  // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, icons 100
    HGDIOBJ handle = nullptr;
    bool stock = false;
    CGdiObject* owner = nullptr;    // the C++ object that owns the handle
    CGdiObject* wrapper = nullptr;  // made by FromHandle when there is no owner
};
struct GdiPen : GdiObj {
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};
struct GdiBrush : GdiObj {
    int style = BS_SOLID;
    COLORREF color = 0;
};
// A realised font's metrics in pixels (GdiFont keeps the Qt font beside them).
struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int internalLeading = 0;
    int externalLeading = 0;
};
struct GdiFont : GdiObj {
    LOGFONT lf{};
    std::mutex lock;
    std::optional<QFont> qfont;
    FontMetrics metrics;
    const QFont& Realize();  // user-interface side only (needs the Qt application)
};
struct GdiBitmap : GdiObj {
    QImage image;  // Format_RGB32
    int bitsPixel = 32;
};
struct GdiRgn : GdiObj {
    QRegion region;
};
struct GdiIcon : GdiObj {
    QImage image;  // ARGB32
};
inline constexpr int OBJ_ICON_VX = 100;

std::shared_ptr<GdiObj> GdiLookup(HGDIOBJ h);
template <class T> std::shared_ptr<T> GdiLookupAs(HGDIOBJ h, int type)
{
    auto o = GdiLookup(h);
    if (!o || o->type != type)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}
HGDIOBJ GdiRegister(std::shared_ptr<GdiObj> obj);
HBITMAP MakeBitmap(QImage image, int bitsPixel);
HICON MakeIcon(QImage image);
void GdiSetOwner(HGDIOBJ h, CGdiObject* owner);
// The font a window uses when it has none (a 16-pixel cell sans face).
HFONT DefaultGuiFont();
QImage LoadBmpFile(const CString& path);
QImage LoadResourceImage(UINT nID);

}  // namespace vx
