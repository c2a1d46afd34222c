// Tests of the AES-128 block cipher against the FIPS-197 known answer.
#include "platform/net/aes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Known-answer vectors: key, plaintext and ciphertext, compared byte by byte by the tests below.
const BYTE kKey[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
const BYTE kPlain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const BYTE kCipher[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                          0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};

}  // namespace

TEST(Aes128, EncryptsTheFipsKnownAnswer)
{
    CAes128 aes;
    // MakeKey must succeed before any block call; the one-argument form is all these tests use.
    ASSERT_TRUE(aes.MakeKey(kKey));
    BYTE out[16] = {};
    ASSERT_TRUE(aes.EncryptBlock(kPlain, out));
    EXPECT_EQ(0, std::memcmp(out, kCipher, 16));
}

TEST(Aes128, DecryptsTheFipsKnownAnswer)
{
    CAes128 aes;
    ASSERT_TRUE(aes.MakeKey(kKey));
    BYTE out[16] = {};
    ASSERT_TRUE(aes.DecryptBlock(kCipher, out));
    EXPECT_EQ(0, std::memcmp(out, kPlain, 16));
}

TEST(Aes128, WorksInPlace)
{
    CAes128 aes;
    ASSERT_TRUE(aes.MakeKey(kKey));
    BYTE block[16];
    std::memcpy(block, kPlain, 16);
    // Input and output may be the same buffer, in both directions.
    ASSERT_TRUE(aes.EncryptBlock(block, block));
    EXPECT_EQ(0, std::memcmp(block, kCipher, 16));
    ASSERT_TRUE(aes.DecryptBlock(block, block));
    EXPECT_EQ(0, std::memcmp(block, kPlain, 16));
}

TEST(Aes128, EachBlockStandsAlone)
{
    // No chaining: the same block encrypts the same way every time.
    CAes128 aes;
    ASSERT_TRUE(aes.MakeKey(kKey));
    BYTE first[16], second[16];
    ASSERT_TRUE(aes.EncryptBlock(kPlain, first));
    ASSERT_TRUE(aes.EncryptBlock(kPlain, second));
    EXPECT_EQ(0, std::memcmp(first, second, 16));
}

TEST(Aes128, RefusesWithoutAValidKey)
{
    CAes128 aes;
    BYTE out[16] = {};
    // Before any successful MakeKey, both block calls return FALSE.
    EXPECT_FALSE(aes.EncryptBlock(kPlain, out));
    EXPECT_FALSE(aes.DecryptBlock(kCipher, out));

    struct Case {
        const char* name;
        const BYTE* key;
        int keyLength;
        int blockSize;
    };
    // Each case changes one of key pointer, key length or block size from the accepted 16/16.
    // Every one must be refused and leave IsKeySet false.
    const Case cases[] = {
        {"null key", nullptr, 16, 16},
        {"24-byte key", kKey, 24, 16},
        {"32-byte block", kKey, 16, 32},
        {"short key", kKey, 8, 16},
    };
    for (const Case& c : cases) {
        // A fresh object per case, so no earlier result can affect the next case.
        CAes128 other;
        EXPECT_FALSE(other.MakeKey(c.key, c.keyLength, c.blockSize)) << c.name;
        EXPECT_FALSE(other.IsKeySet()) << c.name;
    }
}
