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

#include <algorithm>
#include <cstdlib>
#include <mutex>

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

// The connection that found the X display answering, held until Qt has its own: an X server
// resets when its last client leaves, and a connection made during the reset fails (Qt would
// then abort).
struct XPROBE {
    void* hXcb = nullptr;
    void* pConnection = nullptr;
    void (*disconnect)(void*) = nullptr;
    std::string strDisplay;
};
std::mutex g_probeLock;
XPROBE g_probe;

void CloseProbe(XPROBE& probe)
{
    if (probe.pConnection)
        probe.disconnect(probe.pConnection);
    if (probe.hXcb)
        dlclose(probe.hXcb);
    probe = XPROBE();
}

// Whether DISPLAY's X display answers, with the connection Qt's X platform makes. libxcb is
// loaded here only, as that platform loads it, so the program does not depend on it otherwise.
bool XDisplayAnswers(const char* pszDisplay)
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    if (g_probe.pConnection && g_probe.strDisplay == pszDisplay)
        return true;
    XPROBE probe;
    probe.hXcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!probe.hXcb)
        return false;
    using ConnectFn = void* (*)(const char*, int*);
    using HasErrorFn = int (*)(void*);
    const auto connect = reinterpret_cast<ConnectFn>(dlsym(probe.hXcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasErrorFn>(dlsym(probe.hXcb, "xcb_connection_has_error"));
    probe.disconnect = reinterpret_cast<void (*)(void*)>(dlsym(probe.hXcb, "xcb_disconnect"));
    if (!connect || !hasError || !probe.disconnect) {
        CloseProbe(probe);
        return false;
    }
    // xcb_connect never returns null: a failed connection is an object in an error state.
    probe.pConnection = connect(pszDisplay, nullptr);
    if (hasError(probe.pConnection) != 0) {
        CloseProbe(probe);
        return false;
    }
    probe.strDisplay = pszDisplay;
    CloseProbe(g_probe);
    g_probe = probe;
    return true;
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
    return ChooseDisplay(std::getenv("QT_QPA_PLATFORM"), pszDisplay, InstalledQtPlatforms(),
                         [pszDisplay] { return XDisplayAnswers(pszDisplay); });
}

void ReleaseDisplayProbe()
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    CloseProbe(g_probe);
}
