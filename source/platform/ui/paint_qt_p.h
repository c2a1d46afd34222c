// Inside the window layer only: invalid regions and the paint dispatch (paint.cpp).
#pragma once

#include <QRegion>

#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

// Paint plumbing (paint.cpp).
void InvalidateInternal(WindowImpl* w, const QRegion& rgn, bool erase);
// The whole client area.
void InvalidateClient(WindowImpl* w, bool erase);
void DispatchPaint(WindowImpl* w);
int DispatchAllPaints();
bool HasPendingPaints();
void DrawDefaultNonClient(WindowImpl* w);
int HitTestDefault(WindowImpl* w, CPoint screenPt);

}  // namespace vx
