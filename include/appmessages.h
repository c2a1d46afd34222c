// Window messages and timer ids of the update-server client and the windows it talks to.
//
// Plain numbers, so headers that only pass them on need nothing of the window layer.
#pragma once

#include "platform/core/types.h"

// From the socket worker to the window that owns the socket.
// wParam 0: connected; -1: the connection was given up or lost. Sent (the worker waits).
inline constexpr UINT WM_SOCKET_STATE = 0x7EA;
// lParam: a NUL-terminated narrow text made with new[] ("Client Connected", "Client
// Disconnected"), or 0. Posted; the receiver frees the text with delete[].
inline constexpr UINT WM_SOCKET_STATUS = 0x9001;
// wParam: payload length + 1; lParam: the payload and one zero byte, made with new[]. Posted;
// the receiver frees the block with delete[].
inline constexpr UINT WM_SOCKET_DATA = 0x9002;

// Posted by the main dialog to itself: the next waiting server reply may be handled (one per
// turn of the message loop). No parameters.
inline constexpr UINT WM_NEXT_SERVER_REPLY = 0x9003;
// Posted by the main dialog to itself: software lists have arrived and the replies that came
// with them are handled; the pages are rebuilt once for all of them. No parameters.
inline constexpr UINT WM_SOFTLIST_ARRIVED = 0x9004;

// The splash's Exit button, sent to the main dialog.
inline constexpr UINT WM_WELCOME_EXIT = 0x7E9;
// Sent by the server client to the update-list page: a software list has arrived.
inline constexpr UINT WM_REFRESH_SOFTLIST = 0x40A;
// Posted by an item worker of the update-list page when it ends: wParam its ITEM_THREAD_CONTEXT*,
// which the page deletes; lParam 0.
inline constexpr UINT WM_ITEM_THREAD_FINISHED = 0x40C;
// Posted to the update-list page when an item's status text changed (by its worker or the
// extractor): wParam the LISTVIEWITEM*; lParam 0.
inline constexpr UINT WM_UPDATE_LIST_ITEM = 0x40D;
// Asks the update-list page to drop the current serial number's item records and rebuild.
inline constexpr UINT WM_CLEAR_SOFT_ITEMS = 0x413;

// Timers of the main dialog.
inline constexpr UINT_PTR IDT_LOGIN_TICK = 1002;  // every 100 ms: the login state machine
inline constexpr UINT_PTR IDT_HEARTBEAT = 60000;  // every 60 s: "<BT>" while connected
inline constexpr UINT LOGIN_TICK_PERIOD = 100;
inline constexpr UINT HEARTBEAT_PERIOD = 60000;
