// The main of every test program: the program's log, where the test program has it, goes to a
// folder of this process's own, so parallel copies of one test program never share a log file
// (nor read each other's records); without a desktop runtime folder the process gets one of its
// own there too. The folder is removed when the process is done, so a test run leaves nothing in $TMPDIR,
// and nothing beside the test program either: not when it only lists its tests (as ctest has
// it do before running them), and not for the record the globals write as they are destroyed.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifdef VEXA_TEST_HAS_LOG
#include "services/netlog.h"

// Weak: a test program that builds the services' globals itself has no log object.
extern CNetLog g_NetLog __attribute__((weak));
#endif

namespace {

// The folder of the test process that started this one, when a test started it.
constexpr const char* kParentVariable = "VEXA_TEST_PROCESS_DIR";

#ifdef VEXA_TEST_HAS_LOG
bool SameFolder(const std::string& a, const std::string& b)
{
    struct stat stA {
    }, stB{};
    return stat(a.c_str(), &stA) == 0 && stat(b.c_str(), &stB) == 0 && S_ISDIR(stA.st_mode) &&
        stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

// Whether the folder is the one this program was built into, by whatever path it is reached (a
// link, a bind mount), or the same place in a copy of the build tree. A copy of the program that
// a test runs elsewhere is neither.
bool IsBuildFolder(const std::filesystem::path& folder)
{
    if (SameFolder(folder.string(), VEXA_TEST_PROGRAM_DIR))
        return true;
    const std::filesystem::path sub = std::filesystem::path(VEXA_TEST_PROGRAM_DIR).lexically_relative(VEXA_BINARY_DIR);
    std::filesystem::path root = folder;
    for (auto it = sub.begin(); it != sub.end(); ++it)
        root = root.parent_path();
    std::error_code ec;
    return std::filesystem::relative(folder, root, ec) == sub &&
        std::filesystem::is_regular_file(root / "CMakeCache.txt", ec);
}
#endif

class COwnLogFolder {
public:
    COwnLogFolder()
    {
        // Only the log beside a test program in a build tree moves; a copy of the program run
        // elsewhere by a test keeps the log beside it, as the program does.
        bool bMoveLog = false;
#ifdef VEXA_TEST_HAS_LOG
        if (&g_NetLog) {
            std::string log = g_NetLog.GetLogFolder().ToUtf8();
            while (log.size() > 1 && log.back() == '/')
                log.pop_back();
            bMoveLog = IsBuildFolder(std::filesystem::path(log).parent_path());
            if (bMoveLog)
                m_besideProgram = log;
        }
#endif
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
#ifdef VEXA_TEST_HAS_LOG
        if (bMoveLog) {
            g_NetLog.SetLogFolder(CString::FromUtf8(m_folder + "/Log/"));
            // The log made its folder beside the program when it was built; left empty, it goes (a
            // copy of this program running beside it may have made it too, and removes it alike).
            rmdir(m_besideProgram.c_str());
        }
#endif
        const std::string runtime = m_folder + "/runtime";
        if (bOwnRuntime && mkdir(runtime.c_str(), 0700) == 0)
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    // When the tests are done, before the globals go.
    void End()
    {
        if (m_folder.empty())
            return;
#ifdef VEXA_TEST_HAS_LOG
        // Closed first: a record written later (a global's destructor logs) would make the
        // folder again. A log left beside its program takes those records, as the program's does.
        if (&g_NetLog && !m_besideProgram.empty())
            g_NetLog.Close();
#endif
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        if (!m_besideProgram.empty())
            rmdir(m_besideProgram.c_str());
    }

private:
    std::string m_folder;
    std::string m_besideProgram;
};

}  // namespace

int main(int argc, char** argv)
{
    // Before anything else: listing the tests logs too (the globals' last records).
    COwnLogFolder folder;
    ::testing::InitGoogleTest(&argc, argv);
    const int nResult = RUN_ALL_TESTS();
    folder.End();
    return nResult;
}
