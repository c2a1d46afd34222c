// Files and folders by name over POSIX calls, and the Windows wildcard rules of the search.
#include "platform/core/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/cardnames.h"
#include "platform/core/lasterror.h"
#include "platform/core/safefile.h"
#include "platform/core/syspath.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Folder listings for the lookups without regard to case: the card's fold of a name
// (FoldCardName) -> the name on disk that sorts first. A listing serves while the folder's
// identity and change time are those it was read at; this layer's own creations and removals keep
// it up to date, so a folder that fills up is not read again for every new name. A few folders
// are kept.
struct FOLDER_LISTING {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    std::unordered_map<std::string, std::string> names;
    unsigned long long nLastUse = 0;
    // The folder's mount codec, looked up at the first name that is not plain ASCII.
    bool bCodecKnown = false;
    CNameCodec codec;
    // Entries that no name reaches (two show as one name).
    CSharedNames shared;
};

constexpr size_t MAX_LISTINGS = 32;

// Built on first use (the program's globals look paths up while they are built); once destroyed
// at the end, lookups read the folder without keeping it. An object, not a heap block, so a
// library that is unloaded leaves nothing behind.
bool g_bCacheGone = false;
struct LISTING_CACHE {
    ~LISTING_CACHE() { g_bCacheGone = true; }
    std::mutex lock;
    std::unordered_map<std::string, FOLDER_LISTING> listings;
    unsigned long long nUses = 0;
};
LISTING_CACHE* Cache()
{
    static LISTING_CACHE s_cache;
    return g_bCacheGone ? nullptr : &s_cache;
}

bool SameStamp(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Matches(const FOLDER_LISTING& l, const struct stat& st)
{
    return l.dev == st.st_dev && l.ino == st.st_ino && SameStamp(l.mtime, st.st_mtim);
}

// An empty listing of the folder as it stands now.
FOLDER_LISTING ListingAt(const struct stat& st)
{
    FOLDER_LISTING listing;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.mtime = st.st_mtim;
    return listing;
}

// Looks the folder's codec up when the name is the first that needs it.
void KnowCodecFor(FOLDER_LISTING& listing, const std::string& dir, const std::string& name)
{
    if (!listing.bCodecKnown && !IsPlainName(name)) {
        listing.codec = NameCodecOf(CString::FromUtf8(dir), listing.dev);
        listing.bCodecKnown = true;
    }
}

// The fold of a name of the listed folder; false when its bytes are no text in the folder's set.
bool FoldOfEntry(FOLDER_LISTING& listing, const std::string& dir, const std::string& name, std::string& folded)
{
    KnowCodecFor(listing, dir, name);
    return listing.codec.FoldOf(name, folded) != FALSE;
}

// Among names the card takes for one, the one that sorts first stands for them.
void AddName(FOLDER_LISTING& listing, const std::string& dir, const std::string& name)
{
    std::string folded;
    if (!FoldOfEntry(listing, dir, name, folded))
        return;
    auto [slot, added] = listing.names.emplace(folded, name);
    if (!added && name < slot->second)
        slot->second = name;
}

// Puts the listing in the cache (under its lock). The least recently used one makes room: a
// large folder in use must not be read again because many small ones were looked at meanwhile.
FOLDER_LISTING& KeepListing(LISTING_CACHE& cache, const std::string& dir, FOLDER_LISTING&& listing)
{
    if (cache.listings.size() >= MAX_LISTINGS && cache.listings.find(dir) == cache.listings.end())
        cache.listings.erase(
            std::min_element(cache.listings.begin(), cache.listings.end(),
                             [](const auto& a, const auto& b) { return a.second.nLastUse < b.second.nLastUse; }));
    FOLDER_LISTING& kept = cache.listings.insert_or_assign(dir, std::move(listing)).first->second;
    kept.nLastUse = ++cache.nUses;
    return kept;
}

// A folder this layer has just made holds nothing yet: its listing needs no reading.
void KeepNewFolderListing(const std::string& path)
{
    const std::string dir = StripTrailingSlashes(path);
    struct stat st;
    LISTING_CACHE* pCache = Cache();
    if (!pCache || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    FOLDER_LISTING listing = ListingAt(st);
    listing.names = {{".", "."}, {"..", ".."}};
    std::lock_guard<std::mutex> lock(pCache->lock);
    KeepListing(*pCache, dir, std::move(listing));
}

// Reads the folder's entries into a listing; false when it cannot be read.
bool ReadListing(const std::string& dir, FOLDER_LISTING& listing)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::string> listed;
    while (struct dirent* e = readdir(d))
        listed.emplace_back(e->d_name);
    closedir(d);
    for (const std::string& name : listed)
        KnowCodecFor(listing, dir, name);
    if (listing.bCodecKnown)
        listing.shared = CSharedNames(listing.codec, listed);
    for (const std::string& name : listed) {
        if (!listing.shared.Holds(name))
            AddName(listing, dir, name);
    }
    return true;
}

// Runs use on the listing of the folder, kept or read now; false when the folder cannot be read.
template <typename USE>
bool WithListing(const std::string& folder, USE use)
{
    const std::string dir = StripTrailingSlashes(folder.empty() ? "." : folder);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    LISTING_CACHE* pCache = Cache();
    std::unique_lock<std::mutex> lock;
    if (pCache)
        lock = std::unique_lock<std::mutex>(pCache->lock);
    FOLDER_LISTING fresh;
    FOLDER_LISTING* pListing = nullptr;
    if (pCache) {
        auto it = pCache->listings.find(dir);
        if (it != pCache->listings.end() && Matches(it->second, st))
            pListing = &it->second;
    }
    if (!pListing) {
        fresh = ListingAt(st);
        if (!ReadListing(dir, fresh))
            return false;
        pListing = pCache ? &KeepListing(*pCache, dir, std::move(fresh)) : &fresh;
    }
    if (pCache)
        pListing->nLastUse = ++pCache->nUses;
    use(*pListing);
    return true;
}

// The entry of folder whose name folds to strFolded (FoldCardName); "" when none.
std::string FindNoCase(const std::string& folder, const std::string& strFolded)
{
    std::string strFound;
    WithListing(folder, [&](const FOLDER_LISTING& listing) {
        auto found = listing.names.find(strFolded);
        if (found != listing.names.end())
            strFound = found->second;
    });
    return strFound;
}

// Whether the bytes of a name in folder, or the name they decode to, are shown by two entries.
bool IsSharedName(const std::string& folder, const std::string& strBytes)
{
    bool bShared = false;
    WithListing(folder, [&](const FOLDER_LISTING& listing) { bShared = listing.shared.Holds(strBytes) != FALSE; });
    return bShared;
}

// A piece that reaches no entry on any file system: longer than any name can be (ENAMETOOLONG).
std::string NoEntryPiece() { return std::string(NAME_MAX + 1, '*'); }

// Keeps a kept listing of a folder in step with a change this layer makes to one of its names.
class CListingChange {
public:
    explicit CListingChange(const std::string& path)
    {
        SplitParent(path, m_folder, m_name);
        m_bKnown = stat(m_folder.c_str(), &m_before) == 0;
    }
    void Done(bool bOk, bool bAdded)
    {
        if (!bOk || !m_bKnown)
            return;
        struct stat after;
        const bool bAfter = stat(m_folder.c_str(), &after) == 0;
        LISTING_CACHE* pCache = Cache();
        if (!pCache)
            return;
        std::lock_guard<std::mutex> lock(pCache->lock);
        auto it = pCache->listings.find(m_folder);
        if (it == pCache->listings.end())
            return;
        // Changed by someone else meanwhile: read again when next needed.
        if (!bAfter || !Matches(it->second, m_before)) {
            pCache->listings.erase(it);
            return;
        }
        std::string folded;
        if (bAdded) {
            AddName(it->second, m_folder, m_name);
        } else if (FoldOfEntry(it->second, m_folder, m_name, folded)) {
            auto slot = it->second.names.find(folded);
            if (slot != it->second.names.end() && slot->second == m_name)
                it->second.names.erase(slot);
        }
        it->second.mtime = after.st_mtim;
    }

private:
    std::string m_folder;
    std::string m_name;
    struct stat m_before {};
    bool m_bKnown = false;
};

DWORD Fail(int err = -1)
{
    SetLastErrorFromErrno(err);
    return 0;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

std::string BaseName(const std::string& path)
{
    std::string s = StripTrailingSlashes(path);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

DWORD AttributesOf(const struct stat& st, const std::string& name)
{
    DWORD attrs = 0;
    if (S_ISDIR(st.st_mode))
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode))
        attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (IsReadOnlyMode(st.st_mode))
        attrs |= FILE_ATTRIBUTE_READONLY;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

// Copies the regular file at from into a new file at to: the bytes go to a fresh file of a
// unique name beside the target, which then takes the target's name (an existing entry there,
// a link included, is replaced as an entry; nothing is ever written into it).
BOOL CopyContents(const std::string& from, const std::string& to, bool failIfExists)
{
    safefile::CParent src;
    if (!src.Open(from)) {
        SetLastError(safefile::OpenErrorCode(errno, errno == ENOENT));
        return FALSE;
    }
    const int in = safefile::OpenExisting(src, O_RDONLY, safefile::FOR_READ);
    if (in < 0)
        return FALSE;
    struct stat srcSt;
    fstat(in, &srcSt);
    safefile::CParent dst;
    if (!dst.Open(to)) {
        const int err = errno;
        close(in);
        SetLastError(safefile::OpenErrorCode(err, err == ENOENT));
        return FALSE;
    }
    struct stat dstSt;
    const bool existed = dst.StatEntry(dstSt);
    if (existed) {
        DWORD code = 0;
        if (failIfExists)
            code = ERROR_FILE_EXISTS;
        else if (S_ISDIR(dstSt.st_mode) || (S_ISREG(dstSt.st_mode) && IsReadOnlyMode(dstSt.st_mode)))
            code = ERROR_ACCESS_DENIED;
        else if (!S_ISREG(dstSt.st_mode) && !S_ISLNK(dstSt.st_mode))
            code = ERROR_CANT_ACCESS_FILE;
        else if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino)
            code = ERROR_SHARING_VIOLATION;
        if (code) {
            close(in);
            SetLastError(code);
            return FALSE;
        }
    }
    CListingChange change(to);
    std::string temp;
    const int out = safefile::CreateUnique(dst.Fd(), dst.Name(), 0600, temp);
    if (out < 0) {
        const int err = errno;
        close(in);
        change.Done(false, true);
        return Fail(err);
    }
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                err = w == 0 ? ENOSPC : errno;
                break;
            }
            done += w;
        }
        if (err)
            break;
    }
    close(in);
    if (!err && fchmod(out, srcSt.st_mode & 07777) != 0)
        err = errno;
    if (close(out) != 0 && !err)
        err = errno;
    if (!err) {
        int r = -1;
        if (failIfExists) {
            r = renameat2(dst.Fd(), temp.c_str(), dst.Fd(), dst.Name().c_str(), RENAME_NOREPLACE);
            if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // No RENAME_NOREPLACE here: a hard link fails just as well on a taken name.
                r = linkat(dst.Fd(), temp.c_str(), dst.Fd(), dst.Name().c_str(), 0);
                if (r == 0)
                    unlinkat(dst.Fd(), temp.c_str(), 0);
            }
        } else {
            r = renameat(dst.Fd(), temp.c_str(), dst.Fd(), dst.Name().c_str());
        }
        if (r != 0)
            err = errno;
    }
    if (err) {
        // A half-copied file must not pass for a copy.
        unlinkat(dst.Fd(), temp.c_str(), 0);
        change.Done(false, true);
        SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : ErrnoToLastError(err));
        return FALSE;
    }
    change.Done(!existed, true);
    return TRUE;
}

// Translates a search pattern the way the Windows file search does before it matches:
// '?' -> DOS_QM, '*' before '.' -> DOS_STAR, '.' before '?', '*' or the end -> DOS_DOT, and
// "*.*" -> "*".
enum : char16_t { DOS_STAR = 0xF001, DOS_QM = 0xF002, DOS_DOT = 0xF003 };

std::u16string TranslatePattern(const std::u16string& p)
{
    if (p == u"*.*")
        return u"*";
    std::u16string out = p;
    for (size_t i = 0; i < out.size(); ++i) {
        char16_t next = i + 1 < p.size() ? p[i + 1] : 0;
        if (p[i] == u'?')
            out[i] = DOS_QM;
        else if (p[i] == u'*' && next == u'.')
            out[i] = DOS_STAR;
        else if (p[i] == u'.' && (next == u'?' || next == u'*' || next == 0))
            out[i] = DOS_DOT;
    }
    return out;
}

// Dynamic programming over (pattern position, name position), so no pattern takes long.
bool MatchTranslated(const std::u16string& p, const std::u16string& n)
{
    const size_t P = p.size(), N = n.size();
    const size_t lastDot = n.rfind(u'.');
    // ok[j] for the current pattern position i: the name from j on matches p from i on.
    std::vector<char> next(N + 1, 0), cur(N + 1, 0);
    next[N] = 1;  // empty pattern matches empty rest
    for (size_t i = P; i-- > 0;) {
        const char16_t pc = p[i];
        for (size_t j = N + 1; j-- > 0;) {
            bool m = false;
            const bool atEnd = j == N;
            switch (pc) {
                case u'*':
                    // Zero characters, or one character and stay on the star.
                    m = next[j] || (!atEnd && cur[j + 1]);
                    break;
                case DOS_STAR:
                    // Any run that does not pass the name's last dot.
                    m = next[j] || (!atEnd && (lastDot == std::u16string::npos || j < lastDot) && cur[j + 1]);
                    break;
                case DOS_QM: m = (atEnd || n[j] == u'.') ? next[j] : next[j + 1]; break;
                case DOS_DOT: m = atEnd ? next[j] : (n[j] == u'.' && next[j + 1]); break;
                default: m = !atEnd && AsciiToLower(n[j]) == AsciiToLower(pc) && next[j + 1]; break;
            }
            cur[j] = m ? 1 : 0;
        }
        std::swap(cur, next);
    }
    return next[0] != 0;
}

}  // namespace

namespace {

// The codec of the folder the walk of a path is in (a missing folder: the nearest one there),
// looked up when a name that is not plain ASCII needs it; kept while the folders stay on one device.
class CWalkCodec {
public:
    void EnterFolder() { m_bKnown = false; }
    const CNameCodec& For(const std::string& name, const std::string& folderBytes, const std::string& folderText)
    {
        static const CNameCodec s_ascii;
        if (IsPlainName(name) || m_bKnown)
            return IsPlainName(name) ? s_ascii : m_codec;
        m_bKnown = true;
        struct stat st;
        std::string folder = StripTrailingSlashes(folderBytes.empty() ? "." : folderBytes);
        while (stat(folder.c_str(), &st) != 0) {
            const size_t slash = folder.find_last_of('/');
            if (slash == std::string::npos)
                return m_codec;
            folder = slash == 0 ? "/" : folder.substr(0, slash);
        }
        if (!m_bDevice || st.st_dev != m_nDevice)
            m_codec = NameCodecOf(CString::FromUtf8(folderText), st.st_dev);
        m_bDevice = true;
        m_nDevice = st.st_dev;
        return m_codec;
    }

private:
    bool m_bKnown = false;
    bool m_bDevice = false;
    dev_t m_nDevice = 0;
    CNameCodec m_codec;
};

// One piece's bytes in the folder's character set; its UTF-8 when the set cannot hold it (such a
// name is in no folder of that mount). The kernel's stand-in would reach whichever entry it shows
// first: "?" gives way to "*", which no FAT name holds and no entry shows.
std::string PieceBytes(const std::string& piece, const CNameCodec& codec)
{
    if (codec.ShowsStandIn(piece)) {
        std::string none = piece;
        std::replace(none.begin(), none.end(), '?', '*');
        return none;
    }
    std::string bytes;
    if (IsPlainName(piece) || !codec.Encode(CString::FromUtf8(piece), bytes))
        return piece;
    return bytes;
}

// The path as it exists on disk, as text (what ResolvePathNoCase returns) and as the bytes the
// system calls take: every name encoded in the character set of the mount that holds its folder.
CString ResolvePath(const CString& path, std::string& bytes)
{
    const std::string s = path.ToUtf8();
    // Plain names are the same bytes on every mount; any other name needs its folder's codec.
    const bool plain = IsPlainName(s);
    if (s.empty() || (plain && Exists(s))) {
        bytes = s;
        return path;
    }
    const bool trailing = s.back() == '/';
    std::string prefix = s[0] == '/' ? "/" : "";
    std::string text = prefix;
    size_t pos = s[0] == '/' ? 1 : 0;
    // Every folder above an existing one exists under the names given, so the walk begins at
    // the deepest existing one (mostly the parent): one check instead of one per level. Names
    // that are not plain are encoded by the walk first.
    const size_t firstWide = plain
        ? s.size()
        : std::find_if(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '?'; }) -
            s.begin();
    for (size_t end = s.size() < 2 ? std::string::npos : s.find_last_of('/', s.size() - (trailing ? 2 : 1));
         end != std::string::npos && end > 0; end = s.find_last_of('/', end - 1)) {
        if (end < firstWide && Exists(s.substr(0, end))) {
            prefix = s.substr(0, end + 1);
            text = prefix;
            pos = end + 1;
            break;
        }
    }
    CWalkCodec codec;
    bool missing = false;
    while (pos <= s.size()) {
        size_t slash = s.find('/', pos);
        std::string piece = s.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        const bool last = slash == std::string::npos;
        if (!piece.empty()) {
            std::string candidate = prefix + PieceBytes(piece, codec.For(piece, prefix, text));
            // A name that two entries show reaches neither, nor anything below.
            if (!missing && !IsPlainName(piece) && IsSharedName(prefix, candidate.substr(prefix.size()))) {
                candidate = prefix + NoEntryPiece();
                missing = true;
            }
            // A plain path was checked whole first: it is not there under the name given.
            if (!missing && ((plain && candidate == s) || !Exists(candidate)) && piece != "." && piece != "..") {
                const std::string found = FindNoCase(prefix, FoldCardName(CString::FromUtf8(piece)));
                CString strFound;
                if (found.empty() || !codec.For(found, prefix, text).Decode(found, strFound)) {
                    // Missing: the rest as given.
                    missing = true;
                } else {
                    candidate = prefix + found;
                    piece = strFound.ToUtf8();
                }
            }
            prefix = candidate;
            text += piece;
            if (!last) {
                prefix += '/';
                text += '/';
            }
            codec.EnterFolder();
        }
        if (last)
            break;
        pos = slash + 1;
    }
    if (trailing && (prefix.empty() || prefix.back() != '/')) {
        prefix += '/';
        text += '/';
    }
    bytes = prefix;
    return CString::FromUtf8(text);
}

}  // namespace

CString ResolvePathNoCase(const CString& path)
{
    std::string bytes;
    return ResolvePath(path, bytes);
}

std::string SysPath(const CString& path)
{
    std::string bytes;
    ResolvePath(path, bytes);
    return bytes;
}

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void SplitParent(const std::string& path, std::string& folder, std::string& name)
{
    const std::string p = StripTrailingSlashes(path);
    const size_t slash = p.rfind('/');
    // "a//b" names b in "a": the folder is kept under one spelling (its listing's key).
    folder = slash == std::string::npos ? "." : StripTrailingSlashes(p.substr(0, slash + 1));
    name = slash == std::string::npos ? p : p.substr(slash + 1);
}

bool MatchWildcard(const CString& pattern, const CString& name)
{
    return MatchTranslated(TranslatePattern(pattern.str()), name.str());
}

DWORD GetFileAttributes(LPCTSTR lpFileName)
{
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string p = SysPath(lpFileName);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, BaseName(p)) & ~FILE_ATTRIBUTE_REPARSE_POINT;
}

namespace {
mode_t ReadOnlyMode(mode_t mode) { return mode & ~(S_IWUSR | S_IWGRP | S_IWOTH); }
mode_t WritableMode(mode_t mode) { return IsReadOnlyMode(mode) ? mode | S_IWUSR : mode; }
}  // namespace

BOOL SetFileAttributes(LPCTSTR lpFileName, DWORD dwFileAttributes)
{
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return safefile::ChangeMode(SysPath(lpFileName),
                                (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? ReadOnlyMode : WritableMode)
        ? TRUE
        : FALSE;
}

BOOL CreateDirectory(LPCTSTR lpPathName, void* lpSecurityAttributes)
{
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string p = SysPath(lpPathName);
    safefile::CParent parent;
    if (!parent.Open(p)) {
        const int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : safefile::OpenErrorCode(err, true));
        return FALSE;
    }
    CListingChange change(p);
    const bool bMade = mkdirat(parent.Fd(), parent.Name().c_str(), 0777) == 0;
    change.Done(bMade, true);
    if (!bMade) {
        int err = errno;
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToLastError(err));
        return FALSE;
    }
    KeepNewFolderListing(p);
    return TRUE;
}

BOOL RemoveDirectory(LPCTSTR lpPathName)
{
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string p = StripTrailingSlashes(SysPath(lpPathName));
    safefile::CParent parent;
    struct stat st;
    if (!parent.Open(p) || !parent.StatEntry(st))
        return Fail();
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    CListingChange change(p);
    const bool bRemoved = unlinkat(parent.Fd(), parent.Name().c_str(), AT_REMOVEDIR) == 0;
    change.Done(bRemoved, false);
    if (!bRemoved) {
        int err = errno;
        SetLastError(err == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToLastError(err));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFile(LPCTSTR lpFileName)
{
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string p = SysPath(lpFileName);
    safefile::CParent parent;
    struct stat st;
    if (!parent.Open(p) || !parent.StatEntry(st))
        return Fail();
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The entry goes, whatever it is: a link is removed as a link, its target stays.
    CListingChange change(p);
    const bool bRemoved = unlinkat(parent.Fd(), parent.Name().c_str(), 0) == 0;
    change.Done(bRemoved, false);
    if (!bRemoved)
        return Fail();
    return TRUE;
}

BOOL CopyFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, BOOL bFailIfExists)
{
    if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return CopyContents(SysPath(lpExistingFileName), SysPath(lpNewFileName), bFailIfExists != FALSE);
}

BOOL MoveFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName)
{
    return MoveFileEx(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileEx(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, DWORD dwFlags)
{
    if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string from = StripTrailingSlashes(SysPath(lpExistingFileName));
    std::string to = StripTrailingSlashes(SysPath(lpNewFileName));
    // Both names are used relative to their open folders: the entry is moved as it is (a link
    // stays a link) and nothing on the way is followed.
    safefile::CParent fromParent;
    safefile::CParent toParent;
    struct stat src;
    if (!fromParent.Open(from) || !fromParent.StatEntry(src))
        return Fail();
    if (!toParent.Open(to)) {
        const int err = errno;
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : safefile::OpenErrorCode(err, true));
        return FALSE;
    }
    struct stat dst;
    if (toParent.StatEntry(dst)) {
        const bool same = dst.st_dev == src.st_dev && dst.st_ino == src.st_ino;
        if (!same) {
            if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return FALSE;
            }
            if (S_ISDIR(dst.st_mode) || IsReadOnlyMode(dst.st_mode)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
    }
    CListingChange removed(from);
    CListingChange added(to);
    const int fromFd = fromParent.Fd(), toFd = toParent.Fd();
    const char* fromName = fromParent.Name().c_str();
    const char* toName = toParent.Name().c_str();
    int r = (dwFlags & MOVEFILE_REPLACE_EXISTING) ? renameat(fromFd, fromName, toFd, toName)
                                                  : renameat2(fromFd, fromName, toFd, toName, RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS) && !(dwFlags & MOVEFILE_REPLACE_EXISTING))
        r = renameat(fromFd, fromName, toFd, toName);  // file systems without RENAME_NOREPLACE; checked above
    if (r == 0) {
        removed.Done(true, false);
        added.Done(true, true);
        return TRUE;
    }
    int err = errno;
    if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && S_ISREG(src.st_mode)) {
        if (!CopyContents(from, to, !(dwFlags & MOVEFILE_REPLACE_EXISTING)))
            return FALSE;
        const bool bRemoved = unlinkat(fromFd, fromName, 0) == 0;
        removed.Done(bRemoved, false);
        if (!bRemoved)
            return Fail();
        return TRUE;
    }
    SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToLastError(err));
    return FALSE;
}

BOOL GetDiskFreeSpaceEx(LPCTSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                        ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes)
{
    std::string p = ".";
    if (lpDirectoryName) {
        if (!*lpDirectoryName) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        p = SysPath(lpDirectoryName);
    }
    struct statvfs vfs;
    if (statvfs(p.c_str(), &vfs) != 0)
        return Fail();
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * unit;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * unit;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * unit;
    return TRUE;
}

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD dwUnused)
{
    Close();
    CString strSearch = pstrName ? CString(pstrName) : CString(u"*.*");
    int slash = strSearch.ReverseFind(u'/');
    m_strRoot = slash >= 0 ? strSearch.Left(slash + 1) : CString();
    CString pattern = strSearch.Mid(slash + 1);
    if (pattern.IsEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::string folder = m_strRoot.IsEmpty() ? std::string(".") : SysPath(m_strRoot);
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        int err = errno;
        SetLastError(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToLastError(err));
        return FALSE;
    }
    if (folder.back() != '/')
        folder += '/';
    // Names come in the character set of the folder's mount, as the layer writes them.
    CNameCodec codec;
    bool bCodecKnown = false;
    std::vector<std::string> listed;
    while (struct dirent* e = readdir(dir)) {
        listed.emplace_back(e->d_name);
        if (!bCodecKnown && !IsPlainName(listed.back())) {
            struct stat folderSt;
            if (fstat(dirfd(dir), &folderSt) == 0)
                codec = NameCodecOf(m_strRoot.IsEmpty() ? CString(u".") : m_strRoot, folderSt.st_dev);
            bCodecKnown = true;
        }
    }
    closedir(dir);
    const CSharedNames shared = bCodecKnown ? CSharedNames(codec, listed) : CSharedNames();
    for (const std::string& raw : listed) {
        CString name;
        if (!codec.Decode(raw, name)) {
            // Text with stand-ins would name no file, or another one: left out, for the caller to
            // report.
            m_undecoded.push_back(EscapedName(raw));
            continue;
        }
        // Two entries shown as one name: whichever it reached would be the kernel's choice.
        if (shared.Holds(raw)) {
            m_undecoded.push_back(name);
            continue;
        }
        if (!MatchWildcard(pattern, name))
            continue;
        std::string full = folder + raw;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0)
            continue;  // vanished meanwhile
        ENTRY entry;
        entry.strName = name;
        entry.dwAttributes = AttributesOf(st, raw);
        entry.tWrite = st.st_mtime;
        if (S_ISREG(st.st_mode))
            entry.nLength = static_cast<ULONGLONG>(st.st_size);
        else if (S_ISLNK(st.st_mode)) {
            // Report a link by what it names, but never as a folder.
            struct stat target;
            if (stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode))
                entry.nLength = static_cast<ULONGLONG>(target.st_size);
        }
        m_entries.push_back(std::move(entry));
    }
    std::sort(m_entries.begin(), m_entries.end(), [](const ENTRY& a, const ENTRY& b) {
        int c = a.strName.CompareNoCase(b.strName);
        return c != 0 ? c < 0 : a.strName < b.strName;
    });
    if (m_entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (m_entries.empty() || m_nCurrent + 1 >= static_cast<int>(m_entries.size())) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    ++m_nCurrent;
    if (m_nCurrent + 1 >= static_cast<int>(m_entries.size())) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

void CFileFind::Close()
{
    m_entries.clear();
    m_undecoded.clear();
    m_nCurrent = -1;
    m_strRoot.Empty();
}

const CFileFind::ENTRY* CFileFind::Current() const
{
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size()))
        return nullptr;
    return &m_entries[static_cast<size_t>(m_nCurrent)];
}

CString CFileFind::GetFileName() const
{
    const ENTRY* e = Current();
    return e ? e->strName : CString();
}

CString CFileFind::GetFilePath() const
{
    const ENTRY* e = Current();
    return e ? m_strRoot + e->strName : CString();
}

CString CFileFind::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(u'.');
    return dot > 0 ? name.Left(dot) : name;
}

CString CFileFind::GetRoot() const { return m_strRoot; }

ULONGLONG CFileFind::GetLength() const
{
    const ENTRY* e = Current();
    return e ? e->nLength : 0;
}

DWORD CFileFind::GetAttributes() const
{
    const ENTRY* e = Current();
    return e ? e->dwAttributes : 0;
}

BOOL CFileFind::GetLastWriteTime(CTime& refTime) const
{
    const ENTRY* e = Current();
    if (!e)
        return FALSE;
    refTime = CTime(e->tWrite);
    return TRUE;
}

BOOL CFileFind::IsDots() const
{
    const ENTRY* e = Current();
    return e && (e->strName == u"." || e->strName == u"..") && (e->dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const
{
    const ENTRY* e = Current();
    return e && (e->dwAttributes & dwMask) != 0;
}

namespace {
mode_t OwnerOnlyMode(mode_t) { return S_IRUSR | S_IWUSR; }
mode_t OwnerExecutableMode(mode_t) { return S_IRWXU; }
}  // namespace

BOOL SetFileOwnerOnly(const CString& strPath)
{
    return safefile::ChangeMode(SysPath(strPath), OwnerOnlyMode) ? TRUE : FALSE;
}

BOOL SetFileOwnerExecutable(const CString& strPath)
{
    return safefile::ChangeMode(SysPath(strPath), OwnerExecutableMode) ? TRUE : FALSE;
}

void AddConfiningFolder(const CString& strFolder) { safefile::AddConfining(StripTrailingSlashes(strFolder.ToUtf8())); }

void RemoveConfiningFolder(const CString& strFolder)
{
    safefile::RemoveConfining(StripTrailingSlashes(strFolder.ToUtf8()));
}

BOOL IsPathSegment(const CString& strName)
{
    if (strName.IsEmpty() || strName == u"." || strName == u"..")
        return FALSE;
    for (int i = 0; i < strName.GetLength(); ++i) {
        const char16_t ch = strName[i];
        if (ch < 0x20 || ch == 0x7F || ch == u'/' || ch == u'\\')
            return FALSE;
    }
    return TRUE;
}
