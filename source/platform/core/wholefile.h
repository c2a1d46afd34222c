// Reads of files by path: whole files, each bounded by a cap that fits what the file holds, and
// the head of a file.
//
// Every read of a whole file passes through here, with the cap given by the caller (a settings
// file holds a few lines, a record file a line per software). A file larger than its cap is not
// one of ours: it is treated as damaged and never read, not even in part, so a huge or sparse
// file costs neither memory nor time. The read then fails with ERROR_FILE_TOO_LARGE (errno
// EFBIG) and the refusal is reported (SetReadRefusalProc); the caller fails the way it fails
// for a missing or unreadable file. A file that grows past its cap while it is read is refused
// the same way.
//
// Files are opened as every file of the layer: no link followed, nothing but a regular file,
// never waited on.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CFile;
class CRootFolder;

// The whole file at the path. FALSE (last error set) when it cannot be read or is larger than
// nCap.
BOOL ReadWholeFile(const CString& strPath, std::string& strBytes, size_t nCap);
// The whole of a file already open (read from its start).
BOOL ReadWholeFile(CFile& file, std::string& strBytes, size_t nCap);
// The whole file below the root, reached without any link (errno set: ENOENT, ELOOP when a link
// stands in the way, EINVAL for anything but a regular file, EFBIG when larger than nCap).
BOOL ReadWholeFileBelowRoot(CRootFolder& root, const CString& strRelative, std::string& strBytes, size_t nCap);

// At most nMax bytes of the head of the file at the path (a file's first line): no cap applies,
// as nothing past nMax is read. FALSE (last error set) when nothing was read.
BOOL ReadFileHeadNoFollow(const CString& strPath, std::string& strBytes, size_t nMax);

// Receives the text of each refusal ("<path>: <size> bytes, more than the <cap> ..."); the
// program sends it to its log. Refusals made while none is set go to standard error, and the
// first few of them are handed to the next proc set, so that a file read at start, before the
// log exists, is still logged. nullptr removes the proc.
typedef void (*READREFUSALPROC)(const CString& strText);
void SetReadRefusalProc(READREFUSALPROC pfnReport);
