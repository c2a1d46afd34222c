// A fresh temporary folder per test, removed with the test; paths as UTF-8 and as CString.
#pragma once

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vexa_app_test {

class CTempFolder : public vexa_test::CTempFolder {
public:
    CTempFolder() : vexa_test::CTempFolder("vexa_app") {}
};

using vexa_test::Exists;
using vexa_test::ReadBytes;

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vexa_app_test
