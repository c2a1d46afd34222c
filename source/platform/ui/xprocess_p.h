// Inside the window layer only: what the window calls ask of the cross-process registry (xprocess.cpp).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "platform/ui/wintypes.h"

// A message of the layer's own: carries a remote command to its window on the UI thread, where
// the window's default handling runs it (RemoteCommandVx).
constexpr UINT WM_VX_REMOTECMD = 0x03E0;

// Publishing: top-level windows with a caption are found by other processes.
void PublishWindowVx(HWND h, const CString& caption);
void UnpublishWindowVx(HWND h);

// Another process's window, as FindWindow hands it out, and what may be done with it.
BOOL IsRemoteWindowVx(HWND h);
HWND FindRemoteWindowVx(LPCTSTR lpWindowName);
BOOL RemotePostMessageVx(HWND h, UINT msg, WPARAM wp, LPARAM lp);
BOOL RemoteShowWindowVx(HWND h, int nCmdShow);
BOOL RemoteIsIconicVx(HWND h);
BOOL RemoteSetForegroundVx(HWND h);

// Runs a remote command on the UI thread (the default handling of WM_VX_REMOTECMD).
LRESULT RemoteCommandVx(HWND h, WPARAM cmd, LPARAM arg);
