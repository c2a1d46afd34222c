// Tests of CBinaryGroup: copies of pieces and the record image parser.
#include "services/binarygroup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<BYTE> Bytes(const CBinary& b) { return std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()); }

// GetAt on a const group returns a CBinary that shares the stored piece's buffer: the data
// pointers match and the reference count is 2, one for the group and one for the copy.
TEST(BinaryGroupTest, GetAtGivesACopyThatSharesThePiece)
{
    const BYTE bytes[] = {1, 2, 3};
    CBinaryGroup group;
    EXPECT_EQ(group.Append(CBinary(bytes, 3)), 0);
    EXPECT_EQ(group.GetSize(), 1);

    const CBinaryGroup& constGroup = group;
    CBinary copy = constGroup.GetAt(0);
    EXPECT_EQ(copy.GetData(), constGroup.GetAt(0).GetData());
    EXPECT_EQ(copy.GetRefCount(), 2);
    // Appending to the shared copy must give it its own buffer, so the group's piece keeps its 3
    // bytes while the copy grows to 4.
    copy.Append(BYTE(4));
    EXPECT_EQ(Bytes(constGroup.GetAt(0)), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(Bytes(copy), (std::vector<BYTE>{1, 2, 3, 4}));

    // The group is copied before SetAt, so the copy keeps the old 3-byte piece; after assignment
    // it has the 4-byte one, and RemoveAll on the source leaves its piece alone.
    CBinaryGroup other(group);
    group.SetAt(0, copy);
    EXPECT_EQ(Bytes(other.GetAt(0)), (std::vector<BYTE>{1, 2, 3}));
    other = group;
    EXPECT_EQ(other.GetAt(0).GetSize(), 4);
    group.RemoveAll();
    EXPECT_EQ(group.GetSize(), 0);
    EXPECT_EQ(other.GetSize(), 1);
}

TEST(BinaryGroupTest, ParseRecordImages)
{
    // Each image is a one-byte piece count, then for each piece a two-byte big-endian length and
    // that many bytes: for "two pieces", count 2, length 0x0002 with 'ab', length 0x0001 with 'c'.
    // The cases show that pieces read whole are kept when the count runs past the image, and that
    // a length running past the end or cut in half ends the parse.
    struct Case {
        const char* name;
        std::vector<BYTE> image;
        std::vector<std::vector<BYTE>> pieces;
    } cases[] = {
        {"two pieces", {2, 0, 2, 'a', 'b', 0, 1, 'c'}, {{'a', 'b'}, {'c'}}},
        {"no pieces", {0}, {}},
        {"empty image", {}, {}},
        {"count larger than the image holds", {3, 0, 1, 'x'}, {{'x'}}},
        {"length past the end", {1, 0, 9, 'x'}, {}},
        {"length cut in half", {2, 0, 1, 'x', 0}, {{'x'}}},
        {"zero-length piece", {2, 0, 0, 0, 1, 'y'}, {{}, {'y'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBinaryGroup group;
        // The group already holds "old" before Parse, so each case also checks that Parse drops
        // what the group held.
        group.Append(CBinary(reinterpret_cast<const BYTE*>("old"), 3));
        group.Parse(c.image.data(), c.image.size());
        ASSERT_EQ(group.GetSize(), static_cast<int>(c.pieces.size()));
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(Bytes(group.GetAt(static_cast<short>(i))), c.pieces[i]);
    }
}

}  // namespace
