// Helpers for tests of windows: pixels, pictures and simulated input.
#include "platform/ui/testing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include "platform/ui/app.h"
#include "platform/ui/dcimpl_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

using namespace vx;

// Reads the window's own backing image, without children drawn over it. With bClient the point is
// shifted by the client origin: for a client area at (3,22), client point (0,0) reads image pixel
// (3,22). Points outside give CLR_INVALID.
COLORREF GetWindowPixel(HWND hWnd, int x, int y, BOOL bClient)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return CLR_INVALID;
    if (bClient) {
        const CRect c = w->ClientRectInWindow();
        x += c.left;
        y += c.top;
    }
    if (x < 0 || y < 0 || x >= w->image.width() || y >= w->image.height())
        return CLR_INVALID;
    return FromQRgb(w->image.pixel(x, y));
}

// QWidget::grab renders the widget together with its child widgets, so the result shows the
// composed window. Converting to RGB32 gives FromQRgb opaque pixels.
static QImage Composite(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !w->widget)
        return QImage();
    const bool hidden = !w->widget->isVisible();
    // Children of a hidden window are not drawn by Qt: show it briefly off the screen's view.
    if (hidden && !w->IsChild()) {
        w->widget->setAttribute(Qt::WA_DontShowOnScreen, true);
        w->widget->show();
    }
    QImage img = w->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (hidden && !w->IsChild()) {
        w->widget->hide();
        w->widget->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    return img;
}

// Unlike GetWindowPixel, this includes child windows. Coordinates are relative to the widget, with
// no client offset.
COLORREF GetCompositePixel(HWND hWnd, int x, int y)
{
    const QImage img = Composite(hWnd);
    if (img.isNull() || x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return CLR_INVALID;
    return FromQRgb(img.pixel(x, y));
}

// Returns FALSE when there is nothing to grab or the PNG cannot be written.
BOOL SaveWindowPng(HWND hWnd, const CString& strPath)
{
    const QImage img = Composite(hWnd);
    return !img.isNull() && img.save(ToQString(strPath), "PNG") ? TRUE : FALSE;
}

CSize GetWindowImageSize(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    return w ? CSize(w->image.width(), w->image.height()) : CSize();
}

// The event is delivered synchronously through sendEvent, so handlers have run when this returns.
// With bClient the point is turned into window coordinates first.
void SimulateMouse(HWND hWnd, UINT message, CPoint point, BOOL bClient, UINT nKeyFlags)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !w->widget)
        return;
    if (bClient)
        point += w->ClientRectInWindow().TopLeft();
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    switch (message) {
        case WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            buttons = Qt::LeftButton;
            break;
        // After a release no button is held, so buttons stays empty while button names the one
        // released.
        case WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            buttons = Qt::LeftButton;
            break;
        case WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            buttons = Qt::RightButton;
            break;
        case WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            break;
        // Any other message becomes a move. MK_LBUTTON in nKeyFlags makes it a drag with the left
        // button held.
        default:
            if (nKeyFlags & MK_LBUTTON)
                buttons = Qt::LeftButton;
            break;
    }
    const QPointF local(point.x, point.y);
    const CPoint screen = WindowOriginOnScreen(w) + point;
    QMouseEvent e(type, local, QPointF(screen.x, screen.y), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w->widget, &e);
}

// Press and release at the same point, with no move in between.
void SimulateClick(HWND hWnd, CPoint point, BOOL bClient)
{
    SimulateMouse(hWnd, WM_LBUTTONDOWN, point, bClient);
    SimulateMouse(hWnd, WM_LBUTTONUP, point, bClient);
}

// A–Z and 0–9 have consecutive codes both as virtual keys and as Qt keys, so they map by offset.
// Unlisted keys map to 0.
static int QtKeyOf(UINT vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    switch (vk) {
        case VK_RETURN: return Qt::Key_Return;
        case VK_ESCAPE: return Qt::Key_Escape;
        case VK_TAB: return Qt::Key_Tab;
        case VK_SPACE: return Qt::Key_Space;
        case VK_BACK: return Qt::Key_Backspace;
        case VK_LEFT: return Qt::Key_Left;
        case VK_RIGHT: return Qt::Key_Right;
        case VK_UP: return Qt::Key_Up;
        case VK_DOWN: return Qt::Key_Down;
        case VK_DELETE: return Qt::Key_Delete;
        case VK_HOME: return Qt::Key_Home;
        case VK_END: return Qt::Key_End;
        case VK_PRIOR: return Qt::Key_PageUp;
        case VK_NEXT: return Qt::Key_PageDown;
        default: return 0;
    }
}

void SimulateKey(HWND hWnd, UINT nVirtKey, TCHAR chText)
{
    // Keys go to the focused window if there is one, else to hWnd.
    HWND target = GetFocus() ? GetFocus() : hWnd;
    WindowImpl* w = Find(target);
    if (!w || !w->widget)
        return;
    QWidget* widget = w->widget;
    // For a native window that has a child widget and a focus proxy, the events go to the proxy.
    if (auto* combo = widget->findChild<QWidget*>(); combo && w->native && widget->focusProxy())
        widget = widget->focusProxy();
    const QString text = chText ? QString(QChar(chText)) : QString();
    QKeyEvent down(QEvent::KeyPress, QtKeyOf(nVirtKey), Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &down);
    // The press handler may destroy the target, in which case no release is sent.
    if (!Exists(target))
        return;
    QKeyEvent up(QEvent::KeyRelease, QtKeyOf(nVirtKey), Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &up);
}

int GetDestroyedWindowsNotFreed() { return BuriedCount(); }

// Returns the running total in vx::g_nBitBltSourcePixels as it stands; nothing here resets it.
unsigned long long GetBitBltSourcePixels() { return vx::g_nBitBltSourcePixels; }
