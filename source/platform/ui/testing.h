// Helpers for tests of windows: pixels of the retained images, whole-window pictures, and
// mouse and keyboard input sent through the same path as real input.
#pragma once

#include <cstddef>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

// A pixel of the window's own retained image at client coordinates (bClient) or window
// coordinates; CLR_INVALID outside it.
COLORREF GetWindowPixel(HWND hWnd, int x, int y, BOOL bClient = TRUE);
// A pixel of the window as shown: its image with its visible children drawn over it (window
// coordinates of hWnd).
COLORREF GetCompositePixel(HWND hWnd, int x, int y);
// Saves the window as shown (children included) as a PNG file; FALSE when it cannot.
BOOL SaveWindowPng(HWND hWnd, const CString& strPath);
// Width and height of the window's retained image.
CSize GetWindowImageSize(HWND hWnd);

// Mouse input at a point in hWnd's client coordinates (bClient) or window coordinates:
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE.
// The event enters at the window's widget as the desktop would deliver it (capture, hit tests,
// non-client messages and PreTranslateMessage all apply).
void SimulateMouse(HWND hWnd, UINT message, CPoint point, BOOL bClient = TRUE, UINT nKeyFlags = 0);
// A click: button down and up at the point.
void SimulateClick(HWND hWnd, CPoint point, BOOL bClient = TRUE);
// A key press and release as the focused window gets it (or hWnd when nothing has the focus).
void SimulateKey(HWND hWnd, UINT nVirtKey, TCHAR chText = 0);

// Pixels that BitBlt has taken from its source contexts so far (a copy reads only what it draws).
unsigned long long GetBitBltSourcePixels();

// Windows that were destroyed but whose widgets are not freed yet (they wait for a point where
// none of their handlers can be running).
int GetDestroyedWindowsNotFreed();

// Calls that other threads have handed to the user-interface thread (RunOnUiThread) and that
// wait for it to run them: a worker's message box waits here until the thread dispatches.
size_t PendingUiCalls();
