// Opening a root folder: what a refusal says, so that a caller can tell a link in the root's
// place from a root that is missing or is a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/core/rootfolder.h"
#include "support/temp_folder.h"

namespace {

TEST(RootFolderOpenTest, RefusalSaysWhatStandsInTheRootsPlace)
{
    vexa_test::CTempFolder tmp{"vexa_root_open"};
    std::filesystem::create_directories(tmp.Path("card"));
    vexa_test::WriteBytes(tmp.Path("file"), "x");
    ASSERT_EQ(symlink(tmp.Path("card").c_str(), tmp.Path("link_to_folder").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Path("file").c_str(), tmp.Path("link_to_file").c_str()), 0);
    ASSERT_EQ(symlink(tmp.Path("gone").c_str(), tmp.Path("dangling").c_str()), 0);
    struct CASE {
        const char* pszName;
        int nErrno;  // 0: opened
    } cases[] = {
        {"card", 0},
        {"card/", 0},
        {"missing", ENOENT},
        {"file", ENOTDIR},
        {"link_to_folder", ELOOP},
        {"link_to_folder/", ELOOP},
        {"link_to_file", ELOOP},
        {"dangling", ELOOP},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRootFolder root;
        errno = 0;
        const BOOL bOpened = root.Open(CString::FromUtf8(tmp.Path(c.pszName)));
        if (c.nErrno == 0) {
            EXPECT_TRUE(bOpened);
            EXPECT_TRUE(root.IsStillThere());
        } else {
            EXPECT_FALSE(bOpened);
            EXPECT_EQ(errno, c.nErrno);
            EXPECT_FALSE(root.IsOpen());
        }
    }
}

}  // namespace
