// Across processes: the named single-instance lock and the per-user window registry.
//
// Rules of the emulation:
// - Both live in the user's runtime folder: $VEXA_RUNTIME_DIR when set, else
//   $XDG_RUNTIME_DIR/vexa, else /tmp/vexa-<uid>. The layer creates it with mode 0700 and refuses
//   a folder that another user owns or that others may write.
// - A named mutex is an exclusive lock (flock) on the file "mutex-<name>.lock" there. The first
//   CreateMutex of a name in any process takes the lock; every later one, in this or another
//   process, gets a handle and the last error ERROR_ALREADY_EXISTS. The system drops the lock
//   when the process ends, also when it is killed. ReleaseMutex gives it up.
// - Every top-level window with a caption is published as a local socket named after its caption
//   ("w-<hash>-<n>.sock"). FindWindow looks there after this process's own windows, and returns
//   a handle for the other process's window: PostMessage, ShowWindow (SW_RESTORE ...),
//   SetForegroundWindow, IsIconic and IsWindow work on it; other calls treat it as unknown.
//   Only the same user's processes are answered (the peer's credentials are checked).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"

HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCTSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// Tests point the runtime folder elsewhere (empty restores the default). Windows already
// published stay where they are.
void SetRuntimeFolder(const CString& folder);
// The folder, created when missing; empty when no safe folder can be had.
CString GetRuntimeFolder();
