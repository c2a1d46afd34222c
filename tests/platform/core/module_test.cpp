// The executable's path and its test override.
#include "platform/core/module.h"

#include <gtest/gtest.h>

#include "platform/core/lasterror.h"

namespace {

TEST(ModuleTest, RealPathNamesThisTestProgram)
{
    CString path = GetModuleFilePath();
    EXPECT_EQ(path[0], u'/');
    EXPECT_NE(path.Find(u"core_module_test"), -1);
}

TEST(ModuleTest, OverrideAndTruncation)
{
    SetModuleFileNameForTest(u"/tmp/some folder/VexaUpdate");
    TCHAR buf[MAX_PATH];
    EXPECT_EQ(GetModuleFileName(nullptr, buf, MAX_PATH), 27u);
    EXPECT_EQ(CString(buf), CString(u"/tmp/some folder/VexaUpdate"));
    // Cut to the buffer with its zero, as the Windows call does.
    TCHAR small[6];
    EXPECT_EQ(GetModuleFileName(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(CString(small), CString(u"/tmp/"));
    SetModuleFileNameForTest(CString());
    EXPECT_NE(GetModuleFilePath().Find(u"core_module_test"), -1);
}

}  // namespace
