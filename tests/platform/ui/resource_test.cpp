// Tests of the numbered resources: the build's program folder holds every picture, and a program
// there finds them beside itself.
#include "platform/ui/resource.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/module.h"

namespace {

namespace fs = std::filesystem;

// VEXA_BINARY_DIR is joined to "/bin" by literal concatenation, so it must expand to a string
// literal.
const std::string kBin = VEXA_BINARY_DIR "/bin";

TEST(ResourceTest, TheBuiltProgramFolderHoldsEveryPicture)
{
    // Each file the resource table names, and the splash's pictures.
    std::ifstream table(kBin + "/res/resources.txt");
    ASSERT_TRUE(table.good()) << "no resource table beside the built program";
    int listed = 0;
    // Everything from '#' onward is cut off. Lines that do not start with a numeric id and a file
    // name (blank or comment-only lines) are skipped. Every remaining entry must exist under res/.
    for (std::string line; std::getline(table, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        unsigned long id = 0;
        std::string file;
        if (!(fields >> id >> file))
            continue;
        ++listed;
        EXPECT_TRUE(fs::is_regular_file(kBin + "/res/" + file)) << file;
    }
    // Guards against a table that parses to nothing, which would let the loop above pass without
    // checking anything.
    EXPECT_GT(listed, 0);
    for (const char* splash : {"check_Druvon_wait_cn.bmp", "check_Druvon_wait_en.bmp", "check_Druvon_wait_hk.bmp"})
        EXPECT_TRUE(fs::is_regular_file(kBin + "/UpdRes/" + std::string(splash))) << splash;
}

TEST(ResourceTest, AProgramInTheBuildFindsThePicturesBesideItself)
{
    ::unsetenv("VEXA_RES_DIR");
    SetModuleFileNameForTest(CString::FromUtf8(kBin + "/VexaUpdate"));
    SetResourceFolder(CString());
    EXPECT_EQ(GetResourceFolder(), CString::FromUtf8(kBin + "/res"));
    const CString file = FindResourceFile(132);
    // "/res/" is 5 characters, so this compares exactly the kBin + "/res/" prefix of the found
    // path.
    EXPECT_EQ(file.Left(static_cast<int>(kBin.size()) + 5), CString::FromUtf8(kBin + "/res/"));
    EXPECT_TRUE(fs::is_regular_file(file.ToUtf8()));
}

}  // namespace
