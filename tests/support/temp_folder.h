// A fresh temporary folder per test (unique, so tests may run in parallel), removed with its
// object, and the whole-file reads and writes the tests share.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/cstring.h"

namespace vexa_test {

class CTempFolder {
public:
    // The folder is named pszPrefix followed by six random characters.
    explicit CTempFolder(const char* pszPrefix = "vexa_test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(pszPrefix) + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CTempFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        // Read-only files and folders left by a test must not stop the clean-up; a link a test
        // planted is left alone, or its target outside the folder would change mode.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    bool IsCreated() const { return !m_path.empty(); }
    // Without a trailing '/'.
    const std::string& Root() const { return m_path; }
    // With a trailing '/', as the program keeps its folders.
    std::string Dir() const { return m_path + "/"; }
    CString WDir() const { return CString::FromUtf8(Dir()); }
    std::string Path(const std::string& name) const { return Dir() + name; }
    CString WPath(const std::string& name) const { return CString::FromUtf8(Path(name)); }

private:
    std::string m_path;
};

// The whole file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file, making its missing folders first.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Also true for a dangling link.
inline bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace vexa_test
