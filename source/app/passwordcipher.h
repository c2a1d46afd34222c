// CPasswordCipher: the single AES-128 block of a remembered password.
//
// The key is the setting "PasswordKey" of section "Setup" in the settings file given (the
// program's "Setup.ini") when that holds exactly 16 bytes, else the built-in key; password files
// written with another key do not decrypt to the right text. Only single blocks are processed
// (zero chain block).
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CPasswordCipher {
public:
    static constexpr int BLOCK_SIZE = 16;
    static constexpr int FILE_SIZE = 50;

    // The key in force now: the setting when valid (a record is logged when it is not).
    static std::string GetKey(const CString& strSetupFile);
    static const char* GetBuiltInKey();

    // out := FILE_SIZE zero bytes, then bytes 0-15 := the encrypted block of the first 16 bytes
    // of the password (a shorter one followed by a zero byte). FALSE when the cipher failed.
    static BOOL Encrypt(const std::string& strPassword, char* pOut, const CString& strSetupFile);
    // The text up to the first zero byte of the decrypted first block (at most 16 characters).
    // Fewer than 16 bytes, or a cipher failure, give an empty text.
    static std::string Decrypt(const char* pData, UINT nLength, const CString& strSetupFile);
};
