// Processes over posix_spawn and xdg-open, with the checks that guard what is started.
#include "platform/core/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/core/syspath.h"
#include "platform/core/thread.h"

// The environment is handed unchanged to every child.
extern char** environ;

namespace {

// Collects the child's exit in the background so that no zombie stays behind, then sets the
// event (when one is given, a handle of the reaper's own).
void ReapInBackground(pid_t pid, HANDLE hEnded)
{
    // One detached thread per child. waitpid is retried only when a signal interrupts it, and the
    // exit status is discarded.
    std::thread([pid, hEnded] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // This handle is the reaper's own duplicate, so closing it here leaves the caller's handle
        // open.
        if (hEnded) {
            SetEvent(hEnded);
            CloseHandle(hEnded);
        }
    }).detach();
}

// The argv pointers point into args, which stays alive until the spawn call has returned.
BOOL SpawnArgs(const std::string& file, const std::vector<std::string>& args, bool searchPath, HANDLE hEnded = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The started program gets no descriptor of ours beyond the standard three (no lock file,
    // log file or socket outlives us in a browser or installer).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, every descriptor from 3 upward is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // Only xdg-open is looked up along PATH. Programs are spawned at exactly the path given.
    int rc = searchPath ? posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so rc itself is passed on.
    if (rc != 0) {
        SetLastErrorFromErrno(rc);
        return FALSE;
    }
    // The reaper gets a duplicate, so the caller may close its own event at any time.
    ReapInBackground(pid, hEnded ? DuplicateHandle(hEnded) : nullptr);
    return TRUE;
}

class CRealLauncher : public IProcessLauncher {
public:
    BOOL Spawn(const CString& strPath) override
    {
        const std::string path = SysPath(strPath);
        return SpawnArgs(path, {path}, false);
    }
    HANDLE SpawnWaitable(const CString& strPath) override
    {
        // A manual-reset event that starts unset. Once the reaper sets it, it stays set for every
        // waiter.
        HANDLE hEnded = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        const std::string path = SysPath(strPath);
        if (!SpawnArgs(path, {path}, false, hEnded)) {
            CloseHandle(hEnded);
            return nullptr;
        }
        return hEnded;
    }
    BOOL Open(const CString& strTarget) override
    {
        // A web address is passed on as its text, and a path is converted through SysPath.
        const std::string target = IsWebAddress(strTarget) ? strTarget.ToUtf8() : SysPath(strTarget);
        return SpawnArgs("xdg-open", {"xdg-open", target}, true);
    }
};

CRealLauncher g_realLauncher;
// Atomic, so a test may install a launcher while other threads are reading it.
std::atomic<IProcessLauncher*> g_pLauncher{nullptr};

BOOL Refuse()
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    // "/opt/app/run" gives "/opt/app", and "/run" gives "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string WithoutTrailingSlash(std::string path)
{
    // "/opt/app//" becomes "/opt/app", while "/" stays as it is. A trailing slash would make lstat
    // follow a link to a folder.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string RealPath(const std::string& path)
{
    // Resolves links and ".." so that two spellings of one folder compare equal. A failure gives
    // an empty string.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string out(resolved);
    free(resolved);
    return out;
}

}  // namespace

// Without a real child there is nothing to wait for, so the event is created already set.
HANDLE IProcessLauncher::SpawnWaitable(const CString& strPath)
{
    return Spawn(strPath) ? CreateEvent(nullptr, TRUE, TRUE, nullptr) : nullptr;
}

void SetProcessLauncher(IProcessLauncher* pLauncher) { g_pLauncher.store(pLauncher); }

IProcessLauncher* GetProcessLauncher()
{
    IProcessLauncher* p = g_pLauncher.load();
    return p ? p : &g_realLauncher;
}

BOOL IsStartableProgram(const CString& strPath, const CString& strFolder)
{
    // Only absolute paths are accepted, so the result never depends on the working folder.
    if (strPath.IsEmpty() || strPath[0] != u'/')
        return Refuse();
    const std::string path = SysPath(strPath);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // A link could point the start at anything; only the staged file itself is trusted.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0 || access(path.c_str(), X_OK) != 0)
        return Refuse();
    if (st.st_uid != geteuid() || (st.st_mode & S_IWOTH) != 0)
        return Refuse();
    if (!strFolder.IsEmpty()) {
        const std::string folder = WithoutTrailingSlash(SysPath(strFolder));
        struct stat fst {};
        // A link to a folder fails here, because lstat reports the link itself.
        if (lstat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode))
            return Refuse();
        // Equal real parents mean the file sits directly in the folder. With folder /opt/app, the
        // path /opt/app/sub/run has parent /opt/app/sub and is refused.
        const std::string parent = RealPath(ParentOf(path));
        if (parent.empty() || parent != RealPath(folder))
            return Refuse();
    }
    return TRUE;
}

BOOL StartProgram(const CString& strPath, const CString& strFolder)
{
    if (!IsStartableProgram(strPath, strFolder))
        return FALSE;
    return GetProcessLauncher()->Spawn(strPath);
}

BOOL RunProgramAndWait(const CString& strPath, DWORD dwMilliseconds)
{
    if (!IsStartableProgram(strPath))
        return FALSE;
    HANDLE hEnded = GetProcessLauncher()->SpawnWaitable(strPath);
    if (!hEnded)
        return FALSE;
    // The wait's result is ignored, so a program that is still running also returns TRUE.
    WaitForSingleObject(hEnded, dwMilliseconds);
    CloseHandle(hEnded);
    return TRUE;
}

BOOL IsWebAddress(const CString& strTarget)
{
    CString lower(strTarget);
    lower.MakeLower();
    int hostStart = 0;
    if (lower.Left(7) == u"http://")
        hostStart = 7;
    else if (lower.Left(8) == u"https://")
        hostStart = 8;
    else
        return FALSE;
    if (hostStart >= strTarget.GetLength() || strTarget[hostStart] == u'/')
        return FALSE;
    // Control characters never belong in an address handed on to another program.
    for (int i = 0; i < strTarget.GetLength(); ++i) {
        // Every unit is tested, the scheme included.
        if (strTarget[i] < 0x20 || strTarget[i] == 0x7F)
            return FALSE;
    }
    return TRUE;
}

BOOL ShellOpen(const CString& strTarget)
{
    if (!IsWebAddress(strTarget)) {
        // A target that is not a web address must be an absolute path. Unlike the program checks,
        // stat follows links here.
        if (strTarget.IsEmpty() || strTarget[0] != u'/')
            return Refuse();
        struct stat st {};
        if (stat(SysPath(strTarget).c_str(), &st) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
    }
    return GetProcessLauncher()->Open(strTarget);
}
