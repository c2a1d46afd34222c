// Writes below a root folder for names that come from outside (zip entries, folders a package
// names): the check that such a name stays below the root, and creation of files and folders
// there that never passes a symbolic link.
//
// A name is relative with "/" or "\" between its pieces. It is refused when it is empty, starts
// with "/" or "\", starts with a drive prefix ("C:"), holds a ".." piece, or names the root itself
// (no piece other than "." and empty ones).
//
// CBeneathRoot opens the root once; every later step walks from that open folder piece by piece
// without following links, so a link anywhere below the root (a folder piece or the file itself)
// refuses the write (ERROR_ACCESS_DENIED), and a root replaced meanwhile is never written. A piece
// missing under its exact name is matched without regard to letter case (the card is a FAT file
// system, see ResolvePathNoCase). Failures set the thread's last error.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// TRUE when the relative name stays below the root it is joined to (see above).
BOOL IsPathBelowRoot(const CString& strRelative);

class CBeneathRoot {
public:
    CBeneathRoot() = default;
    ~CBeneathRoot();
    CBeneathRoot(const CBeneathRoot&) = delete;
    CBeneathRoot& operator=(const CBeneathRoot&) = delete;

    // Opens the root folder (which must exist). FALSE when it is not a folder.
    BOOL Open(const CString& strRoot);
    void Close();
    BOOL IsOpen() const { return m_fdRoot >= 0; }

    // Creates every missing folder of the relative name below the root.
    BOOL CreateFolders(const CString& strRelative);
    // Creates the file of the relative name for writing, with its missing folders. An existing
    // file of that name is removed first, so the new one is a file of its own (never the target
    // of a link, nor shared with a hard link elsewhere), whatever its read-only flag said. The
    // result is a file descriptor for the caller to write and close, -1 on failure.
    int CreateFile(const CString& strRelative);
    // Whether something (a file, folder or link) exists at the relative name; no links followed.
    BOOL Exists(const CString& strRelative);
    // Removes the file of the relative name (a link itself, never its target).
    BOOL DeleteFile(const CString& strRelative);

private:
    // Opens the folder that holds the last piece, creating missing folders when bCreate; the
    // last piece goes to strLast. -1 on failure.
    int OpenParent(const CString& strRelative, BOOL bCreate, std::string& strLast);

    int m_fdRoot = -1;
    CString m_strRoot;  // with a trailing "/"
};
