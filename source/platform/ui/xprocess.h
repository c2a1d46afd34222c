// Across processes: the named single-instance lock and the per-user window registry.
//
// Rules of the emulation:
// - Both live in the user's runtime folder: $VEXA_RUNTIME_DIR when set, else
//   $XDG_RUNTIME_DIR/vexa, else $TMPDIR/vexa-<uid>. The layer creates it with mode 0700 and passes
//   over a folder that another user owns or that others may write (see the last rule).
// - A named mutex is an exclusive lock (flock) on the file "mutex-<name>.lock" there. The first
//   CreateMutex of a name in any process takes the lock; every later one, in this or another
//   process, gets a handle and the last error ERROR_ALREADY_EXISTS. The system drops the lock
//   when the process ends, also when it is killed. ReleaseMutex gives it up.
// - Every top-level window with a caption is published as a local socket named after its caption
//   ("w-<hash>-<n>.sock"). FindWindow looks there after this process's own windows, and returns
//   a handle for the other process's window: PostMessage, ShowWindow (SW_RESTORE ...),
//   SetForegroundWindow, IsIconic and IsWindow work on it; other calls treat it as unknown.
//   Only the same user's processes are answered (the peer's credentials are checked). A request
//   is answered before it is carried out, so a window that ends on a posted message still
//   reports the post as delivered.
// - Another process may post only the messages named with AllowCrossProcessMessage (their
//   values are plain numbers, never pointers); every other message, and a show command with an
//   unknown value, is refused, answered as not delivered and reported (SetCrossProcessReportProc).
// - The runtime folder is the first safe one of: the folder given, the desktop's runtime folder
//   + "/vexa", "$TMPDIR/vexa-<uid>" ("/tmp" without TMPDIR), "$HOME/.cache/vexa-runtime". When
//   none is safe, CreateMutex fails (ERROR_ACCESS_DENIED) and no window is published.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"

HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCTSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// Lets other processes post this message to our windows; its wParam and lParam must be plain
// values for every sender.
void AllowCrossProcessMessage(UINT msg);
// Receives the text of every refused request (on the layer's listening thread); nullptr, the
// default, writes it to standard error.
typedef void (*XPROCESSREPORTPROC)(const CString& strText);
void SetCrossProcessReportProc(XPROCESSREPORTPROC pfnReport);

// Tests point the runtime folder elsewhere (empty restores the default). Windows already
// published stay where they are.
void SetRuntimeFolder(const CString& folder);
// The folder, created when missing; empty when no safe folder can be had.
CString GetRuntimeFolder();
