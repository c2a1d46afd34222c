// Drives from the mount table and sysfs, the test provider, and the mount-table watcher.
#include "platform/core/drives.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The installed test provider, or null when the real provider is in use. It is atomic because the
// watcher thread reads it while SetDriveProvider may store into it from another thread.
std::atomic<IDriveProvider*> g_provider{nullptr};

// Never destroyed: the watcher thread may still read it while static objects go away.
CMountTableDriveProvider& RealProvider()
{
    // The provider is allocated on the first call and never deleted, so the returned reference
    // stays valid until the process ends. C++ makes the initialisation of a function-local static
    // thread-safe.
    static CMountTableDriveProvider* provider = new CMountTableDriveProvider;
    return *provider;
}

IDriveProvider* Provider()
{
    // The pointer is loaded once, so a concurrent SetDriveProvider gives either the old provider
    // or the new one, never a mix.
    IDriveProvider* p = g_provider.load();
    return p ? p : &RealProvider();
}

// The root as a path without its trailing slash names a symbolic link ("/" never does).
bool IsRootLink(const CString& root)
{
    // Trailing slashes are stripped because lstat on "link/" resolves the link instead of
    // reporting it. For example "/media/x/" is tested as "/media/x". The loop keeps at least one
    // character, so "/" stays "/".
    std::string path = root.ToUtf8();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    return path != "/" && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

CString WithSlash(CString root)
{
    // An empty root becomes "/", "/mnt/card" becomes "/mnt/card/", and a root already ending in
    // "/" is returned unchanged.
    if (root.IsEmpty() || root[root.GetLength() - 1] != u'/')
        root += u'/';
    return root;
}

// Mount table fields escape blanks, tabs, line ends and backslashes as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash followed by three digits is read as an octal byte. For example "\040" gives
        // (0<<6)|(4<<3)|0 = 32, a space, so "/media/My\040Card" becomes "/media/My Card". Any
        // other backslash is copied as it is.
        if (s[i] == '\\' && i + 3 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1])) &&
            isdigit(static_cast<unsigned char>(s[i + 2])) && isdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else
            out += s[i];
    }
    return out;
}

// One parsed mountinfo line: the unescaped mount point, the type and source taken after the "-"
// separator, and the device numbers.
struct MOUNT {
    std::string mountPoint;
    std::string fsType;
    std::string source;
    unsigned major = 0;
    unsigned minor = 0;
};

// Returns false when the line has fewer than five leading fields, has no "-" separator, has no
// type after it, or has a device field without a colon. The source after the type is optional.
bool ParseMountInfoLine(const std::string& line, MOUNT& m)
{
    // id parent major:minor root mount-point options [optional fields...] - type source super
    std::istringstream in(line);
    std::string id, parent, devno, root, mountPoint;
    if (!(in >> id >> parent >> devno >> root >> mountPoint))
        return false;
    std::string field;
    bool sep = false;
    // The optional fields vary in number, so they are skipped word by word up to the "-".
    while (in >> field)
        if (field == "-") {
            sep = true;
            break;
        }
    if (!sep || !(in >> m.fsType))
        return false;
    in >> m.source;
    size_t colon = devno.find(':');
    if (colon == std::string::npos)
        return false;
    // strtoul stops at the colon, so "8:17" gives major 8 here and minor 17 from the text after
    // the colon.
    m.major = static_cast<unsigned>(strtoul(devno.c_str(), nullptr, 10));
    m.minor = static_cast<unsigned>(strtoul(devno.c_str() + colon + 1, nullptr, 10));
    m.mountPoint = Unescape(mountPoint);
    m.source = Unescape(m.source);
    return true;
}

// Only for sysfs attributes: fixed system paths, not the program's or a card's files.
std::string ReadFirstWord(const std::string& path)
{
    // A missing or unreadable attribute yields an empty string, which callers compare against
    // fixed words.
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

std::string Parent(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/a/b" gives "/a"; "/a", or a path without any slash, gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Canonical(const std::string& path)
{
    char buf[PATH_MAX];
    // Links and ".." are resolved. The result is empty when the path does not exist or cannot be
    // resolved.
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string LinkName(const std::string& path)
{
    char buf[PATH_MAX];
    // One byte is kept free for the terminator. The result is the last component of the target, so
    // a subsystem link to "../../bus/usb" gives "usb". It is empty when the path is not a link.
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    buf[n] = 0;
    std::string target(buf);
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

bool IsUnder(const std::string& path, const std::string& prefix)
{
    // This is a plain text prefix test. Callers pass prefixes ending in "/", so "/media2" does not
    // count as under "/media/".
    return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The callback and the watcher; built on first use and never destroyed, so a watcher still
// running at the end of the process is simply ended with it.
struct WATCH_STATE {
    std::mutex callbackLock;
    // Held by shared_ptr so RaiseDriveChange can copy it under the lock and call it outside. A
    // callback replaced meanwhile stays alive until that call returns.
    std::shared_ptr<DRIVECHANGEPROC> callback;
    std::mutex watchLock;  // serialises SetDriveChangeCallback
    std::thread thread;
    // The watcher polls the read end, and one byte written to the write end ends its loop. Both
    // are -1 while no watcher runs.
    int stopPipe[2] = {-1, -1};
};

WATCH_STATE& Watch()
{
    static WATCH_STATE* state = new WATCH_STATE;
    return *state;
}

std::vector<CString> RemovableRoots(const std::vector<DRIVE_INFO>& drives)
{
    // Only removable roots take part in the watcher's comparison, so "/" and other drives never
    // raise events.
    std::vector<CString> roots;
    for (const DRIVE_INFO& d : drives)
        if (d.nType == DRIVE_REMOVABLE)
            roots.push_back(d.strRoot);
    return roots;
}

void WatchMounts(int stopFd)
{
    CMountTableDriveProvider& real = RealProvider();
    // The snapshot is taken before the first poll, so drives already present when the callback is
    // installed raise no arrival.
    std::vector<CString> known = RemovableRoots(real.GetDrives());
    // The kernel's own mount table: a fixed path no one else can plant anything at.
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    for (;;) {
        struct pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLPRI, 0}};
        // The mount table wakes us on a change; the time-out also catches sysfs-only changes.
        int r = poll(fds, fd >= 0 ? 2 : 1, 1000);
        // The stop request is checked before any scan, so no event is raised after StopWatcher has
        // written its byte and this pass sees it.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            break;
        // `known` is not updated while a test provider is installed. After it is removed, the next
        // pass reports differences against the last real scan.
        if (g_provider.load() != nullptr)
            continue;  // a test provider raises its own events
        std::vector<CString> now = RemovableRoots(real.GetDrives());
        // Removals are raised before arrivals. For known {"/media/a/"} and now {"/media/b/"}, the
        // removal of a comes first, then the arrival of b. A root that vanished and came back
        // between two scans raises nothing.
        for (const CString& root : known)
            if (std::find(now.begin(), now.end(), root) == now.end())
                RaiseDriveChange(DBT_DEVICEREMOVECOMPLETE, root);
        for (const CString& root : now)
            if (std::find(known.begin(), known.end(), root) == known.end())
                RaiseDriveChange(DBT_DEVICEARRIVAL, root);
        known = std::move(now);
    }
    if (fd >= 0)
        close(fd);
}

void StopWatcher()
{
    WATCH_STATE& w = Watch();
    // No joinable thread means no watcher is running, and the pipe is already closed.
    if (!w.thread.joinable())
        return;
    ssize_t ignored = write(w.stopPipe[1], "x", 1);
    (void)ignored;
    // join returns only after the loop has exited, so the watcher raises no further event once
    // this call returns. Only then are both pipe ends closed.
    w.thread.join();
    close(w.stopPipe[0]);
    close(w.stopPipe[1]);
    w.stopPipe[0] = w.stopPipe[1] = -1;
}

}  // namespace

CMountTableDriveProvider::CMountTableDriveProvider(std::string mountInfoPath, std::string sysfsRoot,
                                                   std::vector<std::string> mediaPrefixes)
    : m_mountInfoPath(std::move(mountInfoPath)), m_sysfsRoot(std::move(sysfsRoot)),
      m_mediaPrefixes(std::move(mediaPrefixes))
{}

bool CMountTableDriveProvider::IsRemovableDevice(unsigned major, unsigned minor) const
{
    // The sysfs root is resolved so it compares as a prefix with the resolved device path used in
    // the walk below.
    const std::string sysRoot = Canonical(m_sysfsRoot);
    if (sysRoot.empty())
        return false;
    const std::string dev =
        Canonical(m_sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (dev.empty())
        return false;
    // For a partition such as 8:17 (a "partition" attribute exists), the removable flag and bus
    // are those of the parent disk directory.
    const std::string disk = Exists(dev + "/partition") ? Parent(dev) : dev;
    if (ReadFirstWord(disk + "/removable") == "1")
        return true;
    // A disk below a hot-plug bus (a USB card reader, an SD slot) counts as removable; an eMMC
    // chip soldered on the board reports its card type as "MMC" and does not.
    for (std::string dir = disk; IsUnder(dir, sysRoot + "/") && dir != sysRoot; dir = Parent(dir)) {
        std::string subsystem = LinkName(dir + "/subsystem");
        if (subsystem == "mmc")
            return ReadFirstWord(dir + "/type") != "MMC";
        if (subsystem == "usb" || subsystem == "memstick" || subsystem == "pcmcia" || subsystem == "ieee1394")
            return true;
    }
    return false;
}

UINT CMountTableDriveProvider::ClassifyMount(const std::string& mountPoint, const std::string& fsType,
                                             const std::string& source, unsigned major, unsigned minor) const
{
    static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "fuse.sshfs", "afs", "ceph"};
    static const char* const kRam[] = {"tmpfs", "ramfs"};
    // Optical file systems are classified as CD-ROM before any location test, so an image mounted
    // under /media is not listed as removable.
    if (fsType == "iso9660" || fsType == "udf")
        return DRIVE_CDROM;
    // "/" itself never counts as removable. For "/media/user/CARD", withSlash is
    // "/media/user/CARD/", which lies under "/media/" and differs from it, so it is removable.
    // "/media" itself gives "/media/", which equals the prefix and so does not match. A major of 0
    // skips the sysfs lookup.
    if (mountPoint != "/") {
        std::string withSlash = mountPoint + "/";
        for (const std::string& prefix : m_mediaPrefixes)
            if (IsUnder(withSlash, prefix) && withSlash != prefix)
                return DRIVE_REMOVABLE;
        if (major != 0 && IsRemovableDevice(major, minor))
            return DRIVE_REMOVABLE;
    }
    for (const char* t : kRemote)
        if (fsType == t)
            return DRIVE_REMOTE;
    for (const char* t : kRam)
        if (fsType == t)
            return DRIVE_RAMDISK;
    return DRIVE_FIXED;
}

std::vector<DRIVE_INFO> CMountTableDriveProvider::GetDrives()
{
    // The mount table (/proc/self/mountinfo, or a test's copy): read only, a fixed path.
    std::ifstream in(m_mountInfoPath);
    // An unreadable table gives an empty list, without even "/".
    if (!in)
        return {};
    std::vector<MOUNT> mounts;
    std::string line;
    while (std::getline(in, line)) {
        MOUNT m;
        if (!ParseMountInfoLine(line, m))
            continue;
        // A later mount on the same point hides the earlier one.
        mounts.erase(
            std::remove_if(mounts.begin(), mounts.end(), [&](const MOUNT& o) { return o.mountPoint == m.mountPoint; }),
            mounts.end());
        mounts.push_back(std::move(m));
    }
    std::vector<DRIVE_INFO> drives;
    // "/" is always listed first as fixed, whatever the table says about it.
    drives.push_back({CString(u"/"), DRIVE_FIXED});
    for (const MOUNT& m : mounts) {
        if (m.mountPoint == "/")
            continue;
        // Only removable mounts are listed; CD-ROM, remote, RAM and other fixed mounts are left
        // out.
        if (ClassifyMount(m.mountPoint, m.fsType, m.source, m.major, m.minor) == DRIVE_REMOVABLE)
            drives.push_back({WithSlash(CString::FromUtf8(m.mountPoint)), DRIVE_REMOVABLE});
    }
    return drives;
}

// Only the pointer is stored; no arrival or removal events are raised for the switch.
void SetDriveProvider(IDriveProvider* provider) { g_provider.store(provider); }

std::vector<DRIVE_INFO> GetDriveList() { return Provider()->GetDrives(); }

DWORD GetLogicalDriveStrings(DWORD nBufferLength, LPTSTR lpBuffer)
{
    std::vector<DRIVE_INFO> drives = GetDriveList();
    // Example: for "/" and "/media/a/" (9 characters), total = 1 + 2 + 10 = 13. A 13-element
    // buffer receives both roots and the final zero, and the call returns 12. The list is read
    // anew on each call, so it can change between a sizing call and a filling call; the second
    // call then just returns the larger size.
    size_t total = 1;
    for (const DRIVE_INFO& d : drives)
        total += static_cast<size_t>(d.strRoot.GetLength()) + 1;
    if (!lpBuffer || nBufferLength < total)
        return static_cast<DWORD>(total);
    LPTSTR p = lpBuffer;
    for (const DRIVE_INFO& d : drives) {
        p = std::copy(d.strRoot.GetString(), d.strRoot.GetString() + d.strRoot.GetLength(), p);
        *p++ = 0;
    }
    *p = 0;
    return static_cast<DWORD>(total - 1);
}

UINT GetDriveType(LPCTSTR lpRootPathName)
{
    // A null or empty name means "/". The comparison below is exact text, so "/media/a" matches
    // the listed "/media/a/" but "/media//a/" does not.
    CString root = WithSlash(lpRootPathName && *lpRootPathName ? CString(lpRootPathName) : CString(u"/"));
    // A root that is a symbolic link is no drive: whatever it points to would be taken for the card.
    if (IsRootLink(root))
        return DRIVE_NO_ROOT_DIR;
    for (const DRIVE_INFO& d : GetDriveList())
        if (d.strRoot == root)
            return d.nType;
    return DRIVE_NO_ROOT_DIR;
}

void RaiseDriveChange(UINT nEvent, const CString& strRoot)
{
    std::shared_ptr<DRIVECHANGEPROC> callback;
    {
        // The copy is taken under the lock, and the lock is released before the call so the
        // callback never runs while callbackLock is held.
        std::lock_guard<std::mutex> lock(Watch().callbackLock);
        callback = Watch().callback;
    }
    if (callback && *callback)
        (*callback)(nEvent, strRoot);
}

void SetDriveChangeCallback(DRIVECHANGEPROC callback)
{
    WATCH_STATE& w = Watch();
    // watchLock keeps two concurrent installs from starting two watchers or closing each other's
    // pipe.
    std::lock_guard<std::mutex> watch(w.watchLock);
    // The old watcher is stopped before the callback is swapped, so it can no longer raise events
    // once the new callback is in place.
    StopWatcher();
    const bool bInstall = static_cast<bool>(callback);
    {
        std::lock_guard<std::mutex> lock(w.callbackLock);
        w.callback = bInstall ? std::make_shared<DRIVECHANGEPROC>(std::move(callback)) : nullptr;
    }
    if (!bInstall)
        return;
    // If the pipe cannot be made, the callback stays installed with no watcher thread.
    if (pipe2(w.stopPipe, O_CLOEXEC) != 0)
        return;  // no watcher: test providers still raise their events
    // The watcher takes its own snapshot on start, so it reports only changes after this point.
    w.thread = std::thread(WatchMounts, w.stopPipe[0]);
}

std::vector<DRIVE_INFO> CTestDriveProvider::GetDrives()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_drives;
}

void CTestDriveProvider::SetDrives(std::vector<DRIVE_INFO> drives)
{
    // Roots are normalised to a trailing "/" so they match GetDriveType's normalised argument.
    for (DRIVE_INFO& d : drives)
        d.strRoot = WithSlash(d.strRoot);
    std::lock_guard<std::mutex> lock(m_lock);
    m_drives = std::move(drives);
}

void CTestDriveProvider::AddDrive(const CString& strRoot, UINT nType)
{
    CString root = WithSlash(strRoot);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_drives.push_back({root, nType});
    }
    // The event is raised after m_lock is released, so a callback may call GetDrives on this
    // provider without deadlocking on the non-recursive mutex.
    RaiseDriveChange(DBT_DEVICEARRIVAL, root);
}

void CTestDriveProvider::RemoveDrive(const CString& strRoot)
{
    CString root = WithSlash(strRoot);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Every entry with that root is removed. The removal event is raised even when nothing
        // matched.
        m_drives.erase(
            std::remove_if(m_drives.begin(), m_drives.end(), [&](const DRIVE_INFO& d) { return d.strRoot == root; }),
            m_drives.end());
    }
    RaiseDriveChange(DBT_DEVICEREMOVECOMPLETE, root);
}

BOOL GetMountOptions(unsigned long long nDevice, MOUNT_OPTIONS& options, const std::string& strMountInfoPath)
{
    // The kernel's own table (or a test's fixture): read only, never written.
    std::ifstream in(strMountInfoPath);
    if (!in)
        return FALSE;
    // The device number is split with the standard major/minor macros to match the "major:minor"
    // field of each line.
    const unsigned nMajor = major(static_cast<dev_t>(nDevice));
    const unsigned nMinor = minor(static_cast<dev_t>(nDevice));
    BOOL bFound = FALSE;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        unsigned a = 0, b = 0;
        char colon = 0;
        std::istringstream pair(numbers);
        // Lines whose third field is not "a:b" or names another device are skipped.
        if (!(pair >> a >> colon >> b) || colon != ':' || a != nMajor || b != nMinor)
            continue;
        // Everything after " - " is the type, source and super options, whatever number of
        // optional fields came before.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string fsType, source, super;
        tail >> fsType >> source >> super;
        // A fresh MOUNT_OPTIONS per matching line keeps options of an earlier mount from carrying
        // over to the last one.
        MOUNT_OPTIONS found;
        found.strFsType = fsType;
        std::istringstream opts(super);
        // The super options are split at commas. For "rw,iocharset=utf8,shortname=mixed",
        // strIoCharset becomes "utf8", taken after the 10 characters of "iocharset=".
        for (std::string opt; std::getline(opts, opt, ',');) {
            if (opt.rfind("iocharset=", 0) == 0)
                found.strIoCharset = opt.substr(10);
            else if (opt == "utf8" || opt == "utf8=1" || opt == "utf8=yes" || opt == "utf8=true")
                found.bUtf8 = true;
        }
        // The last mount of the device is the one in use.
        options = found;
        bFound = TRUE;
    }
    return bFound;
}
