// Tests of the installer's zip reader against packages written by the package builder.
#include "engine/zipreader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine_test_support.h"
#include "support/fifo_release.h"
#include "support/package_builder.h"
#include "support/wait_until.h"
#include "zip_patch.h"

using namespace engine_test;

namespace {

class ZipReaderTest : public ::testing::Test {
protected:
    // Writes the builder's package into the temporary folder and returns its path. A failed write
    // is only recorded as a nonfatal expectation and the path is still returned, so the caller's
    // Open then fails as well.
    std::string Build(const CPackageBuilder& builder, const std::string& name = "p.zip")
    {
        const std::string path = m_tmp.Path(name);
        EXPECT_TRUE(builder.Write(path));
        return path;
    }
    CTempFolder m_tmp;
};

TEST_F(ZipReaderTest, ListsEntriesWithSizesAndFolders)
{
    // Four entries in the builder's order: a folder, a 5-byte file, an empty file and a 70000-byte
    // payload stored under a name with a backslash.
    CPackageBuilder builder;
    builder.AddFolder("Scan/A")
        .AddFile("Scan/A/a.txt", "hello")
        .AddEmpty("Scan/A/empty.txt")
        .AddFile("x\\y.bin", PackagePayload(70000));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    ASSERT_EQ(zip.GetCount(), 4);
    ZIP_ENTRY_INFO info;
    ASSERT_TRUE(zip.GetItem(0, info));
    EXPECT_EQ(info.strName, CString(u"Scan/A/"));
    ASSERT_TRUE(zip.GetItem(1, info));
    EXPECT_EQ(info.strName, CString(u"Scan/A/a.txt"));
    EXPECT_EQ(info.nUncompressedSize, 5u);
    ASSERT_TRUE(zip.GetItem(2, info));
    EXPECT_EQ(info.nUncompressedSize, 0u);
    ASSERT_TRUE(zip.GetItem(3, info));
    EXPECT_EQ(info.strName, CString(u"x/y.bin")) << "a backslash in a stored name is read as a separator";
    EXPECT_EQ(info.nUncompressedSize, 70000u);
    // Index 4 equals GetCount and -1 is negative, and both fall outside 0..3, so GetItem returns
    // false for each.
    EXPECT_FALSE(zip.GetItem(4, info));
    EXPECT_FALSE(zip.GetItem(-1, info));
}

TEST_F(ZipReaderTest, ExtractsEntriesInAnyOrderCreatingFolders)
{
    const std::string big = PackagePayload(300000, 7);
    CPackageBuilder builder;
    // The third argument true stores "three.txt" without compression, so one extraction covers the
    // stored method and the others cover deflate.
    builder.AddFile("one.txt", "first").AddFile("deep/er/two.bin", big).AddFile("three.txt", "third", true);
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    // Extracting in the order 2, 1, 0, the reverse of storage order, shows that each entry is
    // found by its index and not from where the last read stopped. It also shows that folders such
    // as out/a/b are created when missing.
    EXPECT_EQ(zip.Extract(2, m_tmp.WPath("out/3.txt")), ZR_OK);
    EXPECT_EQ(zip.Extract(1, m_tmp.WPath("out/a/b/2.bin")), ZR_OK);
    EXPECT_EQ(zip.Extract(0, m_tmp.WPath("out/1.txt")), ZR_OK);
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/3.txt")), "third");
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/a/b/2.bin")), big);
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/1.txt")), "first");
    // Index 3 is one past the last entry, which is an argument error (ZR_ARGS) and not a failed
    // write.
    EXPECT_EQ(zip.Extract(3, m_tmp.WPath("out/4.txt")), ZR_ARGS);
}

TEST_F(ZipReaderTest, ReadOnlyTargetCannotBeOpened)
{
    CPackageBuilder builder;
    builder.AddFile("f.txt", "new");
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    WriteBytes(m_tmp.Path("f.txt"), "old");
    // The target already exists and is read-only, so opening it for writing fails with ZR_NOFILE.
    // The "old" content read back shows nothing replaced it.
    MakeReadOnly(m_tmp.Path("f.txt"));
    EXPECT_EQ(zip.Extract(0, m_tmp.WPath("f.txt")), ZR_NOFILE);
    EXPECT_EQ(ReadBytes(m_tmp.Path("f.txt")), "old");
}

TEST_F(ZipReaderTest, DamagedFilesAreRefusedOrFailTheirCheck)
{
    CPackageBuilder builder;
    builder.AddFile("a.bin", PackagePayload(50000)).AddFile("b.txt", "b");

    const std::string truncated = Build(builder, "t.zip");
    ASSERT_TRUE(TruncatePackage(truncated));
    CZipReader zip;
    // A truncated file, a missing file and a text file all fail at Open, before any entry is read.
    EXPECT_FALSE(zip.Open(CString::FromUtf8(truncated)));
    EXPECT_FALSE(zip.Open(m_tmp.WPath("missing.zip")));
    WriteBytes(m_tmp.Path("text.zip"), "this is not a zip file at all");
    EXPECT_FALSE(zip.Open(m_tmp.WPath("text.zip")));

    const std::string corrupt = Build(builder, "c.zip");
    // Only entry data is damaged, so Open succeeds and the fault shows up when entry 0 is read.
    // Entry 1 still passes, so the check is made per entry.
    ASSERT_TRUE(CorruptFirstEntryData(corrupt));
    ASSERT_TRUE(zip.Open(CString::FromUtf8(corrupt))) << "the directory is intact";
    EXPECT_EQ(zip.Test(0), ZR_CORRUPT);
    EXPECT_EQ(zip.Extract(0, m_tmp.WPath("a.bin")), ZR_CORRUPT);
    EXPECT_EQ(zip.Test(1), ZR_OK);
}

TEST_F(ZipReaderTest, BuilderWritesCommentAndUtf16Settings)
{
    CPackageBuilder builder;
    builder.AddTempIni("Scan/temp.ini", "V2.00", "\\Scan\\A|Scan\\B").SetComment("temp.ini");
    const std::string path = Build(builder);
    const std::string bytes = ReadBytes(path);
    // The archive comment is the last field of the end record, so the file's last 8 bytes are the
    // 8-character comment "temp.ini".
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "temp.ini");
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(path)));
    ASSERT_EQ(zip.Extract(0, m_tmp.WPath("temp.ini")), ZR_OK);
    EXPECT_EQ(ReadBytes(m_tmp.Path("temp.ini")),
              Utf16Le("[DEL]\r\nMinVerNoNedDeL=V2.00\r\nDelFolder=\\Scan\\A|Scan\\B\r\n"));
}

TEST_F(ZipReaderTest, EntryThatInflatesBeyondItsDeclaredSizeStopsThere)
{
    struct CASE {
        const char* pszName;
        bool bStore;
    } cases[] = {{"deflated", false}, {"stored", true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPackageBuilder builder;
        // The real data is 600000 bytes. The header is then patched to declare 1000, for both the
        // deflated case and the stored case.
        builder.AddFile("Scan/A/big.bin", PackagePayload(600000), c.bStore);
        const std::string path = Build(builder);
        ASSERT_TRUE(PatchDeclaredSize(path, "Scan/A/big.bin", 1000));
        CZipReader zip;
        ASSERT_TRUE(zip.Open(CString::FromUtf8(path)));
        EXPECT_EQ(zip.Test(0), ZR_CORRUPT);
        const std::string target = m_tmp.Path("out.bin");
        // The test opens the descriptor itself, so ExtractToFile writes through the caller's file
        // and the size written can be checked with stat afterwards.
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(zip.ExtractToFile(0, fd), ZR_CORRUPT);
        close(fd);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_LE(st.st_size, 1000) << "nothing beyond the declared size is written";
        std::string data;
        // The limit of 1 << 20 = 1048576 bytes is above even the real 600000, so the failure comes
        // from the declared 1000 and not from the limit. The string is left empty rather than
        // holding a partial result.
        EXPECT_EQ(zip.ExtractToString(0, data, 1 << 20), ZR_CORRUPT);
        EXPECT_TRUE(data.empty());
    }
}

// The package is opened as every file is: a link at its name is not followed, and a FIFO or any
// other special file is refused at once instead of being waited on.
TEST_F(ZipReaderTest, PackageNameThatIsNoRegularFileIsRefusedAtOnce)
{
    CPackageBuilder builder;
    builder.AddFile("Scan/Outside/x.txt", "outside");
    // The link case points at this real, readable package, so a refusal there comes from the link
    // itself and not from an unreadable target.
    const std::string outside = Build(builder, "outside.zip");
    struct CASE {
        const char* pszName;
        int (*pfnMake)(const std::string& outside, const std::string& path);
    } cases[] = {
        {"a FIFO", [](const std::string&, const std::string& path) { return mkfifo(path.c_str(), 0666); }},
        {"a link to a zip", [](const std::string& out, const std::string& path) { return symlink(out.c_str(), path.c_str()); }},
        {"a folder", [](const std::string&, const std::string& path) { return mkdir(path.c_str(), 0755); }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = m_tmp.Path("p.zip");
        // Clears whatever the previous case left at p.zip (a FIFO, a link or a folder), so that
        // pfnMake finds the name free.
        std::filesystem::remove_all(path);
        ASSERT_EQ(c.pfnMake(outside, path), 0);
        // -1 means Open has not returned yet. Its result, FALSE (0) or TRUE, replaces it.
        std::atomic<int> nOpened{-1};
        CZipReader zip;
        // Open runs on its own thread, so an open that blocks on the FIFO cannot hang the test
        // itself.
        std::thread opener([&] { nOpened = zip.Open(CString::FromUtf8(path)); });
        // The wait helper is given the FIFO's path and the condition that Open has returned. Its
        // result is expected to be true.
        const bool bEnded = vexa_test::WaitReleasingFifo(path, [&] { return nOpened != -1; });
        // Joined before any expectation, so the thread never outlives the locals it captured by
        // reference.
        opener.join();
        EXPECT_TRUE(bEnded) << "the open never waits";
        EXPECT_EQ(nOpened.load(), FALSE);
        EXPECT_EQ(zip.GetOpenFault(), ZF_REFUSED);
        EXPECT_EQ(zip.GetCount(), 0);
    }
    // One reader is reused across opens. Each failed Open sets its own fault: ZF_MISSING when no
    // file exists, and ZF_DAMAGED when a file exists but is no zip.
    CZipReader zip;
    EXPECT_FALSE(zip.Open(m_tmp.WPath("missing.zip")));
    EXPECT_EQ(zip.GetOpenFault(), ZF_MISSING);
    WriteBytes(m_tmp.Path("text.zip"), "this is not a zip file at all");
    EXPECT_FALSE(zip.Open(m_tmp.WPath("text.zip")));
    EXPECT_EQ(zip.GetOpenFault(), ZF_DAMAGED);
}

// The bytes this thread has read through read and pread so far.
unsigned long long ThreadBytesRead()
{
    // Each line of this file is a "key: value" pair. rchar counts the bytes the calling thread
    // passed through read-like calls, so it measures only this thread's reads.
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    unsigned long long n = 0;
    // Reads a key and then a number, and stops at the first "rchar:". If the file cannot be read
    // or has no such line, the result is 0.
    while (in >> key >> n) {
        if (key == "rchar:")
            return n;
    }
    return 0;
}

TEST_F(ZipReaderTest, LargeDamagedFileIsNotReadWhole)
{
    struct CASE {
        const char* pszName;
        std::string strHead;  // the file's first bytes; the rest are zeros up to 256 MiB
    } cases[] = {{"zeros", ""}, {"an end record in front", std::string("PK\x05\x06", 4) + std::string(18, '\0')}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = m_tmp.Path("zeros.zip");
        WriteBytes(path, c.strHead);
        // A hole: the zeros take no room.
        ASSERT_EQ(truncate(path.c_str(), 256ll << 20), 0);
        CZipReader zip;
        const unsigned long long nBefore = ThreadBytesRead();
        EXPECT_FALSE(zip.Open(CString::FromUtf8(path)));
        EXPECT_EQ(zip.GetOpenFault(), ZF_DAMAGED);
        // Open runs on this thread, so the counter difference covers its reads only. Less than
        // 1ull << 20 = 1048576 bytes means under 1/256 of the file was read.
        EXPECT_LT(ThreadBytesRead() - nBefore, 1ull << 20) << "only the end of the file is looked at";
    }
}

// Packages that cannot be real are refused before any entry is inflated.
TEST_F(ZipReaderTest, PackagesThatCannotBeRealAreRefusedAtOpen)
{
    struct CASE {
        const char* pszName;
        bool (*pfnMake)(const std::string& path);
        bool bOpens;
    } cases[] = {
        {"many entries sharing one entry's data",
         [](const std::string& path) { return WriteSharedDataPackage(path, "Scan/Same/f", std::string(200000, 'z'), 50); },
         false},
        {"one entry of its own data",
         [](const std::string& path) { return WriteSharedDataPackage(path, "Scan/Same/f", std::string(200000, 'z'), 1); },
         true},
        {"a deflated entry declaring more than deflate makes of its data",
         [](const std::string& path) {
             // The stored data holds four bytes, but the header is patched to declare 0xF0000000 =
             // 4026531840 bytes.
             return CPackageBuilder().AddFile("Scan/big.bin", "tiny").Write(path) &&
                 PatchDeclaredSize(path, "Scan/big.bin", 0xF0000000u);
         },
         false},
        {"a deflated entry of zeros at deflate's own ratio",
         [](const std::string& path) { return CPackageBuilder().AddFile("Scan/zeros.bin", std::string(8 << 20, '\0')).Write(path); },
         true},
        {"an end record that counts more entries than the directory holds", WriteOvercountedPackage, false},
        {"a directory damaged after its first record", WriteBrokenDirectoryPackage, false},
        {"a directory record whose extra field runs past the end of the file",
         [](const std::string& path) { return WriteFieldPastTheEndPackage(path, DL_EXTRA); }, false},
        {"a directory record whose comment runs past the end of the file",
         [](const std::string& path) { return WriteFieldPastTheEndPackage(path, DL_COMMENT); }, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = m_tmp.Path("p.zip");
        ASSERT_TRUE(c.pfnMake(path));
        CZipReader zip;
        EXPECT_EQ(zip.Open(CString::FromUtf8(path)), c.bOpens ? TRUE : FALSE);
        EXPECT_EQ(zip.GetOpenFault(), c.bOpens ? ZF_NONE : ZF_DAMAGED);
        if (c.bOpens) {
            // A package accepted at Open must also read its first entry cleanly, so acceptance is
            // not just deferred failure.
            EXPECT_EQ(zip.Test(0), ZR_OK);
        }
    }
}

TEST_F(ZipReaderTest, StopEndsTheReadOfALongEntryButNeverOfItsFirstPiece)
{
    CPackageBuilder builder;
    // "short.txt" has 5 bytes. The other two entries have 3 << 20 = 3145728 bytes each, one stored
    // and one deflated.
    builder.AddFile("short.txt", "short").AddFile("long.bin", PackagePayload(3 << 20), true)
        .AddFile("deflated.bin", PackagePayload(3 << 20, 2));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    for (int i = 0; i < zip.GetCount(); ++i) {
        SCOPED_TRACE(i);
        int nAsked = 0;
        // Always asks to stop and counts how often it is asked.
        const auto stop = [&] {
            ++nAsked;
            return true;
        };
        EXPECT_EQ(zip.Test(i, stop), i == 0 ? ZR_OK : ZR_STOPPED);
        // The 5-byte entry finishes without stop being asked. The long entries ask once and then
        // end with ZR_STOPPED, so at least the first piece is always read.
        EXPECT_EQ(nAsked, i == 0 ? 0 : 1);
        EXPECT_EQ(zip.Test(i, [] { return false; }), ZR_OK) << "read whole when nobody stops it";
    }
}

// minizip alone walks a count of 0xFFFF past the directory's end and calls the archive damaged.
TEST_F(ZipReaderTest, EntryCountsAroundSixtyFiveThousandOpen)
{
    // The three counts sit on either side of 0xFFFF = 65535, the largest count that fits in a
    // 16-bit field.
    for (const int nCount : {65534, 65535, 65536}) {
        SCOPED_TRACE(nCount);
        CPackageBuilder builder;
        char szName[32];
        for (int i = 0; i < nCount; ++i) {
            // Zero-padded to five digits. After the loop, szName still holds the last entry's
            // name, which is checked at GetItem below.
            std::snprintf(szName, sizeof szName, "Scan/Many/e%05d.txt", i);
            // Only the last entry has content. All entries are stored, which keeps the 65536-entry
            // package small.
            builder.AddFile(szName, i == nCount - 1 ? "last" : "", true);
        }
        CZipReader zip;
        ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
        ASSERT_EQ(zip.GetCount(), nCount);
        ZIP_ENTRY_INFO info;
        ASSERT_TRUE(zip.GetItem(nCount - 1, info));
        EXPECT_EQ(info.strName, CString::FromUtf8(szName));
        std::string data;
        EXPECT_EQ(zip.ExtractToString(nCount - 1, data, 16), ZR_OK);
        EXPECT_EQ(data, "last");
    }
}

// A caller that checks a package and then hands it on opens it once and reads that open only.
TEST_F(ZipReaderTest, ArchiveOpenOnADescriptorIsReadThereAndLeftOpen)
{
    // p.zip holds one entry, "first". q.zip, built next, holds two entries.
    const std::string path = Build(CPackageBuilder().AddFile("Scan/a.txt", "first"));
    Build(CPackageBuilder().AddFile("Scan/a.txt", "other").AddFile("Scan/b.txt", "more"), "q.zip");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // q.zip replaces p.zip after the descriptor is open. The descriptor still refers to the old
    // file, so one entry and "first" show the reader used the descriptor and not the path.
    std::filesystem::rename(m_tmp.Path("q.zip"), path);
    {
        CZipReader zip;
        ASSERT_TRUE(zip.OpenDescriptor(fd));
        ASSERT_EQ(zip.GetCount(), 1);
        std::string data;
        EXPECT_EQ(zip.ExtractToString(0, data, 16), ZR_OK);
        EXPECT_EQ(data, "first");
        zip.Close();
    }
    // F_GETFD fails with -1 on a closed descriptor, so getting FD_CLOEXEC back shows Close left it
    // open with its flag unchanged.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << "the descriptor stays the caller's";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "its offset is not moved";
    ::close(fd);

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    CZipReader zip;
    // A pipe's read end is no regular file, so OpenDescriptor refuses it at once with ZF_REFUSED.
    EXPECT_FALSE(zip.OpenDescriptor(pipefd[0])) << "only a regular file is read";
    EXPECT_EQ(zip.GetOpenFault(), ZF_REFUSED);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
}

}  // namespace
