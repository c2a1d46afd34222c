// Inside the window layer only: the message loop's plumbing (app.cpp): the UI thread, timers, deferred deletion.
#pragma once

#include "platform/ui/window.h"

class QWidget;

namespace vx {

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

}  // namespace vx
