// CString: a UTF-16 string whose sizes, positions and orderings are in UTF-16 code units.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/types.h"

class CString;

// One argument of CString::Format, captured with its type so that the format can be
// checked against it (no C varargs: a CString passed to %s is taken as its text).
struct CFormatArg {
    enum Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer };
    Kind kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    const char16_t* w = nullptr;
    const char* n = nullptr;
    const void* p = nullptr;

    CFormatArg(bool v) : kind(Signed), i(v) {}
    CFormatArg(char v) : kind(Signed), i(v) {}
    CFormatArg(signed char v) : kind(Signed), i(v) {}
    CFormatArg(short v) : kind(Signed), i(v) {}
    CFormatArg(int v) : kind(Signed), i(v) {}
    CFormatArg(long v) : kind(Signed), i(v) {}
    CFormatArg(long long v) : kind(Signed), i(v) {}
    CFormatArg(unsigned char v) : kind(Unsigned), u(v) {}
    CFormatArg(unsigned short v) : kind(Unsigned), u(v) {}
    CFormatArg(char16_t v) : kind(Unsigned), u(v) {}
    CFormatArg(unsigned int v) : kind(Unsigned), u(v) {}
    CFormatArg(unsigned long v) : kind(Unsigned), u(v) {}
    CFormatArg(unsigned long long v) : kind(Unsigned), u(v) {}
    CFormatArg(float v) : kind(Double), d(v) {}
    CFormatArg(double v) : kind(Double), d(v) {}
    CFormatArg(const char16_t* v) : kind(Wide), w(v) {}
    CFormatArg(char16_t* v) : kind(Wide), w(v) {}
    CFormatArg(const char* v) : kind(Narrow), n(v) {}
    CFormatArg(char* v) : kind(Narrow), n(v) {}
    CFormatArg(const std::string& v) : kind(Narrow), n(v.c_str()) {}
    CFormatArg(const CString& v);
    template <typename T, typename = std::enable_if_t<std::is_enum_v<T>>>
    CFormatArg(T v) : kind(Signed), i(static_cast<int64_t>(v))
    {}
    CFormatArg(const void* v) : kind(Pointer), p(v) {}
    CFormatArg(std::nullptr_t) : kind(Pointer), p(nullptr) {}
};

class CString {
public:
    CString() = default;
    CString(const char16_t* s)
    {
        if (s)
            m_str = s;
    }
    CString(const char16_t* s, int nLength)
    {
        if (s && nLength > 0)
            m_str.assign(s, static_cast<size_t>(nLength));
    }
    CString(char16_t ch, int nRepeat = 1)
    {
        if (nRepeat > 0)
            m_str.assign(static_cast<size_t>(nRepeat), ch);
    }
    CString(const std::u16string& s) : m_str(s) {}
    CString(std::u16string&& s) : m_str(std::move(s)) {}
    CString(std::u16string_view s) : m_str(s) {}
    // Narrow text is taken as UTF-8, the character set of the process locale.
    CString(const char* s);
    CString(const std::string& s);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    char16_t GetAt(int i) const;
    void SetAt(int i, char16_t ch);
    char16_t operator[](int i) const { return GetAt(i); }
    const char16_t* GetString() const { return m_str.c_str(); }
    operator const char16_t*() const { return m_str.c_str(); }

    // A writable buffer of at least nMinLength units (and one more for the zero); the string
    // takes its contents back with ReleaseBuffer (-1: up to the first zero).
    char16_t* GetBuffer(int nMinLength = 0);
    char16_t* GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);

    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString SpanIncluding(const char16_t* set) const;
    CString SpanExcluding(const char16_t* set) const;

    // Positions are code units; -1 when not found.
    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(const char16_t* set) const;

    int Replace(char16_t from, char16_t to);
    int Replace(const char16_t* from, const char16_t* to);
    int Remove(char16_t ch);
    int Insert(int index, char16_t ch);
    int Insert(int index, const char16_t* s);
    int Delete(int index, int count = 1);

    // Letter case of the ASCII letters A to Z only.
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim(char16_t ch);
    CString& TrimLeft(char16_t ch);
    CString& TrimRight(char16_t ch);
    CString& TrimLeft(const char16_t* set);
    CString& TrimRight(const char16_t* set);

    // Ordinal comparison of code units: <0, 0, >0.
    int Compare(const char16_t* s) const;
    // As Compare with the ASCII letters folded to lower case.
    int CompareNoCase(const char16_t* s) const;

    // Windows wide-printf rules: %s and %c are wide in a wide format, %S and %C narrow,
    // %hs/%hc narrow, %ls/%lc/%ws wide; %d %i %u %x %X %o take 32 bits, %I64d %lld 64 bits.
    template <typename... Args> void Format(const char16_t* fmt, const Args&... args)
    {
        const CFormatArg a[] = {CFormatArg(args)..., CFormatArg(0)};
        m_str = FormatV(fmt, a, sizeof...(Args));
    }
    template <typename... Args> void AppendFormat(const char16_t* fmt, const Args&... args)
    {
        const CFormatArg a[] = {CFormatArg(args)..., CFormatArg(0)};
        m_str += FormatV(fmt, a, sizeof...(Args));
    }
    static std::u16string FormatV(const char16_t* fmt, const CFormatArg* args, size_t count);

    // Splits at any character of set, starting at pos; pos becomes -1 past the last token.
    CString Tokenize(const char16_t* set, int& pos) const;

    void Append(const char16_t* s)
    {
        if (s)
            m_str += s;
    }
    void Append(const char16_t* s, int n)
    {
        if (s && n > 0)
            m_str.append(s, static_cast<size_t>(n));
    }
    void AppendChar(char16_t ch) { m_str += ch; }
    void Append(const CString& s) { m_str += s.m_str; }

    CString& operator=(const char16_t* s)
    {
        if (s)
            m_str = s;
        else
            m_str.clear();
        return *this;
    }
    CString& operator=(char16_t ch)
    {
        m_str.assign(1, ch);
        return *this;
    }
    CString& operator+=(const CString& s)
    {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char16_t* s)
    {
        if (s)
            m_str += s;
        return *this;
    }
    CString& operator+=(char16_t ch)
    {
        m_str += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char16_t* b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char16_t* a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char16_t b)
    {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(char16_t a, const CString& b)
    {
        CString r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char16_t* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return a.m_str != b.m_str; }
    friend bool operator!=(const CString& a, const char16_t* b) { return a.Compare(b) != 0; }
    friend bool operator!=(const char16_t* a, const CString& b) { return b.Compare(a) != 0; }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }
    friend bool operator>(const CString& a, const CString& b) { return a.m_str > b.m_str; }
    friend bool operator<=(const CString& a, const CString& b) { return a.m_str <= b.m_str; }
    friend bool operator>=(const CString& a, const CString& b) { return a.m_str >= b.m_str; }

    const std::u16string& str() const { return m_str; }
    // UTF-8 form, for paths handed to the system and for diagnostics.
    std::string ToUtf8() const;
    static CString FromUtf8(std::string_view s);

private:
    std::u16string m_str;
};

inline CFormatArg::CFormatArg(const CString& v) : kind(Wide), w(v.GetString()) {}

// UTF-8 <-> UTF-16 without a code page table; ill-formed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Length of a zero-terminated UTF-16 text.
size_t WideLength(const char16_t* s);

// The one letter case fold of the program's case-insensitive names (CString's NoCase operations,
// window class names): ASCII letters only, every other unit compares as it stands.
constexpr char16_t AsciiToLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
constexpr char16_t AsciiToUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
// The same fold over a name as the file system gives it (UTF-8), as the card and the
// case-insensitive path lookup match names.
std::string FoldNameCase(const std::string& strName);

template <> struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};

// Lets tests print CStrings.
#include <ostream>
inline std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.ToUtf8(); }
