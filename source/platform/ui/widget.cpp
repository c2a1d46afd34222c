// The Qt side of a window: the self-painted widget, input translated into messages, focus and
// activation.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include "platform/ui/app.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// The window that last received a mouse move; TrackMouseEvent and the Leave handling compare
// against it.
HWND g_hwndHover = nullptr;

// Caption drag of a top-level window (the default handling of WM_NCLBUTTONDOWN on HTCAPTION),
// and presses of the caption buttons.
struct NcTrack {
    // Null when no caption drag or button press is being tracked. hit is HTCAPTION or the caption
    // button pressed; startScreen is the press point and startPos the window's position at the
    // press.
    HWND hwnd = nullptr;
    int hit = 0;
    CPoint startScreen;
    CPoint startPos;
} g_nc;

// The handle is kept as an integer property; a widget without it gives null, which is how
// NativeFilter climbs to the widget that stands for a window.
HWND HandleOf(const QWidget* widget)
{
    const QVariant v = widget->property("vxHwnd");
    if (!v.isValid())
        return nullptr;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
}

// Alt has no MK_ flag and is not reported.
UINT KeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    UINT f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

// Returns 0 for other event types, and HandleInput then leaves the event to Qt. Without dblClicks,
// the second press of a double-click arrives as a plain button-down.
UINT MouseMessage(QEvent::Type type, Qt::MouseButton button, bool dblClicks)
{
    switch (type) {
        case QEvent::MouseMove: return WM_MOUSEMOVE;
        case QEvent::MouseButtonPress:
            return button == Qt::RightButton ? WM_RBUTTONDOWN
                                             : (button == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN);
        case QEvent::MouseButtonRelease:
            return button == Qt::RightButton ? WM_RBUTTONUP
                                             : (button == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP);
        case QEvent::MouseButtonDblClick:
            if (!dblClicks)
                return button == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
            return button == Qt::RightButton ? WM_RBUTTONDBLCLK
                                             : (button == Qt::MiddleButton ? WM_MBUTTONDBLCLK : WM_LBUTTONDBLCLK);
        default: return 0;
    }
}

// Only left and right buttons and moves have non-client forms; 0 makes DeliverMouse drop the
// event.
UINT NonClientOf(UINT msg)
{
    switch (msg) {
        case WM_MOUSEMOVE: return WM_NCMOUSEMOVE;
        case WM_LBUTTONDOWN: return WM_NCLBUTTONDOWN;
        case WM_LBUTTONUP: return WM_NCLBUTTONUP;
        case WM_LBUTTONDBLCLK: return WM_NCLBUTTONDBLCLK;
        case WM_RBUTTONDOWN: return WM_NCRBUTTONDOWN;
        case WM_RBUTTONUP: return WM_NCRBUTTONUP;
        default: return 0;
    }
}

// Returns 0 for keys not listed; HandleInput then passes the low 16 bits of the Qt key code
// instead.
UINT VirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Pause: return VK_PAUSE;
        default: return 0;
    }
}

// A caption drag in progress moves the window; returns true when the event belonged to it.
bool TrackNonClient(UINT msg, CPoint screen)
{
    // If the tracked window has been destroyed, tracking is reset and the event goes on as usual.
    if (!g_nc.hwnd)
        return false;
    WindowImpl* w = Find(g_nc.hwnd);
    if (!w) {
        g_nc = NcTrack();
        return false;
    }
    // During a caption drag, every non-wheel message is swallowed. The window keeps its offset
    // from the press: pressed at screen (300,60) with the window at (100,50), a move to (310,75)
    // puts it at (110,65).
    if (g_nc.hit == HTCAPTION) {
        if (msg == WM_MOUSEMOVE) {
            const CPoint to = g_nc.startPos + (screen - g_nc.startScreen);
            ::SetWindowPos(g_nc.hwnd, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return true;
        }
        if (msg == WM_LBUTTONUP) {
            g_nc = NcTrack();
            return true;
        }
        return true;
    }
    // On release, the caption button acts only if the hit test at the release point names the same
    // button that was pressed.
    if (msg == WM_LBUTTONUP) {
        // A caption button acts when released over itself.
        const NcTrack t = g_nc;
        g_nc = NcTrack();
        const int hit = static_cast<int>(::SendMessage(
            t.hwnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y))));
        if (hit == t.hit) {
            if (hit == HTCLOSE)
                ::SendMessage(t.hwnd, WM_SYSCOMMAND, SC_CLOSE,
                              MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
            else if (hit == HTMINBUTTON)
                ::SendMessage(t.hwnd, WM_SYSCOMMAND, SC_MINIMIZE,
                              MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
        }
        return true;
    }
    // While a caption button is held, moves are swallowed; other messages, such as right-button
    // ones, pass through.
    return msg == WM_MOUSEMOVE;
}

// The window being left gets WM_MOUSELEAVE only if it asked through TrackMouseEvent, and each
// request serves once. The message is posted, so its handler runs after this delivery.
void TrackHover(HWND target)
{
    if (g_hwndHover == target)
        return;
    const HWND old = g_hwndHover;
    g_hwndHover = target;
    if (WindowImpl* ow = Find(old); ow && ow->trackLeave) {
        ow->trackLeave = false;
        ::PostMessage(old, WM_MOUSELEAVE, 0, 0);
    }
}

}  // namespace

// Default handling of non-client buttons: it records where tracking starts, and TrackNonClient
// carries it on. A caption drag starts only on top-level windows.
LRESULT NonClientMouseDefault(WindowImpl* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    const CPoint screen(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    if (message == WM_NCLBUTTONDOWN) {
        const int hit = static_cast<int>(wParam);
        if (hit == HTCAPTION && !w->IsChild()) {
            g_nc.hwnd = w->hwnd;
            g_nc.hit = HTCAPTION;
            g_nc.startScreen = screen;
            g_nc.startPos = w->rect.TopLeft();
        } else if (hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON) {
            g_nc.hwnd = w->hwnd;
            g_nc.hit = hit;
            g_nc.startScreen = screen;
        }
    }
    return 0;
}

// Returns true when the event was consumed and false when the native widget should handle it in Qt
// as well.
bool DeliverMouse(HWND target, UINT msg, CPoint windowPt, CPoint screenPt, UINT keyFlags, short wheel)
{
    // Tracking runs before any lookup, so a drag goes on even over other windows.
    if (msg != WM_MOUSEWHEEL && TrackNonClient(msg, screenPt))
        return true;
    WindowImpl* w = Find(target);
    if (!w)
        return false;
    if (InputBlocked(w))
        return true;  // dropped, as a disabled window gets no input
    // Activation happens before the click is delivered, and its handlers can destroy the target,
    // so it is looked up again.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        const HWND top = TopLevelOf(target);
        if (top && top != g_hwndActive)
            Activate(top, true);
        if (!(w = Find(target)))
            return true;
    }
    if (msg == WM_MOUSEMOVE)
        TrackHover(target);
    const LPARAM lpScreen = MAKELPARAM(static_cast<WORD>(screenPt.x), static_cast<WORD>(screenPt.y));
    int hit = HTCLIENT;
    // A captured window skips the hit test and gets client coordinates even when the mouse is
    // outside it.
    if (g_hwndCapture != target) {
        // Every uncaptured mouse message asks where it is; a window that answers HTTRANSPARENT
        // (a static control) lets its parent have it.
        hit = static_cast<int>(::SendMessage(target, WM_NCHITTEST, 0, lpScreen));
        if (!(w = Find(target)))
            return true;
        if (hit == HTTRANSPARENT && w->IsChild() && w->parent) {
            WindowImpl* p = Find(w->parent);
            if (!p)
                return true;
            // The parent gets the same event with the point re-expressed in its own window
            // coordinates, and the parent's hit test runs in turn.
            return DeliverMouse(w->parent, msg, screenPt - WindowOriginOnScreen(p), screenPt, keyFlags, wheel);
        }
    }
    const CRect client = w->ClientRectInWindow();
    const bool inClient = g_hwndCapture == target || hit == HTCLIENT;
    MSG m{};
    m.hwnd = target;
    m.pt = screenPt;
    if (msg == WM_MOUSEWHEEL) {
        m.message = WM_MOUSEWHEEL;
        m.wParam = MAKEWPARAM(static_cast<WORD>(keyFlags), static_cast<WORD>(wheel));
        m.lParam = lpScreen;
    } else if (inClient) {
        const CPoint c = windowPt - client.TopLeft();
        m.message = msg;
        m.wParam = keyFlags;
        // The WORD casts keep negative coordinates recoverable: -5 becomes 0xFFFB, which
        // GET_X_LPARAM reads back as -5.
        m.lParam = MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y));
    } else {
        m.message = NonClientOf(msg);
        if (!m.message)
            return true;
        m.wParam = static_cast<WPARAM>(hit);
        m.lParam = lpScreen;
    }
    if (RunPreTranslate(&m))
        return true;
    if (!(w = Find(target)))
        return true;
    // nativeDefault is cleared first, so only default handling during this call can set it.
    w->nativeDefault = false;
    CallWindowProcOf(target, m.message, m.wParam, m.lParam);
    w = Find(target);
    return !(w && w->native && w->nativeDefault);
}

bool DeliverKey(HWND target, UINT msg, UINT vk, const std::u16string& text, bool autoRepeat)
{
    WindowImpl* w = Find(target);
    if (!w || InputBlocked(w))
        return true;
    // Repeat count 1; bit 30 is set for an auto-repeat, and WM_KEYUP sets bits 30 and 31.
    const LPARAM lp = 1 | (autoRepeat ? (1LL << 30) : 0) | (msg == WM_KEYUP ? (3LL << 30) : 0);
    MSG m{target, msg, vk, lp, 0, POINT{0, 0}};
    if (RunPreTranslate(&m))
        return true;
    if (!(w = Find(target)))
        return true;
    w->nativeDefault = false;
    CallWindowProcOf(target, msg, vk, lp);
    bool nativeWants = (w = Find(target)) && w->native && w->nativeDefault;
    // Only printable text produces WM_CHAR, so Return, Tab and Backspace come as key messages
    // only, and only the first UTF-16 unit is sent. The target is checked again because the
    // WM_KEYDOWN handler may have destroyed it.
    if (msg == WM_KEYDOWN && !text.empty() && text[0] >= 0x20 && Exists(target)) {
        MSG c{target, WM_CHAR, text[0], lp, 0, POINT{0, 0}};
        if (!RunPreTranslate(&c) && (w = Find(target))) {
            w->nativeDefault = false;
            CallWindowProcOf(target, WM_CHAR, text[0], lp);
            if ((w = Find(target)) && w->native && w->nativeDefault)
                nativeWants = true;
        }
    }
    return !nativeWants;
}

// The chain is collected up to the first window that is not a child before any handler runs, then
// asked innermost first; Exists skips windows that an earlier handler destroyed. The application
// is asked last.
bool RunPreTranslate(MSG* msg)
{
    std::vector<HWND> chain;
    for (HWND h = msg->hwnd; h;) {
        WindowImpl* w = Find(h);
        if (!w)
            break;
        chain.push_back(h);
        if (!w->IsChild())
            break;
        h = w->parent;
    }
    for (HWND h : chain) {
        if (!Exists(h))
            continue;
        CWnd* wnd = CWnd::FromHandle(h);
        if (wnd && wnd->PreTranslateMessage(msg))
            return true;
    }
    if (CWinApp* app = AfxGetApp())
        return app->PreTranslateMessage(msg) != FALSE;
    return false;
}

void SetFocusInternal(HWND h, bool fromQt)
{
    const HWND old = g_hwndFocus;
    if (old == h)
        return;
    // The global is updated before WM_KILLFOCUS, so that handler already sees the new focus. If it
    // moves the focus elsewhere, the check below skips WM_SETFOCUS for h.
    g_hwndFocus = h;
    if (old && Exists(old))
        ::SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h && Exists(h) && g_hwndFocus == h) {
        // When Qt itself moved the focus, its widget already has it and is not told again.
        if (!fromQt) {
            if (WindowImpl* w = Find(h); w && w->widget)
                w->widget->setFocus(Qt::OtherFocusReason);
        }
        ::SendMessage(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
}

// Follows the same order as focus: the old window is told after g_hwndActive changes, and if its
// handlers activate another window, top gets no WM_ACTIVATE.
void Activate(HWND top, bool fromClick)
{
    if (!top || top == g_hwndActive)
        return;
    WindowImpl* w = Find(top);
    if (!w || w->IsChild())
        return;
    const HWND old = g_hwndActive;
    g_hwndActive = top;
    if (old && Exists(old)) {
        ::SendMessage(old, WM_NCACTIVATE, FALSE, 0);
        ::SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    }
    if (!Exists(top) || g_hwndActive != top)
        return;
    // The owner remembers this window as its last active pop-up.
    if (WindowImpl* ow = Find(w->owner))
        ow->lastActivePopup = top;
    ::SendMessage(top, WM_NCACTIVATE, TRUE, 0);
    ::SendMessage(top, WM_ACTIVATE, fromClick ? WA_CLICKACTIVE : WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

namespace {

// Translates the Qt input of one widget (self-painted or native) into messages.
bool HandleInput(QWidget* widget, QEvent* e)
{
    // Returns true when the event was consumed as messages; widgets that stand for no existing
    // window are left to Qt.
    const HWND h = HandleOf(widget);
    if (!h || !Exists(h))
        return false;
    DispatchDepth depth;
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            WindowImpl* w = Find(h);
            const WindowClassInfo* info = FindWindowClass(w->className);
            const UINT msg = MouseMessage(e->type(), me->button(), !info || info->dblClicks);
            if (!msg)
                return false;
            // The point relative to the window the widget stands for (a native control's inner
            // widgets map to their control).
            QWidget* top = w->widget;
            const QPoint local =
                widget == top ? me->position().toPoint() : widget->mapTo(top, me->position().toPoint());
            // The screen point comes from the window's place in the layer, not from Qt's global
            // position.
            const CPoint screen = WindowOriginOnScreen(w) + CPoint(local.x(), local.y());
            HWND target = h;
            // A live capture takes every mouse message, with the point re-expressed relative to
            // the captured window.
            if (g_hwndCapture && Exists(g_hwndCapture))
                target = g_hwndCapture;
            WindowImpl* tw = Find(target);
            const CPoint windowPt = screen - WindowOriginOnScreen(tw);
            return DeliverMouse(target, msg, windowPt, screen, KeyFlags(me->buttons(), me->modifiers()), 0);
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(e);
            WindowImpl* w = Find(h);
            const QPoint local = we->position().toPoint();
            const CPoint screen = WindowOriginOnScreen(w) + CPoint(local.x(), local.y());
            // The wheel goes to the widget's own window, even under capture.
            return DeliverMouse(h, WM_MOUSEWHEEL, CPoint(local.x(), local.y()), screen,
                                KeyFlags(we->buttons(), we->modifiers()), static_cast<short>(we->angleDelta().y()));
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(e);
            const UINT vk = VirtualKey(ke->key());
            const QString t = ke->text();
            const std::u16string text(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<size_t>(t.size()));
            // Keys go to the focused window, or to the widget's window when nothing has the focus.
            HWND target = g_hwndFocus && Exists(g_hwndFocus) ? g_hwndFocus : h;
            return DeliverKey(target, e->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP,
                              vk ? vk : static_cast<UINT>(ke->key() & 0xFFFF),
                              e->type() == QEvent::KeyPress ? text : std::u16string(), ke->isAutoRepeat());
        }
        case QEvent::FocusIn: SetFocusInternal(h, true); return false;
        // Hover is cleared only if no other window's move has taken it already.
        case QEvent::Leave:
            if (g_hwndHover == h)
                TrackHover(nullptr);
            return false;
        default: return false;
    }
}

// The mouse and key events that HandleInput turns into messages.
bool IsMouseOrKey(QEvent::Type type)
{
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return true;
        default: return false;
    }
}

// Top-level or child widget for a window that paints into its retained image; mouse tracking makes
// moves arrive with no button held.
class SelfPaintedWidget : public QWidget {
public:
    SelfPaintedWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    // Copies the exposed rectangle straight from the retained image; a window without a WindowImpl
    // paints nothing.
    void paintEvent(QPaintEvent* e) override
    {
        WindowImpl* w = Find(HandleOf(this));
        if (!w)
            return;
        QPainter p(this);
        p.drawImage(e->rect(), w->image, e->rect());
    }
    bool event(QEvent* e) override
    {
        // Mouse and key events are accepted even when HandleInput declines them, so they never
        // propagate to Qt parent widgets.
        if (IsMouseOrKey(e->type())) {
            HandleInput(this, e);
            e->accept();
            return true;
        }
        switch (e->type()) {
            case QEvent::FocusIn:
            case QEvent::Leave: HandleInput(this, e); break;
            case QEvent::Close: {
                // The desktop asked to close the window: the close box.
                e->ignore();
                if (HWND h = HandleOf(this))
                    ::PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            }
            default: break;
        }
        return QWidget::event(e);
    }
};

// Filter on native widgets and their inner widgets: it routes their input to the nearest ancestor
// that stands for a window. Returning true swallows the event; false lets the native widget act on
// it too.
class NativeFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        auto* widget = qobject_cast<QWidget*>(obj);
        if (!widget)
            return false;
        QWidget* owner = widget;
        while (owner && !HandleOf(owner))
            owner = owner->parentWidget();
        if (!owner)
            return false;
        if (IsMouseOrKey(e->type()))
            return widget == owner ? HandleInput(owner, e) : HandleInputChild(owner, widget, e);
        // FocusIn updates the layer's focus but is never swallowed.
        if (e->type() == QEvent::FocusIn)
            HandleInput(owner, e);
        return false;
    }

private:
    // Only a child's mouse points need mapping to its window; its keys and wheel go as they are.
    static bool HandleInputChild(QWidget* owner, QWidget* child, QEvent* e)
    {
        if (e->type() == QEvent::Wheel || e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            return HandleInput(owner, e);
        auto* me = static_cast<QMouseEvent*>(e);
        const QPointF local = child->mapTo(owner, me->position().toPoint());
        // The mapped copy carries owner coordinates, so HandleInput treats it as the owner's own
        // event.
        QMouseEvent mapped(me->type(), local, me->globalPosition(), me->button(), me->buttons(), me->modifiers());
        return HandleInput(owner, &mapped);
    }
};

// One filter object is shared by every native widget and lives for the rest of the process.
NativeFilter* Filter()
{
    static NativeFilter* f = new NativeFilter;
    return f;
}

}  // namespace

// Top-level windows become frameless Qt windows with no Qt parent, since the layer handles caption
// drags and caption buttons itself. Every widget starts hidden.
QWidget* MakeSelfPaintedWidget(WindowImpl* w, QWidget* parent)
{
    Qt::WindowFlags flags = Qt::Widget;
    if (!w->IsChild()) {
        flags = Qt::Window | Qt::FramelessWindowHint;
        if (w->exStyle & WS_EX_TOOLWINDOW)
            flags |= Qt::Tool;
        if (w->exStyle & WS_EX_TOPMOST)
            flags |= Qt::WindowStaysOnTopHint;
        parent = nullptr;
    }
    auto* widget = new SelfPaintedWidget(parent, flags);
    widget->hide();
    return widget;
}

void InstallNativeFilterOn(QWidget* inner)
{
    inner->installEventFilter(Filter());
    inner->setMouseTracking(true);
}

void InstallNativeFilter(WindowImpl* w)
{
    w->widget->installEventFilter(Filter());
    w->widget->setMouseTracking(true);
    // Hidden until the window is shown through the layer.
    w->widget->hide();
}

// Returns true when the retained image was drawn; false lets the native widget paint itself.
bool NativePaint(QWidget* widget, QPaintEvent* e)
{
    const HWND h = HandleOf(widget);
    WindowImpl* w = Find(h);
    if (!w)
        return false;
    DispatchDepth depth;
    // WM_PAINT is dispatched when an update is pending, or when the window has never drawn into
    // its image.
    if (!w->updateRgn.isEmpty() || !w->imageUsed) {
        if (w->updateRgn.isEmpty()) {
            const CRect client = w->ClientRectInWindow();
            // With no update pending, the region Qt exposed becomes the update region in client
            // coordinates: with the client area at (4,24), an exposed point at (10,30) becomes
            // (6,6).
            w->updateRgn = e->region().translated(-client.left, -client.top);
        }
        w->nativePaint = false;
        CallWindowProcOf(h, WM_PAINT, 0, 0);
        if (!(w = Find(h)))
            return true;
        // The window asked for native painting and drew nothing into its image.
        if (w->nativePaint && !w->imageUsed)
            return false;
    }
    if (!w->imageUsed)
        return false;
    QPainter p(widget);
    p.drawImage(e->rect(), w->image, e->rect());
    return true;
}

}  // namespace vx

using namespace vx;

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack)
{
    if (!lpEventTrack)
        return FALSE;
    // Unknown windows fail.
    WindowImpl* w = Find(lpEventTrack->hwndTrack);
    if (!w)
        return FALSE;
    // TME_CANCEL only withdraws a pending leave request.
    if (lpEventTrack->dwFlags & TME_CANCEL) {
        if (lpEventTrack->dwFlags & TME_LEAVE)
            w->trackLeave = false;
        return TRUE;
    }
    // A leave request for a window the mouse is not over is answered at once; otherwise TrackHover
    // posts WM_MOUSELEAVE once when the mouse leaves.
    if (lpEventTrack->dwFlags & TME_LEAVE) {
        if (g_hwndHover != lpEventTrack->hwndTrack)
            ::PostMessage(lpEventTrack->hwndTrack, WM_MOUSELEAVE, 0, 0);  // not over it now
        else
            w->trackLeave = true;
    }
    return TRUE;
}

// Screen coordinates from Qt's cursor position.
BOOL GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    const QPoint p = QCursor::pos();
    lpPoint->x = p.x();
    lpPoint->y = p.y();
    return TRUE;
}

// Reports only the pressed bit, 0x8000 (a negative SHORT), and no toggle state. Keys not listed
// always read as up, and so does everything without a QApplication.
SHORT GetKeyState(int nVirtKey)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    bool down = false;
    switch (nVirtKey) {
        case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
        case VK_CONTROL: down = mods & Qt::ControlModifier; break;
        case VK_MENU: down = mods & Qt::AltModifier; break;
        case VK_LBUTTON: down = buttons & Qt::LeftButton; break;
        case VK_RBUTTON: down = buttons & Qt::RightButton; break;
        default: break;
    }
    return down ? static_cast<SHORT>(0x8000) : 0;
}

// Reads the same state as GetKeyState.
SHORT GetAsyncKeyState(int vKey) { return GetKeyState(vKey); }
