// Inside the layer only: a program path as the system call takes it.
#pragma once

#include <string>

#include "platform/core/cstring.h"

// The path's bytes after the case-insensitive lookup of ResolvePathNoCase: each name in the
// character set of its folder's mount (UTF-8 but on a FAT mount without "utf8").
std::string SysPath(const CString& path);
// The path without its trailing slashes ("/" stays as it is).
std::string StripTrailingSlashes(std::string path);
// The folder that holds the path's last name ("." when the path names no folder, "/" at the top)
// and that name; trailing slashes do not count.
void SplitParent(const std::string& path, std::string& folder, std::string& name);
