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

// The folder is a fresh temporary one named pszPrefix and six random characters; it goes at exit.
inline void UseOwnProgramFolder(const char* pszPrefix)
{
    static std::string* folder = [pszPrefix] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(pszPrefix) + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return new std::string(pattern);
    }();
    SetModuleFileNameForTest(CString::FromUtf8(*folder + "/VexaUpdate"));
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
    });
}

}  // namespace vexa_test
