// Writes and deletions confined below a root folder, over directory descriptors.
#include "platform/core/rootfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/core/safefile.h"
#include "platform/core/syspath.h"

namespace {

// Tests only; built on first use.
struct FREE_SPACE_OVERRIDE {
    std::mutex lock;
    CRootFolder::FREESPACEPROC proc;
};
FREE_SPACE_OVERRIDE& FreeSpaceOverride()
{
    static FREE_SPACE_OVERRIDE s_override;
    return s_override;
}

struct FLUSH_OVERRIDE {
    std::mutex lock;
    CRootFolder::FLUSHPROC proc;
};
FLUSH_OVERRIDE& FlushOverride()
{
    static FLUSH_OVERRIDE s_override;
    return s_override;
}

struct CREATE_HOOK {
    std::mutex lock;
    CRootFolder::CREATEHOOK hook;
};
CREATE_HOOK& CreateHook()
{
    static CREATE_HOOK s_hook;
    return s_hook;
}
CREATE_HOOK& RaceHook()
{
    static CREATE_HOOK s_hook;
    return s_hook;
}

void RunHook(CREATE_HOOK& h, const CString& strRelative)
{
    CRootFolder::CREATEHOOK hook;
    {
        std::lock_guard<std::mutex> lock(h.lock);
        hook = h.hook;
    }
    if (hook)
        hook(strRelative);
}

struct READ_ONLY_OVERRIDE {
    std::mutex lock;
    CRootFolder::READONLYPROC proc;
};
READ_ONLY_OVERRIDE& ReadOnlyOverride()
{
    static READ_ONLY_OVERRIDE s_override;
    return s_override;
}

struct DELETE_HOOK {
    std::atomic<bool> bSet{false};  // the common case costs no lock
    std::mutex lock;
    CFolderHandle::DELETEHOOK hook;
};
DELETE_HOOK& DeleteHook()
{
    static DELETE_HOOK s_hook;
    return s_hook;
}

DELETE_HOOK& LookHook()
{
    static DELETE_HOOK s_hook;
    return s_hook;
}

// 0, or the errno a test's step has a deletion (or a look) fail with.
int RunDeleteHook(const std::string& strName, DELETE_HOOK& h = DeleteHook())
{
    if (!h.bSet.load())
        return 0;
    CFolderHandle::DELETEHOOK hook;
    {
        std::lock_guard<std::mutex> lock(h.lock);
        hook = h.hook;
    }
    return hook ? hook(strName) : 0;
}

struct FAT_ATTRIBUTES_OVERRIDE {
    std::atomic<bool> bSet{false};
    std::mutex lock;
    FATATTRIBUTESPROC proc;
};
FAT_ATTRIBUTES_OVERRIDE& FatAttributesOverride()
{
    static FAT_ATTRIBUTES_OVERRIDE s_override;
    return s_override;
}

// The FAT attributes of an open file, read or written: 0, or the errno (ENOTTY off FAT).
int FatAttributes(int fd, BOOL bSet, __u32& nAttrs)
{
    FAT_ATTRIBUTES_OVERRIDE& o = FatAttributesOverride();
    if (o.bSet.load()) {
        FATATTRIBUTESPROC proc;
        {
            std::lock_guard<std::mutex> lock(o.lock);
            proc = o.proc;
        }
        if (proc) {
            UINT n = nAttrs;
            const int nError = proc(fd, bSet, n);
            nAttrs = n;
            return nError;
        }
    }
    return ioctl(fd, bSet ? FAT_IOCTL_SET_ATTRIBUTES : FAT_IOCTL_GET_ATTRIBUTES, &nAttrs) == 0 ? 0 : errno;
}

// What a file written anew keeps of the one it replaces.
struct KEPT_ATTRIBUTES {
    BOOL bKnown = FALSE;
    BOOL bFat = FALSE;
    __u32 nFat = 0;
    mode_t nMode = 0;
};

// The attributes of the regular file at the name (st: its lstat), read before it goes.
KEPT_ATTRIBUTES ReadKeptAttributes(int dirfd, const std::string& strName, const struct stat& st)
{
    KEPT_ATTRIBUTES kept;
    kept.bKnown = TRUE;
    kept.nMode = st.st_mode;
    const int fd = openat(dirfd, strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat now;
        __u32 nAttrs = 0;
        if (fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
            FatAttributes(fd, FALSE, nAttrs) == 0) {
            kept.bFat = TRUE;
            kept.nFat = nAttrs;
        }
        close(fd);
    }
    return kept;
}

// Gives the new file the old one's attributes but read-only. The permission bits only (a set-id
// bit would pass another's file's powers to ours); on FAT the attributes alone count, as the mount
// fixes the mode. A failure leaves the new file as created: its data matter more.
void ApplyKeptAttributes(int fd, const KEPT_ATTRIBUTES& kept)
{
    if (!kept.bKnown)
        return;
    if (kept.bFat) {
        __u32 nAttrs = kept.nFat & (ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH);
        FatAttributes(fd, TRUE, nAttrs);
        return;
    }
    const mode_t nMode = (kept.nMode & 0777) | S_IWUSR;
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != nMode)
        fchmod(fd, nMode);
}

// The path without trailing "/" (but "/" itself), so that O_NOFOLLOW sees its last name.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The pieces of a relative path; "." and empty pieces are dropped.
std::vector<std::string> SplitRelative(const CString& strRelative)
{
    CString strWork = strRelative;
    strWork.Replace(u'\\', u'/');
    const std::string s = strWork.ToUtf8();
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        if (slash == std::string::npos)
            slash = s.size();
        std::string piece = s.substr(pos, slash - pos);
        if (!piece.empty() && piece != ".")
            pieces.push_back(piece);
        pos = slash + 1;
    }
    return pieces;
}

bool IsUsableName(const std::string& strName)
{
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos;
}

// Whether a deletion of the name in the folder goes to the file system (else errno is set).
BOOL MayDeleteAt(int fd, const std::string& strName)
{
    if (fd < 0 || !IsUsableName(strName)) {
        errno = EINVAL;
        return FALSE;
    }
    if (const int nError = RunDeleteHook(strName)) {
        errno = nError;
        return FALSE;
    }
    return TRUE;
}

// Gives a folder of ours that refused the deletion of an entry its owner's write permission (a
// folder has no other links to share its mode with); FALSE (errno EACCES) when it had it already
// or is another's.
BOOL MakeFolderWritable(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & S_IWUSR) == 0 &&
        fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0)
        return TRUE;
    errno = EACCES;
    return FALSE;
}

CString JoinPieces(const std::vector<std::string>& pieces, size_t nCount)
{
    std::string s;
    for (size_t i = 0; i < nCount && i < pieces.size(); ++i) {
        if (i)
            s += '/';
        s += pieces[i];
    }
    return CString::FromUtf8(s);
}

}  // namespace

CFolderHandle::~CFolderHandle() { Close(); }

CFolderHandle& CFolderHandle::operator=(CFolderHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_codec = std::move(other.m_codec);
        other.m_fd = -1;
    }
    return *this;
}

void CFolderHandle::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

CFolderHandle CFolderHandle::OpenNoFollow(const CString& strPath)
{
    std::string parent;
    std::string name;
    SplitParent(SysPath(strPath), parent, name);
    const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return CFolderHandle();
    CFolderHandle parentHandle(parentFd);
    if (name.empty())
        return CFolderHandle(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parentHandle.OpenSub(name);
}

CFolderHandle CFolderHandle::OpenSub(const std::string& strName) const
{
    if (m_fd < 0 || !IsUsableName(strName)) {
        errno = ENOENT;
        return CFolderHandle();
    }
    return CFolderHandle(openat(m_fd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), m_codec);
}

BOOL CFolderHandle::List(std::vector<ENTRY>& entries) const
{
    entries.clear();
    if (m_fd < 0)
        return FALSE;
    const int fd = openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return FALSE;
    }
    while (struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        ENTRY entry;
        // Gone meanwhile, or listed by a name that reaches nothing: kept all the same, so that
        // what stays of a deletion can be named.
        entry.bUnknown = RunDeleteHook(name, LookHook()) != 0 || fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
        // Never a stand-in character: such text would name no file.
        if (!m_codec.Decode(name, entry.strName))
            entry.strName.Empty();
        entry.strRawName = name;
        entry.bFolder = !entry.bUnknown && S_ISDIR(st.st_mode);
        entry.bLink = !entry.bUnknown && S_ISLNK(st.st_mode);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const ENTRY& a, const ENTRY& b) {
        const int c = a.strName.CompareNoCase(b.strName);
        if (c != 0)
            return c < 0;
        // Names that are no text (all empty) keep one order among themselves: by their bytes.
        return a.strName != b.strName ? a.strName < b.strName : a.strRawName < b.strRawName;
    });
    return TRUE;
}

namespace {

void SetHook(DELETE_HOOK& h, CFolderHandle::DELETEHOOK hook)
{
    std::lock_guard<std::mutex> lock(h.lock);
    h.bSet = static_cast<bool>(hook);
    h.hook = std::move(hook);
}

}  // namespace

void CFolderHandle::SetDeleteHook(DELETEHOOK hook) { SetHook(DeleteHook(), std::move(hook)); }

void CFolderHandle::SetLookHook(DELETEHOOK hook) { SetHook(LookHook(), std::move(hook)); }

BOOL CFolderHandle::DeleteEntry(const std::string& strName) const
{
    if (!MayDeleteAt(m_fd, strName))
        return FALSE;
    struct stat st;
    if (fstatat(m_fd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return FALSE;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return FALSE;
    }
    if (unlinkat(m_fd, strName.c_str(), 0) == 0)
        return TRUE;
    if (errno == EACCES && MakeFolderWritable(m_fd))
        return unlinkat(m_fd, strName.c_str(), 0) == 0;
    return FALSE;
}

BOOL CFolderHandle::CanReplaceReadOnly(const std::string& strName, const struct stat& st) const
{
    BOOL bReadOnly = (st.st_mode & 0222) == 0;
    const int fd = openat(m_fd, strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        __u32 attrs = 0;
        if (FatAttributes(fd, FALSE, attrs) == 0 && (attrs & ATTR_RO))
            bReadOnly = TRUE;
        close(fd);
    }
    if (!bReadOnly || geteuid() == 0 || st.st_uid == geteuid())
        return TRUE;
    struct stat folderStat;
    if (fstat(m_fd, &folderStat) != 0)
        return FALSE;
    // A sticky folder lets only owners delete.
    if ((folderStat.st_mode & S_ISVTX) && folderStat.st_uid != geteuid())
        return FALSE;
    return faccessat(m_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

BOOL CFolderHandle::RemoveSub(const std::string& strName) const
{
    if (!MayDeleteAt(m_fd, strName))
        return FALSE;
    if (unlinkat(m_fd, strName.c_str(), AT_REMOVEDIR) == 0)
        return TRUE;
    if (errno == EACCES && MakeFolderWritable(m_fd))
        return unlinkat(m_fd, strName.c_str(), AT_REMOVEDIR) == 0;
    return FALSE;
}

void SetFatAttributesOverride(FATATTRIBUTESPROC proc)
{
    FAT_ATTRIBUTES_OVERRIDE& o = FatAttributesOverride();
    std::lock_guard<std::mutex> lock(o.lock);
    o.bSet = static_cast<bool>(proc);
    o.proc = std::move(proc);
}

BOOL CRootFolder::Open(const CString& strRoot, BOOL bCard)
{
    Close();
    m_bCard = bCard;
    // The root itself a link: refused, as any link on the card.
    // One open, no check before it: nothing can be swapped in between.
    const std::string path = WithoutTrailingSlash(SysPath(strRoot));
    if (path.empty()) {
        errno = ENOENT;
        return FALSE;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // O_DIRECTORY reports a link as ENOTDIR; the caller is told it met a link.
        struct stat stName;
        if ((errno == ENOTDIR || errno == ELOOP) && lstat(path.c_str(), &stName) == 0 && S_ISLNK(stName.st_mode))
            errno = ELOOP;
        return FALSE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return FALSE;
    }
    m_strRoot = strRoot;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    GetFolderMountOptions(strRoot, st.st_dev, m_mount);
    m_codec = CNameCodec(m_mount);
    m_root = CFolderHandle(fd, m_codec);
    return TRUE;
}

void CRootFolder::Close()
{
    m_lastFolder.Close();
    m_strLastFolder.clear();
    m_root.Close();
    m_listings.clear();
    m_strRoot.Empty();
    m_mount = MOUNT_OPTIONS();
    m_codec = CNameCodec();
}

void CRootFolder::Forget()
{
    m_lastFolder.Close();
    m_strLastFolder.clear();
    m_listings.clear();
}

BOOL CRootFolder::IsStillThere() const
{
    if (!m_root.IsOpen())
        return FALSE;
    struct stat st;
    const std::string path = WithoutTrailingSlash(SysPath(m_strRoot));
    return lstat(path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino;
}

BOOL CRootFolder::Flush() const
{
    {
        FLUSH_OVERRIDE& o = FlushOverride();
        std::lock_guard<std::mutex> lock(o.lock);
        if (o.proc) {
            const int nError = o.proc(m_strRoot);
            errno = nError;
            return nError == 0;
        }
    }
    if (!m_root.IsOpen()) {
        errno = EBADF;
        return FALSE;
    }
    // One call for the whole file system: far cheaper than an fsync per file and folder, and it
    // reports a write-back error of any of them.
    return syncfs(m_root.Fd()) == 0;
}

void CRootFolder::SetFlushOverride(FLUSHPROC proc)
{
    FLUSH_OVERRIDE& o = FlushOverride();
    std::lock_guard<std::mutex> lock(o.lock);
    o.proc = std::move(proc);
}

void CRootFolder::SetMountOptionsOverride(MOUNTPROC proc) { ::SetMountOptionsOverride(std::move(proc)); }

BOOL CRootFolder::IsFat() const { return m_mount.strFsType == "vfat" || m_mount.strFsType == "msdos"; }

BOOL CRootFolder::EncodeName(const CString& strName, std::string& strBytes) const
{
    return m_codec.Encode(strName, strBytes);
}

BOOL CRootFolder::SplitEncoded(const CString& strRelative, std::vector<std::string>& pieces) const
{
    pieces.clear();
    CString strWork = strRelative;
    strWork.Replace(u'\\', u'/');
    int nStart = 0;
    const int nLength = strWork.GetLength();
    while (nStart <= nLength) {
        int nSlash = strWork.Find(u'/', nStart);
        if (nSlash < 0)
            nSlash = nLength;
        const CString strPiece = strWork.Mid(nStart, nSlash - nStart);
        nStart = nSlash + 1;
        if (strPiece.IsEmpty() || strPiece == u".")
            continue;
        std::string bytes;
        if (!EncodeName(strPiece, bytes))
            return FALSE;
        pieces.push_back(std::move(bytes));
    }
    return TRUE;
}

BOOL CRootFolder::LookUp(const CFolderHandle& folder, const std::string& strName, struct stat& st,
                         std::string& strOnCard)
{
    struct stat folderStat;
    if (!folder.IsOpen() || fstat(folder.Fd(), &folderStat) != 0)
        return FALSE;
    BOOL bExists = FALSE;
    return FindName(folder, FOLDER_KEY(folderStat.st_dev, folderStat.st_ino), strName, st, bExists, strOnCard) &&
        bExists;
}

CRootFolder::LISTING& CRootFolder::ListingOf(const CFolderHandle& folder, const FOLDER_KEY& key)
{
    auto it = m_listings.find(key);
    if (it == m_listings.end()) {
        std::vector<CFolderHandle::ENTRY> entries;
        folder.List(entries);
        std::vector<std::string> listed;
        listed.reserve(entries.size());
        for (const CFolderHandle::ENTRY& e : entries)
            listed.push_back(e.strRawName);
        LISTING listing;
        listing.shared = CSharedNames(m_codec, listed);
        // The first in sort order wins among names the card takes for one.
        std::string strFolded;
        for (const CFolderHandle::ENTRY& e : entries) {
            if (!listing.shared.Holds(e.strRawName) && m_codec.FoldOf(e.strRawName, strFolded))
                listing.names.emplace(strFolded, e.strRawName);
        }
        it = m_listings.emplace(key, std::move(listing)).first;
    }
    return it->second;
}

BOOL CRootFolder::FindName(const CFolderHandle& folder, const FOLDER_KEY& key, const std::string& strName,
                           struct stat& st, BOOL& bExists, std::string& strFound)
{
    strFound = strName;
    bExists = fstatat(folder.Fd(), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Below a root that is no card every name is the program's own: there is no other spelling
    // to look for, and a folder of many entries is never listed for a name it lacks. A plain name
    // lists as itself on every mount, so no second entry shows it.
    if (!m_bCard || (bExists && IsPlainName(strName)))
        return TRUE;
    const LISTING& listing = ListingOf(folder, key);
    if (listing.shared.Holds(strName)) {
        bExists = FALSE;
        errno = ENOTUNIQ;
        return FALSE;
    }
    std::string strFolded;
    if (bExists || !m_codec.FoldOf(strName, strFolded))
        return TRUE;
    const auto found = listing.names.find(strFolded);
    if (found == listing.names.end())
        return TRUE;
    // Found by its name, reached by the bytes the listing gave (the kernel may list a name the
    // program wrote with other bytes).
    bExists = fstatat(folder.Fd(), found->second.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (bExists)
        strFound = found->second;
    return TRUE;
}

void CRootFolder::NoteChange(const FOLDER_KEY& key, const std::string& strName, BOOL bAdded)
{
    auto it = m_listings.find(key);
    if (it == m_listings.end())
        return;
    std::string folded;
    if (!m_codec.FoldOf(strName, folded))
        return;
    if (bAdded) {
        it->second.names.emplace(folded, strName);
        return;
    }
    auto found = it->second.names.find(folded);
    if (found != it->second.names.end() && found->second == strName)
        it->second.names.erase(found);
}

const CFolderHandle* CRootFolder::ReachFolder(const CString& strRelative, BOOL bCreate)
{
    if (!m_root.IsOpen()) {
        errno = ENOENT;
        return nullptr;
    }
    std::vector<std::string> pieces;
    if (!SplitEncoded(strRelative, pieces))
        return nullptr;
    std::string strKey;
    for (const std::string& piece : pieces)
        strKey += piece + '/';
    // Entries of one folder come one after another: the folder reached last serves again (until
    // Forget, after folders were deleted by other means).
    struct stat st;
    if (m_lastFolder.IsOpen() && strKey == m_strLastFolder)
        return &m_lastFolder;
    m_lastFolder.Close();
    m_strLastFolder.clear();
    CFolderHandle folder(fcntl(m_root.Fd(), F_DUPFD_CLOEXEC, 0), m_codec);
    FOLDER_KEY key(m_dev, m_ino);
    for (size_t i = 0; i < pieces.size() && folder.IsOpen(); ++i) {
        if (pieces[i] == "..") {
            errno = EPERM;
            return nullptr;
        }
        BOOL bExists = FALSE;
        std::string strName;
        if (!FindName(folder, key, pieces[i], st, bExists, strName))
            return nullptr;
        if (!bExists) {
            if (!bCreate) {
                errno = ENOENT;
                return nullptr;
            }
            if (mkdirat(folder.Fd(), strName.c_str(), 0777) != 0 && errno != EEXIST)
                return nullptr;
            NoteChange(key, strName, TRUE);
        }
        CFolderHandle sub = folder.OpenSub(strName);
        // A link or a file in the way (ELOOP, ENOTDIR).
        if (!sub.IsOpen() || fstat(sub.Fd(), &st) != 0)
            return nullptr;
        key = FOLDER_KEY(st.st_dev, st.st_ino);
        folder = std::move(sub);
    }
    if (!folder.IsOpen())
        return nullptr;
    m_lastFolder = std::move(folder);
    m_strLastFolder = strKey;
    m_lastKey = key;
    return &m_lastFolder;
}

CFolderHandle CRootFolder::OpenFolder(const CString& strRelative, BOOL bCreate)
{
    const CFolderHandle* pFolder = ReachFolder(strRelative, bCreate);
    return pFolder ? CFolderHandle(fcntl(pFolder->Fd(), F_DUPFD_CLOEXEC, 0), m_codec) : CFolderHandle();
}

const CFolderHandle* CRootFolder::ReachParent(const CString& strRelative, BOOL bCreate, std::string& strName,
                                              struct stat& st, BOOL& bExists)
{
    std::vector<std::string> pieces = SplitRelative(strRelative);
    if (pieces.empty() || pieces.back() == "..") {
        errno = EINVAL;
        return nullptr;
    }
    const CFolderHandle* pFolder = ReachFolder(JoinPieces(pieces, pieces.size() - 1), bCreate);
    if (!pFolder)
        return nullptr;
    std::vector<std::string> last;
    if (!SplitEncoded(CString::FromUtf8(pieces.back()), last) || last.size() != 1) {
        errno = EILSEQ;
        return nullptr;
    }
    return FindName(*pFolder, m_lastKey, last.front(), st, bExists, strName) ? pFolder : nullptr;
}

BOOL CRootFolder::OpenParent(const CString& strRelative, BOOL bCreate, CFolderHandle& folder, std::string& strName)
{
    struct stat st;
    BOOL bExists = FALSE;
    const CFolderHandle* pFolder = ReachParent(strRelative, bCreate, strName, st, bExists);
    if (!pFolder)
        return FALSE;
    folder = CFolderHandle(fcntl(pFolder->Fd(), F_DUPFD_CLOEXEC, 0), m_codec);
    return folder.IsOpen();
}

void CRootFolder::SetCreateFileHook(CREATEHOOK hook)
{
    CREATE_HOOK& h = CreateHook();
    std::lock_guard<std::mutex> lock(h.lock);
    h.hook = std::move(hook);
}

void CRootFolder::SetCreateRaceHook(CREATEHOOK hook)
{
    CREATE_HOOK& h = RaceHook();
    std::lock_guard<std::mutex> lock(h.lock);
    h.hook = std::move(hook);
}

int CRootFolder::CreateFile(const CString& strRelative)
{
    RunHook(CreateHook(), strRelative);
    std::string strName;
    struct stat st;
    BOOL bExists = FALSE;
    const CFolderHandle* pFolder = ReachParent(strRelative, TRUE, strName, st, bExists);
    if (!pFolder)
        return -1;
    // An existing file is never opened for writing: whatever the name leads to when it is
    // opened (a hard link to an outside file swapped in, and swapped back after a check) would
    // be written into. The file goes and a new one is created exclusively; something planted in
    // between makes the creation fail, and the turn is taken again.
    KEPT_ATTRIBUTES kept;
    for (int nTurn = 0; nTurn < 4; ++nTurn) {
        if (bExists) {
            // Anything but a regular file (a link, a FIFO, a device, a folder) is left alone.
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return -1;
            }
            // The file the name held first: what is planted later is no file of the card's.
            if (!kept.bKnown)
                kept = ReadKeptAttributes(pFolder->Fd(), strName, st);
            // Read-only (also another owner's) goes too, where the folder allows it.
            if (!pFolder->DeleteEntry(strName))
                return -1;
            NoteChange(m_lastKey, strName, FALSE);
        }
        RunHook(RaceHook(), strRelative);
        const int fd = openat(pFolder->Fd(), strName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat now;
            if (safefile::CheckOpenedFile(fd, false, now) != 0) {
                close(fd);
                errno = EINVAL;
                return -1;
            }
            NoteChange(m_lastKey, strName, TRUE);
            ApplyKeptAttributes(fd, kept);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        bExists = fstatat(pFolder->Fd(), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    errno = EAGAIN;
    return -1;
}

BOOL CRootFolder::Stat(const CString& strRelative, struct stat& st)
{
    std::string strName;
    BOOL bExists = FALSE;
    return ReachParent(strRelative, FALSE, strName, st, bExists) && bExists;
}

BOOL CRootFolder::DeleteFile(const CString& strRelative)
{
    std::string strName;
    struct stat st;
    BOOL bExists = FALSE;
    const CFolderHandle* pFolder = ReachParent(strRelative, FALSE, strName, st, bExists);
    if (!pFolder || !bExists || !pFolder->DeleteEntry(strName))
        return FALSE;
    NoteChange(m_lastKey, strName, FALSE);
    return TRUE;
}

BOOL CTreeDeletion::Keeps(const CFolderHandle::ENTRY&) const { return FALSE; }

void CTreeDeletion::Kept(const CString&, const CFolderHandle::ENTRY&) {}

BOOL CTreeDeletion::Failed(const CString&, int, BOOL) { return TRUE; }

namespace {

// One folder of a tree being deleted: what its listing held, and how far the walk got.
struct TREE_FRAME {
    std::string strName;  // in its parent
    dev_t dev = 0;
    ino_t ino = 0;
    BOOL bListed = FALSE;  // else its failure was told already
    BOOL bKeeps = FALSE;   // something in it stays by the caller's wish: so does the folder
    std::vector<CFolderHandle::ENTRY> entries;
    size_t nNext = 0;  // the next entry to look at for a sub-folder
    // Entries whose staying was told (or is wished), and entries that were not there to delete:
    // gone meanwhile, or a name that reaches no file; the second listing tells them apart.
    std::set<std::string> told;
    std::set<std::string> missed;
};

// Whether the caller keeps the entry (a file or a link; a name that reaches nothing is no file).
BOOL IsKept(const CFolderHandle::ENTRY& entry, const CTreeDeletion& steps)
{
    return !entry.bFolder && !entry.bUnknown && steps.Keeps(entry);
}

// A name for a report: decoded, or its bytes shown as \xNN where they are no text.
CString ReportedName(const std::string& strName, const CNameCodec& codec)
{
    CString strText;
    return codec.Decode(strName, strText) ? strText : EscapedName(strName);
}

// The path of a name of the innermost folder below the tree's folder; built only for a report.
CString TreeRelative(const std::vector<TREE_FRAME>& frames, const std::string& strName, const CNameCodec& codec)
{
    CString s;
    for (size_t i = 1; i < frames.size(); ++i)
        s += ReportedName(frames[i].strName, codec) + u"/";
    if (!strName.empty())
        s += ReportedName(strName, codec);
    if (!s.IsEmpty() && s[s.GetLength() - 1] == u'/')
        s.Delete(s.GetLength() - 1);
    return s;
}

// Adds the folder to the walk; FALSE when steps stop it.
BOOL EnterTreeFolder(std::vector<TREE_FRAME>& frames, const CFolderHandle& folder, const std::string& strName,
                     CTreeDeletion& steps)
{
    TREE_FRAME frame;
    frame.strName = strName;
    struct stat st;
    if (fstat(folder.Fd(), &st) != 0 || !folder.List(frame.entries)) {
        const int nError = errno;
        frame.entries.clear();
        if (!steps.Failed(TreeRelative(frames, strName, folder.Codec()), nError, TRUE))
            return FALSE;
    } else {
        frame.dev = st.st_dev;
        frame.ino = st.st_ino;
        frame.bListed = TRUE;
    }
    frames.push_back(std::move(frame));
    return TRUE;
}

// A step on an entry of the innermost folder failed with nError: not there, or told.
BOOL EntryFailed(std::vector<TREE_FRAME>& frames, const CFolderHandle& folder, const std::string& strName, int nError,
                 BOOL bFolder, CTreeDeletion& steps)
{
    TREE_FRAME& top = frames.back();
    if (nError == ENOENT) {
        top.missed.insert(strName);
        return steps.NotFound();
    }
    top.told.insert(strName);
    return steps.Failed(TreeRelative(frames, strName, folder.Codec()), nError, bFolder);
}

// A sub-folder that could not be opened as one: a link or a file swapped in goes as itself.
BOOL DeleteInPlaceOfFolder(std::vector<TREE_FRAME>& frames, const CFolderHandle& folder, const std::string& strName,
                           int nError, CTreeDeletion& steps)
{
    if (nError == ELOOP || nError == ENOTDIR) {
        if (folder.DeleteEntry(strName))
            return TRUE;
        nError = errno;
    }
    return EntryFailed(frames, folder, strName, nError, TRUE, steps);
}

// The end of the innermost folder (open as folder, named in parent): removed when bGoes and it
// keeps nothing. When it stays, whatever in it is neither kept nor told yet is told now, and the
// folder itself when nothing in it explains why it could not go. bStays: it is still there.
BOOL FinishTreeFolder(std::vector<TREE_FRAME>& frames, const CFolderHandle& folder, const CFolderHandle& parent,
                      BOOL bGoes, CTreeDeletion& steps, BOOL& bStays)
{
    TREE_FRAME& top = frames.back();
    bStays = TRUE;
    int nRemoveError = 0;
    if (bGoes && !top.bKeeps) {
        if (parent.RemoveSub(top.strName)) {
            bStays = FALSE;
            return TRUE;
        }
        nRemoveError = errno;
        struct stat st;
        if (fstatat(parent.Fd(), top.strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            int nError = errno;
            if (nError == ENOENT) {
                // Gone only when its parent no longer lists it: a card that stopped answering
                // reaches no name it still lists.
                std::vector<CFolderHandle::ENTRY> siblings;
                if (!parent.List(siblings)) {
                    nError = errno;
                } else if (std::none_of(siblings.begin(), siblings.end(), [&](const CFolderHandle::ENTRY& e) {
                               return e.strRawName == top.strName;
                           })) {
                    bStays = FALSE;
                    return TRUE;
                }
            }
            return steps.Failed(TreeRelative(frames, "", folder.Codec()), nError, TRUE);
        }
        if (top.bListed && (st.st_dev != top.dev || st.st_ino != top.ino)) {
            bStays = FALSE;  // its name holds something else now: not this tree's
            return TRUE;
        }
    }
    if (!top.bListed)
        return TRUE;  // its failure was told
    std::vector<CFolderHandle::ENTRY> now;
    if (!folder.List(now))
        return steps.Failed(TreeRelative(frames, "", folder.Codec()), errno, TRUE);
    BOOL bExplained = FALSE;
    for (const CFolderHandle::ENTRY& e : now) {
        if (IsKept(e, steps))
            continue;
        bExplained = TRUE;
        if (top.told.count(e.strRawName))
            continue;
        const int nWhy = top.missed.count(e.strRawName) ? ENOENT : EEXIST;
        if (!steps.Failed(TreeRelative(frames, e.strRawName, folder.Codec()), nWhy, e.bFolder))
            return FALSE;
    }
    if (nRemoveError != 0 && !bExplained)
        return steps.Failed(TreeRelative(frames, "", folder.Codec()), nRemoveError, TRUE);
    return TRUE;
}

}  // namespace

BOOL DeleteFolderTree(const CFolderHandle& parent, const std::string& strName, CFolderHandle folder, BOOL bRemoveTop,
                      CTreeDeletion& steps)
{
    // An explicit stack: a deep tree costs memory for its path, never the call stack.
    std::vector<TREE_FRAME> frames;
    if (!EnterTreeFolder(frames, folder, strName, steps))
        return FALSE;
    for (;;) {
        TREE_FRAME& top = frames.back();
        while (top.nNext < top.entries.size() && !top.entries[top.nNext].bFolder)
            ++top.nNext;
        if (top.nNext < top.entries.size()) {
            if (!steps.GoesOn())
                return FALSE;
            const std::string strSub = top.entries[top.nNext].strRawName;
            CFolderHandle sub = folder.OpenSub(strSub);
            if (!sub.IsOpen()) {
                ++top.nNext;
                if (!DeleteInPlaceOfFolder(frames, folder, strSub, errno, steps))
                    return FALSE;
                continue;
            }
            if (!EnterTreeFolder(frames, sub, strSub, steps))
                return FALSE;
            folder = std::move(sub);
            continue;
        }
        for (const CFolderHandle::ENTRY& e : top.entries) {
            if (e.bFolder)
                continue;
            if (IsKept(e, steps)) {
                top.bKeeps = TRUE;
                steps.Kept(TreeRelative(frames, e.strRawName, folder.Codec()), e);
                continue;
            }
            if (!folder.DeleteEntry(e.strRawName) && !EntryFailed(frames, folder, e.strRawName, errno, FALSE, steps))
                return FALSE;
            if (!steps.GoesOn())
                return FALSE;
        }
        BOOL bStays = FALSE;
        if (frames.size() == 1)
            return FinishTreeFolder(frames, folder, parent, bRemoveTop, steps, bStays);
        // Back up through "..": it must still be the folder the walk came from.
        const TREE_FRAME& above = frames[frames.size() - 2];
        CFolderHandle up(openat(folder.Fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!up.IsOpen() || fstat(up.Fd(), &st) != 0 || st.st_dev != above.dev || st.st_ino != above.ino) {
            const int nError = up.IsOpen() ? ESTALE : errno;
            steps.Failed(TreeRelative(frames, "", folder.Codec()), nError, TRUE);
            return FALSE;
        }
        if (!FinishTreeFolder(frames, folder, up, TRUE, steps, bStays))
            return FALSE;
        const BOOL bKeeps = frames.back().bKeeps;
        const std::string strDone = frames.back().strName;
        frames.pop_back();
        if (bStays) {
            frames.back().told.insert(strDone);
            frames.back().bKeeps = frames.back().bKeeps || bKeeps;
        }
        folder = std::move(up);
        ++frames.back().nNext;
    }
}

namespace {

// Everything goes; the result tells whether anything stayed, and what.
class CWholeTreeDeletion : public CTreeDeletion {
public:
    explicit CWholeTreeDeletion(const CString& strTop, std::vector<CString>* pStayed)
        : m_strTop(strTop), m_pStayed(pStayed)
    {}
    BOOL Failed(const CString& strRelative, int, BOOL) override
    {
        m_bOk = FALSE;
        if (m_pStayed)
            m_pStayed->push_back(strRelative.IsEmpty() ? m_strTop : m_strTop + u"/" + strRelative);
        return TRUE;
    }
    BOOL m_bOk = TRUE;

private:
    CString m_strTop;
    std::vector<CString>* m_pStayed;
};

BOOL DeleteTreeIn(const CFolderHandle& parent, const std::string& strName, const CString& strTop,
                  std::vector<CString>* pStayed)
{
    CFolderHandle folder = parent.OpenSub(strName);
    if (!folder.IsOpen()) {
        // A file or a link.
        if (parent.DeleteEntry(strName))
            return TRUE;
        if (pStayed && errno != ENOENT)
            pStayed->push_back(strTop);
        return FALSE;
    }
    CWholeTreeDeletion steps(strTop, pStayed);
    return DeleteFolderTree(parent, strName, std::move(folder), TRUE, steps) && steps.m_bOk;
}

}  // namespace

BOOL CRootFolder::DeleteTree(const CString& strRelative, std::vector<CString>* pStayed)
{
    CFolderHandle folder;
    std::string strName;
    if (!OpenParent(strRelative, FALSE, folder, strName))
        return FALSE;
    Forget();
    CString strTop = strRelative;
    strTop.Replace(u'\\', u'/');
    while (!strTop.IsEmpty() && strTop[strTop.GetLength() - 1] == u'/')
        strTop.Delete(strTop.GetLength() - 1);
    return DeleteTreeIn(folder, strName, strTop, pStayed);
}

BOOL CRootFolder::GetFreeSpace(ULONGLONG& nFree, ULONGLONG& nCluster) const
{
    {
        FREE_SPACE_OVERRIDE& o = FreeSpaceOverride();
        std::lock_guard<std::mutex> lock(o.lock);
        if (o.proc)
            return o.proc(m_strRoot, nFree, nCluster);
    }
    struct statvfs vfs;
    if (!m_root.IsOpen() || fstatvfs(m_root.Fd(), &vfs) != 0)
        return FALSE;
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    nFree = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    // FAT reports its cluster as the block size.
    nCluster = vfs.f_bsize ? vfs.f_bsize : unit;
    return TRUE;
}

void CRootFolder::SetFreeSpaceOverride(FREESPACEPROC proc)
{
    FREE_SPACE_OVERRIDE& o = FreeSpaceOverride();
    std::lock_guard<std::mutex> lock(o.lock);
    o.proc = std::move(proc);
}

BOOL CRootFolder::IsReadOnly() const
{
    {
        READ_ONLY_OVERRIDE& o = ReadOnlyOverride();
        std::lock_guard<std::mutex> lock(o.lock);
        if (o.proc)
            return o.proc(m_strRoot);
    }
    struct statvfs vfs;
    return m_root.IsOpen() && fstatvfs(m_root.Fd(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

void CRootFolder::SetReadOnlyOverride(READONLYPROC proc)
{
    READ_ONLY_OVERRIDE& o = ReadOnlyOverride();
    std::lock_guard<std::mutex> lock(o.lock);
    o.proc = std::move(proc);
}

BOOL IsFatName(const CString& strName)
{
    const int n = strName.GetLength();
    if (n == 0 || n > 255)
        return FALSE;
    for (int i = 0; i < n; ++i) {
        const char16_t ch = strName[i];
        if (ch < 0x20 || ch == 0x7F)
            return FALSE;
        switch (ch) {
            case u':':
            case u'*':
            case u'?':
            case u'"':
            case u'<':
            case u'>':
            case u'|':
            case u'\\':
            case u'/': return FALSE;
            default: break;
        }
    }
    const char16_t last = strName[n - 1];
    return last != u'.' && last != u' ';
}

BOOL IsPathBelowRoot(const CString& strRelative)
{
    if (strRelative.IsEmpty() || strRelative[0] == u'/' || strRelative[0] == u'\\')
        return FALSE;
    const auto isLetter = [](char16_t ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); };
    if (strRelative.GetLength() >= 2 && isLetter(strRelative[0]) && strRelative[1] == u':')
        return FALSE;
    const std::vector<std::string> pieces = SplitRelative(strRelative);
    if (std::find(pieces.begin(), pieces.end(), "..") != pieces.end())
        return FALSE;
    return pieces.empty() ? FALSE : TRUE;
}

BOOL IsCardEntryPath(const CString& strEntry)
{
    if (!IsPathBelowRoot(strEntry))
        return FALSE;
    CString strWork = strEntry;
    strWork.Replace(u'\\', u'/');
    int nPos = 0;
    for (CString strPiece = strWork.Tokenize(u"/", nPos); nPos >= 0; strPiece = strWork.Tokenize(u"/", nPos)) {
        if (strPiece != u"." && !IsFatName(strPiece))
            return FALSE;
    }
    return TRUE;
}
