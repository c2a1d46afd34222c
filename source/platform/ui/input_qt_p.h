// Inside the window layer only: Qt input turned into window messages, focus and activation (widget.cpp).
#pragma once

#include <string>

#include "platform/ui/window.h"
#include "platform/ui/windowimpl_qt_p.h"

class QWidget;

namespace vx {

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

}  // namespace vx
