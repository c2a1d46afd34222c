// A program folder of this test program alone, for programs whose log must not be shared with
// (or emptied by) runs of other test programs. Called from a constructor that runs before the
// log object is built.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/cstring.h"
#include "platform/core/module.h"

namespace vexa_test {

inline std::string*& OwnProgramFolder()
{
    static std::string* folder = nullptr;
    return folder;
}

// Removes the folder now: for a process that ends with _Exit, which runs no atexit handler.
inline void RemoveOwnProgramFolder()
{
    std::error_code ec;
    if (OwnProgramFolder())
        std::filesystem::remove_all(*OwnProgramFolder(), ec);
}

// The folder is a fresh temporary one named pszPrefix and six random characters; it goes at exit.
inline void UseOwnProgramFolder(const char* pszPrefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(pszPrefix) + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    OwnProgramFolder() = new std::string(pattern);
    SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
    std::atexit(RemoveOwnProgramFolder);
}

}  // namespace vexa_test
