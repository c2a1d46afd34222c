// Linked into every test program that has the program's log: the log of this process goes to a
// folder of its own, so parallel copies of one test program never share a log file (nor read
// each other's records).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "services/netlog.h"

namespace {

class COwnLogFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Only the log beside a test program in the build tree moves; a copy of the program run
        // elsewhere by a test keeps the log beside it, as the program does.
        if (g_NetLog.GetLogFolder().ToUtf8().rfind(VEXA_BINARY_DIR, 0) != 0)
            return;
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vexa_log_" + std::to_string(getpid()) + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        g_NetLog.SetLogFolder(CString::FromUtf8(m_folder + "/"));
    }
    void TearDown() override
    {
        // Records written after this (while globals are destroyed) go to the open file, which
        // outlives its name.
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::string m_folder;
};

[[maybe_unused]] ::testing::Environment* const g_pOwnLogFolder = ::testing::AddGlobalTestEnvironment(new COwnLogFolder);

}  // namespace
