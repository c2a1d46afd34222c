// AES-128 block cipher (FIPS-197) over libcrypto, one 16-byte block at a time.
#pragma once

#include "platform/core/types.h"

// Key setup from a 16-byte key; single blocks are encrypted and decrypted on their own.
// The chain block of a block-chaining cipher is all zeros here and only single blocks are
// processed, so a block's result is the plain AES transform of that block (what CBC with a
// zero chain block gives for one block).
class CAes128 {
public:
    static constexpr int KEY_SIZE = 16;
    static constexpr int BLOCK_SIZE = 16;

    CAes128() = default;
    ~CAes128();
    CAes128(const CAes128&) = delete;
    CAes128& operator=(const CAes128&) = delete;

    // FALSE unless keyLength and blockSize are both 16 and key is not null.
    BOOL MakeKey(const BYTE* key, int keyLength = KEY_SIZE, int blockSize = BLOCK_SIZE);
    BOOL IsKeySet() const { return m_bKeySet; }

    // in and out hold BLOCK_SIZE bytes and may be the same buffer. FALSE without a key.
    BOOL EncryptBlock(const BYTE* in, BYTE* out) const;
    BOOL DecryptBlock(const BYTE* in, BYTE* out) const;

private:
    BOOL Transform(const BYTE* in, BYTE* out, bool encrypt) const;

    BYTE m_key[KEY_SIZE] = {};
    BOOL m_bKeySet = FALSE;
};
