// The remembered password's cipher block and the key behind it.
#include "passwordcipher.h"

#include <cstring>

#include "platform/net/aes.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

// Used when "Setup.ini" names no key of its own.
const char kBuiltInKey[] = "q4w7e2r9t5y1u8i3";

// The key is fetched on every call, so each block rereads the settings file and a changed key
// takes effect on the next block. Exactly one block goes in and one comes out.
BOOL Transform(const BYTE* in, BYTE* out, bool encrypt, const CString& strSetupFile)
{
    const std::string key = CPasswordCipher::GetKey(strSetupFile);
    CAes128 aes;
    if (!aes.MakeKey(reinterpret_cast<const BYTE*>(key.data()), CAes128::KEY_SIZE, CAes128::BLOCK_SIZE))
        return FALSE;
    return encrypt ? aes.EncryptBlock(in, out) : aes.DecryptBlock(in, out);
}

}  // namespace

const char* CPasswordCipher::GetBuiltInKey() { return kBuiltInKey; }

std::string CPasswordCipher::GetKey(const CString& strSetupFile)
{
    const CString strValue = ReadIniValue(u"Setup", u"PasswordKey", CString(), strSetupFile);
    // A missing or empty setting falls back to the built-in key without a log record.
    if (strValue.IsEmpty())
        return kBuiltInKey;
    std::string key;
    CStringToMultiByte(strValue, key);
    // CStringToMultiByte can make the byte count differ from the character count, and only the
    // byte count is checked.
    if (key.size() != static_cast<size_t>(CAes128::KEY_SIZE)) {
        g_NetLog.WriteLog(u"PasswordKey in Setup.ini is not 16 bytes long; the built-in key is used", LOG_ERROR,
                          __FILE__, __LINE__);
        return kBuiltInKey;
    }
    return key;
}

BOOL CPasswordCipher::Encrypt(const std::string& strPassword, char* pOut, const CString& strSetupFile)
{
    // The whole output is zeroed first, so every byte after the 16-byte block stays zero.
    std::memset(pOut, 0, FILE_SIZE);
    BYTE block[BLOCK_SIZE] = {};
    // Only the first 16 bytes are encrypted. A shorter password is padded with zero bytes, which
    // end the text again on decryption.
    std::memcpy(block, strPassword.data(), strPassword.size() < BLOCK_SIZE ? strPassword.size() : BLOCK_SIZE);
    const BOOL ok = Transform(block, reinterpret_cast<BYTE*>(pOut), true, strSetupFile);
    // The plain copy is wiped before returning, whether or not the cipher succeeded.
    std::memset(block, 0, sizeof block);
    if (!ok)
        std::memset(pOut, 0, FILE_SIZE);
    return ok;
}

std::string CPasswordCipher::Decrypt(const char* pData, UINT nLength, const CString& strSetupFile)
{
    if (pData == nullptr || nLength < static_cast<UINT>(BLOCK_SIZE))
        return std::string();
    BYTE plain[FILE_SIZE] = {};
    if (!Transform(reinterpret_cast<const BYTE*>(pData), plain, false, strSetupFile))
        return std::string();
    // strnlen stops at 16 bytes, so a block with no zero byte gives a 16-character text.
    std::string out(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<const char*>(plain), BLOCK_SIZE));
    std::memset(plain, 0, sizeof plain);
    return out;
}
