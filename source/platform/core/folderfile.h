// A data file opened in a folder reached through its descriptor (CFolderHandle), for files that
// are written again and again in place (a download resumed from its partial file).
//
// The name is never followed when it is a link. What is found there must be a regular file with
// one link: a link, a folder, a FIFO, a device or a socket, or a file that shares its data with
// another name, is refused and left as it is; a FIFO or a device is never waited on and never
// written into. A missing file is created (O_EXCL, so a name planted meanwhile is refused too).
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/rootfolder.h"
#include "platform/core/types.h"

// Opens the named entry of the folder for reading and writing, positioned at its start and never
// truncated; with bCreate a missing file is created. strPath is the name the file goes by in
// messages. The sharing of CFile::Open with shareDenyNone applies. FALSE with errno set (ELOOP
// for a link, EINVAL for anything that is not a regular file, EMLINK for a hard-linked file,
// EACCES for a read-only file) and the last error set to match.
BOOL OpenFileInFolder(CFile& file, const CFolderHandle& folder, const std::string& strName, const CString& strPath,
                      BOOL bCreate);
