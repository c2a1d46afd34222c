// Inside the window layer only: window records, the window-class behaviours, GDI objects and
// the helpers the layer's files share. Nothing outside source/platform/ui includes this, except
// controls of the layer that other files add (they register a window class, see CControlState).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

class QWidget;
class QPaintEvent;

namespace vx {

inline QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQRgb(QRgb c) { return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c))); }
inline QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline CRect FromQRect(const QRect& r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
QString ToQString(LPCTSTR s);
QString ToQString(const CString& s);
CString FromQString(const QString& s);
// Copies the text into a caller's buffer of nMax characters, cut to fit and always ended by 0;
// the characters copied (0, and nothing written, for a null buffer or one without room).
inline int CopyTextOut(const CString& s, LPTSTR pBuffer, int nMax)
{
    if (!pBuffer || nMax <= 0)
        return 0;
    const int n = std::min(nMax - 1, s.GetLength());
    std::copy_n(s.GetString(), n, pBuffer);
    pBuffer[n] = 0;
    return n;
}

// --- GDI objects -----------------------------------------------------------------------------------
struct GdiObj {
    virtual ~GdiObj();
    int type = 0;                     // OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_REGION, icons 100
    HGDIOBJ handle = nullptr;
    bool stock = false;
    CGdiObject* owner = nullptr;      // the C++ object that owns the handle
    CGdiObject* wrapper = nullptr;    // made by FromHandle when there is no owner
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
// A realised font: the Qt font and its metrics in pixels.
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
    QImage image;       // Format_RGB32
    int bitsPixel = 32;
};
struct GdiRgn : GdiObj {
    QRegion region;
};
struct GdiIcon : GdiObj {
    QImage image;       // ARGB32
};
inline constexpr int OBJ_ICON_VX = 100;

std::shared_ptr<GdiObj> GdiLookup(HGDIOBJ h);
template <class T>
std::shared_ptr<T> GdiLookupAs(HGDIOBJ h, int type)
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

// --- Device contexts -------------------------------------------------------------------------------
struct DCImpl;
DCImpl* DCFromHandle(HDC h);
HDC MakeWindowDC(HWND hWnd, int kind, const QRegion* paintRgn);  // kind: 0 client, 1 window
void ReleaseWindowDC(HDC h);
enum { DC_CLIENT = 0, DC_WINDOW = 1, DC_PAINT = 2 };
// Paints text the way DrawText does; shared by the controls.
int DrawTextImpl(HDC hdc, const std::u16string& text, RECT* rc, UINT format);
FontMetrics GetFontMetrics(HFONT hFont);
int TextWidth(HFONT hFont, const std::u16string& text);

// --- Windows ---------------------------------------------------------------------------------------
struct WindowImpl;

// The default behaviour of one window: made with the window, destroyed with it.
class CControlState {
public:
    virtual ~CControlState() = default;
    // The widget to show; nullptr: the layer's self-painted widget.
    virtual QWidget* CreateWidget(WindowImpl* w, QWidget* parent) { return nullptr; }
    // The class's default handling; return DefWindowProcBase(...) for what it does not handle.
    virtual LRESULT DefProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window's style changed.
    virtual void OnGeometry(WindowImpl* w) {}
    // May change the rectangle a window is given (a combo box keeps its face height).
    virtual void AdjustRect(WindowImpl* w, CRect& rc, bool sizing) {}
    // A control that the layer's dialogs give a control colour kind (WM_CTLCOLOR*), 0 for none.
    virtual UINT CtlColorMessage(WindowImpl* w) const { return 0; }
    // Whether the window is a Qt native control (painted by Qt unless the program paints it).
    virtual bool IsNative() const { return false; }
};

// Registers the behaviour of a class name ("Button", "SysListView32" ...). The factory also
// names the C++ class FromHandle gives a window of that class without an object of its own.
struct WindowClassInfo {
    std::function<std::unique_ptr<CControlState>()> makeState;
    std::function<CWnd*()> makeObject;
    COLORREF background = CLR_INVALID;  // WM_ERASEBKGND default; CLR_INVALID: none
    bool dblClicks = true;
};
void RegisterWindowClass(const CString& name, WindowClassInfo info);
const WindowClassInfo* FindWindowClass(const CString& name);

struct WindowImpl {
    HWND hwnd = nullptr;
    CWnd* wnd = nullptr;
    bool wndByLayer = false;          // wnd was made by the layer (deleted at destruction)
    CString className;
    std::unique_ptr<CControlState> state;
    QWidget* widget = nullptr;
    bool native = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT id = 0;
    CString text;
    HFONT font = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    LONG_PTR userData = 0;
    HWND parent = nullptr;            // child windows
    HWND owner = nullptr;             // owned top-level windows
    CRect rect;                       // parent client coordinates or screen
    std::vector<HWND> children;       // creation (z) order, first = top
    QImage image;                     // the retained image of the whole window
    bool imageUsed = false;           // something was drawn into the image (native controls)
    QRegion updateRgn;                // client coordinates
    bool eraseNeeded = false;
    bool ncPaintNeeded = false;
    bool destroying = false;
    bool trackLeave = false;
    std::atomic<bool> minimized{false};
    bool maximized = false;
    bool nativePaint = false;         // the default handling of WM_PAINT asked Qt to paint
    bool nativeDefault = false;       // the default handling of an input message was reached
    HWND lastActivePopup = nullptr;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    int FrameWidth() const;           // the outer frame (border, dialog or sizing frame)
    int EdgeWidth() const;            // the client or static edge inside the frame
    CRect NonClientInsets() const;    // left, top, right, bottom thickness: frame, edge, caption
    CRect ClientRectInWindow() const; // client area in window coordinates
    CSize Size() const { return rect.Size(); }
};

WindowImpl* Find(HWND h);            // user-interface thread
bool Exists(HWND h);                 // any thread
CWnd* EnsureObject(WindowImpl* w);
LRESULT DefWindowProcBase(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcOf(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);  // direct send
CPoint ClientOriginOnScreen(WindowImpl* w);
CPoint WindowOriginOnScreen(WindowImpl* w);
void PushGeometry(WindowImpl* w);
void EnsureImage(WindowImpl* w);
void ScreenRefresh(WindowImpl* w);   // the widget shows the image again
bool InputBlocked(WindowImpl* w);
HWND TopLevelOf(HWND h);
void DestroyAllWindows();
// Posts to every top-level window of this process (any thread).
void PostToTopLevels(UINT message, WPARAM wParam, LPARAM lParam);
std::vector<HWND> AllWindows();

HWND CreateWindowImpl(CWnd* pWnd, DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x,
                      int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam);
LRESULT NonClientMouseDefault(WindowImpl* w, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterDialogClass();    // dialog.cpp
void RegisterControlClasses(); // edit.cpp: every class below
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterTabClass();
void RegisterComboClass();
void RegisterEditClass();
void RegisterListBoxClass();  // listbox.cpp
void RegisterToolTipClass();  // tooltipctrl.cpp
// A native control's paint event: the program's painting (WM_PAINT into the retained image)
// when it paints the control, else false (Qt paints).
bool NativePaint(QWidget* widget, QPaintEvent* e);

// Layer-wide message plumbing (app.cpp).
void EnsureUiThread();
bool IsUi();
bool HasUiThread();
void NotifyPaintPending();
void RearmTimers();
void FlushGraveyard();
void Bury(QWidget* widget);
void FailSendsTo(HWND h);
void KillTimersOf(HWND h);
struct DispatchDepth {
    DispatchDepth();
    ~DispatchDepth();
};
int CurrentDepth();

// Input translation (widget.cpp).
QWidget* MakeSelfPaintedWidget(WindowImpl* w, QWidget* parent);
void InstallNativeFilter(WindowImpl* w);
// A native control's inner widget (the edit field of a combo box) reports as the control.
void InstallNativeFilterOn(QWidget* inner);
bool DeliverMouse(HWND target, UINT clientMsg, CPoint windowPt, CPoint screenPt, UINT keyFlags, short wheel);
bool DeliverKey(HWND target, UINT msg, UINT vk, const std::u16string& text, bool autoRepeat);
bool RunPreTranslate(MSG* msg);
void SetFocusInternal(HWND h, bool fromQt);
void Activate(HWND top, bool fromClick);
extern HWND g_hwndFocus;
extern HWND g_hwndCapture;
extern HWND g_hwndActive;

// Paint plumbing (paint.cpp).
void InvalidateInternal(WindowImpl* w, const QRegion& rgn, bool erase);
// The whole client area.
void InvalidateClient(WindowImpl* w, bool erase);
void DispatchPaint(WindowImpl* w);
int DispatchAllPaints();
bool HasPendingPaints();
void DrawDefaultNonClient(WindowImpl* w);
int HitTestDefault(WindowImpl* w, CPoint screenPt);

// Colour kind helpers for the controls.
HBRUSH SendCtlColor(HWND hCtl, HDC hdc, UINT ctlMsg);

}  // namespace vx
