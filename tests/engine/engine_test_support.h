// Helpers shared by the engine's tests: temporary folders, whole-file reads and writes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace engine_test {

// A fresh folder below the system's temporary folder, removed with the object.
class CTempFolder : public vexa_test::CTempFolder {
public:
    CTempFolder() : vexa_test::CTempFolder("vexa_engine") {}
};

using vexa_test::Exists;
using vexa_test::ReadBytes;
using vexa_test::WriteBytes;

inline void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

inline bool IsReadOnly(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace engine_test
