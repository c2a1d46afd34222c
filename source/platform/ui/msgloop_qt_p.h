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
// Frees the buried widgets of windows whose handle value is nFirstHandle or above: windows made
// after that mark, whose handlers can no longer be on the stack once the loop that made them ends.
void FlushGraveyardFrom(uintptr_t nFirstHandle);
// The top-level widget of the destroyed window h, freed at the next safe point.
void Bury(QWidget* widget, HWND h);
// Destroyed windows whose widgets are not freed yet.
int BuriedCount();
// The handle value the next window will get (handles only grow).
uintptr_t NextWindowHandleValue();
void FailSendsTo(HWND h);
void KillTimersOf(HWND h);
struct DispatchDepth {
    DispatchDepth();
    ~DispatchDepth();
};
int CurrentDepth();

}  // namespace vx
