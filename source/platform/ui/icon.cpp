// Icons by their bitmaps, over the layer's image objects.
#include "platform/ui/icon.h"

#include <cstring>

#include "platform/ui/gdiobject_qt_p.h"

namespace {

using namespace vx;

// A bitmap that keeps an alpha channel (its image stays ARGB32).
HBITMAP MakeAlphaBitmap(const QImage& image)
{
    // The image is kept as ARGB32, which is how CreateIconIndirect tells this bitmap's alpha apart
    // from a plain colour bitmap; the handle is a new registered object.
    auto b = std::make_shared<GdiBitmap>();
    b->type = OBJ_BITMAP;
    b->image = image.convertToFormat(QImage::Format_ARGB32);
    b->bitsPixel = 32;
    return static_cast<HBITMAP>(GdiRegister(b));
}

}  // namespace

BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo)
{
    auto icon = GdiLookupAs<GdiIcon>(hIcon, OBJ_ICON_VX);
    if (!icon || !piconinfo)
        return FALSE;
    // The icon image is read as 32-bit pixels, one per QRgb. The hotspot is the centre, rounded
    // down: a 15x15 icon gives 7,7.
    QImage mask(icon->image.size(), QImage::Format_RGB32);
    for (int y = 0; y < mask.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(icon->image.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            dst[x] = qAlpha(src[x]) == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    piconinfo->fIcon = TRUE;
    piconinfo->xHotspot = static_cast<DWORD>(icon->image.width() / 2);
    piconinfo->yHotspot = static_cast<DWORD>(icon->image.height() / 2);
    piconinfo->hbmMask = MakeBitmap(mask, 1);
    piconinfo->hbmColor = MakeAlphaBitmap(icon->image);
    return TRUE;
}

HICON CreateIconIndirect(PICONINFO piconinfo)
{
    if (!piconinfo)
        return nullptr;
    auto color = GdiLookupAs<GdiBitmap>(piconinfo->hbmColor, OBJ_BITMAP);
    auto mask = GdiLookupAs<GdiBitmap>(piconinfo->hbmMask, OBJ_BITMAP);
    // Either bitmap is enough. With only a mask, the icon is made from the mask's own pixels.
    if (!color && !mask)
        return nullptr;
    if (!color)
        return MakeIcon(mask->image);
    QImage image = color->image.convertToFormat(QImage::Format_ARGB32);
    // Converting an RGB32 image gives full alpha, so a colour bitmap without a mask of the same
    // size makes an opaque icon. Where a mask pixel has any colour bits set (white 0xFFFFFFFF),
    // the alpha byte is cleared and that pixel becomes transparent.
    if (color->image.format() != QImage::Format_ARGB32 && mask && mask->image.size() == image.size()) {
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* m = reinterpret_cast<const QRgb*>(mask->image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((m[x] & 0x00FFFFFF) != 0)
                    line[x] &= 0x00FFFFFF;
        }
    }
    return MakeIcon(image);
}

LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
{
    auto b = GdiLookupAs<GdiBitmap>(hbit, OBJ_BITMAP);
    if (!b || !lpvBits || cb <= 0)
        return 0;
    // Non-ARGB32 images are converted to RGB32 so that each pixel is 4 bytes. The copy stops at
    // cb, even in the middle of a row: a 10x2 bitmap with cb 50 copies 40 bytes and then 10, and
    // returns 50.
    const QImage image =
        b->image.format() == QImage::Format_ARGB32 ? b->image : b->image.convertToFormat(QImage::Format_RGB32);
    const size_t rowBytes = static_cast<size_t>(image.width()) * 4;
    size_t done = 0;
    auto* out = static_cast<unsigned char*>(lpvBits);
    for (int y = 0; y < image.height() && done < static_cast<size_t>(cb); ++y) {
        const size_t n = std::min(rowBytes, static_cast<size_t>(cb) - done);
        std::memcpy(out + done, image.constScanLine(y), n);
        done += n;
    }
    return static_cast<LONG>(done);
}

LONG SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits)
{
    auto b = GdiLookupAs<GdiBitmap>(hbm, OBJ_BITMAP);
    if (!b || !pvBits)
        return 0;
    // The bitmap's image is written in place at 4 bytes per pixel. As in GetBitmapBits, the last
    // row may be filled only partly when cb runs out.
    const size_t rowBytes = static_cast<size_t>(b->image.width()) * 4;
    size_t done = 0;
    const auto* in = static_cast<const unsigned char*>(pvBits);
    for (int y = 0; y < b->image.height() && done < cb; ++y) {
        const size_t n = std::min(rowBytes, static_cast<size_t>(cb) - done);
        std::memcpy(b->image.scanLine(y), in + done, n);
        done += n;
    }
    // A bitmap without alpha stays opaque whatever the bytes said.
    if (b->image.format() != QImage::Format_ARGB32) {
        for (int y = 0; y < b->image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(b->image.scanLine(y));
            for (int x = 0; x < b->image.width(); ++x)
                line[x] |= 0xFF000000;
        }
    }
    return static_cast<LONG>(done);
}
