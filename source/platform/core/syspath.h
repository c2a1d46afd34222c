// Inside the layer only: a program path as the system call takes it.
#pragma once

#include <string>

#include "platform/core/cstring.h"

// UTF-8 form of the path after the case-insensitive lookup of ResolvePathNoCase.
std::string SysPath(const CString& path);
