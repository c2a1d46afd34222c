// Inside the layer only: the one place every path-based file call of the layer passes through.
//
// A path is split into the folder that holds its last name and that name. The folder is opened
// first and the name is then used relative to it (openat, unlinkat, renameat, mkdirat), so no
// call depends on the path staying what it was between a check and a use. Below a confining
// folder (the program folder, registered at start, see AddConfiningFolder in filesystem.h) the
// folder is reached from the confining folder's descriptor without following a link at any piece
// and without leaving it ("..").
//
// The last name itself is never followed: an existing file is opened O_NOFOLLOW | O_NONBLOCK and
// checked on the descriptor to be a regular file (with one link when it is written), a new file
// is created O_EXCL, and anything that is neither a regular file nor a folder is refused at once
// (a FIFO or device never blocks the caller). Refusals set the last error to
// ERROR_CANT_RESOLVE_FILENAME (a link) or ERROR_CANT_ACCESS_FILE (a special file or a file with
// more than one link).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/core/types.h"

namespace safefile {

// The folder that holds a path's last name, open (O_PATH), and that name.
class CParent {
public:
    CParent() = default;
    ~CParent();
    CParent(const CParent&) = delete;
    CParent& operator=(const CParent&) = delete;

    // Opens the folder of the path (a system path, case already resolved); FALSE with errno set
    // (ELOOP for a link on the way below a confining folder).
    bool Open(const std::string& path);

    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }
    const std::string& Path() const { return m_path; }
    // The entry itself (a link is reported as a link); false with errno set when missing.
    bool StatEntry(struct stat& st) const;

private:
    int m_fd = -1;
    std::string m_name;
    std::string m_path;
};

enum OPEN_PURPOSE { FOR_READ, FOR_WRITE };

// The check of a descriptor opened O_NOFOLLOW | O_NONBLOCK, done on the descriptor after the
// open: 0 when it is a regular file (with one link when bOneLink), O_NONBLOCK then cleared; else
// EINVAL (not a regular file), EMLINK (another link) or the errno of fstat. st gets the file's
// stat (zeroed when fstat failed). The descriptor stays open either way.
int CheckOpenedFile(int fd, bool bOneLink, struct stat& st);

// Opens the existing regular file at the name (flags: O_RDONLY, O_WRONLY or O_RDWR, nothing
// else). -1 with the last error set on failure or refusal. O_NONBLOCK is cleared again.
int OpenExisting(const CParent& parent, int nAccess, OPEN_PURPOSE ePurpose);
// Creates a new file at the name with O_EXCL; -1 with the last error set (ERROR_ALREADY_EXISTS
// when the name is taken, by whatever).
int CreateNew(const CParent& parent, int nAccess, mode_t mode);
// Creates a file of a unique name beside strBase (in the folder open at nDirFd) with O_EXCL |
// O_NOFOLLOW; -1 with errno set. strCreated gets the name relative to that folder.
int CreateUnique(int nDirFd, const std::string& strBaseName, mode_t mode, std::string& strCreated);

// Writes the bytes to a new file of a unique name made from strTempBase (CreateUnique, with
// mode; bForceMode sets that mode once more on the descriptor, whatever the umask let through),
// flushes it and renames it over strName, both in the folder open at nDirFd. The rename replaces
// the entry itself: a link at strName is replaced, never followed. false with errno set on any
// failure; the temporary file is then gone and strName is as it was.
bool ReplaceAt(int nDirFd, const std::string& strName, const std::string& strTempBase, const void* pData,
               size_t nLength, mode_t mode, bool bForceMode);

// The last error for a failed open of an existing name (errno of openat with O_NOFOLLOW).
DWORD OpenErrorCode(int err, bool bParentMissing);

// Sets the mode of the file or folder at the name on its descriptor; links and special files
// are refused, and so is a regular file with more than one link.
bool ChangeMode(const std::string& path, mode_t (*pfnMode)(mode_t));

// The confining folders (absolute, without trailing slash).
void AddConfining(const std::string& folder);
void RemoveConfining(const std::string& folder);

}  // namespace safefile
