// The card as one open root (CRootFolder opens and flushes it): knowing it again, and
// whole-file writes below it that never follow a link or open anything but a regular file.
//
// A card is known again by its identity: the FAT volume serial number where the file system
// keeps one (it stays with the card whatever slot or mount point it gets), else the file
// system's id with the root folder's inode (and the device when the file system gives no id).
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/rootfolder.h"
#include "platform/core/types.h"

// The identity of the open root's card; FALSE when it cannot be read.
BOOL GetCardIdentity(CRootFolder& root, CString& strIdentity);

// Replaces a file below the root with the bytes: a unique temporary file in the same folder
// (O_EXCL | O_NOFOLLOW), written and flushed, renamed over the target, and the folder flushed.
// Whatever stands at the target's name (a link, a hard link to an outside file, a FIFO, a
// device) is replaced as an entry, never opened. The folder must exist. FALSE (errno set) on
// any failure; the target is then as it was.
BOOL ReplaceFileBelowRoot(CRootFolder& root, const CString& strRelative, const void* pData, size_t nLength);
