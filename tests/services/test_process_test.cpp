// A test program run from a build tree leaves nothing beside itself, whatever path reaches the
// tree and whether it runs its tests or only lists them (as ctest has it do first); a copy of it
// run elsewhere keeps its log beside it, as the program does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/netlog.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using vexa_test::CTempFolder;

// Set by the tests below for the copies they run: only those copies have the probe.
constexpr const char* kProbeVariable = "VEXA_TEST_PROCESS_PROBE";

// One record, so that the log has something to write.
class CProbe : public testing::Test {
    void TestBody() override { g_NetLog.WriteLog(u"probe record", LOG_INFORMATION, __FILE__, __LINE__); }
};

// Registered only in a copy, so that this program's own run neither lists it nor passes it as done.
[[maybe_unused]] const bool g_bProbeRegistered = [] {
    if (!std::getenv(kProbeVariable))
        return false;
    testing::RegisterTest("TestProcessProbe", "WritesARecord", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new CProbe; });
    return true;
}();

// The tests this program lists when started with the environment given (`env` arguments).
std::string ListedTests(const std::string& strEnv)
{
    const std::string command =
        "env " + strEnv + " '" + fs::read_symlink("/proc/self/exe").string() + "' --gtest_list_tests 2>/dev/null";
    std::string listing;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            listing.append(buffer, n);
        pclose(pipe);
    }
    return listing;
}

TEST(TestProcessTest, OnlyTheCopiesItStartsHaveTheProbe)
{
    const std::string own = ListedTests(std::string("-u ") + kProbeVariable);
    ASSERT_NE(own.find("TestProcessTest."), std::string::npos) << own;
    EXPECT_EQ(own.find("TestProcessProbe."), std::string::npos) << own;
    const std::string copy = ListedTests(std::string(kProbeVariable) + "=1");
    EXPECT_NE(copy.find("TestProcessProbe.\n  WritesARecord"), std::string::npos) << copy;
}

std::string Entries(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names += entry.path().lexically_relative(folder).string() + " ";
    return names;
}

TEST(TestProcessTest, LeavesNothingBesideItselfInABuildTreeAndKeepsItsLogElsewhere)
{
    CTempFolder folder;
    const fs::path build = folder.Path("build");
    // The place of this program below its build tree.
    const fs::path sub = fs::path(VEXA_TEST_PROGRAM_DIR).lexically_relative(VEXA_BINARY_DIR);
    ASSERT_FALSE(sub.empty());
    fs::create_directories(build / sub);
    vexa_test::WriteBytes((build / "CMakeCache.txt").string(), "# a copy of the build tree\n");
    fs::create_directories(folder.Path("elsewhere"));
    fs::create_directory_symlink(build, folder.Path("link"));
    struct CASE {
        const char* name;
        fs::path program;  // where the copy lies
        fs::path run;      // the path it is run by
        const char* args;
        const char* besideAfter;  // what is beside the program afterwards, itself left out
    } cases[] = {
        {"copy of the build tree, listing", build / sub / "p", build / sub / "p", "--gtest_list_tests", ""},
        {"copy of the build tree, a test", build / sub / "p", build / sub / "p", "--gtest_filter=TestProcessProbe.*",
         ""},
        {"build tree through a link", build / sub / "p", fs::path(folder.Path("link")) / sub / "p",
         "--gtest_filter=TestProcessProbe.*", ""},
        {"copy elsewhere, listing", folder.Path("elsewhere/p"), folder.Path("elsewhere/p"), "--gtest_list_tests",
         "Log "},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.program);
        fs::copy_file("/proc/self/exe", c.program);
        fs::permissions(c.program, fs::perms::owner_all);
        const std::string tmp = folder.Path("tmp");
        fs::create_directory(tmp);
        const std::string command =
            "env -u VEXA_TEST_PROCESS_DIR " + std::string(kProbeVariable) + "=1 TMPDIR='" + tmp + "' '" + c.run.string() + "' " + c.args + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::remove(c.program);
        std::string beside = Entries(c.program.parent_path());
        // The copy elsewhere: its folder only, whatever day folder the log made.
        if (std::string(c.besideAfter) == "Log ")
            beside = beside.substr(0, 4);
        EXPECT_EQ(beside, c.besideAfter);
        EXPECT_EQ(Entries(tmp), "");
        fs::remove_all(tmp);
        fs::remove_all(c.program.parent_path() / "Log");
    }
}

}  // namespace
