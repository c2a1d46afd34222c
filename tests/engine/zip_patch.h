// Rewrites what a zip declares about an entry, for packages that lie about themselves.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "support/package_builder.h"

namespace engine_test {

// Kept beside the engine's own patches for the tests that include this file.
using ::PatchDeclaredSize;

}  // namespace engine_test

namespace engine_test {

// Flips bytes inside the named entry's data (the archive opens; the entry fails its check).
inline bool CorruptEntryData(const std::string& path, const std::string& name)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto u16 = [&](size_t at) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
            static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    for (size_t at = 0; at + 30 + name.size() <= bytes.size(); ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") != 0 || bytes.compare(at + 30, name.size(), name) != 0)
            continue;
        const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
        if (data + 40 > bytes.size())
            return false;
        for (size_t i = data + 20; i < data + 40; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }
    return false;
}

}  // namespace engine_test
