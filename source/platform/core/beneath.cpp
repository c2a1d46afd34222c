// Writes below a root folder: name checks and a piece-by-piece walk that never follows a link.
#include "platform/core/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"

namespace {

// 443: O_NOFOLLOW makes a link in the piece's place fail with ELOOP, and O_DIRECTORY makes a file
// there fail with ENOTDIR.
bool IsDriveLetter(char16_t ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); }

// The pieces of a relative name, "." and empty pieces left out.
std::vector<CString> Pieces(const CString& strRelative)
{
    // Tokenize skips runs of separators, so "a//./b" gives the pieces a and b.
    CString strWork = strRelative;
    strWork.Replace(u'\\', u'/');
    std::vector<CString> pieces;
    int nPos = 0;
    for (CString strPiece = strWork.Tokenize(u"/", nPos); nPos >= 0; strPiece = strWork.Tokenize(u"/", nPos)) {
        if (strPiece != u".")
            pieces.push_back(strPiece);
    }
    return pieces;
}

// Closes a descriptor when it goes, leaving errno as it was.
class CDescriptor {
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    ~CDescriptor()
    {
        if (m_fd < 0)
            return;
        // Keeps errno so a failure code read after a descriptor goes out of scope is still that of
        // the failing call.
        const int err = errno;
        close(m_fd);
        errno = err;
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Returns -1 so int callers can return it directly; BOOL callers use the comma form to return
// FALSE.
int Fail(int err)
{
    SetLastErrorFromErrno(err);
    return -1;
}

// Opens one folder piece below dirfd, creating it when missing and asked to; a link or a file
// in its place fails.
int OpenFolderPiece(int dirfd, const std::string& strPiece, BOOL bCreate)
{
    const int nFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dirfd, strPiece.c_str(), nFlags);
    if (fd < 0 && errno == ENOENT && bCreate) {
        // EEXIST is tolerated for a folder made between the two calls; the second openat still
        // refuses it if it is a link or a file.
        if (mkdirat(dirfd, strPiece.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        fd = openat(dirfd, strPiece.c_str(), nFlags);
    }
    return fd;
}

// ELOOP (a link) and ENOTDIR (a file where a folder was expected) are refusals.
int RefusalErrno(int err) { return err == ELOOP ? EACCES : err; }

}  // namespace

BOOL IsPathBelowRoot(const CString& strRelative)
{
    // Absolute names are refused before any piece is looked at.
    if (strRelative.IsEmpty() || strRelative[0] == u'/' || strRelative[0] == u'\\')
        return FALSE;
    if (strRelative.GetLength() >= 2 && IsDriveLetter(strRelative[0]) && strRelative[1] == u':')
        return FALSE;
    const std::vector<CString> pieces = Pieces(strRelative);
    for (const CString& strPiece : pieces) {
        if (strPiece == u"..")
            return FALSE;
    }
    // Only "." and empty pieces, as in "./", name the root itself and are refused.
    return pieces.empty() ? FALSE : TRUE;
}

CBeneathRoot::~CBeneathRoot() { Close(); }

BOOL CBeneathRoot::Open(const CString& strRoot)
{
    Close();
    // The trailing "/" makes the prefix test in OpenParent match whole folder names: "/card/" is
    // not a prefix of "/cardx/".
    m_strRoot = ResolvePathNoCase(strRoot);
    if (m_strRoot.IsEmpty() || m_strRoot[m_strRoot.GetLength() - 1] != u'/')
        m_strRoot += u'/';
    m_fdRoot = open(m_strRoot.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fdRoot < 0) {
        Fail(errno);
        return FALSE;
    }
    return TRUE;
}

void CBeneathRoot::Close()
{
    if (m_fdRoot >= 0)
        close(m_fdRoot);
    m_fdRoot = -1;
}

int CBeneathRoot::OpenParent(const CString& strRelative, BOOL bCreate, std::string& strLast)
{
    if (m_fdRoot < 0)
        return Fail(EBADF);
    if (!IsPathBelowRoot(strRelative))
        return Fail(EACCES);
    // The names as they exist on the card; the walk below checks every piece again.
    CString strWork = strRelative;
    strWork.Replace(u'\\', u'/');
    // The case-matched names are used only while they still start with the root; otherwise the
    // given names are walked.
    const CString strResolved = ResolvePathNoCase(m_strRoot + strWork);
    if (strResolved.Left(m_strRoot.GetLength()) == m_strRoot)
        strWork = strResolved.Mid(m_strRoot.GetLength());
    const std::vector<CString> pieces = Pieces(strWork);
    if (pieces.empty())
        return Fail(EACCES);
    // Works on a copy so closing each step never closes the root; for "a/b/c.txt" it opens a, then
    // b, closing each predecessor, and leaves "c.txt" in strLast.
    int fd = dup(m_fdRoot);
    for (size_t i = 0; fd >= 0 && i + 1 < pieces.size(); ++i) {
        const int fdNext = OpenFolderPiece(fd, pieces[i].ToUtf8(), bCreate);
        // Saved before close, which may change errno.
        const int err = errno;
        close(fd);
        if (fdNext < 0)
            return Fail(RefusalErrno(err));
        fd = fdNext;
    }
    if (fd < 0)
        return Fail(errno);
    strLast = pieces.back().ToUtf8();
    return fd;
}

BOOL CBeneathRoot::CreateFolders(const CString& strRelative)
{
    std::string strLast;
    const CDescriptor parent(OpenParent(strRelative, TRUE, strLast));
    if (parent.Get() < 0)
        return FALSE;
    // The last piece is opened as a folder too, so an existing link or file under that name fails.
    const CDescriptor folder(OpenFolderPiece(parent.Get(), strLast, TRUE));
    if (folder.Get() < 0)
        return Fail(RefusalErrno(errno)), FALSE;
    return TRUE;
}

int CBeneathRoot::CreateFile(const CString& strRelative)
{
    std::string strLast;
    const CDescriptor parent(OpenParent(strRelative, TRUE, strLast));
    if (parent.Get() < 0)
        return -1;
    struct stat st {};
    // A link is refused and a folder gives EISDIR; a plain file is removed so the exclusive create
    // below makes a new file.
    if (fstatat(parent.Get(), strLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
            return Fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
        if (unlinkat(parent.Get(), strLast.c_str(), 0) != 0)
            return Fail(errno);
    }
    // If anything appears under the name after the removal, O_EXCL makes this open fail instead of
    // writing through it.
    const int fdFile = openat(parent.Get(), strLast.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fdFile >= 0 ? fdFile : Fail(RefusalErrno(errno));
}

BOOL CBeneathRoot::Exists(const CString& strRelative)
{
    std::string strLast;
    const CDescriptor parent(OpenParent(strRelative, FALSE, strLast));
    struct stat st {};
    // A dangling link counts as existing; a parent that cannot be walked gives FALSE.
    return parent.Get() >= 0 && fstatat(parent.Get(), strLast.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

BOOL CBeneathRoot::DeleteFile(const CString& strRelative)
{
    std::string strLast;
    const CDescriptor parent(OpenParent(strRelative, FALSE, strLast));
    if (parent.Get() < 0)
        return FALSE;
    // Flags 0 removes only non-folders.
    if (unlinkat(parent.Get(), strLast.c_str(), 0) != 0)
        return Fail(errno), FALSE;
    return TRUE;
}
