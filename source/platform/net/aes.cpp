// AES-128 single-block cipher through libcrypto's EVP interface.
#include "platform/net/aes.h"

#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

// The key bytes are wiped with OPENSSL_cleanse, which is not dropped as a dead store, before the
// object's memory is released.
CAes128::~CAes128() { OPENSSL_cleanse(m_key, sizeof(m_key)); }

BOOL CAes128::MakeKey(const BYTE* key, int keyLength, int blockSize)
{
    // Any other length fails and leaves the stored key and m_bKeySet untouched.
    if (!key || keyLength != KEY_SIZE || blockSize != BLOCK_SIZE)
        return FALSE;
    std::memcpy(m_key, key, KEY_SIZE);
    m_bKeySet = TRUE;
    return TRUE;
}

BOOL CAes128::EncryptBlock(const BYTE* in, BYTE* out) const { return Transform(in, out, true); }

BOOL CAes128::DecryptBlock(const BYTE* in, BYTE* out) const { return Transform(in, out, false); }

BOOL CAes128::Transform(const BYTE* in, BYTE* out, bool encrypt) const
{
    if (!m_bKeySet || !in || !out)
        return FALSE;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return FALSE;
    // ECB of a single block: no chaining takes part, and padding would add a second block.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, m_key, nullptr, encrypt ? 1 : 0) != 1)
        return FALSE;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Two blocks of room leave space after Update's output for whatever Final writes.
    BYTE result[BLOCK_SIZE + BLOCK_SIZE];
    int produced = 0;
    int finished = 0;
    if (EVP_CipherUpdate(ctx.get(), result, &produced, in, BLOCK_SIZE) != 1)
        return FALSE;
    if (EVP_CipherFinal_ex(ctx.get(), result + produced, &finished) != 1)
        return FALSE;
    // With padding off, Update gives 16 bytes and Final 0; any other total counts as a failure.
    if (produced + finished != BLOCK_SIZE)
        return FALSE;
    // `out` is written only after the whole result is checked, so it may alias `in` and stays
    // unchanged on failure.
    std::memcpy(out, result, BLOCK_SIZE);
    OPENSSL_cleanse(result, sizeof(result));
    return TRUE;
}
