// Drawing objects: the handle registry, pens, brushes, fonts, bitmaps, regions and icons.
#include "platform/ui/gdi.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "platform/core/syspath.h"
#include "platform/core/wholefile.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/resource.h"

namespace vx {

// A null pointer gives an empty QString; otherwise the text is read up to its terminating zero as
// UTF-16.
QString ToQString(LPCTSTR s)
{
    if (!s)
        return QString();
    return QString::fromUtf16(s);
}
QString ToQString(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()); }
// The length comes from QString::size(), which counts UTF-16 units, so embedded zeros and
// surrogate pairs are kept as they are.
CString FromQString(const QString& s)
{
    return CString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int>(s.size()));
}

namespace {

// Shared table of every live drawing object, keyed by its handle value; every field is read and
// written under lock. stock and sysBrushes remember the handles already made for each index, so
// repeated requests return the same handle.
struct GdiRegistry {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObj>> objects;
    // Handles are taken from this counter and it only goes up, so within the shown code a deleted
    // handle value is not given out again.
    uintptr_t next = 0x10000;
    std::map<int, HGDIOBJ> stock;
    std::map<int, HGDIOBJ> sysBrushes;
};

GdiRegistry& Registry()
{
    static GdiRegistry* r = new GdiRegistry;  // lives to the end: global objects delete late
    return *r;
}

// The caller must already hold r.lock. The handle written into the object is the same value used
// as its map key.
HGDIOBJ RegisterLocked(GdiRegistry& r, std::shared_ptr<GdiObj> obj)
{
    const uintptr_t id = r.next++;
    obj->handle = reinterpret_cast<HGDIOBJ>(id);
    r.objects[id] = std::move(obj);
    return reinterpret_cast<HGDIOBJ>(id);
}

}  // namespace

// The wrapper's handle is cleared before it is deleted, so the wrapper's destructor does not call
// DeleteObject on a handle that is already being destroyed.
GdiObj::~GdiObj()
{
    if (wrapper) {
        wrapper->m_hObject = nullptr;
        delete wrapper;
    }
}

// A null or unknown handle gives nullptr. The returned shared_ptr keeps the object alive even if
// DeleteObject removes it from the registry afterwards.
std::shared_ptr<GdiObj> GdiLookup(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == r.objects.end() ? nullptr : it->second;
}

HGDIOBJ GdiRegister(std::shared_ptr<GdiObj> obj)
{
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    return RegisterLocked(r, std::move(obj));
}

// Stock objects never get an owner, so a CGdiObject wrapping one can only drop the handle and
// never free it.
void GdiSetOwner(HGDIOBJ h, CGdiObject* owner)
{
    auto o = GdiLookup(h);
    if (o && !o->stock)
        o->owner = owner;
}

// The image is stored as RGB32, which drops any alpha. bitsPixel records the depth the caller
// asked for, for GetObject to report.
HBITMAP MakeBitmap(QImage image, int bitsPixel)
{
    auto b = std::make_shared<GdiBitmap>();
    b->type = OBJ_BITMAP;
    b->image = image.convertToFormat(QImage::Format_RGB32);
    b->bitsPixel = bitsPixel;
    return static_cast<HBITMAP>(GdiRegister(b));
}

// Icons keep their alpha channel as ARGB32, unlike bitmaps.
HICON MakeIcon(QImage image)
{
    auto b = std::make_shared<GdiIcon>();
    b->type = OBJ_ICON_VX;
    b->image = image.convertToFormat(QImage::Format_ARGB32);
    return static_cast<HICON>(GdiRegister(b));
}

// The system's names for faces that fontconfig may not know by themselves.
static QString SubstituteFace(const QString& face)
{
    // The comparison is made after trimming and ignores case, so " ms shell dlg " and an empty
    // face both become DejaVu Sans.
    const QString f = face.trimmed();
    if (f.isEmpty() || f.compare(u"System", Qt::CaseInsensitive) == 0 ||
        f.compare(u"MS Shell Dlg", Qt::CaseInsensitive) == 0 ||
        f.compare(u"MS Shell Dlg 2", Qt::CaseInsensitive) == 0 || f.compare(u"MS Sans Serif", Qt::CaseInsensitive) == 0)
        return QStringLiteral("DejaVu Sans");
    return f;
}

// height is ascent plus descent without the line gap. internalLeading is the part of that height
// above the pixel size, clamped at zero.
static FontMetrics MeasureFont(const QFont& f)
{
    QFontMetrics fm(f);
    FontMetrics m;
    m.ascent = fm.ascent();
    m.descent = fm.descent();
    m.height = m.ascent + m.descent;
    m.aveCharWidth = fm.averageCharWidth();
    m.maxCharWidth = fm.maxWidth();
    m.internalLeading = std::max(0, m.height - f.pixelSize());
    m.externalLeading = std::max(0, fm.leading());
    return m;
}

const QFont& GdiFont::Realize()
{
    // Fonts need the Qt application: a program (or test) that measures text before making any
    // window gets it made here, on its thread.
    if (!QCoreApplication::instance())
        EnsureUiThread();
    // The lock makes the first caller build qfont and metrics once; later calls return the cached
    // font.
    std::lock_guard<std::mutex> g(lock);
    if (qfont)
        return *qfont;
    QFont f;
    f.setFamily(SubstituteFace(QString::fromUtf16(lf.lfFaceName)));
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setKerning(false);
    // A weight of zero or less means normal, and weights above 1000 are capped at 1000.
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    // A positive lfHeight is a cell height, zero means a 16-pixel cell, and a negative one is
    // handled in the else branch as a pixel size.
    int cell = lf.lfHeight > 0 ? lf.lfHeight : 0;
    if (lf.lfHeight == 0)
        cell = 16;
    if (cell > 0) {
        // The pixel size whose ascent + descent is the cell height: scale from a large size,
        // then correct by probing the neighbours (hinting rounds the metrics).
        f.setPixelSize(200);
        const FontMetrics big = MeasureFont(f);
        // Worked case: cell 16, and the face measures 233 at 200 px. The guess is lround(16 × 200
        // / 233) = 14, so sizes 11 to 17 are probed.
        int guess = std::max(1, static_cast<int>(std::lround(cell * 200.0 / std::max(1, big.height))));
        int best = 0;
        int bestHeight = 0;
        for (int px = std::max(1, guess - 3); px <= guess + 3; ++px) {
            f.setPixelSize(px);
            const int h = MeasureFont(f).height;
            // This keeps the largest probed size whose height still fits in the cell. Because of
            // >=, a tie in height goes to the larger pixel size.
            if (h <= cell && h >= bestHeight) {
                best = px;
                bestHeight = h;
            }
        }
        // If no probed size fits, guess − 3, the smallest size probed, is used, but never less
        // than 1.
        f.setPixelSize(std::max(1, best ? best : guess - 3));
    } else {
        // A negative height is the pixel size itself: the stock GUI font's −11 becomes 11 px.
        f.setPixelSize(std::max<LONG>(1, -lf.lfHeight));
    }
    if (lf.lfWidth > 0) {
        const int ave = MeasureFont(f).aveCharWidth;
        if (ave > 0)
            f.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * lf.lfWidth / ave)), 1, 4000));
    }
    metrics = MeasureFont(f);
    if (cell > 0 && metrics.height < cell) {
        // Hinted sizes jump by more than a pixel: the cell keeps the asked height, the extra
        // rows split above and below the glyphs.
        const int extra = cell - metrics.height;
        // Worked case: cell 16 and a measured height of 13 give extra 3, so ascent grows by 2 and
        // descent by 1. An odd extra row goes above the glyphs.
        metrics.ascent += (extra + 1) / 2;
        metrics.descent += extra / 2;
        metrics.height = cell;
    }
    // This is recomputed after the padding so that internal leading counts the padded cell height.
    if (lf.lfHeight > 0)
        metrics.internalLeading = std::max(0, metrics.height - f.pixelSize());
    qfont = f;
    return *qfont;
}

// stock marks the font so DeleteObject keeps it and GdiSetOwner never assigns it an owner.
static HFONT MakeFont(const LOGFONT& lf, bool stock)
{
    auto f = std::make_shared<GdiFont>();
    f->type = OBJ_FONT;
    f->lf = lf;
    f->stock = stock;
    return static_cast<HFONT>(GdiRegister(f));
}

static LOGFONT MakeLogFont(int height, int weight, LPCTSTR face)
{
    // The struct is zeroed first, and the copy stops at LF_FACESIZE − 1 characters, so the face
    // name always ends with a zero.
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// A bitmap of the program's windows (the largest fills the screen many times over); a larger
// file is damaged and not read.
constexpr size_t MAX_BITMAP_FILE_BYTES = 64 * 1024 * 1024;

// Only the BMP decoder is tried. A file that cannot be read, or is larger than the limit, gives a
// null image.
static QImage ReadImageFile(const std::string& path)
{
    // A link or a FIFO at the name is refused, never followed or waited on.
    std::string bytes;
    if (!ReadWholeFile(CString::FromUtf8(path), bytes, MAX_BITMAP_FILE_BYTES))
        return QImage();
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "BMP");
    return img;
}

QImage LoadBmpFile(const CString& path)
{
    if (path.IsEmpty())
        return QImage();
    // SysPath turns the program's path into the path handed to the file reader.
    return ReadImageFile(SysPath(path));
}

QImage LoadResourceImage(UINT nID)
{
    // A resource id is looked up as a file; an unknown id gives an empty name and a null image.
    const CString file = FindResourceFile(nID);
    if (file.IsEmpty())
        return QImage();
    return LoadBmpFile(file);
}

// Images of other depths, such as palettes, are reported as 24 bits.
static int BitsOf(const QImage& img)
{
    if (img.depth() >= 32 && !img.hasAlphaChannel())
        return 24;  // BMP files of 24 bits load as 32-bit images
    return img.depth() == 32 ? 32 : 24;
}

}  // namespace vx

using namespace vx;

// --- System colours ---------------------------------------------------------------------------------
COLORREF GetSysColor(int nIndex)
{
    static const COLORREF colors[] = {RGB(200, 200, 200), RGB(0, 128, 128),   RGB(10, 36, 106),   RGB(128, 128, 128),
                                      RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
                                      RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
                                      RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
                                      RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
                                      RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
                                      RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
                                      RGB(192, 192, 192), RGB(49, 106, 197),  RGB(236, 233, 216)};
    // An index outside the table gives 0 instead of reading past the array.
    if (nIndex < 0 || nIndex >= static_cast<int>(std::size(colors)))
        return 0;
    return colors[nIndex];
}

// Brushes are created once per index and shared. They are marked stock, so DeleteObject leaves
// them registered. An out-of-range index still gets a cached brush of colour 0.
HBRUSH GetSysColorBrush(int nIndex)
{
    auto& r = Registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.sysBrushes.find(nIndex);
        if (it != r.sysBrushes.end())
            return static_cast<HBRUSH>(it->second);
    }
    // The brush is built outside the lock. The second lookup below handles the case where another
    // thread registered the same index in the meantime: that thread's handle is returned and this
    // brush is discarded.
    auto b = std::make_shared<GdiBrush>();
    b->type = OBJ_BRUSH;
    b->color = GetSysColor(nIndex);
    b->stock = true;
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.sysBrushes.find(nIndex);
    if (it != r.sysBrushes.end())
        return static_cast<HBRUSH>(it->second);
    HGDIOBJ h = RegisterLocked(r, b);
    r.sysBrushes[nIndex] = h;
    return static_cast<HBRUSH>(h);
}

// --- Handle calls -----------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int i)
{
    // This uses the same check, build, then recheck pattern as GetSysColorBrush, so each index
    // maps to one handle for the whole run.
    auto& r = Registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.stock.find(i);
        if (it != r.stock.end())
            return it->second;
    }
    std::shared_ptr<GdiObj> obj;
    auto brush = [](int style, COLORREF c) {
        auto b = std::make_shared<GdiBrush>();
        b->type = OBJ_BRUSH;
        b->style = style;
        b->color = c;
        return b;
    };
    auto pen = [](int style, COLORREF c) {
        auto p = std::make_shared<GdiPen>();
        p->type = OBJ_PEN;
        p->style = style;
        p->color = c;
        return p;
    };
    auto font = [](int height, LPCTSTR face, int weight) {
        auto f = std::make_shared<GdiFont>();
        f->type = OBJ_FONT;
        f->lf = MakeLogFont(height, weight, face);
        return f;
    };
    switch (i) {
        case WHITE_BRUSH: obj = brush(BS_SOLID, RGB(255, 255, 255)); break;
        case LTGRAY_BRUSH: obj = brush(BS_SOLID, RGB(192, 192, 192)); break;
        case GRAY_BRUSH: obj = brush(BS_SOLID, RGB(128, 128, 128)); break;
        case DKGRAY_BRUSH: obj = brush(BS_SOLID, RGB(64, 64, 64)); break;
        case BLACK_BRUSH: obj = brush(BS_SOLID, RGB(0, 0, 0)); break;
        case NULL_BRUSH: obj = brush(BS_NULL, 0); break;
        case WHITE_PEN: obj = pen(PS_SOLID, RGB(255, 255, 255)); break;
        case BLACK_PEN: obj = pen(PS_SOLID, RGB(0, 0, 0)); break;
        case NULL_PEN: obj = pen(PS_NULL, 0); break;
        // The system font asks for a 16-pixel cell (positive height), while the GUI fonts ask for
        // an 11-pixel size (negative height). See GdiFont::Realize.
        case SYSTEM_FONT: obj = font(16, u"System", FW_BOLD); break;
        case DEFAULT_GUI_FONT:
        case ANSI_VAR_FONT:
        case DEVICE_DEFAULT_FONT: obj = font(-11, u"MS Shell Dlg", FW_NORMAL); break;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT: obj = font(16, u"DejaVu Sans Mono", FW_NORMAL); break;
        // An unknown index returns nullptr and nothing is cached, so the next call tries again.
        default: return nullptr;
    }
    obj->stock = true;
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.stock.find(i);
    if (it != r.stock.end())
        return it->second;
    HGDIOBJ h = RegisterLocked(r, obj);
    r.stock[i] = h;
    return h;
}

// Stock objects report success but stay registered; an unknown or null handle gives FALSE.
BOOL DeleteObject(HGDIOBJ hObject)
{
    if (!hObject)
        return FALSE;
    auto& r = Registry();
    std::shared_ptr<GdiObj> keep;  // released after the lock
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (it == r.objects.end())
            return FALSE;
        if (it->second->stock)
            return TRUE;
        keep = std::move(it->second);
        // The owner is cleared so that later FromHandle calls through a surviving shared_ptr do
        // not return a CGdiObject that has let go of it.
        keep->owner = nullptr;
        // The last reference is dropped when keep leaves scope, so the destructor, which deletes
        // any wrapper, runs without the registry mutex held.
        r.objects.erase(it);
    }
    return TRUE;
}

int GetObjectType(HGDIOBJ h)
{
    auto o = GdiLookup(h);
    if (!o)
        return 0;
    // Icons use a type private to this layer, so they report 0 like an unknown handle.
    return o->type == OBJ_ICON_VX ? 0 : o->type;
}

// With a null pv each case returns the size the caller needs. With a buffer smaller than that size
// it returns 0 and writes nothing.
int GetObject(HGDIOBJ h, int c, LPVOID pv)
{
    auto o = GdiLookup(h);
    if (!o)
        return 0;
    switch (o->type) {
        case OBJ_PEN: {
            if (!pv)
                return sizeof(LOGPEN);
            if (c < static_cast<int>(sizeof(LOGPEN)))
                return 0;
            auto* p = static_cast<GdiPen*>(o.get());
            *static_cast<LOGPEN*>(pv) = LOGPEN{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
            return sizeof(LOGPEN);
        }
        case OBJ_BRUSH: {
            if (!pv)
                return sizeof(LOGBRUSH);
            if (c < static_cast<int>(sizeof(LOGBRUSH)))
                return 0;
            auto* b = static_cast<GdiBrush*>(o.get());
            *static_cast<LOGBRUSH*>(pv) = LOGBRUSH{static_cast<UINT>(b->style), b->color, 0};
            return sizeof(LOGBRUSH);
        }
        case OBJ_FONT: {
            if (!pv)
                return sizeof(LOGFONT);
            if (c < static_cast<int>(sizeof(LOGFONT)))
                return 0;
            *static_cast<LOGFONT*>(pv) = static_cast<GdiFont*>(o.get())->lf;
            return sizeof(LOGFONT);
        }
        case OBJ_BITMAP: {
            if (!pv)
                return sizeof(BITMAP);
            if (c < static_cast<int>(sizeof(BITMAP)))
                return 0;
            auto* b = static_cast<GdiBitmap*>(o.get());
            BITMAP bm{};
            bm.bmWidth = b->image.width();
            bm.bmHeight = b->image.height();
            bm.bmBitsPixel = static_cast<WORD>(b->bitsPixel);
            bm.bmPlanes = 1;
            // Rows are rounded up to whole 2-byte units. Worked case: width 3 at 24 bits gives (72
            // + 15) / 16 = 5, then × 2 = 10 bytes.
            bm.bmWidthBytes = ((bm.bmWidth * b->bitsPixel + 15) / 16) * 2;
            *static_cast<BITMAP*>(pv) = bm;
            return sizeof(BITMAP);
        }
        default: return 0;
    }
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color)
{
    auto p = std::make_shared<GdiPen>();
    p->type = OBJ_PEN;
    p->style = iStyle;
    // A width of zero or less becomes 1. The colour is masked to its low 24 bits.
    p->width = std::max(1, cWidth);
    p->color = color & 0x00FFFFFF;
    return static_cast<HPEN>(GdiRegister(p));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto b = std::make_shared<GdiBrush>();
    b->type = OBJ_BRUSH;
    b->color = color & 0x00FFFFFF;
    return static_cast<HBRUSH>(GdiRegister(b));
}

HFONT CreateFontIndirect(const LOGFONT* lplf)
{
    if (!lplf)
        return nullptr;
    return MakeFont(*lplf, false);
}

HFONT CreateFont(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                 DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                 DWORD iQuality, DWORD iPitchAndFamily, LPCTSTR pszFaceName)
{
    LOGFONT lf = MakeLogFont(cHeight, cWeight, pszFaceName);
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfItalic = static_cast<BYTE>(bItalic != 0);
    lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    return MakeFont(lf, false);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    // Sizes outside 1..32767 fail with nullptr, before any allocation.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 32767 || nHeight > 32767)
        return nullptr;
    QImage img(nWidth, nHeight, QImage::Format_RGB32);
    // The image starts black, so a null lpBits, or a bit count other than 24 or 32, gives a black
    // bitmap.
    img.fill(qRgb(0, 0, 0));
    if (lpBits && (nBitCount == 32 || nBitCount == 24)) {
        // Top-down rows, 32 bits: BGRX; 24 bits: BGR padded to 2-byte rows.
        const auto* src = static_cast<const uchar*>(lpBits);
        const int bpp = static_cast<int>(nBitCount) / 8;
        // Same 2-byte row rounding as GetObject: a 3-pixel 24-bit row is 10 bytes, so bytes 9..10
        // are padding that is skipped.
        const int stride = ((nWidth * static_cast<int>(nBitCount) + 15) / 16) * 2;
        for (int y = 0; y < nHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < nWidth; ++x) {
                const uchar* p = src + y * stride + x * bpp;
                // The source bytes are in blue, green, red order, so they are swapped into qRgb's
                // red, green, blue.
                line[x] = qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return MakeBitmap(img, nBitCount == 24 ? 24 : 32);
}

HRGN CreateRectRgn(int x1, int y1, int x2, int y2)
{
    auto r = std::make_shared<GdiRgn>();
    r->type = OBJ_REGION;
    CRect rc(x1, y1, x2, y2);
    // Reversed corners are swapped, so (10,10,0,0) becomes the same region as (0,0,10,10).
    rc.NormalizeRect();
    r->region = QRegion(ToQRect(rc));
    return static_cast<HRGN>(GdiRegister(r));
}

HRGN CreateRectRgnIndirect(const RECT* lprect)
{
    return lprect ? CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom) : nullptr;
}

static int RegionKind(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    // One rectangle is a simple region; several rectangles, such as an L shape, make a complex
    // one.
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode)
{
    auto dst = GdiLookupAs<GdiRgn>(hrgnDst, OBJ_REGION);
    auto a = GdiLookupAs<GdiRgn>(hrgnSrc1, OBJ_REGION);
    if (!dst || !a)
        return RGN_ERROR;
    // RGN_COPY reads only the first source, so hrgnSrc2 may be null here. Every other mode needs
    // both sources.
    if (iMode == RGN_COPY) {
        dst->region = a->region;
        return RegionKind(dst->region);
    }
    auto b = GdiLookupAs<GdiRgn>(hrgnSrc2, OBJ_REGION);
    if (!b)
        return RGN_ERROR;
    switch (iMode) {
        case RGN_AND: dst->region = a->region.intersected(b->region); break;
        case RGN_OR: dst->region = a->region.united(b->region); break;
        case RGN_XOR: dst->region = a->region.xored(b->region); break;
        case RGN_DIFF: dst->region = a->region.subtracted(b->region); break;
        default: return RGN_ERROR;
    }
    return RegionKind(dst->region);
}

BOOL PtInRegion(HRGN hrgn, int x, int y)
{
    auto r = GdiLookupAs<GdiRgn>(hrgn, OBJ_REGION);
    return r && r->region.contains(QPoint(x, y)) ? TRUE : FALSE;
}

int GetRgnBox(HRGN hrgn, LPRECT lprc)
{
    auto r = GdiLookupAs<GdiRgn>(hrgn, OBJ_REGION);
    if (!r || !lprc)
        return RGN_ERROR;
    *lprc = r->region.isEmpty() ? CRect() : FromQRect(r->region.boundingRect());
    return RegionKind(r->region);
}

void* LoadImage(void* hInst, LPCTSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    QImage img;
    if (fuLoad & LR_LOADFROMFILE) {
        // From a file the name must be a real string; from resources it must be an integer id.
        // Mixing the two returns nullptr.
        if (!name || IS_INTRESOURCE(name))
            return nullptr;
        img = LoadBmpFile(CString(name));
    } else {
        if (!IS_INTRESOURCE(name))
            return nullptr;
        img = LoadResourceImage(static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
    }
    if (img.isNull())
        return nullptr;
    // The depth is taken before scaling, so the reported bits come from the file and not from the
    // scaled image.
    const int bits = BitsOf(img);
    // Scaling happens only when a requested size differs. A zero cx or cy keeps that side, so (32,
    // 0) on a 16×16 image gives 32×16.
    if ((cx > 0 || cy > 0) && (cx != img.width() || cy != img.height()))
        img = img.scaled(cx > 0 ? cx : img.width(), cy > 0 ? cy : img.height(), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
    if (type == IMAGE_ICON)
        return MakeIcon(img);
    return MakeBitmap(img, bits);
}

HBITMAP LoadBitmap(void* hInstance, LPCTSTR lpBitmapName)
{
    return static_cast<HBITMAP>(LoadImage(hInstance, lpBitmapName, 0, 0, 0, 0));
}

HICON LoadIcon(void* hInstance, LPCTSTR lpIconName)
{
    return static_cast<HICON>(LoadImage(hInstance, lpIconName, IMAGE_ICON, 0, 0, 0));
}

BOOL DestroyIcon(HICON hIcon) { return DeleteObject(hIcon); }

// --- CGdiObject and its kinds -------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)

CGdiObject::~CGdiObject()
{
    // A wrapper from FromHandle refuses DeleteObject (see below), so destroying it leaves the
    // handle alive.
    if (m_hObject)
        DeleteObject();
}

// The object that attached the handle is returned if there is one. Otherwise a wrapper of the
// matching class is made once and cached on the GdiObj, which deletes it when the object itself is
// destroyed.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject)
{
    auto o = GdiLookup(hObject);
    if (!o)
        return nullptr;
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (o->owner)
        return o->owner;
    if (!o->wrapper) {
        CGdiObject* w = nullptr;
        switch (o->type) {
            case OBJ_PEN: w = new CPen; break;
            case OBJ_BRUSH: w = new CBrush; break;
            case OBJ_FONT: w = new CFont; break;
            case OBJ_BITMAP: w = new CBitmap; break;
            case OBJ_REGION: w = new CRgn; break;
            default: w = new CGdiObject; break;
        }
        w->m_hObject = hObject;
        o->wrapper = w;
    }
    return o->wrapper;
}

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (!hObject)
        return FALSE;
    // The old handle is released only when the new one is non-null, so a failed Create call keeps
    // the previous object.
    if (m_hObject)
        DeleteObject();
    m_hObject = hObject;
    GdiSetOwner(hObject, this);
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    if (h) {
        auto o = GdiLookup(h);
        // Only the owner's own record is cleared. The handle stays registered, and the caller
        // becomes responsible for deleting it.
        if (o && o->owner == this)
            o->owner = nullptr;
    }
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    auto o = GdiLookup(m_hObject);
    if (o && o->wrapper == this)
        return FALSE;  // the layer's stand-in for a handle it does not own
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    // When a different CGdiObject owns the handle, this object only forgets it; the owner frees it
    // later.
    if (o && o->owner != this && o->owner != nullptr)
        return TRUE;  // another object owns it
    return ::DeleteObject(h);
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const { return ::GetObject(m_hObject, nCount, lpObject); }

BOOL CGdiObject::CreateStockObject(int nIndex) { return Attach(GetStockObject(nIndex)); }

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}
BOOL CPen::CreatePenIndirect(const LOGPEN* lpLogPen)
{
    return lpLogPen &&
        Attach(::CreatePen(static_cast<int>(lpLogPen->lopnStyle), lpLogPen->lopnWidth.x, lpLogPen->lopnColor));
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
// This makes a private brush owned by this object, not the shared brush from GetSysColorBrush, so
// deleting it really frees it.
BOOL CBrush::CreateSysColorBrush(int nIndex) { return Attach(::CreateSolidBrush(GetSysColor(nIndex))); }
BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* lpLogBrush)
{
    if (!lpLogBrush)
        return FALSE;
    // BS_NULL maps to the shared stock null brush; any other style becomes a solid brush of
    // lbColor.
    if (lpLogBrush->lbStyle == BS_NULL)
        return Attach(GetStockObject(NULL_BRUSH));
    return Attach(::CreateSolidBrush(lpLogBrush->lbColor));
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lpLogFont) { return Attach(::CreateFontIndirect(lpLogFont)); }
BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename)
{
    return Attach(::CreateFont(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                               nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
}
BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC)
{
    LOGFONT lf = MakeLogFont(0, FW_NORMAL, lpszFaceName);
    lf.lfHeight = nPointSize;
    return CreatePointFontIndirect(&lf, pDC);
}
BOOL CFont::CreatePointFontIndirect(const LOGFONT* lpLogFont, CDC* pDC)
{
    if (!lpLogFont)
        return FALSE;
    LOGFONT lf = *lpLogFont;
    // The height is in tenths of a point at 96 pixels per inch. Worked case: 90 (9 pt) gives
    // −MulDiv(90, 96, 720) = −12, a 12-pixel size.
    lf.lfHeight = -MulDiv(lpLogFont->lfHeight, 96, 720);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return Attach(::LoadBitmap(nullptr, MAKEINTRESOURCE(nIDResource))); }
BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName) { return Attach(::LoadBitmap(nullptr, lpszResourceName)); }
BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits)
{
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    // A zero or negative size gives a 1×1 bitmap instead of failing. The result is always 32 bits.
    if (nWidth <= 0 || nHeight <= 0)
        return Attach(::CreateBitmap(1, 1, 1, 32, nullptr));
    return Attach(::CreateBitmap(nWidth, nHeight, 1, 32, nullptr));
}
CSize CBitmap::GetBitmapDimension() const
{
    BITMAP bm{};
    // A handle that is missing or not a bitmap gives an empty size.
    if (!GetBitmap(&bm))
        return CSize();
    return CSize(bm.bmWidth, bm.bmHeight);
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
BOOL CRgn::CreateRectRgnIndirect(LPCRECT lpRect) { return Attach(::CreateRectRgnIndirect(lpRect)); }
void CRgn::SetRectRgn(int x1, int y1, int x2, int y2)
{
    // The region is changed in place, so every holder of this handle sees the new rectangle. A
    // handle that is not a region is left as it is.
    auto r = GdiLookupAs<GdiRgn>(m_hObject, OBJ_REGION);
    if (r) {
        CRect rc(x1, y1, x2, y2);
        rc.NormalizeRect();
        r->region = QRegion(ToQRect(rc));
    }
}
int CRgn::CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode)
{
    // A null CRgn pointer becomes a null handle, which ::CombineRgn reports as RGN_ERROR, except
    // for the second source under RGN_COPY.
    return ::CombineRgn(static_cast<HRGN>(m_hObject), pRgn1 ? static_cast<HRGN>(pRgn1->m_hObject) : nullptr,
                        pRgn2 ? static_cast<HRGN>(pRgn2->m_hObject) : nullptr, nCombineMode);
}
