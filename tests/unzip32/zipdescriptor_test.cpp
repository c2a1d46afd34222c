// Tests of minizip's file functions over a descriptor: reads at the end of the file and past it.
#include "unzip32/zipdescriptor.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "unzip32/zipdirectory.h"

namespace {

// The reads the file functions make. Past a handful every read fails, so a read that would go
// on for ever shows as a count and an error instead.
int g_nReads = 0;
constexpr int kReadLimit = 16;

ssize_t CountingRead(int fd, void* pBuffer, size_t nBytes, off_t nAt)
{
    if (++g_nReads > kReadLimit) {
        errno = EIO;
        return -1;
    }
    return pread(fd, pBuffer, nBytes, nAt);
}

const ZIP_READ_AT g_pfnCountingRead = CountingRead;

TEST(ZipDescriptorTest, ReadsAtAndPastTheEndStopShortAtOnce)
{
    vexa_test::CTempFolder tmp("vexa_zipdescriptor");
    // Longer than one read block, so the end lies in a block of its own.
    const std::string content = PackagePayload(70000);
    const std::string path = tmp.Path("data.bin");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        std::fclose(f);
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    zlib_filefunc64_def functions;
    GetDescriptorFileFunctions(functions, &g_pfnCountingRead);

    struct CASE {
        const char* pszName;
        uint64_t nAt;
        unsigned nWant;
        unsigned nGot;
    } cases[] = {
        {"across a block boundary", 65530, 20, 20},
        {"the last bytes and beyond", content.size() - 4, 10, 4},
        {"at the end", content.size(), 10, 0},
        {"past the end", content.size() + 100, 10, 0},
        {"a long read past the end", content.size() + 100, 100000, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A stream of its own for each read: nothing is buffered before it.
        voidpf stream =
            functions.zopen64_file(functions.opaque, &fd, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(functions.zseek64_file(functions.opaque, stream, c.nAt, ZLIB_FILEFUNC_SEEK_SET), 0);
        g_nReads = 0;
        std::string buffer(c.nWant, '\0');
        const uLong nRead = functions.zread_file(functions.opaque, stream, buffer.data(), c.nWant);
        EXPECT_EQ(nRead, c.nGot);
        EXPECT_EQ(buffer.substr(0, nRead), content.substr(std::min<size_t>(c.nAt, content.size()), c.nGot));
        EXPECT_LE(g_nReads, 2) << "the file is read once, or twice across a block boundary";
        EXPECT_EQ(functions.zerror_file(functions.opaque, stream), 0) << "the end of the file is no error";
        EXPECT_EQ(functions.ztell64_file(functions.opaque, stream), c.nAt + nRead);
        EXPECT_EQ(functions.zclose_file(functions.opaque, stream), 0);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "closing the stream leaves the descriptor open";
    ::close(fd);
}

// A directory record whose name, extra field or comment claims nearly 64 KiB in a file of a few
// hundred bytes: minizip reads such a field in small pieces, on past the end of the file. Every
// reader of packages checks the directory this way.
TEST(ZipDescriptorTest, FieldsThatRunPastTheEndAreRefusedInAHandfulOfReads)
{
    struct CASE {
        const char* pszField;
        DIRECTORY_LENGTH field;
    } cases[] = {{"name", DL_NAME}, {"extra field", DL_EXTRA}, {"comment", DL_COMMENT}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszField);
        vexa_test::CTempFolder tmp("vexa_zipdescriptor");
        const std::string path = tmp.Path("long.zip");
        ASSERT_TRUE(CPackageBuilder().AddFile("a.txt", "hello", true).Write(path));
        ASSERT_TRUE(SetDirectoryLength(path, "a.txt", c.field, 0xFFF0));

        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        zlib_filefunc64_def functions;
        GetDescriptorFileFunctions(functions, &g_pfnCountingRead);
        g_nReads = 0;
        unzFile hZip = unzOpen2_64(&fd, &functions);
        EXPECT_NE(hZip, nullptr) << "the end records are whole";
        if (hZip) {
            std::vector<ZIP_DIRECTORY_ENTRY> entries;
            std::string strWhy;
            EXPECT_FALSE(ReadZipDirectory(hZip, fd, entries, strWhy));
            EXPECT_EQ(strWhy, "its directory cannot be read");
            unzClose(hZip);
        }
        EXPECT_LE(g_nReads, 4) << "the whole archive lies in one read block";
        ::close(fd);
    }
}

// One read of the file functions, counting the file reads it makes alone.
read_file_func g_pfnRead = nullptr;
int g_nMostReads = 0;

uLong ZCALLBACK CountedRead(voidpf opaque, voidpf stream, void* pBuffer, uLong nSize)
{
    g_nReads = 0;
    const uLong nRead = g_pfnRead(opaque, stream, pBuffer, nSize);
    g_nMostReads = std::max(g_nMostReads, g_nReads);
    return nRead;
}

// A package cut after it was opened (another program truncating it): every read of what is gone
// comes back short at once, and the entry fails; the same block is never asked for again.
TEST(ZipDescriptorTest, AnArchiveCutAfterItsOpenFailsAtOnce)
{
    const std::string content = PackagePayload(150000);
    struct CASE {
        const char* pszWhere;
        off_t nCut;
    } cases[] = {
        {"to nothing", 0},
        {"inside the first block, in the entry's header", 20},
        {"inside a later block, in the entry's data", 70000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhere);
        vexa_test::CTempFolder tmp("vexa_zipdescriptor");
        const std::string path = tmp.Path("cut.zip");
        // Stored and longer than two read blocks: the entry's data are read from the file during
        // the extraction, not from what the open read.
        ASSERT_TRUE(CPackageBuilder().AddFile("big.bin", content, true).Write(path));
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        zlib_filefunc64_def functions;
        GetDescriptorFileFunctions(functions, &g_pfnCountingRead);
        g_pfnRead = functions.zread_file;
        functions.zread_file = CountedRead;
        unzFile hZip = unzOpen2_64(&fd, &functions);
        ASSERT_NE(hZip, nullptr);
        ASSERT_EQ(unzGoToFirstFile(hZip), UNZ_OK);
        ASSERT_EQ(::ftruncate(fd, c.nCut), 0);

        g_nMostReads = 0;
        bool bFailed = unzOpenCurrentFile(hZip) != UNZ_OK;
        size_t nRead = 0;
        std::vector<char> buffer(16384);
        while (!bFailed) {
            const int n = unzReadCurrentFile(hZip, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n < 0)
                bFailed = true;
            if (n <= 0)
                break;
            nRead += static_cast<size_t>(n);
        }
        if (!bFailed)
            bFailed = unzCloseCurrentFile(hZip) != UNZ_OK;
        EXPECT_TRUE(bFailed) << nRead << " bytes read";
        EXPECT_LT(nRead, content.size());
        // No read asks for the same block again: one read, or two across a block boundary.
        EXPECT_LE(g_nMostReads, 2);
        unzClose(hZip);
        ::close(fd);
    }
}

}  // namespace
