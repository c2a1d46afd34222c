// Inside the window layer only: colours, rectangles and strings between the layer's types and Qt's.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include "platform/core/cstring.h"
#include "platform/ui/wintypes.h"

namespace vx {

inline QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQRgb(QRgb c)
{
    return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c)));
}
inline QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline CRect FromQRect(const QRect& r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
QString ToQString(LPCTSTR s);
QString ToQString(const CString& s);
CString FromQString(const QString& s);

}  // namespace vx
