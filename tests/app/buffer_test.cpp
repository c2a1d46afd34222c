// Tests of the byte queue: growth in granules, removal from the front, and the rarer operations.
#include "app/buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Bytes that step by 7 from the seed and wrap at 256, so neighbouring bytes differ and each seed
// gives its own run: seed 1 gives 1, 8, 15, and so on.
std::vector<BYTE> Pattern(size_t n, BYTE seed = 0)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(seed + i * 7);
    return v;
}

// Returns early on an empty queue, because a fresh queue's GetData(0) is nullptr and would not
// make a valid range.
std::vector<BYTE> Contents(const CBuffer& b)
{
    const UINT n = b.GetDataSize();
    if (n == 0)
        return {};
    const BYTE* p = b.GetData(0);
    return std::vector<BYTE>(p, p + n);
}

// Appends the characters only, with no terminating zero.
void WriteText(CBuffer& b, const std::string& s)
{
    b.Write(reinterpret_cast<const BYTE*>(s.data()), static_cast<UINT>(s.size()));
}

}  // namespace

TEST(BufferTest, FreshQueueIsEmptyAndUnallocated)
{
    CBuffer b;
    EXPECT_EQ(b.GetDataSize(), 0u);
    EXPECT_EQ(b.GetAllocSize(), 0u);
    EXPECT_EQ(b.GetData(0), nullptr);
    BYTE out[4];
    EXPECT_EQ(b.Read(out, 4), 0u);
    EXPECT_EQ(b.Delete(1), 0u);
}

// Clear allocates one granule of 1024 bytes even when nothing was ever queued.
TEST(BufferTest, ClearOnFreshQueueAllocatesOneGranule)
{
    CBuffer b;
    b.Clear();
    EXPECT_EQ(b.GetDataSize(), 0u);
    EXPECT_EQ(b.GetAllocSize(), 1024u);
    EXPECT_NE(b.GetData(0), nullptr);
}

// 3000 bytes round up to three granules (3072), and Clear keeps them.
TEST(BufferTest, ClearKeepsTheAllocation)
{
    CBuffer b;
    const auto data = Pattern(3000);
    b.Write(data.data(), 3000);
    b.Clear();
    EXPECT_EQ(b.GetDataSize(), 0u);
    EXPECT_EQ(b.GetAllocSize(), 3072u);
}

TEST(BufferTest, AllocationGrowsInGranules)
{
    struct Case {
        const char* name;
        std::vector<UINT> writes;
        UINT alloc;
    };
    // The allocation is the running total rounded up to a multiple of 1024: 1000 + 25 = 1025 needs
    // 2048, and eleven appends of 100 make 1100, which also needs 2048.
    const Case cases[] = {
        {"one byte", {1}, 1024},
        {"exactly one granule", {1024}, 1024},
        {"one past a granule", {1025}, 2048},
        {"two granules", {2048}, 2048},
        {"rounded up", {3000}, 3072},
        {"appends that fill a granule", {1000, 24}, 1024},
        {"append that crosses a granule", {1000, 25}, 2048},
        {"many small appends", {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, 2048},
    };
    for (const Case& c : cases) {
        CBuffer b;
        std::vector<BYTE> expected;
        BYTE seed = 1;
        for (UINT n : c.writes) {
            const auto data = Pattern(n, seed++);
            EXPECT_EQ(b.Write(data.data(), n), n) << c.name;
            expected.insert(expected.end(), data.begin(), data.end());
        }
        EXPECT_EQ(b.GetAllocSize(), c.alloc) << c.name;
        EXPECT_EQ(Contents(b), expected) << c.name;
    }
}

// Reading out every byte leaves the 2048-byte allocation in place.
TEST(BufferTest, ReadingEverythingKeepsTheAllocation)
{
    CBuffer b;
    const auto data = Pattern(1500);
    b.Write(data.data(), 1500);
    std::vector<BYTE> out(1500);
    EXPECT_EQ(b.Read(out.data(), 1500), 1500u);
    EXPECT_EQ(out, data);
    EXPECT_EQ(b.GetDataSize(), 0u);
    EXPECT_EQ(b.GetAllocSize(), 2048u);
}

// A count larger than the allocation (2000 against 1024) takes nothing and leaves the output
// untouched, unlike the next test, where 1024 takes the 10 queued bytes; Delete follows the same
// rule.
TEST(BufferTest, ReadPastTheAllocationTakesNothing)
{
    CBuffer b;
    const auto data = Pattern(10);
    b.Write(data.data(), 10);
    std::vector<BYTE> out(2000, 0xEE);
    EXPECT_EQ(b.Read(out.data(), 2000), 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(b.GetDataSize(), 10u);
    EXPECT_EQ(Contents(b), data);
    EXPECT_EQ(b.Delete(1025), 0u);
    EXPECT_EQ(b.GetDataSize(), 10u);
}

TEST(BufferTest, ReadPastTheQueuedBytesTakesWhatIsQueued)
{
    CBuffer b;
    const auto data = Pattern(10);
    b.Write(data.data(), 10);
    std::vector<BYTE> out(1024);
    EXPECT_EQ(b.Read(out.data(), 1024), 10u);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 10), data);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(BufferTest, RemovalMovesTheRestToTheFront)
{
    struct Case {
        const char* name;
        bool copyOut;
    };
    // Read and Delete are run through the same checks, and only Read's copy is compared.
    for (const Case c : {Case{"read", true}, Case{"delete", false}}) {
        CBuffer b;
        const auto data = Pattern(100);
        b.Write(data.data(), 100);
        // The front pointer is kept to show that the 70 remaining bytes move down inside the same
        // block.
        BYTE* front = b.GetData(0);
        std::vector<BYTE> out(30);
        const UINT taken = c.copyOut ? b.Read(out.data(), 30) : b.Delete(30);
        EXPECT_EQ(taken, 30u) << c.name;
        if (c.copyOut) {
            EXPECT_EQ(out, std::vector<BYTE>(data.begin(), data.begin() + 30)) << c.name;
        }
        EXPECT_EQ(b.GetData(0), front) << c.name << ": the allocation stays in place";
        EXPECT_EQ(Contents(b), std::vector<BYTE>(data.begin() + 30, data.end())) << c.name;
        EXPECT_EQ(b.GetAllocSize(), 1024u) << c.name;
    }
}

// Each round writes 37 + 13 × round bytes and reads at most 50, so the queue keeps growing (17,775
// bytes written in all) while every read takes from the front.
TEST(BufferTest, QueueKeepsOrderAcrossInterleavedWritesAndReads)
{
    CBuffer b;
    std::vector<BYTE> expected;
    std::vector<BYTE> got;
    BYTE seed = 0;
    for (int round = 0; round < 50; ++round) {
        const auto data = Pattern(37 + round * 13, seed++);
        b.Write(data.data(), static_cast<UINT>(data.size()));
        expected.insert(expected.end(), data.begin(), data.end());
        std::vector<BYTE> out(50);
        const UINT n = b.Read(out.data(), 50);
        got.insert(got.end(), out.begin(), out.begin() + n);
    }
    // Whatever the rounds left queued is read last, so got must equal everything written, in
    // order.
    std::vector<BYTE> rest(b.GetDataSize());
    b.Read(rest.data(), static_cast<UINT>(rest.size()));
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
}

// A zero count or a null source allocates nothing, and a null destination leaves the byte queued.
TEST(BufferTest, EmptyOrMissingInputAppendsNothing)
{
    CBuffer b;
    const BYTE one = 1;
    EXPECT_EQ(b.Write(&one, 0), 0u);
    EXPECT_EQ(b.Write(nullptr, 5), 0u);
    EXPECT_EQ(b.GetAllocSize(), 0u);
    b.Write(&one, 1);
    EXPECT_EQ(b.Read(nullptr, 1), 0u);
    EXPECT_EQ(b.GetDataSize(), 1u);
}

// A count whose total with the queued bytes passes 2^32 must not wrap into a small
// allocation and a copy past its end.
TEST(BufferTest, AppendWhoseTotalWouldWrapIsRefused)
{
    // With 10 bytes queued, UINT32_MAX wraps the total to 9 and UINT32_MAX - 9 wraps it to 0.
    // UINT32_MAX - 1023 gives 2^32 - 1014, which wraps to 0 only once it is rounded up to a whole
    // granule.
    CBuffer b;
    const auto data = Pattern(10);
    b.Write(data.data(), 10);
    const UINT counts[] = {UINT32_MAX, UINT32_MAX - 9, UINT32_MAX - 1023};
    for (UINT n : counts) {
        EXPECT_EQ(b.Write(data.data(), n), 0u) << n;
        EXPECT_EQ(b.Insert(data.data(), n), 0u) << n;
        EXPECT_EQ(b.GetAllocSize(), 1024u) << n;
        EXPECT_EQ(Contents(b), data) << n;
    }
}

// An offset equal to the data size gives the end address, one past the last byte; an offset beyond
// that gives nullptr.
TEST(BufferTest, GetDataAddressesQueuedBytesOnly)
{
    CBuffer b;
    WriteText(b, "abcdef");
    ASSERT_NE(b.GetData(0), nullptr);
    EXPECT_EQ(*b.GetData(0), 'a');
    EXPECT_EQ(*b.GetData(5), 'f');
    EXPECT_EQ(b.GetData(6), b.GetData(0) + 6);
    EXPECT_EQ(b.GetData(7), nullptr);
}

TEST(BufferTest, InsertPutsBytesInFront)
{
    CBuffer b;
    WriteText(b, "world");
    const std::string head = "hello ";
    EXPECT_EQ(b.Insert(reinterpret_cast<const BYTE*>(head.data()), 6), 6u);
    const auto c = Contents(b);
    EXPECT_EQ(std::string(c.begin(), c.end()), "hello world");

    // 1020 queued plus 10 inserted make 1030, which grows the queue to two granules, with the
    // inserted bytes ahead of the old ones.
    CBuffer grown;
    const auto big = Pattern(1020);
    grown.Write(big.data(), 1020);
    const auto front = Pattern(10, 99);
    grown.Insert(front.data(), 10);
    EXPECT_EQ(grown.GetAllocSize(), 2048u);
    auto expected = front;
    expected.insert(expected.end(), big.begin(), big.end());
    EXPECT_EQ(Contents(grown), expected);
}

// Text is stored as UTF-16 code units, low byte first, two bytes each and with no terminator, so
// "ab" is 4 bytes and é goes in front as E9 00.
TEST(BufferTest, WriteStringAppendsTheWholeUtf16Text)
{
    CBuffer b;
    EXPECT_EQ(b.WriteString(CString(u"ab")), 4u);
    EXPECT_EQ(b.InsertString(CString(u"\u00e9")), 2u);
    const std::vector<BYTE> expected = {0xE9, 0x00, 'a', 0x00, 'b', 0x00};
    EXPECT_EQ(Contents(b), expected);
    EXPECT_EQ(b.WriteString(CString()), 0u);
}

TEST(BufferTest, FindTextReportsTheOffsetPastTheMatch)
{
    CBuffer b;
    WriteText(b, "<LG><AS>x<AE><AS>");
    struct Case {
        const char* name;
        const char* text;
        UINT pos;
        int expected;
    };
    // The text is 17 bytes long. FindText returns the offset just past a match: "<AS>" searched
    // from 5 matches at 13 and gives 17. It returns 0 when there is no match or the text is empty,
    // and -1 only when the position lies past the queued bytes.
    const Case cases[] = {
        {"at the front", "<LG>", 0, 4},
        {"first match", "<AS>", 0, 8},
        {"match after the position", "<AS>", 5, 17},
        {"match ending at the end", "<AS>", 13, 17},
        {"not found", "<PS>", 0, 0},
        {"longer than the rest", "<AS>x", 14, 0},
        {"position at the end", "<", 17, 0},
        {"position past the end", "<", 18, -1},
        {"empty text", "", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.FindText(c.text, c.pos), c.expected) << c.name;

    CBuffer empty;
    EXPECT_EQ(empty.FindText("a", 0), 0);
    EXPECT_EQ(empty.FindText("a", 1), -1);
}

TEST(BufferTest, CopyFromCopiesBytesAndAllocationSize)
{
    // After 1000 of 1500 bytes are deleted, the source holds 500 bytes in a 2048-byte allocation.
    CBuffer src;
    const auto data = Pattern(1500);
    src.Write(data.data(), 1500);
    src.Delete(1000);

    CBuffer dst;
    WriteText(dst, "old");
    dst.CopyFrom(src);
    EXPECT_EQ(Contents(dst), std::vector<BYTE>(data.begin() + 1000, data.end()));
    EXPECT_GE(dst.GetAllocSize(), src.GetAllocSize());

    CBuffer larger;
    const auto big = Pattern(5000);
    larger.Write(big.data(), 5000);
    // A target that already has more room keeps its 5120 bytes and takes only the source's
    // contents.
    larger.CopyFrom(src);
    EXPECT_EQ(larger.GetAllocSize(), 5120u);
    EXPECT_EQ(Contents(larger), Contents(src));

    // Copying from itself must leave the contents as they are.
    larger.CopyFrom(larger);
    EXPECT_EQ(Contents(larger), Contents(src));

    CBuffer fresh;
    // Copying from a fresh, unallocated queue empties the target.
    larger.CopyFrom(fresh);
    EXPECT_EQ(larger.GetDataSize(), 0u);
}

TEST(BufferTest, SaveToFileCreatesOrTruncates)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "buffer_test_XXXXXX").string();
    // mkdtemp makes a private folder for this test, so the file path cannot collide with another
    // run.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/queue.bin";
    {
        // A 5000-byte file already lies at the path, so the save must truncate it and not
        // overwrite only its start.
        std::ofstream old(path, std::ios::binary);
        old << std::string(5000, 'x');
    }
    CBuffer b;
    WriteText(b, "payload");
    // After "pay" is deleted, only the queued bytes are written, so the file holds "load".
    b.Delete(3);
    EXPECT_TRUE(b.SaveToFile(CString::FromUtf8(path)));
    std::ifstream in(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "load");

    CBuffer empty;
    // Saving an empty queue still succeeds and leaves a file of zero bytes.
    EXPECT_TRUE(empty.SaveToFile(CString::FromUtf8(path)));
    std::ifstream in2(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(in2.tellg(), 0);

    // A path whose folder does not exist makes the save fail.
    EXPECT_FALSE(b.SaveToFile(CString::FromUtf8(dir + "/missing/queue.bin")));
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
