// The display the window layer runs on: which platform Qt is started with, checked beforehand.
#include "platform/ui/display.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The interface every platform plugin declares; the version part changes with Qt.
const QString kPlatformInterface = QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface");

std::string Lower(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

void AddKeys(const QJsonObject& metaData, std::vector<std::string>& keys)
{
    if (!metaData.value(QStringLiteral("IID")).toString().startsWith(kPlatformInterface))
        return;
    const QJsonArray names =
        metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
    for (const auto& name : names) {
        const std::string key = Lower(name.toString().toStdString());
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
}

// The folders Qt looks in for platform plugins.
QStringList PlatformFolders()
{
    QStringList folders;
    const QString pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!pluginPath.isEmpty())
        folders << pluginPath;
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!exe.isEmpty())
        folders << QFileInfo(exe).absolutePath() + QStringLiteral("/platforms");
    return folders;
}

// libxcb, loaded here only, as Qt's X platform loads it, so the program does not depend on it
// otherwise. Loaded once and never unloaded: a connection attempt that was given up may still
// run in it.
struct XCBAPI {
    void* (*connect)(const char*, int*) = nullptr;
    int (*hasError)(void*) = nullptr;
    void (*disconnect)(void*) = nullptr;
    int (*parseDisplay)(const char*, char**, int*, int*) = nullptr;
};
const XCBAPI* LoadXcb()
{
    static const XCBAPI* s_pApi = [] {
        void* hXcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!hXcb)
            return static_cast<XCBAPI*>(nullptr);
        static XCBAPI api;
        api.connect = reinterpret_cast<void* (*)(const char*, int*)>(dlsym(hXcb, "xcb_connect"));
        api.hasError = reinterpret_cast<int (*)(void*)>(dlsym(hXcb, "xcb_connection_has_error"));
        api.disconnect = reinterpret_cast<void (*)(void*)>(dlsym(hXcb, "xcb_disconnect"));
        api.parseDisplay = reinterpret_cast<int (*)(const char*, char**, int*, int*)>(dlsym(hXcb, "xcb_parse_display"));
        if (!api.connect || !api.hasError || !api.disconnect || !api.parseDisplay)
            return static_cast<XCBAPI*>(nullptr);
        return &api;
    }();
    return s_pApi;
}

// The connection that found the X display answering, held until Qt has its own: an X server
// resets when its last client leaves, and a connection made during the reset fails (Qt would
// then abort).
struct XPROBE {
    void* pConnection = nullptr;
    std::string strDisplay;
};
std::mutex g_probeLock;
XPROBE g_probe;

void CloseProbe(XPROBE& probe)
{
    if (probe.pConnection)
        LoadXcb()->disconnect(probe.pConnection);
    probe = XPROBE();
}

// A server that takes the connection and never sends its greeting would hold xcb_connect, which
// has no deadline, for ever.
constexpr auto kAnswerTime = std::chrono::seconds(10);
// Tries after a failed one, while the display's socket still takes connections (its server runs,
// and may be resetting after its last client left).
constexpr int kRetries = 5;
constexpr auto kFirstRetryPause = std::chrono::milliseconds(50);

// One xcb_connect on a thread of its own, given up at the deadline; the thread then closes its
// connection itself whenever it gets one.
class CConnectAttempt {
public:
    static std::shared_ptr<CConnectAttempt> Start(const std::string& strDisplay)
    {
        auto attempt = std::make_shared<CConnectAttempt>();
        std::thread([attempt, strDisplay] {
            void* pConnection = LoadXcb()->connect(strDisplay.c_str(), nullptr);
            std::lock_guard<std::mutex> lock(attempt->m_lock);
            if (attempt->m_bAbandoned) {
                LoadXcb()->disconnect(pConnection);
                return;
            }
            attempt->m_pConnection = pConnection;
            attempt->m_bDone = true;
            attempt->m_done.notify_all();
        }).detach();
        return attempt;
    }
    // The connection (possibly one in an error state), or nullptr when none came by the deadline.
    void* Wait(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_done.wait_until(lock, deadline, [this] { return m_bDone; })) {
            m_bAbandoned = true;
            return nullptr;
        }
        return m_pConnection;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bDone = false;
    bool m_bAbandoned = false;
    void* m_pConnection = nullptr;
};

// Whether the display's socket takes a connection now (no X greeting asked for), within the
// deadline: the unix socket of a local display (abstract, then in /tmp/.X11-unix) or TCP port
// 6000 + display on its host.
bool DisplaySocketTakes(const char* pszDisplay, std::chrono::steady_clock::time_point deadline)
{
    char* pszHost = nullptr;
    int nDisplay = 0, nScreen = 0;
    if (!LoadXcb()->parseDisplay(pszDisplay, &pszHost, &nDisplay, &nScreen))
        return false;
    const std::string host = pszHost ? pszHost : "";
    std::free(pszHost);
    const auto connectWithin = [&](int fd, const sockaddr* pAddress, socklen_t nLength) {
        bool bTaken = connect(fd, pAddress, nLength) == 0;
        if (!bTaken && errno == EINPROGRESS) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{fd, POLLOUT, 0};
            int nError = 0;
            socklen_t nSize = sizeof nError;
            bTaken = left.count() > 0 && poll(&pfd, 1, static_cast<int>(left.count())) == 1 &&
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nSize) == 0 && nError == 0;
        }
        close(fd);
        return bTaken;
    };
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(nDisplay);
        for (const bool bAbstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (bAbstract ? 1 : 0), path.c_str(), path.size());
            const socklen_t nLength =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (bAbstract ? 1 : 0));
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd >= 0 && connectWithin(fd, reinterpret_cast<const sockaddr*>(&address), nLength))
                return true;
        }
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pFound = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(6000 + nDisplay).c_str(), &hints, &pFound) != 0)
        return false;
    bool bTaken = false;
    for (const addrinfo* p = pFound; p && !bTaken; p = p->ai_next) {
        const int fd = socket(p->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bTaken = fd >= 0 && connectWithin(fd, p->ai_addr, p->ai_addrlen);
    }
    freeaddrinfo(pFound);
    return bTaken;
}

// Whether DISPLAY's X display answers, with the connection Qt's X platform makes; strFailure
// says why not.
bool XDisplayAnswers(const char* pszDisplay, std::string& strFailure)
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    if (g_probe.pConnection && g_probe.strDisplay == pszDisplay)
        return true;
    if (!LoadXcb()) {
        strFailure = "the X client library (libxcb) cannot be loaded";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    auto pause = kFirstRetryPause;
    for (int nTry = 0;; ++nTry) {
        void* pConnection = CConnectAttempt::Start(pszDisplay)->Wait(deadline);
        if (!pConnection) {
            strFailure = "its X server took the connection but did not answer within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kAnswerTime).count()) + " seconds";
            return false;
        }
        // xcb_connect never returns null: a failed connection is an object in an error state.
        if (LoadXcb()->hasError(pConnection) == 0) {
            CloseProbe(g_probe);
            g_probe.pConnection = pConnection;
            g_probe.strDisplay = pszDisplay;
            return true;
        }
        LoadXcb()->disconnect(pConnection);
        if (!DisplaySocketTakes(pszDisplay, deadline)) {
            strFailure = "no X server takes connections there";
            return false;
        }
        if (nTry == kRetries || std::chrono::steady_clock::now() + pause >= deadline) {
            strFailure = "its X server ended each of " + std::to_string(nTry + 1) + " connections before it answered";
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause *= 2;
    }
}

}  // namespace

std::vector<std::string> InstalledQtPlatforms()
{
    std::vector<std::string> keys;
    for (const QString& folder : PlatformFolders()) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files))
            AddKeys(QPluginLoader(dir.filePath(name)).metaData(), keys);
    }
    for (const QStaticPlugin& plugin : QPluginLoader::staticPlugins())
        AddKeys(plugin.metaData(), keys);
    return keys;
}

DISPLAYCHOICE ChooseDisplay(const char* pszPlatform, const char* pszDisplay, const std::vector<std::string>& installed,
                            const std::function<bool()>& xAnswers)
{
    const auto isInstalled = [&](const std::string& name) {
        return std::find(installed.begin(), installed.end(), Lower(name)) != installed.end();
    };
    const bool bDisplaySet = pszDisplay && *pszDisplay;
    int nXAsked = 0;  // 0 not yet, 1 answers, -1 does not
    const auto xReady = [&] {
        if (nXAsked == 0)
            nXAsked = bDisplaySet && isInstalled("xcb") && xAnswers() ? 1 : -1;
        return nXAsked > 0;
    };
    DISPLAYCHOICE choice;
    const std::string listed = pszPlatform ? pszPlatform : "";
    for (size_t start = 0; start < listed.size();) {
        size_t end = listed.find(';', start);
        if (end == std::string::npos)
            end = listed.size();
        const std::string entry = listed.substr(start, end - start);
        start = end + 1;
        const std::string name = entry.substr(0, entry.find(':'));
        if (name.empty())
            continue;
        if (!isInstalled(name)) {
            choice.strMissing += (choice.strMissing.empty() ? "" : ",") + name;
            continue;
        }
        if (Lower(name) != "xcb" || xReady()) {
            choice.nState = DISPLAY_READY;
            choice.strPlatform = entry;
            return choice;
        }
    }
    if (xReady()) {
        choice.nState = DISPLAY_READY;
        choice.strPlatform = "xcb";
    } else if (bDisplaySet) {
        choice.nState = DISPLAY_UNREACHABLE;
        choice.strDisplay = pszDisplay;
    } else {
        choice.nState = DISPLAY_NONE;
    }
    return choice;
}

DISPLAYCHOICE CheckDisplay()
{
    const char* pszDisplay = std::getenv("DISPLAY");
    std::string strFailure;
    DISPLAYCHOICE choice = ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), pszDisplay, InstalledQtPlatforms(),
                                         [&] { return XDisplayAnswers(pszDisplay, strFailure); });
    if (choice.nState == DISPLAY_UNREACHABLE)
        choice.strWhy = strFailure;
    return choice;
}

void ReleaseDisplayProbe()
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    CloseProbe(g_probe);
}
