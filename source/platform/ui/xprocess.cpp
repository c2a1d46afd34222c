// Across processes: named mutexes as file locks and top-level windows published as local sockets.
#include "platform/ui/xprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/lasterror.h"
#include "platform/ui/window.h"
#include "platform/ui/xprocess_p.h"

namespace {

// Window-layer requests between processes (one per connection).
constexpr uint32_t kMagic = 0x31575856;  // "VXW1"
enum : uint32_t { CMD_PING = 0, CMD_POST = 1, CMD_SHOW = 2, CMD_FOREGROUND = 3, CMD_ISICONIC = 4 };

struct Request {
    uint32_t magic;
    uint32_t cmd;
    uint32_t msg;
    uint32_t captionLength;  // UTF-8 bytes that follow
    uint64_t wParam;
    int64_t lParam;
};

std::mutex g_lock;
CString g_runtimeOverride;

std::string Utf8(const CString& s) { return s.ToUtf8(); }

bool SafeFolder(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(path.c_str(), &st) != 0)
            return false;
    }
    // Ours, a real folder, and nobody else may write into it.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

// The first safe folder of: the folder given (SetRuntimeFolder, else $VEXA_RUNTIME_DIR), the
// desktop's runtime folder, a folder of ours in $TMPDIR (or /tmp), one in the home folder. Copies of the
// program started alike walk the same list, so they still meet in one folder when an earlier
// one is not safe (another user made it, or others may write into it).
std::string RuntimeFolder()
{
    CString override;
    {
        std::lock_guard<std::mutex> g(g_lock);
        override = g_runtimeOverride;
    }
    // Each folder with the folder it is made in, when that one must be safe too.
    std::vector<std::pair<std::string, std::string>> candidates;
    if (!override.IsEmpty())
        candidates.emplace_back(Utf8(override), std::string());
    else if (const char* v = std::getenv("VEXA_RUNTIME_DIR"); v && *v)
        candidates.emplace_back(v, std::string());
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/')
        candidates.emplace_back(std::string(x) + "/vexa", x);
    const char* tmp = std::getenv("TMPDIR");
    candidates.emplace_back(std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vexa-" + std::to_string(::getuid()),
                            std::string());
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        candidates.emplace_back(std::string(home) + "/.cache/vexa-runtime", std::string(home) + "/.cache");
    for (const auto& [dir, parent] : candidates) {
        if ((parent.empty() || SafeFolder(parent)) && SafeFolder(dir))
            return dir;
    }
    return std::string();
}

std::string SafeName(const std::string& name)
{
    std::string out;
    char hex[4];
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.empty() || out[0] == '.')
        out = "_" + out;
    return out.substr(0, 120);
}

std::string CaptionHash(const std::string& caption)
{
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : caption) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// --- Mutexes ------------------------------------------------------------------------------------------------
struct MutexRec {
    int fd;
    bool owned;
};
std::map<uintptr_t, MutexRec> g_mutexes;
uintptr_t g_nextMutex = 1;
constexpr uintptr_t kMutexTag = 0x6D00000000000000ULL;

// --- Published windows --------------------------------------------------------------------------------------
struct Published {
    HWND hwnd;
    std::string caption;
    std::string path;
    int fd;
};
std::vector<Published> g_published;
int g_wakePipe[2] = {-1, -1};
bool g_listening = false;

// The published sockets' paths as a signal handler may read them: a signal that ends the process
// (Ctrl+C of the terminal, a stop by the session) would leave the socket files behind.
struct SIGNALSLOT {
    std::atomic<bool> bUsed{false};
    char szPath[sizeof(sockaddr_un::sun_path)] = {};
};
SIGNALSLOT g_signalSlots[16];
bool g_bSignalsHandled = false;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: unlink and raise only. The signal then ends the process as it would have.
void RemoveSocketsAndEnd(int nSignal)
{
    const int nSavedErrno = errno;
    for (SIGNALSLOT& slot : g_signalSlots)
        if (slot.bUsed.load(std::memory_order_acquire))
            ::unlink(slot.szPath);
    ::raise(nSignal);  // blocked until the handler returns; the handler is reset by then
    errno = nSavedErrno;
}

// Called under g_lock. Only signals left to their default action: one the process ignores or
// handles itself keeps that.
void NoteSocketForSignals(const std::string& path)
{
    for (SIGNALSLOT& slot : g_signalSlots) {
        if (slot.bUsed.load(std::memory_order_relaxed))
            continue;
        std::memcpy(slot.szPath, path.c_str(), path.size() + 1);
        slot.bUsed.store(true, std::memory_order_release);
        break;
    }
    if (g_bSignalsHandled)
        return;
    g_bSignalsHandled = true;
    for (const int nSignal : kEndingSignals) {
        struct sigaction old {};
        if (::sigaction(nSignal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler {};
        handler.sa_handler = RemoveSocketsAndEnd;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESETHAND;
        ::sigaction(nSignal, &handler, nullptr);
    }
}

void ForgetSocketForSignals(const std::string& path)
{
    for (SIGNALSLOT& slot : g_signalSlots)
        if (slot.bUsed.load(std::memory_order_relaxed) && path == slot.szPath)
            slot.bUsed.store(false, std::memory_order_release);
}

struct RemoteRec {
    std::string path;
    std::string caption;
};
std::map<uintptr_t, RemoteRec> g_remotes;
uintptr_t g_nextRemote = 1;
constexpr uintptr_t kRemoteTag = 0x7F00000000000000ULL;

int ConnectTo(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// One request and its one-byte answer; -1 when the peer is gone or silent for 2 s.
int Ask(const std::string& path, uint32_t cmd, const std::string& caption, UINT msg = 0, WPARAM wp = 0, LPARAM lp = 0)
{
    int fd = ConnectTo(path);
    if (fd < 0)
        return -1;
    std::vector<char> packet(sizeof(Request) + caption.size());
    Request req{kMagic, cmd, msg, static_cast<uint32_t>(caption.size()), wp, lp};
    std::memcpy(packet.data(), &req, sizeof req);
    std::memcpy(packet.data() + sizeof req, caption.data(), caption.size());
    int answer = -1;
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size())) {
        pollfd p{fd, POLLIN, 0};
        char reply = 0;
        if (::poll(&p, 1, 2000) == 1 && ::recv(fd, &reply, 1, 0) == 1)
            answer = static_cast<unsigned char>(reply);
    }
    ::close(fd);
    return answer;
}

// Messages that other processes may post here (AllowCrossProcessMessage).
std::set<UINT> g_allowedMessages;
std::atomic<XPROCESSREPORTPROC> g_pfnReport{nullptr};

void Report(const CString& strText)
{
    if (XPROCESSREPORTPROC pfn = g_pfnReport.load())
        pfn(strText);
    else
        std::fprintf(stderr, "%s\n", strText.ToUtf8().c_str());
}

bool IsAllowedMessage(UINT msg)
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_allowedMessages.count(msg) != 0;
}

void Refuse(const Request& req, const std::string& caption)
{
    CString text;
    text.Format(u"Refused a request from another process to the window \"%s\": command %d, message 0x%X",
                CString::FromUtf8(caption), static_cast<int>(req.cmd), static_cast<int>(req.msg));
    Report(text);
}

// What the request asks of the window once the answer is sent; false when it is refused.
bool Admit(const Request& req)
{
    switch (req.cmd) {
        case CMD_PING:
        case CMD_FOREGROUND:
        case CMD_ISICONIC: return true;
        case CMD_SHOW: return req.lParam >= SW_HIDE && req.lParam <= SW_SHOWDEFAULT;
        // Only the program's own cross-process messages, whose values are plain numbers: every
        // other message may carry a pointer that would be read, written or freed here.
        case CMD_POST: return IsAllowedMessage(req.msg);
        default: return false;
    }
}

// Only the same user's processes are heard.
bool IsOwnUser(int client)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Answers the one request of a client whose packet has arrived.
void Serve(int client)
{
    char buf[4096];
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n < static_cast<ssize_t>(sizeof(Request)))
        return;
    Request req;
    std::memcpy(&req, buf, sizeof req);
    if (req.magic != kMagic || sizeof(Request) + req.captionLength != static_cast<size_t>(n))
        return;
    const std::string caption(buf + sizeof(Request), req.captionLength);
    HWND target = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (const auto& pub : g_published)
            if (pub.caption == caption)
                target = pub.hwnd;
    }
    const bool admitted = Admit(req);
    if (!admitted)
        Refuse(req, caption);
    const bool live = admitted && target && IsWindow(target);
    char reply = 0;
    if (live)
        // The state is read on this thread: only an atomic flag is touched.
        reply = req.cmd == CMD_ISICONIC ? (::IsIconic(target) ? 1 : 0) : 1;
    // The answer goes first: a receiver that ends on the message must not leave its sender
    // without one.
    ::send(client, &reply, 1, MSG_NOSIGNAL);
    if (!live)
        return;
    switch (req.cmd) {
        case CMD_POST:
            ::PostMessage(target, req.msg, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam));
            break;
        case CMD_SHOW:
        case CMD_FOREGROUND: ::PostMessage(target, WM_VX_REMOTECMD, req.cmd, static_cast<LPARAM>(req.lParam)); break;
        default: break;
    }
}

// A connection accepted and not yet answered; it is dropped when nothing came by its deadline.
struct PendingClient {
    int fd;
    std::chrono::steady_clock::time_point deadline;
};
constexpr auto kRequestWait = std::chrono::milliseconds(1000);
// More silent connections than this: the oldest is dropped to make room.
constexpr size_t kMaxPendingClients = 64;

// Milliseconds until the nearest deadline, for poll; -1 when none.
int PollTimeout(const std::vector<PendingClient>& pending)
{
    if (pending.empty())
        return -1;
    auto nearest = pending.front().deadline;
    for (const PendingClient& c : pending)
        nearest = std::min(nearest, c.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// All listeners and all waiting connections are watched together, so a connection that sends
// nothing holds back no other request.
void ListenLoop()
{
    std::vector<PendingClient> pending;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{g_wakePipe[0], POLLIN, 0});
        for (const PendingClient& c : pending)
            fds.push_back(pollfd{c.fd, POLLIN, 0});
        const size_t nFirstListener = fds.size();
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (const auto& pub : g_published)
                fds.push_back(pollfd{pub.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), PollTimeout(pending)) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(g_wakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        // Waiting connections: answered when their request is there, dropped when late or gone.
        const auto now = std::chrono::steady_clock::now();
        std::vector<PendingClient> still;
        for (size_t i = 0; i < pending.size(); ++i) {
            const short revents = fds[1 + i].revents;
            if (revents & POLLIN)
                Serve(pending[i].fd);
            else if (!(revents & (POLLHUP | POLLERR | POLLNVAL)) && now < pending[i].deadline) {
                still.push_back(pending[i]);
                continue;
            }
            ::close(pending[i].fd);
        }
        pending.swap(still);
        for (size_t i = nFirstListener; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            if (!IsOwnUser(client)) {
                ::close(client);
                continue;
            }
            if (pending.size() >= kMaxPendingClients) {
                ::close(pending.front().fd);
                pending.erase(pending.begin());
            }
            pending.push_back(PendingClient{client, now + kRequestWait});
        }
    }
}

void WakeListener()
{
    if (g_wakePipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t r = ::write(g_wakePipe[1], &c, 1);
    }
}

bool IsRemoteHandle(HWND h) { return (reinterpret_cast<uintptr_t>(h) & 0xFF00000000000000ULL) == kRemoteTag; }

bool RemoteOf(HWND h, RemoteRec& out)
{
    if (!IsRemoteHandle(h))
        return false;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_remotes.find(reinterpret_cast<uintptr_t>(h) & ~0xFF00000000000000ULL);
    if (it == g_remotes.end())
        return false;
    out = it->second;
    return true;
}

}  // namespace

// --- Mutexes ------------------------------------------------------------------------------------------------
HANDLE CreateMutex(void* lpMutexAttributes, BOOL bInitialOwner, LPCTSTR lpName)
{
    const std::string dir = RuntimeFolder();
    if (dir.empty() || !lpName || !lpName[0]) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::string path = dir + "/mutex-" + SafeName(Utf8(CString(lpName))) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    const bool owned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!owned && errno != EWOULDBLOCK) {
        SetLastErrorFromErrno();
        ::close(fd);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    const uintptr_t id = g_nextMutex++;
    g_mutexes[id] = MutexRec{fd, owned};
    SetLastError(owned ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return reinterpret_cast<HANDLE>(kMutexTag | id);
}

BOOL ReleaseMutex(HANDLE hMutex)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_mutexes.find(reinterpret_cast<uintptr_t>(hMutex) & ~0xFF00000000000000ULL);
    if ((reinterpret_cast<uintptr_t>(hMutex) & 0xFF00000000000000ULL) != kMutexTag || it == g_mutexes.end() ||
        !it->second.owned)
        return FALSE;
    ::flock(it->second.fd, LOCK_UN);
    it->second.owned = false;
    return TRUE;
}

void AllowCrossProcessMessage(UINT msg)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_allowedMessages.insert(msg);
}

void SetCrossProcessReportProc(XPROCESSREPORTPROC pfnReport) { g_pfnReport.store(pfnReport); }

void SetRuntimeFolder(const CString& folder)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_runtimeOverride = folder;
}

CString GetRuntimeFolder() { return CString::FromUtf8(RuntimeFolder()); }

// --- The layer's hooks -----------------------------------------------------------------------------------------
void PublishWindowVx(HWND h, const CString& caption)
{
    const std::string dir = RuntimeFolder();
    if (dir.empty())
        return;
    const std::string cap = Utf8(caption);
    const std::string base = dir + "/w-" + CaptionHash(cap) + "-";
    for (int n = 0; n < 8; ++n) {
        const std::string path = base + std::to_string(n) + ".sock";
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // A live socket belongs to another window of the same caption; a dead one is left
            // over from a process that ended.
            const int probe = ConnectTo(path);
            if (probe >= 0) {
                ::close(probe);
                continue;
            }
            if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0)
                continue;
        }
        sockaddr_un addr{};
        if (path.size() >= sizeof(addr.sun_path))
            return;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            continue;
        }
        ::chmod(path.c_str(), 0600);
        std::lock_guard<std::mutex> g(g_lock);
        g_published.push_back(Published{h, cap, path, fd});
        NoteSocketForSignals(path);
        if (!g_listening) {
            if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
                return;
            g_listening = true;
            std::thread(ListenLoop).detach();
        }
        WakeListener();
        return;
    }
}

void UnpublishWindowVx(HWND h)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (auto it = g_published.begin(); it != g_published.end();) {
        if (it->hwnd == h) {
            ForgetSocketForSignals(it->path);
            ::unlink(it->path.c_str());
            ::close(it->fd);
            it = g_published.erase(it);
        } else {
            ++it;
        }
    }
    WakeListener();
}

BOOL IsRemoteWindowVx(HWND h)
{
    RemoteRec r;
    if (!RemoteOf(h, r))
        return FALSE;
    return TRUE;
}

HWND FindRemoteWindowVx(LPCTSTR lpWindowName)
{
    const std::string dir = RuntimeFolder();
    if (dir.empty() || !lpWindowName)
        return nullptr;
    const std::string cap = Utf8(CString(lpWindowName));
    const std::string base = dir + "/w-" + CaptionHash(cap) + "-";
    for (int n = 0; n < 8; ++n) {
        const std::string path = base + std::to_string(n) + ".sock";
        if (Ask(path, CMD_PING, cap) != 1)
            continue;
        std::lock_guard<std::mutex> g(g_lock);
        for (const auto& [id, rec] : g_remotes)
            if (rec.path == path && rec.caption == cap)
                return reinterpret_cast<HWND>(kRemoteTag | id);
        const uintptr_t id = g_nextRemote++;
        g_remotes[id] = RemoteRec{path, cap};
        return reinterpret_cast<HWND>(kRemoteTag | id);
    }
    return nullptr;
}

BOOL RemotePostMessageVx(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    RemoteRec r;
    if (!RemoteOf(h, r))
        return FALSE;
    return Ask(r.path, CMD_POST, r.caption, msg, wp, lp) == 1 ? TRUE : FALSE;
}

BOOL RemoteShowWindowVx(HWND h, int nCmdShow)
{
    RemoteRec r;
    if (!RemoteOf(h, r))
        return FALSE;
    return Ask(r.path, CMD_SHOW, r.caption, 0, 0, nCmdShow) == 1 ? TRUE : FALSE;
}

BOOL RemoteSetForegroundVx(HWND h)
{
    RemoteRec r;
    if (!RemoteOf(h, r))
        return FALSE;
    return Ask(r.path, CMD_FOREGROUND, r.caption) == 1 ? TRUE : FALSE;
}

BOOL RemoteIsIconicVx(HWND h)
{
    RemoteRec r;
    if (!RemoteOf(h, r))
        return FALSE;
    return Ask(r.path, CMD_ISICONIC, r.caption) == 1 ? TRUE : FALSE;
}

// Runs a remote command on the user-interface thread (the default handling of WM_VX_REMOTECMD).
LRESULT RemoteCommandVx(HWND h, WPARAM cmd, LPARAM arg)
{
    if (cmd == CMD_SHOW)
        ::ShowWindow(h, static_cast<int>(arg));
    else if (cmd == CMD_FOREGROUND)
        ::SetForegroundWindow(h);
    return 0;
}
