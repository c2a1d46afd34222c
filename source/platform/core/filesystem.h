// Files and folders by name: attributes, creation, removal, copies, free space and folder search.
//
// Paths are Linux paths ('/'); nothing here turns '\' into '/'. Every call looks a path up by
// the card's one case rule when the exact name is missing (the card is a FAT file system; a copy
// of it on a case-sensitive file system must behave the same), and takes each name to the
// character set of its folder's mount, see ResolvePathNoCase. Failures set the thread's last
// error (lasterror.h).
//
// Attributes: read-only = no write permission bits (setting it clears every write bit, clearing
// it gives the owner write permission); hidden = a name that starts with '.'; the system and
// archive attributes are ignored when set and never reported. Reading attributes follows a
// symbolic link to its target; setting them never does (a link or a special file is refused,
// the mode is set on the file's descriptor). The folder search never follows a link (CFileFind).
#pragma once

#include <vector>

#include "platform/core/clock.h"
#include "platform/core/cstring.h"
#include "platform/core/types.h"

enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x00000001,
    FILE_ATTRIBUTE_HIDDEN = 0x00000002,
    FILE_ATTRIBUTE_SYSTEM = 0x00000004,
    FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
    FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
    FILE_ATTRIBUTE_NORMAL = 0x00000080,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400,
};
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};

// FILE_ATTRIBUTE_* of the path, or INVALID_FILE_ATTRIBUTES when it does not exist.
// FILE_ATTRIBUTE_NORMAL is reported for a file that has no other attribute.
DWORD GetFileAttributes(LPCTSTR lpFileName);
// Only FILE_ATTRIBUTE_READONLY has an effect.
BOOL SetFileAttributes(LPCTSTR lpFileName, DWORD dwFileAttributes);

// Creates one folder (its parent must exist); ERROR_ALREADY_EXISTS when it is there.
BOOL CreateDirectory(LPCTSTR lpPathName, void* lpSecurityAttributes = nullptr);
// Removes an empty folder; never removes through a symbolic link.
BOOL RemoveDirectory(LPCTSTR lpPathName);
// Removes a file's entry (a symbolic link itself, not its target). A read-only file is not
// removed (ERROR_ACCESS_DENIED), as the program clears that attribute first.
BOOL DeleteFile(LPCTSTR lpFileName);
// Copies contents and the mode into a NEW file: a unique temporary beside the target, renamed
// over the target's name, so an existing target (also a link, dangling or not) is replaced as an
// entry and never written into. The source must be a regular file reached without a link at its
// name. With bFailIfExists an existing target gives ERROR_FILE_EXISTS. A read-only target is not
// replaced (ERROR_ACCESS_DENIED), nor is a special file (ERROR_CANT_ACCESS_FILE).
BOOL CopyFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, BOOL bFailIfExists);

enum : DWORD { MOVEFILE_REPLACE_EXISTING = 0x1, MOVEFILE_COPY_ALLOWED = 0x2 };
// Renames a file or folder (a link is moved as the link), never following a link; fails with ERROR_ALREADY_EXISTS when the new name exists. A file
// is copied and removed when the new name is on another file system.
BOOL MoveFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName);
BOOL MoveFileEx(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, DWORD dwFlags);

// Free and total bytes of the file system that holds the folder; any pointer may be null.
BOOL GetDiskFreeSpaceEx(LPCTSTR lpDirectoryName, ULARGE_INTEGER* lpFreeBytesAvailableToCaller,
                        ULARGE_INTEGER* lpTotalNumberOfBytes, ULARGE_INTEGER* lpTotalNumberOfFreeBytes);

// The path as it exists on disk: every piece that is missing under its exact name is matched
// against the folder's entries by the card's one case rule (FoldCardName; the exact name wins;
// among several that differ only in case the one that sorts first by code units). Names are
// taken to and from each folder's bytes in the character set of its mount (cardnames.h), so a
// path read from a folder search names the same file again. A piece that does
// not exist at all, and everything behind it, stay as given. A trailing '/' is kept. The
// listings of the last folders searched are kept while their change time stays, and this layer's
// own creations, removals and renames keep them current, so a folder that fills up is not read
// again for every new name.
CString ResolvePathNoCase(const CString& path);

// Windows wildcard matching of one name against a pattern, as the folder search does it:
// "*" any run of characters, "?" one character; "*.*" matches every name, "*." names without a
// dot, a "?" before a dot or at the end may also match nothing, and a ".*" at the end also
// matches names without a dot. Letters compare without regard to ASCII case. There are no short
// (8.3) names on Linux, so a pattern never matches through one.
bool MatchWildcard(const CString& pattern, const CString& name);

// Folder search over a pattern "folder/pattern" (the pattern is in the last piece only):
//     CFileFind ff;
//     BOOL more = ff.FindFile(u"/card/Scan/*.*");
//     while (more) { more = ff.FindNextFile(); if (ff.IsDots()) continue; ... }
// FindFile takes a snapshot of the folder; FindNextFile makes the next entry current and
// returns FALSE when that entry is the last one. "." and ".." are reported when the pattern
// matches them. Entries come sorted by name (ASCII case folded, then by code units). Names are
// decoded with the character set of the folder's mount (cardnames.h); a name whose bytes are no
// text in that set, and every entry that shows the same bytes or name as another (CSharedNames),
// is left out and listed by GetUndecodedNames, for the caller to log.
// Symbolic links are never followed: a link is reported as itself, never as a folder (its
// attributes carry FILE_ATTRIBUTE_REPARSE_POINT), so walks never leave the folder tree.
class CFileFind {
public:
    CFileFind() = default;
    virtual ~CFileFind() = default;

    // nullptr searches "*.*" in the current folder. FALSE (last error set) when the folder
    // cannot be read or nothing matches.
    BOOL FindFile(LPCTSTR pstrName = nullptr, DWORD dwUnused = 0);
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;   // name of the current entry
    CString GetFilePath() const;   // folder + "/" + name
    CString GetFileTitle() const;  // name without its last extension
    CString GetRoot() const;       // the folder searched, with a trailing "/"
    ULONGLONG GetLength() const;
    DWORD GetAttributes() const;
    BOOL GetLastWriteTime(CTime& refTime) const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
    BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
    BOOL IsNormal() const { return MatchesMask(FILE_ATTRIBUTE_NORMAL); }
    BOOL IsDots() const;
    BOOL MatchesMask(DWORD dwMask) const;
    // The names the last FindFile left out (bytes that are no text shown as "\xHH"), whatever
    // the pattern.
    const std::vector<CString>& GetUndecodedNames() const { return m_undecoded; }

private:
    struct ENTRY {
        CString strName;
        DWORD dwAttributes = 0;
        ULONGLONG nLength = 0;
        time_t tWrite = 0;
    };
    const ENTRY* Current() const;

    CString m_strRoot;
    std::vector<ENTRY> m_entries;
    std::vector<CString> m_undecoded;
    int m_nCurrent = -1;  // index of the current entry, -1 before the first FindNextFile
};

// Leaves only the owner's read and write permission on the file (for files that hold secrets).
// Both set the mode on the file's descriptor; a link, a special file or a file with a second
// hard link is refused.
BOOL SetFileOwnerOnly(const CString& strPath);
// Leaves only the owner's read, write and execute permission (a program staged for the next start).
BOOL SetFileOwnerExecutable(const CString& strPath);

// Paths below a confining folder (the program folder, registered at start) are never reached
// through a symbolic link at any piece below it: every call of this layer (and CFile) refuses
// such a path (ERROR_CANT_RESOLVE_FILENAME) instead of following it. The folder itself is taken
// as it is. Everywhere the last piece of a path is never followed by a write, a deletion, a copy's
// target or a change of mode, and only regular files are opened (see file.h).
void AddConfiningFolder(const CString& strFolder);
void RemoveConfiningFolder(const CString& strFolder);

// TRUE when the text can be one folder or file name: not empty, not "." or "..", no '/' or '\'
// and no control character. Names from outside (the server, a download address, an account)
// pass this before they become a piece of a path.
BOOL IsPathSegment(const CString& strName);
