// The test command's checks of what the tests leave (scripts/test.sh, sourced for its checks only):
// every change beside the test programs shows but the test lists ctest writes, and nothing a test
// leaves in the temporary folders of the machine goes unseen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using vexa_test::CTempFolder;
using vexa_test::WriteBytes;

struct OUTCOME {
    int nStatus;
    std::string output;
};

// Runs a bash snippet after the test command's checks are sourced, with arguments $1...
OUTCOME Checks(const std::string& snippet, const std::vector<std::string>& args)
{
    std::string command = "cd '" VEXA_TEST_SOURCE_DIR "' && bash -c 'source scripts/test.sh && " + snippet + "' _";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " 2>&1";
    OUTCOME outcome{-1, ""};
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            outcome.output.append(buffer, n);
        const int nWait = pclose(pipe);
        outcome.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    }
    return outcome;
}

// A build tree as CMake lays it out: the program in one folder, the include file ctest reads and
// the list it writes in the folder of the program's CMakeLists.
class TestsListingTest : public ::testing::Test {
public:
    void SetUp() override
    {
        WriteBytes(Program(), "#!/bin/sh\n");
        fs::permissions(Program(), fs::perms::owner_all);
        WriteBytes(m_tmp.Path("build/tests/bin/data.txt"), "kept");
        WriteBytes(m_tmp.Path("build/tests/src/CMakeFiles/p.dir/p.o"), "object");
        WriteBytes(Include(), "if(EXISTS \"" + Program() + "\")\n      TEST_EXECUTABLE [==[" + Program() +
                                  "]==]\n      CTEST_FILE [==[" + List() + "]==]\nendif()\n");
    }
    std::string Program() const { return m_tmp.Path("build/tests/bin/p"); }
    std::string Include() const { return m_tmp.Path("build/tests/src/p[1]_include.cmake"); }
    std::string List() const { return m_tmp.Path("build/tests/src/p[1]_tests.cmake"); }
    // The list ctest writes for the tests named, of the program given.
    static std::string ListOf(const std::string& program, const std::vector<std::string>& tests)
    {
        std::string text, names;
        for (const std::string& test : tests) {
            text += "add_test([=[s." + test + "]=]  " + program + " [==[--gtest_filter=" + test +
                "]==] --gtest_also_run_disabled_tests)\n";
            text += "set_tests_properties([=[s." + test + "]=]  PROPERTIES WORKING_DIRECTORY /b TIMEOUT 120)\n";
            names += " s." + test;
        }
        return text + "set(  p_TESTS" + names + ")\n";
    }
    std::string Listing() { return Checks("tests_listing \"$1\"", {m_tmp.Path("build")}).output; }
    CTempFolder m_tmp{"vexa_testcmd"};
};

TEST_F(TestsListingTest, EveryChangeShowsButTheTestListsCtestWrites)
{
    struct CASE {
        const char* pszName;
        std::function<void(TestsListingTest&)> before;  // part of the build
        std::function<void(TestsListingTest&)> change;  // what the run does
        bool bSeen;
    } cases[] = {
        {"ctest writes the program's list", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.List(), ListOf(t.Program(), {"A.B", "A.C"})); }, false},
        {"ctest writes the list of parameterised tests", nullptr,
         [](TestsListingTest& t) {
             WriteBytes(t.List(), ListOf(t.Program(), {"P/T.A/0  # GetParam() = [x]", "P/T.A/1  # GetParam() = y"}));
         },
         false},
        {"ctest writes the list anew", [](TestsListingTest& t) { WriteBytes(t.List(), ListOf(t.Program(), {"A.B"})); },
         [](TestsListingTest& t) { WriteBytes(t.List(), ListOf(t.Program(), {"A.B", "A.C"})); }, false},
        {"a file beside the programs changed", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.m_tmp.Path("build/tests/bin/data.txt"), "KEPT"); }, true},
        {"a file added beside a program", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.m_tmp.Path("build/tests/bin/p.log"), ""); }, true},
        {"a file removed", nullptr, [](TestsListingTest& t) { fs::remove(t.m_tmp.Path("build/tests/bin/data.txt")); },
         true},
        {"a file in CMake's folder changed", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.m_tmp.Path("build/tests/src/CMakeFiles/p.dir/p.o"), "0bject"); }, true},
        {"a file added in CMake's folder", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.m_tmp.Path("build/tests/src/CMakeFiles/left.txt"), ""); }, true},
        {"the include file changed", nullptr, [](TestsListingTest& t) { WriteBytes(t.Include(), "# gone\n"); }, true},
        {"a list holding another command", nullptr,
         [](TestsListingTest& t) {
             WriteBytes(t.List(), ListOf(t.Program(), {"A.B"}) + "file(REMOVE_RECURSE /b)\n");
         },
         true},
        {"a list whose test runs another program", nullptr,
         [](TestsListingTest& t) { WriteBytes(t.List(), ListOf("/bin/sh", {"A.B"})); }, true},
        {"a list no include file names", nullptr,
         [](TestsListingTest& t) {
             WriteBytes(t.m_tmp.Path("build/tests/src/q[1]_tests.cmake"), ListOf(t.Program(), {"A.B"}));
         },
         true},
        {"a list of the name beside the program, not where the include file names it", nullptr,
         [](TestsListingTest& t) {
             WriteBytes(t.m_tmp.Path("build/tests/bin/p[1]_tests.cmake"), ListOf(t.Program(), {"A.B"}));
         },
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove(List());
        SetUp();
        fs::remove(m_tmp.Path("build/tests/bin/p.log"));
        fs::remove(m_tmp.Path("build/tests/bin/p[1]_tests.cmake"));
        fs::remove(m_tmp.Path("build/tests/src/q[1]_tests.cmake"));
        fs::remove(m_tmp.Path("build/tests/src/CMakeFiles/left.txt"));
        if (c.before)
            c.before(*this);
        const std::string before = Listing();
        ASSERT_NE(before.find("./src/CMakeFiles/p.dir/p.o"), std::string::npos) << before;
        c.change(*this);
        const std::string after = Listing();
        EXPECT_EQ(before != after, c.bSeen) << "before:\n" << before << "after:\n" << after;
    }
}

// Folders that stand in for /tmp and the caller's $TMPDIR; the tests' command runs as the test
// command runs it, in a mount namespace of its own (root) or seen by the new entries of its user.
TEST(TestCommandTmpTest, WhatTheTestsLeaveInTheTemporaryFoldersIsSeen)
{
    CTempFolder tmp{"vexa_testcmd"};
    const std::string first = tmp.Path("tmp"), second = tmp.Path("tmpdir");
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(tmp.Path("build"));
    struct CASE {
        const char* pszName;
        const char* pszCommand;  // $1 and $2: the two folders
        bool bPassesPrivate;     // in a namespace of its own
        bool bPassesListed;      // seen by new entries of the user
        const char* pszSaid;     // in the output when it fails
    } cases[] = {
        {"scratch made and removed", "touch \"$TMPDIR/x\" && rm \"$TMPDIR/x\" && test -d \"$XDG_RUNTIME_DIR\"", true, true, ""},
        {"scratch left", "touch \"$TMPDIR/x\"", false, false, "temporary folder"},
        {"a file in /tmp", "touch \"$1/leak1\"", false, false, "leak1"},
        {"a folder in $TMPDIR", "mkdir \"$2/leak2\"", false, false, "leak2"},
        {"another user's file in /tmp", "touch \"$1/other\" && chown 65534 \"$1/other\"", false, true, "other"},
        {"a failing test", "exit 3", false, false, ""},
    };
    const bool bRoot = geteuid() == 0;
    for (const bool bPrivate : {true, false}) {
        if (bPrivate && !bRoot)
            continue;
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(bPrivate ? "own namespace: " : "new entries: ") + c.pszName);
            for (const std::string& folder : {first, second}) {
                fs::remove_all(folder);
                fs::create_directories(folder);
            }
            const std::string run = tmp.Path("run");
            fs::remove_all(run);
            fs::create_directories(run);
            // The checks' own folders in place of the machine's.
            std::string snippet = "first=$1 second=$2; tmp_folders() { echo \"$first\"; echo \"$second\"; }; ";
            if (!bPrivate)
                snippet += "no_private_tmp() { echo forced; }; ";
            snippet += "checking_tmp \"$3\" \"$4\" bash -c \"$5\" _ \"$1\" \"$2\"";
            const OUTCOME outcome = Checks(snippet, {first, second, run, tmp.Path("build"), c.pszCommand});
            const bool bPasses = bPrivate ? c.bPassesPrivate : c.bPassesListed;
            EXPECT_EQ(outcome.nStatus, bPasses ? 0 : 1) << outcome.output;
            if (!bPasses) {
                EXPECT_NE(outcome.output.find(c.pszSaid), std::string::npos) << outcome.output;
            }
        }
    }
    if (!bRoot)
        GTEST_SKIP() << "the cases in a mount namespace of their own need root; the others ran";
}

}  // namespace
