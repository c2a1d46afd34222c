// Mouse cursors over Qt's cursor shapes.
#include "platform/ui/cursor.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <map>
#include <mutex>

#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"

namespace {

// One table, guarded by lock. byId caches one handle per cursor id, shapes gives each handle its
// Qt shape, and current holds the last handle passed to SetCursor.
struct CursorTable {
    std::mutex lock;
    std::map<UINT, HCURSOR> byId;
    std::map<HCURSOR, Qt::CursorShape> shapes;
    HCURSOR current = nullptr;
};

CursorTable& Cursors()
{
    // Allocated once and never freed, so it stays usable while statics are destroyed.
    static auto* t = new CursorTable;
    return *t;
}

// An id with no shape returns false, and LoadCursor then yields null.
bool ShapeOf(UINT id, Qt::CursorShape& shape)
{
    switch (id) {
        case 32512: shape = Qt::ArrowCursor; return true;
        case 32513: shape = Qt::IBeamCursor; return true;
        case 32514: shape = Qt::WaitCursor; return true;
        case 32515: shape = Qt::CrossCursor; return true;
        case 32646: shape = Qt::SizeAllCursor; return true;
        case 32648: shape = Qt::ForbiddenCursor; return true;
        case 32649: shape = Qt::PointingHandCursor; return true;
        default: return false;
    }
}

}  // namespace

HCURSOR LoadCursor(void* hInstance, LPCTSTR lpCursorName)
{
    // Only ids with no instance are accepted; named resources or a non-null instance give null.
    if (hInstance || !IS_INTRESOURCE(lpCursorName))
        return nullptr;
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpCursorName));
    Qt::CursorShape shape;
    if (!ShapeOf(id, shape))
        return nullptr;
    auto& t = Cursors();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byId.find(id);
    if (it != t.byId.end())
        return it->second;
    // A cursor is an icon object of the layer (DrawIcon takes it), shared and never deleted.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    HCURSOR h = vx::MakeIcon(image);
    if (auto o = vx::GdiLookup(h))
        o->stock = true;
    t.byId[id] = h;
    t.shapes[h] = shape;
    return h;
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    auto& t = Cursors();
    HCURSOR old;
    // A handle not in the table, null included, shows a blank cursor.
    Qt::CursorShape shape = Qt::BlankCursor;
    {
        std::lock_guard<std::mutex> g(t.lock);
        old = t.current;
        t.current = hCursor;
        if (auto it = t.shapes.find(hCursor); it != t.shapes.end())
            shape = it->second;
    }
    // The table is updated on every call, but the shape is applied only on the UI thread under a
    // QApplication, and only to the widget under the pointer.
    if (vx::IsUi() && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QWidget* under = QApplication::widgetAt(QCursor::pos()))
            under->setCursor(QCursor(shape));
    }
    return old;
}

HCURSOR GetCursor()
{
    auto& t = Cursors();
    std::lock_guard<std::mutex> g(t.lock);
    return t.current;
}

BOOL SetCursorPos(int x, int y)
{
    // Fails without a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return FALSE;
    QCursor::setPos(x, y);
    return TRUE;
}
