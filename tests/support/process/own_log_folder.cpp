// Linked into every test program that has the program's log: the log of this process goes to a
// folder of its own, so parallel copies of one test program never share a log file (nor read
// each other's records); without a desktop runtime folder the process gets one of its own there
// too. The folder is removed when the tests end, so a test run leaves nothing in $TMPDIR.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "services/netlog.h"

namespace {

// The folder of the test process that started this one, when a test started it.
constexpr const char* kParentVariable = "VEXA_TEST_PROCESS_DIR";

// Once per process, around every repetition of the tests: the folder outlives each test's records
// and is removed only when nothing is to be logged any more.
class COwnLogFolder : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        // Only the log beside a test program in the build tree moves; a copy of the program run
        // elsewhere by a test keeps the log beside it, as the program does.
        const std::string log = g_NetLog.GetLogFolder().ToUtf8();
        const bool bMoveLog = log.rfind(VEXA_BINARY_DIR, 0) == 0;
        if (bMoveLog)
            m_besideProgram = log;
        // Else the window layer and Qt make runtime folders in $TMPDIR that outlive the process.
        const char* pszRuntime = getenv("XDG_RUNTIME_DIR");
        const bool bOwnRuntime = !pszRuntime || !*pszRuntime;
        if (!bMoveLog && !bOwnRuntime)
            return;
        // A copy of this program that a test starts (and may kill) makes its folder inside ours,
        // so that ours takes it along when it goes.
        const char* pszParent = getenv(kParentVariable);
        const std::filesystem::path base =
            pszParent && *pszParent ? std::filesystem::path(pszParent) : std::filesystem::temp_directory_path();
        std::string pattern = (base / ("vexa_test_" + std::to_string(getpid()) + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        if (!pszParent || !*pszParent)
            setenv(kParentVariable, m_folder.c_str(), 1);
        if (bMoveLog)
            g_NetLog.SetLogFolder(CString::FromUtf8(m_folder + "/Log/"));
        const std::string runtime = m_folder + "/runtime";
        if (bOwnRuntime && mkdir(runtime.c_str(), 0700) == 0)
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        if (m_folder.empty())
            return;
        // Closed first: a record written later (a global's destructor logs) would make the
        // folder again.
        g_NetLog.Close();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        // The log made its folder beside the program when it was made; left empty, it goes (a
        // copy of this program running beside it may have made it too, and removes it alike).
        if (!m_besideProgram.empty())
            rmdir(m_besideProgram.c_str());
    }

private:
    std::string m_folder;
    std::string m_besideProgram;
};

[[maybe_unused]] const bool g_bOwnLogFolder = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new COwnLogFolder);
    return true;
}();

}  // namespace
