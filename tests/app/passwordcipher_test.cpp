// The remembered password's block: the cipher, the 50-byte layout, round trips and the key.
#include "app/passwordcipher.h"

#include <gtest/gtest.h>

#include <string>

#include "app_temp_folder.h"
#include "platform/net/aes.h"
#include "services/public.h"

namespace {

using vexa_app_test::CTempFolder;

// Produces two lowercase hex digits per byte, high nibble first, so 0x5d becomes "5d".
std::string Hex(const char* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // The byte is cast to unsigned char first, so values of 0x80 and above index the table
        // from 0 to 15 rather than being sign-extended.
        out += digits[(static_cast<unsigned char>(p[i]) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(p[i]) & 0xF];
    }
    return out;
}

// Checks CAes128 against the published FIPS-197 vector: encryption must give the listed block, and
// decryption must give back the plaintext.
TEST(PasswordCipherTest, TheCipherMatchesTheFips197KnownAnswer)
{
    // FIPS-197 appendix C.1.
    const BYTE key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                          0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const BYTE plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    CAes128 aes;
    ASSERT_TRUE(aes.MakeKey(key));
    BYTE out[16] = {};
    ASSERT_TRUE(aes.EncryptBlock(plain, out));
    EXPECT_EQ(Hex(reinterpret_cast<const char*>(out), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    BYTE back[16] = {};
    ASSERT_TRUE(aes.DecryptBlock(out, back));
    EXPECT_EQ(Hex(reinterpret_cast<const char*>(back), 16), Hex(reinterpret_cast<const char*>(plain), 16));
}

// The output buffer starts filled with 0x55, so the 34 zero bytes after the block prove that
// Encrypt wrote them. The 16- and 20-character passwords give the same block, so only the first 16
// bytes are encrypted.
TEST(PasswordCipherTest, TheFileIsTheEncryptedBlockFollowedBy34ZeroBytes)
{
    CTempFolder folder;
    // Expected blocks computed independently (openssl enc -aes-128-ecb -nopad) with the built-in
    // key: "abc" then a zero byte and zero padding, and exactly 16 characters.
    struct CASE {
        const char* password;
        const char* block;
    } cases[] = {
        {"abc", "5d36277357a7e1bb72543902d6421c96"},
        {"0123456789abcdef", "e0b6c4baa3a6720abcce280582911245"},
        {"0123456789abcdefXYZW", "e0b6c4baa3a6720abcce280582911245"},
    };
    for (const CASE& c : cases) {
        char file[CPasswordCipher::FILE_SIZE];
        std::fill(std::begin(file), std::end(file), '\x55');
        ASSERT_TRUE(CPasswordCipher::Encrypt(c.password, file, folder.WPath("Setup.ini")));
        EXPECT_EQ(Hex(file, 16), c.block) << c.password;
        EXPECT_EQ(std::string(file + 16, 34), std::string(34, '\0')) << c.password;
    }
}

// Empty, 15- and 16-byte passwords come back unchanged. A 20-byte one comes back as its first 16
// bytes.
TEST(PasswordCipherTest, PasswordsRoundTripUpTo16Bytes)
{
    CTempFolder folder;
    struct CASE {
        std::string password;
        std::string back;
    } cases[] = {
        {"", ""},
        {"fifteen-chars-x", "fifteen-chars-x"},
        {"sixteen-chars-xy", "sixteen-chars-xy"},
        {"twenty-characters-xy", "twenty-character"},
    };
    for (const CASE& c : cases) {
        char file[CPasswordCipher::FILE_SIZE];
        ASSERT_TRUE(CPasswordCipher::Encrypt(c.password, file, folder.WPath("Setup.ini")));
        EXPECT_EQ(CPasswordCipher::Decrypt(file, sizeof file, folder.WPath("Setup.ini")), c.back)
            << c.password.size() << " bytes";
    }
}

// Fewer than 16 bytes, or a null buffer, give an empty string. Exactly 16 bytes are enough, so the
// trailing 34 zero bytes are not needed to decrypt.
TEST(PasswordCipherTest, AFileShorterThanOneBlockGivesNoPassword)
{
    CTempFolder folder;
    char file[CPasswordCipher::FILE_SIZE];
    ASSERT_TRUE(CPasswordCipher::Encrypt("secret", file, folder.WPath("Setup.ini")));
    for (UINT n : {0u, 1u, 15u})
        EXPECT_EQ(CPasswordCipher::Decrypt(file, n, folder.WPath("Setup.ini")), "") << n;
    EXPECT_EQ(CPasswordCipher::Decrypt(nullptr, 50, folder.WPath("Setup.ini")), "");
    EXPECT_EQ(CPasswordCipher::Decrypt(file, 16, folder.WPath("Setup.ini")), "secret");
}

// With no settings file the built-in key is used. A PasswordKey value replaces it only at exactly
// 16 bytes; 5 bytes ("short") and 17 bytes fall back to the built-in key.
TEST(PasswordCipherTest, TheKeyComesFromTheSettingsWhenItHas16Bytes)
{
    CTempFolder folder;
    const CString setup = folder.WPath("Setup.ini");
    EXPECT_EQ(CPasswordCipher::GetKey(setup), CPasswordCipher::GetBuiltInKey());

    char builtIn[CPasswordCipher::FILE_SIZE];
    ASSERT_TRUE(CPasswordCipher::Encrypt("secret", builtIn, setup));

    struct CASE {
        const char16_t* value;
        std::string key;
    } cases[] = {
        {u"0123456789abcdef", "0123456789abcdef"},
        {u"short", CPasswordCipher::GetBuiltInKey()},
        {u"0123456789abcdefg", CPasswordCipher::GetBuiltInKey()},
    };
    for (const CASE& c : cases) {
        ASSERT_TRUE(WriteIniValue(u"Setup", u"PasswordKey", c.value, setup));
        EXPECT_EQ(CPasswordCipher::GetKey(setup), c.key);
    }

    ASSERT_TRUE(WriteIniValue(u"Setup", u"PasswordKey", u"0123456789abcdef", setup));
    char own[CPasswordCipher::FILE_SIZE];
    ASSERT_TRUE(CPasswordCipher::Encrypt("secret", own, setup));
    // The own key changes the block, and decrypting with the same settings still returns the
    // password.
    EXPECT_NE(Hex(own, 16), Hex(builtIn, 16));
    EXPECT_EQ(CPasswordCipher::Decrypt(own, sizeof own, setup), "secret");
}

}  // namespace
