// The program's log files read back as text (UTF-16LE records, see services/netlog.h).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace vexa_test {

// Every file below the folder, in path order.
inline std::vector<std::filesystem::path> LogFiles(const std::string& strFolder)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(strFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::u16string ReadUtf16(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

// The text of every log file below the folder, one after the other in path order.
inline std::u16string LogText(const std::string& strFolder)
{
    std::u16string all;
    for (const std::filesystem::path& file : LogFiles(strFolder))
        all += ReadUtf16(file);
    return all;
}

}  // namespace vexa_test
