// Numbered resources: the program's bitmaps and icons, kept as files in the resource folder.
//
// The folder holds "resources.txt", one line per resource: its number, blanks, and the file name
// relative to the folder ("132 button_normal.bmp"); '#' starts a comment. The folder is, in this
// order: the one given to SetResourceFolder; $VEXA_RES_DIR; "res" beside the program; the
// source tree's res/ (known at build time).
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"

void SetResourceFolder(const CString& folder);
CString GetResourceFolder();
// The file of a numbered resource, empty when the table has none.
CString FindResourceFile(UINT nID);
