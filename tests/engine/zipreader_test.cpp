// Tests of the installer's zip reader against packages written by the package builder.
#include "engine/zipreader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_test_support.h"
#include "support/package_builder.h"
#include "zip_patch.h"

using namespace engine_test;

namespace {

class ZipReaderTest : public ::testing::Test {
protected:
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
    EXPECT_FALSE(zip.GetItem(4, info));
    EXPECT_FALSE(zip.GetItem(-1, info));
}

TEST_F(ZipReaderTest, ExtractsEntriesInAnyOrderCreatingFolders)
{
    const std::string big = PackagePayload(300000, 7);
    CPackageBuilder builder;
    builder.AddFile("one.txt", "first").AddFile("deep/er/two.bin", big).AddFile("three.txt", "third", true);
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    EXPECT_EQ(zip.Extract(2, m_tmp.WPath("out/3.txt")), ZR_OK);
    EXPECT_EQ(zip.Extract(1, m_tmp.WPath("out/a/b/2.bin")), ZR_OK);
    EXPECT_EQ(zip.Extract(0, m_tmp.WPath("out/1.txt")), ZR_OK);
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/3.txt")), "third");
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/a/b/2.bin")), big);
    EXPECT_EQ(ReadBytes(m_tmp.Path("out/1.txt")), "first");
    EXPECT_EQ(zip.Extract(3, m_tmp.WPath("out/4.txt")), ZR_ARGS);
}

TEST_F(ZipReaderTest, ReadOnlyTargetCannotBeOpened)
{
    CPackageBuilder builder;
    builder.AddFile("f.txt", "new");
    CZipReader zip;
    ASSERT_TRUE(zip.Open(CString::FromUtf8(Build(builder))));
    WriteBytes(m_tmp.Path("f.txt"), "old");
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
    EXPECT_FALSE(zip.Open(CString::FromUtf8(truncated)));
    EXPECT_FALSE(zip.Open(m_tmp.WPath("missing.zip")));
    WriteBytes(m_tmp.Path("text.zip"), "this is not a zip file at all");
    EXPECT_FALSE(zip.Open(m_tmp.WPath("text.zip")));

    const std::string corrupt = Build(builder, "c.zip");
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
        builder.AddFile("Scan/A/big.bin", PackagePayload(600000), c.bStore);
        const std::string path = Build(builder);
        ASSERT_TRUE(PatchDeclaredSize(path, "Scan/A/big.bin", 1000));
        CZipReader zip;
        ASSERT_TRUE(zip.Open(CString::FromUtf8(path)));
        EXPECT_EQ(zip.Test(0), ZR_CORRUPT);
        const std::string target = m_tmp.Path("out.bin");
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(zip.ExtractToFile(0, fd), ZR_CORRUPT);
        close(fd);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_LE(st.st_size, 1000) << "nothing beyond the declared size is written";
        std::string data;
        EXPECT_EQ(zip.ExtractToString(0, data, 1 << 20), ZR_CORRUPT);
        EXPECT_TRUE(data.empty());
    }
}

}  // namespace
