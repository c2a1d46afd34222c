// Code page conversions between narrow text and UTF-16, with the Windows rules.
//
// Rules: no flags; a character that the code page lacks becomes the code page's default
// character ('?'); invalid or truncated input never stops a conversion, each bad unit becomes
// the default Unicode character (U+FFFD for UTF-8, U+30FB for 932, '?' for the others). In the
// single-byte pages 1251 and 1252 a byte without a character (0x98; 0x81 0x8D 0x8F 0x90 0x9D)
// stands for the control character of the same value and back, as on Windows. No best-fit mapping (é is not narrowed to e).
// CP_ACP is the character set of the process locale, taken as UTF-8 in the C/POSIX locale.
// Each thread keeps its own converter per code page (iconv), so all calls are thread-safe.
#pragma once

#include <string>

#include "platform/core/types.h"

enum : UINT {
    CP_ACP = 0,
    CP_UTF8 = 65001,
};

// Supported: 28591, 28592, 936, 950, 932, 1251, 949, 1252, 65001 and CP_ACP.
bool IsValidCodePage(UINT codePage);
// The code page of CP_ACP: 65001 for a UTF-8 locale; 0 when it has no number of its own.
UINT GetACP();

std::u16string MultiByteToWide(UINT codePage, const char* s, size_t n);
std::string WideToMultiByte(UINT codePage, const char16_t* s, size_t n);
inline std::u16string MultiByteToWide(UINT codePage, const std::string& s)
{
    return MultiByteToWide(codePage, s.data(), s.size());
}
inline std::string WideToMultiByte(UINT codePage, const std::u16string& s)
{
    return WideToMultiByte(codePage, s.data(), s.size());
}

// The Windows calls, for code written against them. cbMultiByte / cchWideChar -1 converts up to
// and including the terminating zero. With an output size of 0 the needed size is returned;
// otherwise the number of units written, or 0 (last error ERROR_INSUFFICIENT_BUFFER) when the
// output is too small. Unknown code pages give 0 and ERROR_INVALID_PARAMETER. dwFlags, the
// default char and pUsedDefaultChar are accepted; *pUsedDefaultChar tells whether a default
// character was put in.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar = nullptr, BOOL* lpUsedDefaultChar = nullptr);
