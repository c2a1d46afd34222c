// Tests of CBinary: growth, copy-on-write, comparison, status codes and the 32767-byte limit.
#include "services/binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Copies the bytes into a vector so each check can compare against a literal list; an empty
// CBinary gives a null pointer and size 0, which makes an empty range.
std::vector<BYTE> Bytes(const CBinary& b) { return std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()); }

// The last error code is a global kept across calls, and a later success does not reset it, so
// every test starts from a cleared code.
class BinaryTest : public ::testing::Test {
protected:
    void SetUp() override { ClearLastErrorCode(); }
};

// Zero-length appends succeed even from a null pointer, allocate no block (null data, reference
// count 0) and store no error; GetAt on an empty CBinary returns 0.
TEST_F(BinaryTest, AppendNothingLeavesStringWithoutBlock)
{
    CBinary b;
    EXPECT_EQ(b.Append(reinterpret_cast<const BYTE*>("x"), 0), BINARY_OK);
    EXPECT_EQ(b.Append(nullptr, 0), BINARY_OK);
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetAt(0), 0);
    EXPECT_EQ(g_nLastErrorCode, 0);
}

// Capacity is the size rounded up to a multiple of 8: one byte gives 8, nine bytes at once give
// 16, exactly 8 gives 8, and one byte more on a full block gives 16.
TEST_F(BinaryTest, CapacityGrowsInStepsOfEight)
{
    const std::vector<BYTE> nine(9, 0xAB);
    CBinary one;
    one.Append(BYTE(1));
    EXPECT_EQ(one.GetCapacity(), 8);

    CBinary at_once(nine.data(), 9);
    EXPECT_EQ(at_once.GetCapacity(), 16);

    CBinary full(nine.data(), 8);
    EXPECT_EQ(full.GetCapacity(), 8);
    full.Append(BYTE(2));
    EXPECT_EQ(full.GetCapacity(), 16);
    EXPECT_EQ(full.GetSize(), 9);
    EXPECT_EQ(full[8], 2);
}

TEST_F(BinaryTest, CapacityNeverPassesTheLimit)
{
    // Rounding 32761..32767 up to a multiple of 8 would give 32768, which a 16-bit field
    // cannot hold.
    std::vector<BYTE> big(BINARY_MAX_SIZE, 0x11);
    // Each size from 32760 up to the limit must get a capacity that holds it but does not pass
    // BINARY_MAX_SIZE.
    for (int n = 32760; n <= BINARY_MAX_SIZE; ++n) {
        SCOPED_TRACE(n);
        CBinary b(big.data(), static_cast<short>(n));
        EXPECT_EQ(b.GetSize(), n);
        EXPECT_GE(b.GetCapacity(), n);
        EXPECT_LE(b.GetCapacity(), BINARY_MAX_SIZE);
    }
    // Growing byte by byte up to the limit.
    CBinary grown(big.data(), 32759);
    // 32759 plus eight single-byte appends reaches 32767, so the last byte written, 7, sits at
    // index 32766 and the capacity ends exactly at the limit.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(grown.Append(BYTE(i)), BINARY_OK);
    EXPECT_EQ(grown.GetSize(), BINARY_MAX_SIZE);
    EXPECT_EQ(grown.GetCapacity(), BINARY_MAX_SIZE);
    EXPECT_EQ(grown[BINARY_MAX_SIZE - 1], 7);
}

// From two below the limit, three more bytes would pass it, so the append is refused and the size
// is unchanged; two bytes fit exactly, after which one more is refused.
TEST_F(BinaryTest, AppendPastTheLimitIsRefusedAndChangesNothing)
{
    std::vector<BYTE> big(BINARY_MAX_SIZE, 0x22);
    CBinary b(big.data(), BINARY_MAX_SIZE - 2);
    EXPECT_EQ(b.Append(big.data(), 3), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(g_nLastErrorCode, BINARY_BAD_ARGUMENT);
    EXPECT_EQ(b.GetSize(), BINARY_MAX_SIZE - 2);
    EXPECT_EQ(b.Append(big.data(), 2), BINARY_OK);
    EXPECT_EQ(b.Append(BYTE(1)), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(b.GetSize(), BINARY_MAX_SIZE);
}

// A refused Append stores its status, and the following successful Append leaves it there; only
// ClearLastErrorCode resets it. A null pointer with a nonzero length is refused and leaves the
// size at 2.
TEST_F(BinaryTest, BadArgumentsAreStoredAndKeptByLaterSuccess)
{
    CBinary b;
    EXPECT_EQ(b.Append(reinterpret_cast<const BYTE*>("ab"), -1), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(g_nLastErrorCode, BINARY_BAD_ARGUMENT);
    EXPECT_TRUE(IsLastErrorCode(BINARY_BAD_ARGUMENT));
    EXPECT_EQ(b.Append(reinterpret_cast<const BYTE*>("ab"), 2), BINARY_OK);
    EXPECT_EQ(g_nLastErrorCode, BINARY_BAD_ARGUMENT);

    ClearLastErrorCode();
    EXPECT_FALSE(HasLastErrorCode());
    EXPECT_EQ(b.Append(nullptr, 1), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(GetLastErrorCode(), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(b.GetSize(), 2);
}

// A copy shares the block (count 2, same pointer) until one side writes, which gives the writer
// its own block and drops both counts to 1. Self-assignment leaves the count unchanged.
TEST_F(BinaryTest, CopySharesUntilWritten)
{
    const BYTE bytes[] = {1, 2, 3};
    CBinary a(bytes, 3);
    CBinary b(a);
    EXPECT_EQ(a.GetRefCount(), 2);
    EXPECT_EQ(a.GetData(), b.GetData());

    b.Append(BYTE(4));
    EXPECT_EQ(Bytes(a), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(Bytes(b), (std::vector<BYTE>{1, 2, 3, 4}));
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);

    CBinary c;
    c = a;
    EXPECT_EQ(a.GetRefCount(), 2);
    c = c;
    EXPECT_EQ(a.GetRefCount(), 2);
    c.Empty();  // one of several owners: leaves the block
    EXPECT_EQ(c.GetSize(), 0);
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(Bytes(a), (std::vector<BYTE>{1, 2, 3}));

    a.Empty();  // sole owner: keeps the buffer
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 8);
}

// Appending itself must read the source before the block grows, so the eight bytes appear twice;
// SetData from a pointer into its own block keeps bytes 11 to 14.
TEST_F(BinaryTest, AppendOfItsOwnBytes)
{
    const BYTE bytes[] = {7, 8, 9, 10, 11, 12, 13, 14};
    CBinary a(bytes, 8);
    a.Append(a);
    EXPECT_EQ(Bytes(a), (std::vector<BYTE>{7, 8, 9, 10, 11, 12, 13, 14, 7, 8, 9, 10, 11, 12, 13, 14}));
    a.SetData(a.GetData() + 4, 4);
    EXPECT_EQ(Bytes(a), (std::vector<BYTE>{11, 12, 13, 14}));
}

TEST_F(BinaryTest, CompareGivesTheSignOfTheByteComparison)
{
    struct Case {
        const char* name;
        std::vector<BYTE> a, b;
        short expected;
    } cases[] = {
        {"shorter prefix is smaller", {1, 2}, {1, 2, 3}, -1},
        {"longer is greater", {1, 2, 3}, {1, 2}, 1},
        {"greater byte wins over length", {1, 3}, {1, 2, 3}, 1},
        {"equal", {1, 2, 3}, {1, 2, 3}, 0},
        {"both empty", {}, {}, 0},
        {"empty is smaller", {}, {0}, -1},
        // A raw difference of 255 or a wide memcmp result narrowed to 16 bits is not a sign.
        {"bytes far apart, smaller", {0x00}, {0xFF}, -1},
        {"bytes far apart, greater", {0xFF, 0}, {0x00, 0}, 1},
        {"unsigned bytes", {0x80}, {0x7F}, 1},
    };
    // Each case is also checked reversed, and the operators must agree with Compare's sign.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinary a(c.a.data(), static_cast<short>(c.a.size()));
        CBinary b(c.b.data(), static_cast<short>(c.b.size()));
        EXPECT_EQ(a.Compare(b), c.expected);
        EXPECT_EQ(b.Compare(a), -c.expected);
        EXPECT_EQ(a == b, c.expected == 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a >= b, c.expected >= 0);
    }
}

TEST_F(BinaryTest, CompareOfLongRunsThatDifferLate)
{
    // Long equal runs make word-wise memcmp implementations return wide differences.
    std::vector<BYTE> x(4000, 0x00), y(4000, 0x00);
    // The differences sit at the start, at word boundaries and at the last byte; x[at + 1] = 0xFF
    // makes a later byte of x larger, so only the first difference may decide.
    for (size_t at : {size_t(0), size_t(1), size_t(7), size_t(31), size_t(3999)}) {
        SCOPED_TRACE(at);
        x.assign(4000, 0x00);
        y.assign(4000, 0x00);
        x[at] = 0x01;
        y[at] = 0xFF;
        if (at + 1 < x.size())
            x[at + 1] = 0xFF;
        CBinary a(x.data(), 4000), b(y.data(), 4000);
        EXPECT_EQ(a.Compare(b), -1);
        EXPECT_EQ(b.Compare(a), 1);
    }
}

// A negative Find start is treated like 0 (-5 finds index 1). StartsWith gives 0 on a match and -1
// when the argument is longer. SetAt on a shared copy leaves the original untouched and stores
// every status, while RemoveAt leaves its failure unstored. SetCapacity(20, 5) gives 24. FreeExtra
// trims the capacity to the size, 4, and after Empty it frees the block.
TEST_F(BinaryTest, FurtherOperations)
{
    const BYTE bytes[] = {5, 6, 7, 6};
    CBinary a(bytes, 4);
    EXPECT_EQ(a.Find(6), 1);
    EXPECT_EQ(a.Find(6, 2), 3);
    EXPECT_EQ(a.Find(6, -5), 1);
    EXPECT_EQ(a.Find(9), -1);

    EXPECT_EQ(a.StartsWith(bytes, 2), 0);
    EXPECT_EQ(a.StartsWith(bytes, 4), 0);
    const BYTE longer[] = {5, 6, 7, 6, 1};
    EXPECT_EQ(a.StartsWith(longer, 5), -1);
    const BYTE other[] = {5, 9};
    EXPECT_LT(a.StartsWith(other, 2), 0);

    CBinary shared(a);
    EXPECT_EQ(shared.SetAt(0, 9), BINARY_OK);
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(shared[0], 9);
    EXPECT_EQ(shared.SetAt(4, 1), BINARY_BAD_POSITION);
    EXPECT_EQ(g_nLastErrorCode, BINARY_BAD_POSITION);
    EXPECT_EQ(shared.SetAt(0, 9), BINARY_OK);
    EXPECT_EQ(g_nLastErrorCode, BINARY_OK);  // SetAt stores every status

    ClearLastErrorCode();
    CBinary removed(a);
    EXPECT_EQ(removed.RemoveAt(1), BINARY_OK);
    EXPECT_EQ(Bytes(removed), (std::vector<BYTE>{5, 7, 6}));
    EXPECT_EQ(Bytes(a), (std::vector<BYTE>{5, 6, 7, 6}));
    EXPECT_EQ(removed.RemoveAt(3), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(g_nLastErrorCode, 0);  // not stored

    // Operands are joined left to right: a's four bytes, then removed's three, then the single
    // byte 1.
    CBinary sum = a + removed + BYTE(1);
    EXPECT_EQ(Bytes(sum), (std::vector<BYTE>{5, 6, 7, 6, 5, 7, 6, 1}));

    CBinary cap;
    EXPECT_EQ(cap.SetCapacity(0, 4), BINARY_BAD_ARGUMENT);
    EXPECT_EQ(cap.SetCapacity(20, 5), BINARY_OK);
    EXPECT_EQ(cap.GetCapacity(), 24);
    cap.Append(bytes, 4);
    cap.FreeExtra();
    EXPECT_EQ(cap.GetCapacity(), 4);
    cap.Empty();
    cap.FreeExtra();
    EXPECT_EQ(cap.GetData(), nullptr);
}

}  // namespace
