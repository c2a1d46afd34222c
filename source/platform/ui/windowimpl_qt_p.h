// Inside the window layer only: window records, window classes and their default behaviours.
#pragma once

#include <QRegion>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

class QWidget;
class QPaintEvent;

namespace vx {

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
    bool wndByLayer = false;  // wnd was made by the layer (deleted at destruction)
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
    HWND parent = nullptr;       // child windows
    HWND owner = nullptr;        // owned top-level windows
    CRect rect;                  // parent client coordinates or screen
    std::vector<HWND> children;  // creation (z) order, first = top
    QImage image;                // the retained image of the whole window
    bool imageUsed = false;      // something was drawn into the image (native controls)
    QRegion updateRgn;           // client coordinates
    bool eraseNeeded = false;
    bool ncPaintNeeded = false;
    bool destroying = false;
    bool trackLeave = false;
    std::atomic<bool> minimized{false};
    bool maximized = false;
    bool nativePaint = false;    // the default handling of WM_PAINT asked Qt to paint
    bool nativeDefault = false;  // the default handling of an input message was reached
    HWND lastActivePopup = nullptr;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    int FrameWidth() const;            // the outer frame (border, dialog or sizing frame)
    int EdgeWidth() const;             // the client or static edge inside the frame
    CRect NonClientInsets() const;     // left, top, right, bottom thickness: frame, edge, caption
    CRect ClientRectInWindow() const;  // client area in window coordinates
    CSize Size() const { return rect.Size(); }
};

WindowImpl* Find(HWND h);  // user-interface thread
bool Exists(HWND h);       // any thread
CWnd* EnsureObject(WindowImpl* w);
LRESULT DefWindowProcBase(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcOf(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);  // direct send
CPoint ClientOriginOnScreen(WindowImpl* w);
CPoint WindowOriginOnScreen(WindowImpl* w);
void PushGeometry(WindowImpl* w);
void EnsureImage(WindowImpl* w);
void ScreenRefresh(WindowImpl* w);  // the widget shows the image again
void ScreenRefresh(WindowImpl* w, const QRect& rcWindow);  // only that part (window coordinates)
bool InputBlocked(WindowImpl* w);
HWND TopLevelOf(HWND h);
void DestroyAllWindows();
// Posts to every top-level window of this process (any thread).
void PostToTopLevels(UINT message, WPARAM wParam, LPARAM lParam);
std::vector<HWND> AllWindows();

HWND CreateWindowImpl(CWnd* pWnd, DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x,
                      int y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam);
LRESULT NonClientMouseDefault(WindowImpl* w, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterDialogClass();     // dialog.cpp
void RegisterControlClasses();  // edit.cpp: every class below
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

inline bool IsCtlColorMessage(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }
// Colour kind helpers for the controls.
HBRUSH SendCtlColor(HWND hCtl, HDC hdc, UINT ctlMsg);

}  // namespace vx
