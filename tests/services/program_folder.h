// A temporary program folder for the text and log tests, made once per test program.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/module.h"
#include "services/public.h"
#include "support/texttable_writer.h"

namespace vexa::test {

// The program folder (no trailing '/'): a fresh temporary folder reported as the executable's
// folder. Set before anything caches the program folder; removed when the test program ends.
inline const std::string& ProgramFolder()
{
    // Never destroyed, so the clean-up at exit can still read it.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_texts_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::perror("mkdtemp");
        SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
        // Filled once on this thread, as the program fills it while its globals are built.
        GetModuleDir();
        std::filesystem::create_directories(pattern + "/language");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ProgramFolder(), ec);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

inline std::string LanguageFile(const std::string& name) { return ProgramFolder() + "/language/" + name; }

inline void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace vexa::test
