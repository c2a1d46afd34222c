// The basic scalar types and constants the program's code is written with.
#pragma once

#include <cstddef>
#include <cstdint>

// Any nonzero value counts as true, so the code compares against FALSE rather than TRUE.
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// These have fixed 64-bit widths whatever the platform's pointer size.
typedef int64_t INT_PTR;
typedef uint64_t UINT_PTR;
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;
// Text is held as UTF-16 code units, matching the u"..." literals of _T.
typedef char16_t TCHAR;
typedef char16_t WCHAR;
typedef const char16_t* LPCTSTR;
typedef char16_t* LPTSTR;
typedef const char16_t* LPCWSTR;
typedef char16_t* LPWSTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Wide literals are UTF-16 (u"...") on this platform.
#define _T(x) u##x

// Only the low 32 bits count. For example, with 0x12345678, LOWORD gives 0x5678 and HIWORD gives
// 0x1234.
inline constexpr WORD LOWORD(uint64_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(uint64_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr BYTE LOBYTE(uint64_t v) { return static_cast<BYTE>(v & 0xFF); }
inline constexpr BYTE HIBYTE(uint64_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// This is the inverse of LOWORD and HIWORD: MAKELONG(0x5678, 0x1234) is 0x12345678.
inline constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
