// Window messages of the grid list and its header, as the pages receive them.
//
// Plain numbers, so headers that only pass them on need nothing of the window layer.
#pragma once

#include "platform/core/types.h"

namespace kitmessages_detail {
inline constexpr UINT kUser = 0x0400;  // WM_USER
}

// Posted by a grid list: the rows shown changed (scroll, wheel, a newly selected row painted).
// wParam 0, lParam 0.
inline constexpr UINT WM_LISTCTRL_VIEWCHANGED = kitmessages_detail::kUser + 16;
// Sent by a grid list; wParam the row, lParam the column of the cell clicked.
inline constexpr UINT WM_LISTCTRL_BUTTONCLICK = kitmessages_detail::kUser + 101;
inline constexpr UINT WM_LISTCTRL_LINKCLICK = kitmessages_detail::kUser + 102;
// wParam the row, lParam its new check state (0 or 1); the row check is already toggled.
inline constexpr UINT WM_LISTCTRL_ROWCHECK = kitmessages_detail::kUser + 103;
// wParam the row, lParam the column; the cell's check is already toggled.
inline constexpr UINT WM_LISTCTRL_CHECKCLICK = kitmessages_detail::kUser + 104;
// wParam the row of the edited cell, lParam the index chosen. The in-cell editor sends it to
// its list too (wParam 0 there).
inline constexpr UINT WM_LISTCTRL_COMBOSELCHANGE = kitmessages_detail::kUser + 105;
// Sent by a grid list's header to the list, and forwarded unchanged to the list's parent:
// wParam the column pressed, lParam 0.
inline constexpr UINT WM_HEADER_ITEMCLICK = kitmessages_detail::kUser + 401;
