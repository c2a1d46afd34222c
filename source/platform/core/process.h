// Processes: starting a program, opening a web address or a path with the desktop's default
// handler, and restricting a file to its owner, behind a seam that tests replace.
//
// StartProgram is posix_spawn of the file itself with no arguments and the caller's environment
// and working folder; no shell ever takes part, so nothing in the path is interpreted. A program
// is started only when it is an executable regular file that is not a symbolic link, owned by
// the user that runs us and not writable by others; with a folder given, it must also sit
// directly in that folder, which must itself be a real folder (not a link). ShellOpen hands an
// http or https address, or an existing absolute path, to "xdg-open"; every other scheme is
// refused. Neither waits for the started program (its exit is collected in the background);
// RunProgramAndWait starts one like StartProgram and waits a given time for its end.
// Refusals and failures set the last error (ERROR_ACCESS_DENIED for a refused target).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/core/types.h"

// What actually starts processes. The checks above run before the launcher is asked, so a test
// launcher sees only targets that the real one would start.
class IProcessLauncher {
public:
    virtual ~IProcessLauncher() = default;
    // Starts the program at the absolute path; TRUE when it was started.
    virtual BOOL Spawn(const CString& strPath) = 0;
    // Starts it like Spawn and gives a new event handle that is set once the program has ended
    // (the caller closes it), or nullptr when it was not started. The default starts it with Spawn
    // and gives an event that is set already: a launcher that runs nothing has nothing to wait for.
    virtual HANDLE SpawnWaitable(const CString& strPath);
    // Runs the default handler for an address or path; TRUE when the handler was started.
    virtual BOOL Open(const CString& strTarget) = 0;
};

// Installs a launcher for the whole process; nullptr restores the real one. The launcher must
// outlive its installation.
void SetProcessLauncher(IProcessLauncher* pLauncher);
IProcessLauncher* GetProcessLauncher();

// Installs a launcher for the life of the object and restores the real one afterwards.
class CProcessLauncherOverride {
public:
    explicit CProcessLauncherOverride(IProcessLauncher* pLauncher) { SetProcessLauncher(pLauncher); }
    ~CProcessLauncherOverride() { SetProcessLauncher(nullptr); }
    CProcessLauncherOverride(const CProcessLauncherOverride&) = delete;
    CProcessLauncherOverride& operator=(const CProcessLauncherOverride&) = delete;
};

// TRUE when the program passes the checks above (strFolder may be empty: no folder check).
BOOL IsStartableProgram(const CString& strPath, const CString& strFolder = CString());
// The checks, then the launcher's Spawn.
BOOL StartProgram(const CString& strPath, const CString& strFolder = CString());

// The checks, then the launcher's SpawnWaitable; waits up to dwMilliseconds (INFINITE: until
// it ends; the user-interface thread keeps dispatching meanwhile) and returns TRUE also when
// the program still runs then. FALSE when it was refused or could not be started.
BOOL RunProgramAndWait(const CString& strPath, DWORD dwMilliseconds);

// TRUE for "http://" and "https://" addresses (scheme in any letter case) with a host.
BOOL IsWebAddress(const CString& strTarget);
// A web address, or an absolute path that exists, to the launcher's Open; others refused.
BOOL ShellOpen(const CString& strTarget);
