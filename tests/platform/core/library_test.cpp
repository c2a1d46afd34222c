// Run-time libraries: loaded only from a real file at the path given, symbols found or not.
#include "platform/core/library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/lasterror.h"

namespace {

namespace fs = std::filesystem;

// A small stand-in library of the tests, with one exported entry point.
const std::string kLibrary = std::string(VEXA_BINARY_DIR) + "/tests/support/libfake_unzip.so";

// Converts a UTF-8 std::string into the CString that LoadLibrary takes, so paths built with
// std::string can be passed.
CString Path(const std::string& s) { return CString::FromUtf8(s); }

TEST(LibraryTest, LoadsARealLibraryAndFindsItsExports)
{
    // Loads the built fake library by its absolute path; the ASSERT stops the test before any
    // lookups through a null handle.
    HMODULE h = LoadLibrary(Path(kLibrary));
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetProcAddress(h, "Wiz_SingleEntryUnzip"), nullptr);
    // An unknown symbol yields null and leaves a last error that the next line pins to one exact
    // code.
    EXPECT_EQ(GetProcAddress(h, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), 127u);
    EXPECT_TRUE(FreeLibrary(h));
}

TEST(LibraryTest, RefusesMissingFilesLinksAndNonLibraries)
{
    // mkdtemp rewrites the six X's inside dir's own buffer, so dir ends up naming the new unique
    // folder.
    std::string dir = (fs::temp_directory_path() / "vexa-library-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string link = dir + "/libunzip32.so";
    const std::string text = dir + "/notalib.so";
    // The link points at the good library, so its refusal shows that links are refused as links,
    // whatever their target.
    fs::create_symlink(kLibrary, link);
    {
        FILE* f = fopen(text.c_str(), "w");
        fputs("not a library", f);
        fclose(f);
    }

    struct CASE {
        const char* name;
        std::string path;
        DWORD error;
    };
    const CASE cases[] = {
        {"missing file", dir + "/missing.so", ERROR_FILE_NOT_FOUND},
        {"symbolic link", link, ERROR_ACCESS_DENIED},
        {"folder", dir, ERROR_ACCESS_DENIED},
        {"not a library", text, ERROR_INVALID_PARAMETER},
    };
    // SCOPED_TRACE tags any failure with the case name, since all four cases share the same two
    // expectations.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadLibrary(Path(c.path)), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A null path and a null handle are each expected to fail with a null or false return.
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
    fs::remove_all(dir);
}

}  // namespace
