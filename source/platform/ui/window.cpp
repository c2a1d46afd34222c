// Windows: the handle registry, creation and destruction, the default window procedure and the window calls by handle.
#include "platform/ui/window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <unordered_map>

#include "platform/core/lasterror.h"
#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"
#include "platform/ui/xprocess_p.h"

namespace vx {

// Focus, capture and active window handles shared by this file's calls; Cleanup clears whichever
// of them names the window being removed.
HWND g_hwndFocus = nullptr;
HWND g_hwndCapture = nullptr;
HWND g_hwndActive = nullptr;

namespace {

// Guards g_windows, g_topLevels and g_nextHwnd. Callers that iterate the top-level list copy it
// under this lock and then work on the copy, so the lock is not held across calls that can add or
// remove windows.
std::mutex g_winLock;
// Maps a handle's integer value to its WindowImpl. Cleanup erases the entry before deleting the
// WindowImpl, so Find on a destroyed handle returns null instead of a freed pointer.
std::unordered_map<uintptr_t, WindowImpl*> g_windows;
// GetWindow's first, last, next and previous steps walk this order for top-level windows, and
// FindWindow returns the earliest match.
std::vector<HWND> g_topLevels;  // creation order
// Only ever post-incremented in this file, so each new window gets a larger value than every
// earlier one and no value is handed out twice.
uintptr_t g_nextHwnd = 0x1000;

std::mutex g_classLock;
std::map<std::u16string, WindowClassInfo>& Classes()
{
    // Built on first call, so it exists before any registration whatever the order of static
    // initialization, and it is never freed.
    static auto* m = new std::map<std::u16string, WindowClassInfo>;
    return *m;
}

// Class names are matched after folding by AsciiToLower, so two names that differ only in the case
// it folds share one registration.
std::u16string ClassKey(const CString& name)
{
    std::u16string k = name.str();
    std::transform(k.begin(), k.end(), k.begin(), AsciiToLower);
    return k;
}

// The message being handled on this thread, for Default() and reflection.
thread_local std::vector<MSG> t_current;

// Pushes the message for the lifetime of a dispatch and pops it on scope exit, even when
// unwinding. A handler that sends another message sees the inner one at the back, and the outer
// one returns to the back once the inner call ends.
struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) { t_current.push_back(MSG{h, m, w, l, 0, POINT{0, 0}}); }
    ~CurrentMessage() { t_current.pop_back(); }
};

// Defined at the end of this file; FindWindowClass calls it before every lookup so the built-in
// classes are present first.
void RegisterBuiltins();

}  // namespace

// DefWindowProc routes through the window's state to this. The base state adds nothing and
// forwards unchanged to DefWindowProcBase.
LRESULT CControlState::DefProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcBase(hWnd, message, wParam, lParam);
}

// A second registration under the same folded key replaces the first.
void RegisterWindowClass(const CString& name, WindowClassInfo info)
{
    std::lock_guard<std::mutex> g(g_classLock);
    Classes()[ClassKey(name)] = std::move(info);
}

// RegisterBuiltins runs before g_classLock is taken, because it registers through
// RegisterWindowClass, which takes that non-recursive mutex itself. The returned pointer stays
// valid across later insertions, since std::map nodes do not move.
const WindowClassInfo* FindWindowClass(const CString& name)
{
    RegisterBuiltins();
    std::lock_guard<std::mutex> g(g_classLock);
    auto it = Classes().find(ClassKey(name));
    return it == Classes().end() ? nullptr : &it->second;
}

// A null handle returns at once without taking the lock. The pointer is returned after the lock is
// released.
WindowImpl* Find(HWND h)
{
    if (!h)
        return nullptr;
    std::lock_guard<std::mutex> g(g_winLock);
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(h));
    return it == g_windows.end() ? nullptr : it->second;
}

bool Exists(HWND h) { return Find(h) != nullptr; }

// Sorted by numeric handle value. Values are assigned in increasing order, so this is also
// creation order.
std::vector<HWND> AllWindows()
{
    std::lock_guard<std::mutex> g(g_winLock);
    std::vector<HWND> out;
    for (auto& [id, w] : g_windows)
        out.push_back(w->hwnd);
    std::sort(out.begin(), out.end());
    return out;
}

// Thick frame takes precedence over dialog frame, and dialog frame over a plain border. For
// example, WS_THICKFRAME|WS_BORDER gives 4. For the class compared here, a top-level window with
// DS_MODALFRAME gets the dialog frame of 3 even without WS_DLGFRAME.
int WindowImpl::FrameWidth() const
{
    const bool dialogClass = ClassKey(className) == u"#32770";
    if (style & WS_THICKFRAME)
        return GetSystemMetrics(SM_CXFRAME);
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME) ||
        (dialogClass && (style & DS_MODALFRAME) && !IsChild()))
        return GetSystemMetrics(SM_CXDLGFRAME);
    if (style & WS_BORDER)
        return GetSystemMetrics(SM_CXBORDER);
    return 0;
}

// A client edge (2) takes precedence over a static edge (1).
int WindowImpl::EdgeWidth() const
{
    if (exStyle & WS_EX_CLIENTEDGE)
        return GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE)
        return GetSystemMetrics(SM_CXBORDER);
    return 0;
}

// Frame and edge are added on every side. Every bit of WS_CAPTION must be set for the caption
// height to be added. Example: thick frame plus client edge plus caption gives 6 on the left,
// right and bottom, and 6 + 23 = 29 on top.
CRect WindowImpl::NonClientInsets() const
{
    const int frame = FrameWidth() + EdgeWidth();
    CRect r(frame, frame, frame, frame);
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += GetSystemMetrics(SM_CYCAPTION);
    return r;
}

// The client rectangle is in window coordinates and is clamped so it never has a negative size.
// With insets (6,29,6,6): a 100x50 window gives (6,29,94,44). A 10x10 window gives right 4 and
// bottom 4, which are raised to 6 and 29, so the result is an empty rect at (6,29).
CRect WindowImpl::ClientRectInWindow() const
{
    const CRect ins = NonClientInsets();
    CRect r(ins.left, ins.top, rect.Width() - ins.right, rect.Height() - ins.bottom);
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// A child's rect is relative to its parent's client area. This function and ClientOriginOnScreen
// call each other up the parent chain until they reach a window whose rect is already in screen
// coordinates. If the parent is missing, the window's own rect is used.
CPoint WindowOriginOnScreen(WindowImpl* w)
{
    if (!w->IsChild() || !w->parent)
        return w->rect.TopLeft();
    WindowImpl* p = Find(w->parent);
    if (!p)
        return w->rect.TopLeft();
    return ClientOriginOnScreen(p) + w->rect.TopLeft();
}

// Example: a top-level at (100,100) with insets (6,29) has its client origin at (106,129). A child
// at (10,10) inside it then has its window origin at (116,139).
CPoint ClientOriginOnScreen(WindowImpl* w)
{
    const CRect c = w->ClientRectInWindow();
    return WindowOriginOnScreen(w) + c.TopLeft();
}

// Climbs while the window is a child with a registered parent. It stops at the first top-level or
// at a broken link, and returns null for an unknown handle.
HWND TopLevelOf(HWND h)
{
    WindowImpl* w = Find(h);
    while (w && w->IsChild() && w->parent) {
        WindowImpl* p = Find(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

// Input is blocked when the window or any ancestor along the parent chain has WS_DISABLED. Owners
// are not consulted.
bool InputBlocked(WindowImpl* w)
{
    for (WindowImpl* c = w; c;) {
        if (c->style & WS_DISABLED)
            return true;
        if (!c->IsChild() || !c->parent)
            break;
        c = Find(c->parent);
    }
    return false;
}

// The backing image is at least 1x1, so a zero-sized window still has a valid image. On resize,
// the overlapping part of the old content is copied row by row and the rest is filled with the
// button-face colour. Example: growing from 100x50 to 120x40 copies 40 rows of 100 pixels.
void EnsureImage(WindowImpl* w)
{
    const QSize size(std::max<LONG>(1, w->rect.Width()), std::max<LONG>(1, w->rect.Height()));
    if (w->image.size() == size)
        return;
    QImage img(size, QImage::Format_RGB32);
    img.fill(ToQRgb(GetSysColor(COLOR_BTNFACE)));
    if (!w->image.isNull()) {
        for (int y = 0; y < std::min(size.height(), w->image.height()); ++y)
            std::copy_n(reinterpret_cast<const QRgb*>(w->image.constScanLine(y)),
                        std::min(size.width(), w->image.width()), reinterpret_cast<QRgb*>(img.scanLine(y)));
    }
    w->image = img;
}

// Only a visible widget is asked to repaint. The overload below also skips an empty rectangle.
void ScreenRefresh(WindowImpl* w)
{
    if (w->widget && w->widget->isVisible())
        w->widget->update();
}

void ScreenRefresh(WindowImpl* w, const QRect& rcWindow)
{
    if (!rcWindow.isEmpty() && w->widget && w->widget->isVisible())
        w->widget->update(rcWindow);
}

// A child's widget was created under its parent's widget, which spans the parent's whole window
// rect, so the parent's client inset is added to the child's rect. Width and height are clamped at
// 0. A top-level window's rect is already in screen coordinates.
void PushGeometry(WindowImpl* w)
{
    if (!w->widget)
        return;
    if (w->IsChild() && w->parent) {
        WindowImpl* p = Find(w->parent);
        const CRect pc = p ? p->ClientRectInWindow() : CRect();
        w->widget->setGeometry(pc.left + w->rect.left, pc.top + w->rect.top, std::max<LONG>(0, w->rect.Width()),
                               std::max<LONG>(0, w->rect.Height()));
    } else {
        w->widget->setGeometry(ToQRect(w->rect));
    }
}

// The offscreen platform has no stacking of top-level windows (and says so on every try).
bool CanRaise()
{
    // Cached in a function-local static on first call.
    static const bool can = QGuiApplication::platformName() != QLatin1String("offscreen");
    return can;
}

// Lazily attaches a C++ object, made by the class's makeObject or as a plain CWnd. wndByLayer
// records that this layer made it, so Cleanup deletes it rather than calling PostNcDestroy.
CWnd* EnsureObject(WindowImpl* w)
{
    if (!w->wnd) {
        const WindowClassInfo* info = FindWindowClass(w->className);
        CWnd* obj = info && info->makeObject ? info->makeObject() : new CWnd;
        obj->m_hWnd = w->hwnd;
        w->wnd = obj;
        w->wndByLayer = true;
    }
    return w->wnd;
}

// An unknown handle returns 0 without dispatching. The depth and current-message guards last for
// the whole WindowProc call. The handler can destroy the window, so callers look the handle up
// again afterwards instead of reusing w.
LRESULT CallWindowProcOf(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return 0;
    CWnd* wnd = EnsureObject(w);
    DispatchDepth depth;
    CurrentMessage cur(hWnd, message, wParam, lParam);
    return wnd->WindowProc(message, wParam, lParam);
}

// Reads the next value without consuming it.
uintptr_t NextWindowHandleValue()
{
    std::lock_guard<std::mutex> g(g_winLock);
    return g_nextHwnd;
}

namespace {

// Only the top-level list is updated under g_winLock. A child whose parent is no longer registered
// is linked nowhere.
void LinkWindow(WindowImpl* w)
{
    if (w->IsChild()) {
        if (WindowImpl* p = Find(w->parent))
            p->children.push_back(w->hwnd);
    } else {
        std::lock_guard<std::mutex> g(g_winLock);  // other threads broadcast to the top levels
        g_topLevels.push_back(w->hwnd);
    }
}

void UnlinkWindow(WindowImpl* w)
{
    if (w->IsChild()) {
        if (WindowImpl* p = Find(w->parent))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), w->hwnd), p->children.end());
    } else {
        std::lock_guard<std::mutex> g(g_winLock);
        g_topLevels.erase(std::remove(g_topLevels.begin(), g_topLevels.end(), w->hwnd), g_topLevels.end());
    }
}

// WM_SIZE packs the client width and height as 16-bit words, with minimized taking precedence over
// maximized. The window is looked up again because the WM_SIZE handler may destroy it. WM_MOVE
// carries the client origin, for example (106,129) for a window at (100,100) with insets (6,29).
void SendSizeMove(WindowImpl* w, bool size, bool move)
{
    const HWND h = w->hwnd;
    if (size) {
        const CRect c = w->ClientRectInWindow();
        const WPARAM kind = w->minimized ? SIZE_MINIMIZED : (w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
        CallWindowProcOf(h, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(c.Width()), static_cast<WORD>(c.Height())));
    }
    if (move && (w = Find(h)) != nullptr) {
        CPoint org = w->rect.TopLeft() + w->ClientRectInWindow().TopLeft();
        CallWindowProcOf(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(org.x), static_cast<WORD>(org.y)));
    }
}

void DestroyTree(HWND h, bool top);

// Steps in order: drop timers and pending sends, clear global handles, unpublish, unlink, and
// remove from the registry. Only then are the widget, the WindowImpl and the C++ object released,
// so nothing can find a half-torn-down window.
void Cleanup(HWND h, bool top)
{
    WindowImpl* w = Find(h);
    if (!w)
        return;
    KillTimersOf(h);
    FailSendsTo(h);
    if (g_hwndFocus == h)
        g_hwndFocus = nullptr;
    if (g_hwndCapture == h)
        g_hwndCapture = nullptr;
    if (g_hwndActive == h)
        g_hwndActive = nullptr;
    if (!w->IsChild())
        UnpublishWindowVx(h);
    UnlinkWindow(w);
    {
        std::lock_guard<std::mutex> g(g_winLock);
        g_windows.erase(reinterpret_cast<uintptr_t>(h));
    }
    // The widget may have one of its own handlers on the stack: it is deleted later.
    if (w->widget) {
        // Clearing the property cuts the widget's link back to the handle. Child widgets were
        // created under their parent's widget, so only the top of the tree is passed to Bury.
        w->widget->setProperty("vxHwnd", QVariant());
        if (top)
            Bury(w->widget, h);
    }
    // The object pointer and its ownership flag are copied out before delete w, because w is
    // unreachable afterwards.
    CWnd* wnd = w->wnd;
    const bool byLayer = w->wndByLayer;
    w->wnd = nullptr;
    if (CWinApp* app = AfxGetApp(); app && wnd && app->m_pMainWnd == wnd)
        app->m_pMainWnd = nullptr;
    delete w;
    // The object is detached only if it still refers to this handle. A layer-made object is
    // deleted; a caller's object gets PostNcDestroy.
    if (wnd && wnd->m_hWnd == h) {
        wnd->m_hWnd = nullptr;
        if (byLayer)
            delete wnd;
        else
            wnd->PostNcDestroy();
    }
}

// The parent receives WM_DESTROY before its children and WM_NCDESTROY after them. Children are
// walked on a copy, since each child's Cleanup erases it from w->children. The destroying flag
// stops a child that is already being destroyed from being entered twice.
void DestroyTree(HWND h, bool top)
{
    CallWindowProcOf(h, WM_DESTROY, 0, 0);
    WindowImpl* w = Find(h);
    if (!w)
        return;
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) {
        if (WindowImpl* cw = Find(c); cw && !cw->destroying) {
            cw->destroying = true;
            DestroyTree(c, false);
        }
    }
    CallWindowProcOf(h, WM_NCDESTROY, 0, 0);
    Cleanup(h, top);
}

}  // namespace

// Posting happens outside the lock, on a copy taken under it.
void PostToTopLevels(UINT message, WPARAM wParam, LPARAM lParam)
{
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> g(g_winLock);
        tops = g_topLevels;
    }
    for (HWND h : tops)
        ::PostMessage(h, message, wParam, lParam);
}

// Repeats because destruction handlers can create new top-level windows. It stops once the list is
// empty or the first window survived DestroyWindow, for example when DestroyWindow returns FALSE
// off the user-interface thread, which would otherwise loop forever.
void DestroyAllWindows()
{
    for (;;) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> g(g_winLock);
            tops = g_topLevels;
        }
        if (tops.empty())
            break;
        for (HWND h : tops)
            ::DestroyWindow(h);
        if (Exists(tops.front()))
            break;
    }
}

// Makes a window (the C++ object may be null: the layer gives it one of its class).
HWND CreateWindowImpl(CWnd* pWnd, DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x,
                      int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam)
{
    // On a thread that is not the user-interface thread, this fails with ERROR_NOT_SUPPORTED and
    // creates nothing.
    EnsureUiThread();
    if (!IsUi()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A null or empty class name selects the built-in plain class.
    CString className = lpClassName && lpClassName[0] ? CString(lpClassName) : CString(u"VxWindow");
    // The create structure is filled before PreCreateWindow so the object can rewrite style,
    // position, size or name. Everything below reads the values back from cs.
    CREATESTRUCT cs{};
    cs.lpCreateParams = lpParam;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = className.GetString();
    cs.dwExStyle = dwExStyle;
    // A false return aborts without setting a last error.
    if (pWnd && !pWnd->PreCreateWindow(cs))
        return nullptr;
    const WindowClassInfo* info = FindWindowClass(className);
    if (!info) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const DWORD style = static_cast<DWORD>(cs.style);
    WindowImpl* parent = nullptr;
    // A child needs a registered parent. A top-level window's parent is optional and becomes its
    // owner.
    if (style & WS_CHILD) {
        parent = Find(cs.hwndParent);
        if (!parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    auto* w = new WindowImpl;
    w->className = className;
    // WS_VISIBLE is stripped here and applied through ShowWindow at the end, once WM_CREATE has
    // run.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = cs.dwExStyle;
    w->text = cs.lpszName ? CString(cs.lpszName) : CString();
    // Negative sizes become zero: cx = -5 gives a width of 0.
    w->rect = CRect(cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy));
    if (style & WS_CHILD) {
        w->parent = parent->hwnd;
        // For a child, the menu handle carries the control ID, truncated to UINT.
        w->id = static_cast<UINT>(reinterpret_cast<uintptr_t>(cs.hMenu));
    } else if (cs.hwndParent) {
        // The owner is always the top-level window of the given parent's chain.
        w->owner = TopLevelOf(cs.hwndParent);
    }
    {
        // Registered before WM_CREATE, so Find(h) works inside the create handler.
        std::lock_guard<std::mutex> g(g_winLock);
        w->hwnd = reinterpret_cast<HWND>(g_nextHwnd++);
        g_windows[reinterpret_cast<uintptr_t>(w->hwnd)] = w;
    }
    const HWND h = w->hwnd;
    w->state = info->makeState ? info->makeState() : std::make_unique<CControlState>();
    // The state sees the style and can adjust the initial rect before any widget exists.
    w->state->OnGeometry(w);
    w->state->AdjustRect(w, w->rect, true);
    QWidget* parentWidget = parent ? parent->widget : nullptr;
    // A widget returned by the state makes the window native and gets the native filter. Otherwise
    // the layer makes a self-painted widget.
    w->widget = w->state->CreateWidget(w, parentWidget);
    w->native = w->widget != nullptr && w->state->IsNative();
    if (!w->widget)
        w->widget = MakeSelfPaintedWidget(w, parentWidget);
    else
        InstallNativeFilter(w);
    // Lets widget-side code map back to the handle; Cleanup clears the property.
    w->widget->setProperty("vxHwnd", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(h)));
    if (!(style & WS_CHILD) && w->text.GetLength())
        w->widget->setWindowTitle(ToQString(w->text));
    // The caller's object is attached as given; EnsureObject makes one only when none was passed.
    if (pWnd) {
        pWnd->m_hWnd = h;
        w->wnd = pWnd;
    } else {
        EnsureObject(w);
    }
    // Linking, the image and the geometry are set up before WM_CREATE, so the handler can query
    // relatives, paint and read its position.
    LinkWindow(w);
    EnsureImage(w);
    PushGeometry(w);
    w->ncPaintNeeded = true;
    // A create handler returning -1 destroys the window, and creation fails.
    if (CallWindowProcOf(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        ::DestroyWindow(h);
        return nullptr;
    }
    // The create handler may have destroyed the window itself.
    if (!(w = Find(h)))
        return nullptr;
    // Only top-level windows with a non-empty title are published by name.
    if (!(style & WS_CHILD) && !w->text.IsEmpty())
        PublishWindowVx(h, w->text);
    SendSizeMove(w, true, true);
    if ((style & WS_VISIBLE) && Exists(h))
        ::ShowWindow(h, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    // Show handlers could have destroyed the window, so the handle is checked once more before it
    // is returned.
    return Exists(h) ? h : nullptr;
}

namespace {

// A Qt control's input and painting belong to Qt: their default handling hands the event back.
bool LeaveToQt(WindowImpl* w, UINT message)
{
    // Non-native windows get normal default handling. For a native window, mouse and key messages
    // only set nativeDefault. WM_PAINT sets nativePaint and validates the window so the paint
    // message is not generated again. In both cases DefWindowProcBase then returns 0.
    if (!w->native)
        return false;
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_KEYFIRST && message <= WM_KEYLAST)) {
        w->nativeDefault = true;
        return true;
    }
    if (message == WM_PAINT) {
        w->nativePaint = true;
        ::ValidateRect(w->hwnd, nullptr);
        return true;
    }
    return false;
}

// A BeginPaint/EndPaint pair with no drawing completes the paint cycle.
LRESULT DefPaint(WindowImpl* w)
{
    PAINTSTRUCT ps;
    CWnd* wnd = EnsureObject(w);
    wnd->BeginPaint(&ps);
    wnd->EndPaint(&ps);
    return 0;
}

// A class background of CLR_INVALID means the class does not erase, so 0 is returned. Otherwise
// the client-sized rect at the DC origin is filled and 1 is returned, even when the DC handle does
// not resolve.
LRESULT DefEraseBackground(WindowImpl* w, HDC hdc)
{
    const WindowClassInfo* info = FindWindowClass(w->className);
    if (!info || info->background == CLR_INVALID)
        return 0;
    if (CDC* dc = CDC::FromHandle(hdc))
        dc->FillSolidRect(CRect(CPoint(0, 0), w->ClientRectInWindow().Size()), info->background);
    return 1;
}

// A child only repaints its client area. A top-level window also updates the widget title, flags a
// non-client repaint, and republishes under the new name; an empty title leaves it unpublished.
LRESULT DefSetText(WindowImpl* w, LPCTSTR text)
{
    w->text = text ? CString(text) : CString();
    if (w->IsChild()) {
        InvalidateClient(w, true);
        return TRUE;
    }
    // A top-level window's caption is its title and the name other processes find it by.
    w->widget->setWindowTitle(ToQString(w->text));
    w->ncPaintNeeded = true;
    NotifyPaintPending();
    UnpublishWindowVx(w->hwnd);
    if (!w->text.IsEmpty())
        PublishWindowVx(w->hwnd, w->text);
    return TRUE;
}

// Repainting depends only on the low word of lParam.
LRESULT DefSetFont(WindowImpl* w, HFONT font, bool redraw)
{
    w->font = font;
    if (redraw)
        InvalidateClient(w, true);
    return 0;
}

// Returns the icon previously in the chosen slot. The widget icon changes only for a top-level
// window and a non-null icon that resolves, so clearing an icon leaves the widget's icon as it
// was.
LRESULT DefSetIcon(WindowImpl* w, bool big, HICON icon)
{
    HICON& slot = big ? w->iconBig : w->iconSmall;
    const HICON old = std::exchange(slot, icon);
    if (!w->IsChild() && icon) {
        if (auto image = GdiLookupAs<GdiIcon>(icon, OBJ_ICON_VX))
            w->widget->setWindowIcon(QIcon(QPixmap::fromImage(image->image)));
    }
    return reinterpret_cast<LRESULT>(old);
}

// The low four bits are masked off, as in Win32, so variants of a command still match.
LRESULT DefSysCommand(HWND hWnd, WPARAM command)
{
    switch (command & 0xFFF0) {
        case SC_CLOSE: ::SendMessage(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ::ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ::ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ::ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
    }
    return 0;
}

// A child passes the wheel on to its parent.
LRESULT DefMouseWheel(WindowImpl* w, WPARAM wParam, LPARAM lParam)
{
    // The message is sent, not posted, and the parent's answer is returned. A parent's default
    // does the same until a top-level window returns 0.
    if (w->IsChild() && w->parent)
        return ::SendMessage(w->parent, WM_MOUSEWHEEL, wParam, lParam);
    return 0;
}

// Window text on a button face, fields on the window colour.
LRESULT DefCtlColor(UINT message, HDC hdc)
{
    // Edit and list-box controls get the window colour; every other control gets the button face.
    // The returned brush matches the chosen background.
    const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    if (CDC* dc = CDC::FromHandle(hdc)) {
        dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        dc->SetBkColor(GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    return reinterpret_cast<LRESULT>(GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
}

}  // namespace

LRESULT DefWindowProcBase(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Unknown handles return 0. LeaveToQt runs first, so a native control's input and paint never
    // reach the defaults below.
    WindowImpl* w = Find(hWnd);
    if (!w || LeaveToQt(w, message))
        return 0;
    if (IsCtlColorMessage(message))
        return DefCtlColor(message, reinterpret_cast<HDC>(wParam));
    switch (message) {
        case WM_CLOSE: ::DestroyWindow(hWnd); return 0;
        case WM_PAINT: return DefPaint(w);
        case WM_ERASEBKGND: return DefEraseBackground(w, reinterpret_cast<HDC>(wParam));
        case WM_NCPAINT: DrawDefaultNonClient(w); return 0;
        case WM_NCACTIVATE: DrawDefaultNonClient(w); return TRUE;
        case WM_NCHITTEST: return HitTestDefault(w, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        case WM_SETTEXT: return DefSetText(w, reinterpret_cast<LPCTSTR>(lParam));
        // wParam gives the buffer size in characters.
        case WM_GETTEXT: return CopyTextOut(w->text, reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
        case WM_GETTEXTLENGTH: return w->text.GetLength();
        case WM_SETFONT: return DefSetFont(w, reinterpret_cast<HFONT>(wParam), LOWORD(lParam) != 0);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
        case WM_SETICON: return DefSetIcon(w, wParam != 0, reinterpret_cast<HICON>(lParam));
        case WM_GETICON: return reinterpret_cast<LRESULT>(wParam ? w->iconBig : w->iconSmall);
        case WM_SYSCOMMAND: return DefSysCommand(hWnd, wParam);
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP:
        case WM_NCMOUSEMOVE: return NonClientMouseDefault(w, message, wParam, lParam);
        case WM_MOUSEWHEEL: return DefMouseWheel(w, wParam, lParam);
        case WM_DEVICECHANGE: return TRUE;
        case WM_VX_REMOTECMD: return RemoteCommandVx(hWnd, wParam, lParam);
        case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(w->iconBig);
        default: return 0;
    }
}

HBRUSH SendCtlColor(HWND hCtl, HDC hdc, UINT ctlMsg)
{
    WindowImpl* w = Find(hCtl);
    if (!w)
        return nullptr;
    // A child's colour request goes to its parent, carrying the control's DC and handle. A
    // top-level window asks itself. An unknown handle gives a null brush.
    HWND target = w->IsChild() && w->parent ? w->parent : hCtl;
    return reinterpret_cast<HBRUSH>(
        ::SendMessage(target, ctlMsg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hCtl)));
}

namespace {

void RegisterBuiltins()
{
    static std::once_flag once;
    // Runs once per process. Its RegisterWindowClass calls take g_classLock, which FindWindowClass
    // does not yet hold when it calls this.
    std::call_once(once, [] {
        WindowClassInfo plain;
        plain.makeObject = [] { return new CWnd; };
        plain.background = RGB(255, 255, 255);
        RegisterWindowClass(u"VxWindow", plain);
        RegisterDialogClass();
        RegisterControlClasses();
    });
}

}  // namespace

}  // namespace vx

using namespace vx;

// --- The message being handled ---------------------------------------------------------------------------------
const MSG* CWnd::GetCurrentMessage() { return t_current.empty() ? nullptr : &t_current.back(); }

// --- Window calls by handle -------------------------------------------------------------------------------------
BOOL IsWindow(HWND hWnd)
{
    // Handles of other processes are checked before the local registry.
    if (!hWnd)
        return FALSE;
    if (IsRemoteWindowVx(hWnd))
        return TRUE;
    return Exists(hWnd) ? TRUE : FALSE;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(hWnd);
    // Returns 0 for unknown handles or off the user-interface thread. Otherwise the window's state
    // chooses the default handling.
    if (!w || !IsUi())
        return 0;
    return w->state ? w->state->DefProc(hWnd, Msg, wParam, lParam) : DefWindowProcBase(hWnd, Msg, wParam, lParam);
}

HWND CreateWindowEx(DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam)
{
    return CreateWindowImpl(nullptr, dwExStyle, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                            hMenu, lpParam);
}

// The destroying flag is set first, so a re-entrant DestroyWindow on the same handle returns
// FALSE.
BOOL DestroyWindow(HWND hWnd)
{
    if (!IsUi())
        return FALSE;
    WindowImpl* w = Find(hWnd);
    if (!w || w->destroying)
        return FALSE;
    w->destroying = true;
    // Windows it owns go first.
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> g(g_winLock);
        tops = g_topLevels;
    }
    // Owned top-level windows are destroyed before their owner; each recursive call destroys its
    // own owned windows first.
    for (HWND t : tops)
        if (WindowImpl* tw = Find(t); tw && tw->owner == hWnd)
            ::DestroyWindow(t);
    // Destroying an owned window may have destroyed this one through its handlers.
    if (!(w = Find(hWnd)))
        return TRUE;
    const bool wasActive = g_hwndActive == hWnd;
    const HWND owner = w->owner;
    if (w->widget && w->widget->isVisible())
        w->widget->hide();
    // Capture and focus inside the dying subtree are dropped before WM_DESTROY is sent.
    if (g_hwndCapture && (g_hwndCapture == hWnd || ::IsChild(hWnd, g_hwndCapture)))
        g_hwndCapture = nullptr;
    if (g_hwndFocus && (g_hwndFocus == hWnd || ::IsChild(hWnd, g_hwndFocus)))
        g_hwndFocus = nullptr;
    DestroyTree(hWnd, true);
    // If the destroyed window was active, its owner is activated in its place.
    if (wasActive && owner && Exists(owner))
        Activate(owner, false);
    NotifyPaintPending();
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    if (IsRemoteWindowVx(hWnd))
        return RemoteShowWindowVx(hWnd, nCmdShow);
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    // The return value is the previous visibility. By default only top-level windows activate.
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    const bool wasMinimized = w->minimized;
    bool show = true;
    bool activate = !w->IsChild();
    switch (nCmdShow) {
        case SW_HIDE:
            show = false;
            activate = false;
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->minimized = true;
            activate = false;
            break;
        case SW_SHOWMAXIMIZED:
            w->maximized = true;
            w->minimized = false;
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
            w->minimized = false;
            w->maximized = false;
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE: activate = false; break;
        default: break;
    }
    // WM_SHOWWINDOW is sent only when visibility changes, and before the style bit flips. The
    // handler may destroy the window.
    if (show != wasVisible) {
        CallWindowProcOf(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (!(w = Find(hWnd)))
            return wasVisible;
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    if (w->widget) {
        if (!show) {
            w->widget->hide();
        } else if (!w->IsChild() && w->minimized) {
            w->widget->showMinimized();
        } else {
            if (!w->IsChild())
                w->widget->showNormal();
            w->widget->setVisible(true);
        }
    }
    // A newly shown window repaints itself and its visible direct children.
    if (show && !wasVisible) {
        w->ncPaintNeeded = true;
        InvalidateClient(w, true);
        for (HWND c : w->children)
            if (WindowImpl* cw = Find(c); cw && (cw->style & WS_VISIBLE))
                InvalidateClient(cw, true);
    }
    // A change in minimized state sends WM_SIZE with the new kind; for example, restoring from
    // minimized sends SIZE_RESTORED.
    if (show && wasMinimized != w->minimized && !w->IsChild())
        SendSizeMove(w, true, false);
    if (!(w = Find(hWnd)))
        return wasVisible ? TRUE : FALSE;
    if (show && activate && !w->minimized)
        Activate(hWnd, false);
    // Hiding the active top-level window clears the active handle and activates its owner if the
    // owner is visible.
    if (!show && !w->IsChild() && g_hwndActive == hWnd) {
        g_hwndActive = nullptr;
        if (w->owner && Exists(w->owner) && ::IsWindowVisible(w->owner))
            Activate(w->owner, false);
    }
    // Focus anywhere inside the hidden subtree is cleared.
    if (!show && g_hwndFocus && (g_hwndFocus == hWnd || ::IsChild(hWnd, g_hwndFocus)))
        SetFocusInternal(nullptr, false);
    return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    // SWP_NOSIZE keeps the size through MoveToXY. Example: (10,10,110,60) moved to (20,30) becomes
    // (20,30,120,80), which counts as moved but not sized.
    CRect r = w->rect;
    if (!(uFlags & SWP_NOMOVE))
        r.MoveToXY(x, y);
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    if (w->state)
        w->state->AdjustRect(w, r, !(uFlags & SWP_NOSIZE));
    const bool moved = r.TopLeft() != w->rect.TopLeft();
    const bool sized = r.Size() != w->rect.Size();
    const bool frame = (uFlags & SWP_FRAMECHANGED) != 0;
    w->rect = r;
    if (moved || sized || frame) {
        EnsureImage(w);
        PushGeometry(w);
        // Children are repositioned because their widget position includes this window's client
        // inset, which a frame change can alter.
        for (HWND c : w->children)
            if (WindowImpl* cw = Find(c))
                PushGeometry(cw);
    }
    // Only a size or frame change repaints, unless SWP_NOREDRAW is given. A pure move of a
    // top-level window only signals that a paint is pending.
    if ((sized || frame) && !(uFlags & SWP_NOREDRAW)) {
        w->ncPaintNeeded = true;
        InvalidateClient(w, true);
    } else if (moved && !w->IsChild()) {
        NotifyPaintPending();
    }
    // Only HWND_BOTTOM, HWND_TOP and HWND_TOPMOST are honoured. Top-level windows are not
    // restacked where CanRaise is false.
    if (!(uFlags & SWP_NOZORDER) && w->widget && (w->IsChild() || CanRaise())) {
        if (hWndInsertAfter == HWND_BOTTOM)
            w->widget->lower();
        else if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST)
            w->widget->raise();
    }
    // Notifications follow the geometry update, so handlers read the new rect.
    if (sized || moved || frame)
        SendSizeMove(w, sized || frame, moved);
    if (uFlags & SWP_SHOWWINDOW)
        ::ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (uFlags & SWP_HIDEWINDOW)
        ::ShowWindow(hWnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    // Never changes the z-order or activates. bRepaint false adds SWP_NOREDRAW.
    return ::SetWindowPos(hWnd, nullptr, x, y, nWidth, nHeight,
                          SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : UINT(SWP_NOREDRAW)));
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !lpRect)
        return FALSE;
    // The result is in screen coordinates.
    const CPoint org = WindowOriginOnScreen(w);
    *lpRect = CRect(org, w->rect.Size());
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !lpRect)
        return FALSE;
    *lpRect = CRect(CPoint(0, 0), w->ClientRectInWindow().Size());
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    // Both conversions use the client origin on screen.
    const CPoint o = ClientOriginOnScreen(w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !lpPoint)
        return FALSE;
    const CPoint o = ClientOriginOnScreen(w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
{
    // An unknown or null handle contributes (0,0), meaning screen coordinates. Example: moving
    // from client origin (106,129) to (10,20) shifts each point by (96,109). lpPoints must hold
    // cPoints entries.
    CPoint from, to;
    if (WindowImpl* f = Find(hWndFrom))
        from = ClientOriginOnScreen(f);
    if (WindowImpl* t = Find(hWndTo))
        to = ClientOriginOnScreen(t);
    for (UINT i = 0; i < cPoints; ++i) {
        lpPoints[i].x += from.x - to.x;
        lpPoints[i].y += from.y - to.y;
    }
    // Both deltas are packed as 16-bit words.
    return MAKELONG(static_cast<WORD>(from.x - to.x), static_cast<WORD>(from.y - to.y));
}

BOOL IsWindowVisible(HWND hWnd)
{
    // Visible only if the window and every ancestor up the parent chain have WS_VISIBLE.
    for (WindowImpl* w = Find(hWnd); w;) {
        if (!(w->style & WS_VISIBLE))
            return FALSE;
        if (!w->IsChild() || !w->parent)
            return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the previous disabled state. A request that matches the current state returns early
// without sending WM_ENABLE.
BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (static_cast<bool>(bEnable) == !wasDisabled)
        return wasDisabled;
    if (bEnable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // Only native widgets mirror the enabled state in Qt.
    if (w->native && w->widget)
        w->widget->setEnabled(bEnable != 0);
    if (!bEnable && g_hwndFocus && (g_hwndFocus == hWnd || ::IsChild(hWnd, g_hwndFocus)))
        SetFocusInternal(nullptr, false);
    // Children repaint afterwards, since the handler may have changed or destroyed them.
    CallWindowProcOf(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    if ((w = Find(hWnd)) && w->IsChild())
        InvalidateClient(w, true);
    return wasDisabled;
}

// Takes the registry lock directly instead of using Find, so the flag is read while the entry is
// guaranteed present.
BOOL IsIconic(HWND hWnd)
{
    if (IsRemoteWindowVx(hWnd))
        return RemoteIsIconicVx(hWnd);
    // Read under the registry's lock: another process's request asks from a thread of its own
    // while the user-interface thread may be destroying the window.
    std::lock_guard<std::mutex> g(g_winLock);
    auto it = g_windows.find(reinterpret_cast<uintptr_t>(hWnd));
    return it != g_windows.end() && it->second->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    return w && w->maximized ? TRUE : FALSE;
}

BOOL IsChild(HWND hWndParent, HWND hWnd)
{
    // Matches the parent at any depth, not only the direct parent.
    WindowImpl* w = Find(hWnd);
    while (w && w->IsChild() && w->parent) {
        if (w->parent == hWndParent)
            return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

HWND GetParent(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return nullptr;
    // A child returns its parent; a top-level window returns its owner.
    return w->IsChild() ? w->parent : w->owner;
}

HWND GetWindow(HWND hWnd, UINT uCmd)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return nullptr;
    if (uCmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    if (uCmd == GW_OWNER)
        return w->IsChild() ? nullptr : w->owner;
    // Siblings come from the parent's child list or from the top-level creation order. A handle
    // that is not found gives null for both the next and the previous step.
    const std::vector<HWND>* list = nullptr;
    if (w->IsChild()) {
        WindowImpl* p = Find(w->parent);
        if (!p)
            return nullptr;
        list = &p->children;
    } else {
        list = &g_topLevels;
    }
    auto it = std::find(list->begin(), list->end(), hWnd);
    switch (uCmd) {
        case GW_HWNDFIRST: return list->empty() ? nullptr : list->front();
        case GW_HWNDLAST: return list->empty() ? nullptr : list->back();
        case GW_HWNDNEXT: return it == list->end() || it + 1 == list->end() ? nullptr : *(it + 1);
        case GW_HWNDPREV: return it == list->begin() || it == list->end() ? nullptr : *(it - 1);
        default: return nullptr;
    }
}

HWND GetTopLevelWindow(HWND hWnd) { return TopLevelOf(hWnd); }

HWND GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    WindowImpl* w = Find(hDlg);
    if (!w)
        return nullptr;
    // Searches direct children only and returns the first ID match.
    for (HWND c : w->children)
        if (WindowImpl* cw = Find(c); cw && static_cast<int>(cw->id) == nIDDlgItem)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    return w && w->IsChild() ? static_cast<int>(w->id) : 0;
}

HWND GetDesktopWindow() { return nullptr; }
HWND GetFocus() { return IsUi() ? g_hwndFocus : nullptr; }

// A null handle clears the focus. An unknown handle changes nothing and returns null.
HWND SetFocus(HWND hWnd)
{
    if (!IsUi())
        return nullptr;
    const HWND old = g_hwndFocus;
    if (hWnd && !Exists(hWnd))
        return nullptr;
    SetFocusInternal(hWnd, false);
    return old;
}

HWND GetActiveWindow() { return g_hwndActive; }
HWND SetActiveWindow(HWND hWnd)
{
    // Activates the top-level window containing the handle and returns the previous active window.
    const HWND old = g_hwndActive;
    if (Exists(hWnd))
        Activate(TopLevelOf(hWnd), false);
    return old;
}
HWND GetForegroundWindow() { return g_hwndActive; }

BOOL SetForegroundWindow(HWND hWnd)
{
    if (IsRemoteWindowVx(hWnd))
        return RemoteSetForegroundVx(hWnd);
    WindowImpl* w = Find(hWnd);
    if (!w || !IsUi())
        return FALSE;
    // Qt is asked to raise only where the platform supports stacking. The window is activated
    // either way.
    if (w->widget && CanRaise()) {
        w->widget->raise();
        w->widget->activateWindow();
    }
    Activate(TopLevelOf(hWnd), false);
    return TRUE;
}

BOOL BringWindowToTop(HWND hWnd)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return FALSE;
    // Only top-level windows are activated; a child is only raised among its siblings.
    if (w->widget && (w->IsChild() || CanRaise()))
        w->widget->raise();
    if (!w->IsChild())
        Activate(hWnd, false);
    return TRUE;
}

HWND GetLastActivePopup(HWND hWnd)
{
    if (IsRemoteWindowVx(hWnd))
        return hWnd;
    WindowImpl* w = Find(hWnd);
    if (!w)
        return nullptr;
    // Falls back to the window itself when the recorded popup is gone or hidden.
    if (w->lastActivePopup && Exists(w->lastActivePopup) && ::IsWindowVisible(w->lastActivePopup))
        return w->lastActivePopup;
    return hWnd;
}

HWND SetCapture(HWND hWnd)
{
    // An unknown handle leaves capture unchanged. The previous holder is told of the new holder
    // after the swap.
    const HWND old = g_hwndCapture;
    if (!Exists(hWnd))
        return old;
    g_hwndCapture = hWnd;
    if (old && old != hWnd && Exists(old))
        ::SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

BOOL ReleaseCapture()
{
    // Always returns TRUE and notifies the previous holder, if any, with a null handle.
    const HWND old = g_hwndCapture;
    g_hwndCapture = nullptr;
    if (old && Exists(old))
        ::SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return g_hwndCapture; }

BOOL SetWindowText(HWND hWnd, LPCTSTR lpString)
{
    // A null string is sent as an empty string.
    return ::SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) ? TRUE : FALSE;
}

int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // The buffer is terminated first, so it holds an empty string if nothing is written.
    lpString[0] = 0;
    return static_cast<int>(
        ::SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLength(HWND hWnd) { return static_cast<int>(::SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return 0;
    // Unknown indices return 0.
    switch (nIndex) {
        case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWL_ID: return static_cast<LONG_PTR>(w->id);
        case GWLP_USERDATA: return w->userData;
        default: return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    WindowImpl* w = Find(hWnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (nIndex) {
        // Visibility and the disabled bit keep their current values, whatever dwNewLong holds. The
        // state is told of the style change, but no repaint or resize follows.
        case GWL_STYLE: {
            old = static_cast<LONG_PTR>(w->style);
            // Visibility and enabling go through their own calls.
            const DWORD keep = w->style & (WS_VISIBLE | WS_DISABLED);
            w->style = (static_cast<DWORD>(dwNewLong) & ~(WS_VISIBLE | WS_DISABLED)) | keep;
            if (w->state)
                w->state->OnGeometry(w);
            break;
        }
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(dwNewLong);
            break;
        case GWL_ID:
            old = static_cast<LONG_PTR>(w->id);
            w->id = static_cast<UINT>(dwNewLong);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = dwNewLong;
            break;
        default: break;
    }
    return old;
}

HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName)
{
    // On the user-interface thread, local top-level windows are searched first. The title is
    // compared exactly and the class by its folded key.
    if (IsUi()) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> g(g_winLock);
            tops = g_topLevels;
        }
        for (HWND t : tops) {
            WindowImpl* w = Find(t);
            if (!w)
                continue;
            if (lpWindowName && w->text != CString(lpWindowName))
                continue;
            if (lpClassName && ClassKey(w->className) != ClassKey(CString(lpClassName)))
                continue;
            return t;
        }
    }
    // Other processes are searched by title only, so a class-only search does not go beyond this
    // process.
    if (!lpWindowName)
        return nullptr;
    return FindRemoteWindowVx(lpWindowName);
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CYSCREEN:
        // Falls back to 800x600 when there is no GUI application or no primary screen. The
        // remaining metrics are fixed, and unknown indices give 0.
        case SM_CYFULLSCREEN: {
            QRect g(0, 0, 800, 600);
            if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
                g = QGuiApplication::primaryScreen()->geometry();
            return (nIndex == SM_CXSCREEN || nIndex == SM_CXFULLSCREEN) ? g.width() : g.height();
        }
        case SM_CYCAPTION: return 23;
        case SM_CXSIZE:
        case SM_CYSIZE: return 22;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL: return 17;
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        default: return 0;
    }
}
