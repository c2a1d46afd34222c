// Whole-file replacement and folder probes that never write through a symbolic link.
//
// A file is replaced by writing its new contents to a fresh temporary file beside it and
// renaming that over the target. The temporary file has a name no one else uses (the target's
// name, the process, a counter and random digits) and is created with O_EXCL | O_NOFOLLOW, so a
// name planted in advance (a link or any other file) makes the creation fail, never a write
// through it; its mode is set on the open descriptor. The rename replaces the directory entry
// itself: a target that is a symbolic link is replaced as a link, and the file it points to is
// never opened. A failure at any step removes the temporary file and leaves the target as it was.
#pragma once

#include <cstddef>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

enum REPLACE_MODE {
    REPLACE_PRIVATE,  // readable and writable by the owner only (files that hold secrets)
    REPLACE_SHARED,   // the usual mode of a new file (0666 less the umask)
};

// Replaces the file at strPath with the bytes. FALSE (last error set) when it could not be done;
// the target is then unchanged.
BOOL ReplaceFileSafely(const CString& strPath, const void* pData, size_t nLength, REPLACE_MODE eMode);

// TRUE when the path's last piece is a symbolic link (whatever it points to, or nothing).
BOOL IsSymbolicLink(const CString& strPath);

// TRUE when the open descriptor is the regular file that the path names now, the last piece
// not being a link: a file opened by name is then known not to have been reached through a link.
BOOL IsOpenFileAtPath(int nDescriptor, const CString& strPath);

// TRUE when a new file can be created in the folder: a file of a unique name made from the
// prefix is created there with O_EXCL | O_NOFOLLOW and removed again; only that file is
// removed, and only while the name still names it. The last error is set on failure.
BOOL ProbeFolderWritable(const CString& strFolder, const CString& strPrefix);
