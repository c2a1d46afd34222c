// CString operations and the Windows wide-printf formatter.
#include "platform/core/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Only these six ASCII white-space units count, so U+00A0 and other Unicode spaces survive the
// Trim functions.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
// The set is zero-terminated, so a zero unit never matches, and a null set matches nothing:
// SpanIncluding and TrimLeft(set) then take nothing, SpanExcluding takes everything and FindOneOf
// returns -1.
bool InSet(char16_t c, const char16_t* set)
{
    if (!set)
        return false;
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// snprintf output is decoded as UTF-8, so any non-ASCII byte it prints follows the same U+FFFD
// rules.
void AppendUtf8(std::u16string& out, const char* s, size_t n) { out += Utf8ToUtf16(std::string_view(s, n)); }

}  // namespace

// Only the bytes 'A' to 'Z' change, and every byte of a multi-byte UTF-8 sequence is 0x80 or
// above, so "ÉCOLE" becomes "École".
std::string FoldNameCase(const std::string& strName)
{
    std::string s = strName;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

size_t WideLength(const char16_t* s)
{
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so this reserve is enough.
    out.reserve(s.size());
    size_t i = 0;
    // Each rejected byte gives one U+FFFD and decoding resumes at the next byte, so every byte of
    // a broken sequence reports on its own: a truncated "E2 82" at the end yields two U+FFFD.
    const auto bad = [&] {
        out += u'\uFFFD';
        ++i;
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        // F0–F4 lead four-byte, E0–EF three-byte and C2–DF two-byte sequences; 80–C1 (continuation
        // bytes and the overlong leads C0, C1) and F5–FF get -1.
        int extra = (c >= 0xF0 && c < 0xF5) ? 3 : (c >= 0xE0) && c < 0xF0 ? 2 : (c >= 0xC2 && c < 0xE0) ? 1 : -1;
        // The sequence's last byte sits at i + extra; at or past the end the sequence is
        // truncated.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            bad();
            continue;
        }
        // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07. E.g. E2 82 AC gives
        // 0x2, then 0x82, then 0x20AC.
        uint32_t cp = c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values above U+10FFFF and encoded
        // surrogates; two-byte overlongs are already excluded by the C2 lower bound.
        if (!ok || (extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            bad();
            continue;
        }
        // U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D and the low ten bits
        // 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, written as F0 9F 98 80.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner becomes U+FFFD, written as EF BF BD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

CString::CString(const char* s)
{
    // A null pointer leaves the string empty.
    if (s)
        m_str = Utf8ToUtf16(s);
}
CString::CString(const std::string& s) : m_str(Utf8ToUtf16(s)) {}

// A lone surrogate in the string comes out as U+FFFD in the UTF-8 form, so the round trip is not
// exact for such strings.
std::string CString::ToUtf8() const { return Utf16ToUtf8(m_str); }
CString CString::FromUtf8(std::string_view s) { return CString(Utf8ToUtf16(s)); }

// Any index outside 0 .. length-1, negative ones included, reads as a zero unit.
char16_t CString::GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_str[static_cast<size_t>(i)] : u'\0'; }

void CString::SetAt(int i, char16_t ch)
{
    // Writes outside the current length are ignored; SetAt never grows the string.
    if (i >= 0 && i < GetLength())
        m_str[static_cast<size_t>(i)] = ch;
}

char16_t* CString::GetBuffer(int nMinLength)
{
    // The buffer only grows, padded with zero units; a smaller nMinLength keeps text and length.
    // The pointer stays usable until the string next changes.
    if (nMinLength > GetLength())
        m_str.resize(static_cast<size_t>(nMinLength), u'\0');
    return m_str.data();
}

char16_t* CString::GetBufferSetLength(int nLength)
{
    // A negative length counts as 0; growing pads with zero units, shrinking cuts the text.
    m_str.resize(static_cast<size_t>(std::max(nLength, 0)), u'\0');
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength)
{
    // -1 cuts at the first zero unit, such as the one a C-style writer leaves; with no zero unit
    // the length stays as it is.
    if (nNewLength < 0) {
        size_t z = m_str.find(u'\0');
        if (z != std::u16string::npos)
            m_str.resize(z);
    } else if (static_cast<size_t>(nNewLength) <= m_str.size()) {
        // A length above the current size is ignored, so ReleaseBuffer never lengthens the string.
        m_str.resize(static_cast<size_t>(nNewLength));
    }
}

CString CString::Left(int n) const
{
    // Clamped to 0..length: Left(-3) is empty and Left(100) of "abc" is "abc".
    n = std::clamp(n, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(n)));
}

CString CString::Right(int n) const
{
    n = std::clamp(n, 0, GetLength());
    // Right(2) of "abcde" starts at 5 - 2 = 3 and gives "de".
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    // A negative first or count counts as 0, a first at or past the end gives an empty string, and
    // count is cut to what remains: Mid(3, 10) of "abcde" gives "de".
    first = std::max(first, 0);
    count = std::max(count, 0);
    if (first >= GetLength())
        return CString();
    count = std::min(count, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char16_t* set) const
{
    size_t i = 0;
    while (i < m_str.size() && InSet(m_str[i], set))
        ++i;
    return Left(static_cast<int>(i));
}

CString CString::SpanExcluding(const char16_t* set) const
{
    size_t i = 0;
    while (i < m_str.size() && !InSet(m_str[i], set))
        ++i;
    return Left(static_cast<int>(i));
}

int CString::Find(char16_t ch, int start) const
{
    // A start equal to the length gives -1 here, while the substring overload accepts it.
    if (start < 0 || start >= GetLength())
        return -1;
    size_t p = m_str.find(ch, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char16_t* sub, int start) const
{
    // start may equal the length, so Find(u"", 3) on "abc" returns 3; a null sub returns -1.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    size_t p = m_str.find(sub, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char16_t ch) const
{
    size_t p = m_str.rfind(ch);
    return p == std::u16string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char16_t* set) const
{
    for (size_t i = 0; i < m_str.size(); ++i)
        if (InSet(m_str[i], set))
            return static_cast<int>(i);
    return -1;
}

int CString::Replace(char16_t from, char16_t to)
{
    int n = 0;
    // Every unit equal to from is counted, even when from equals to.
    for (auto& c : m_str)
        if (c == from) {
            c = to;
            ++n;
        }
    return n;
}

int CString::Replace(const char16_t* from, const char16_t* to)
{
    // An empty or null from changes nothing and returns 0; a null to deletes each match.
    size_t flen = WideLength(from);
    if (flen == 0)
        return 0;
    std::u16string repl = to ? to : u"";
    int n = 0;
    std::u16string out;
    size_t pos = 0;
    // Matches are taken left to right without overlap and the inserted text is never searched, so
    // replacing "aa" by "b" in "aaa" gives "ba" and returns 1.
    for (;;) {
        size_t p = m_str.find(from, pos, flen);
        if (p == std::u16string::npos)
            break;
        out.append(m_str, pos, p - pos);
        out += repl;
        pos = p + flen;
        ++n;
    }
    // m_str is swapped only when something matched; otherwise it is left untouched.
    if (n) {
        out.append(m_str, pos, std::u16string::npos);
        m_str.swap(out);
    }
    return n;
}

int CString::Remove(char16_t ch)
{
    size_t before = m_str.size();
    m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
    return static_cast<int>(before - m_str.size());
}

int CString::Insert(int index, char16_t ch)
{
    // An out-of-range index inserts at the start or the end; the new length is returned.
    index = std::clamp(index, 0, GetLength());
    m_str.insert(m_str.begin() + index, ch);
    return GetLength();
}

int CString::Insert(int index, const char16_t* s)
{
    index = std::clamp(index, 0, GetLength());
    if (s)
        m_str.insert(static_cast<size_t>(index), s);
    return GetLength();
}

int CString::Delete(int index, int count)
{
    // A negative index starts at 0, count is cut to the units left, and count <= 0 or an index at
    // or past the end deletes nothing.
    if (index < 0)
        index = 0;
    if (count > 0 && index < GetLength()) {
        count = std::min(count, GetLength() - index);
        m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

CString& CString::MakeUpper()
{
    for (auto& c : m_str)
        c = AsciiToUpper(c);
    return *this;
}
CString& CString::MakeLower()
{
    for (auto& c : m_str)
        c = AsciiToLower(c);
    return *this;
}
CString& CString::MakeReverse()
{
    // Code units are reversed one by one, so the two halves of a surrogate pair change places.
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsSpace(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_str.empty() && IsSpace(m_str.back()))
        m_str.pop_back();
    return *this;
}

CString& CString::Trim(char16_t ch) { return TrimRight(ch).TrimLeft(ch); }

CString& CString::TrimLeft(char16_t ch)
{
    size_t i = 0;
    while (i < m_str.size() && m_str[i] == ch)
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight(char16_t ch)
{
    while (!m_str.empty() && m_str.back() == ch)
        m_str.pop_back();
    return *this;
}

CString& CString::TrimLeft(const char16_t* set)
{
    size_t i = 0;
    while (i < m_str.size() && InSet(m_str[i], set))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight(const char16_t* set)
{
    while (!m_str.empty() && InSet(m_str.back(), set))
        m_str.pop_back();
    return *this;
}

int CString::Compare(const char16_t* s) const
{
    // The walk runs over the zero-terminated text, so it ends at the first zero unit of either
    // side, and a null s compares as empty; operator== between two CStrings compares the whole
    // std::u16string instead.
    const char16_t* a = m_str.c_str();
    const char16_t* b = s ? s : u"";
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Only -1, 0 or 1 come back; a shorter text is less because its terminating zero is the
    // smaller unit.
    return (*a < *b) ? -1 : (*a > *b) ? 1 : 0;
}

int CString::CompareNoCase(const char16_t* s) const
{
    const char16_t* a = m_str.c_str();
    const char16_t* b = s ? s : u"";
    // Letters are folded before the units are ordered, so "[" against "a" gives -1 here (0x5B <
    // 0x61), while Compare of "[" against "A" gives 1 (0x5B > 0x41).
    while (*a && AsciiToLower(*a) == AsciiToLower(*b)) {
        ++a;
        ++b;
    }
    char16_t x = AsciiToLower(*a), y = AsciiToLower(*b);
    return (x < y) ? -1 : (x > y) ? 1 : 0;
}

CString CString::Tokenize(const char16_t* set, int& pos) const
{
    // Once pos is -1 every further call returns an empty string.
    if (pos < 0)
        return CString();
    size_t i = static_cast<size_t>(pos);
    // Leading delimiters are skipped, so no empty token is ever returned.
    while (i < m_str.size() && InSet(m_str[i], set))
        ++i;
    if (i >= m_str.size()) {
        pos = -1;
        return CString();
    }
    size_t j = i;
    while (j < m_str.size() && !InSet(m_str[j], set))
        ++j;
    // pos moves past the delimiter that ended the token: "a,,b" with u"," gives "a" (pos 2), then
    // "b" (pos 4), then an empty string with pos -1.
    pos = static_cast<int>(j < m_str.size() ? j + 1 : j);
    return CString(m_str.substr(i, j - i));
}

// One numeric conversion through snprintf, as long as the caller's width and precision make it.
template <typename T> static void AppendPrinted(std::u16string& out, const std::string& narrowFormat, T v)
{
    // snprintf returns the full length without the zero; only when that does not fit the stack
    // buffer, e.g. with a width of 200, is the value printed again into a buffer of n + 1 bytes.
    char small[128];
    int n = snprintf(small, sizeof small, narrowFormat.c_str(), v);
    // A negative result is an output error, and nothing is appended.
    if (n < 0)
        return;
    if (n < static_cast<int>(sizeof small)) {
        AppendUtf8(out, small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(big.data(), big.size(), narrowFormat.c_str(), v);
    AppendUtf8(out, big.c_str(), static_cast<size_t>(n));
}

// The formatter walks the format itself and hands each numeric conversion to snprintf
// with a narrow format of the same flags, width and precision.
std::u16string CString::FormatV(const char16_t* fmt, const CFormatArg* args, size_t count)
{
    std::u16string out;
    if (!fmt)
        return out;
    size_t next = 0;
    // Arguments are taken in order, and past count take gives nullptr, so a format asking for too
    // many prints 0 or "(null)" instead of reading beyond count.
    const auto take = [&]() -> const CFormatArg* { return next < count ? &args[next++] : nullptr; };
    // Doubles are truncated toward zero (2.9 gives 2); text and pointer arguments give 0.
    const auto takeInt = [&]() -> int64_t {
        const CFormatArg* a = take();
        if (!a)
            return 0;
        switch (a->kind) {
            case CFormatArg::Signed: return a->i;
            case CFormatArg::Unsigned: return static_cast<int64_t>(a->u);
            case CFormatArg::Double: return static_cast<int64_t>(a->d);
            default: return 0;
        }
    };

    for (const char16_t* p = fmt; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        // start keeps the '%' so that an incomplete or unknown specification can be copied
        // literally.
        const char16_t* start = p++;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        std::string flags;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
            flags += static_cast<char>(*p++);
        int width = -1, precision = -1;
        // A '*' width takes the next argument, and a negative one means left-justify: -5 becomes
        // flag '-' with width 5.
        if (*p == u'*') {
            width = static_cast<int>(takeInt());
            if (width < 0) {
                flags += '-';
                width = -width;
            }
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9')
                width = (width < 0 ? 0 : width * 10) + (*p++ - u'0');
        }
        if (*p == u'.') {
            ++p;
            // A '.' alone means precision 0; a negative '*' precision is later left out of the
            // narrow format, as if none was given.
            precision = 0;
            if (*p == u'*') {
                precision = static_cast<int>(takeInt());
                ++p;
            } else
                while (*p >= u'0' && *p <= u'9')
                    precision = precision * 10 + (*p++ - u'0');
        }
        // Size prefixes: h (narrow/short), l and w (wide/long; long is 32 bits on Windows),
        // ll and I64 (64 bits), I32, I (pointer size).
        int size = 0;  // 0 default, 1 h, 2 l, 3 ll/I64, 4 hh
        // These flags only affect %c and %C; for %s the argument's own kind decides.
        bool narrowText = false, wideText = false;
        if (*p == u'h') {
            ++p;
            size = 1;
            narrowText = true;
            if (*p == u'h') {
                ++p;
                size = 4;
            }
        } else if (*p == u'l') {
            ++p;
            size = 2;
            wideText = true;
            if (*p == u'l') {
                ++p;
                size = 3;
                wideText = false;
            }
        } else if (*p == u'w') {
            ++p;
            wideText = true;
        } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
            p += 3;
            size = 3;
        } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
            p += 3;
            size = 0;
        } else if (*p == u'I') {
            ++p;
            size = 3;
        } else if (*p == u'L') {
            // 'L' is read and dropped, so floating values always go to snprintf as double.
            ++p;
        }
        char16_t conv = *p;
        // A specification cut off by the end of fmt is copied as written and ends the loop: "50%"
        // prints "50%".
        if (!conv) {
            out.append(start, p);
            break;
        }

        std::string narrowFormat = "%" + flags;
        if (width >= 0)
            narrowFormat += std::to_string(width);
        if (precision >= 0)
            narrowFormat += "." + std::to_string(precision);
        switch (conv) {
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                int64_t v = takeInt();
                bool isSigned = (conv == u'd' || conv == u'i');
                if (size == 3) {
                    narrowFormat += "ll";
                    narrowFormat += static_cast<char>(conv);
                    if (isSigned)
                        AppendPrinted(out, narrowFormat, static_cast<long long>(v));
                    else
                        AppendPrinted(out, narrowFormat, static_cast<unsigned long long>(v));
                } else {
                    narrowFormat += static_cast<char>(conv);
                    // Otherwise the value is cut to 32 bits, to 16 with h and to 8 with hh: %hd of
                    // 70000 prints 4464 (70000 - 65536), and %x of -1 prints ffffffff.
                    if (size == 1)
                        v = isSigned ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
                    else if (size == 4)
                        v = isSigned ? static_cast<int8_t>(v) : static_cast<uint8_t>(v);
                    if (isSigned)
                        AppendPrinted(out, narrowFormat, static_cast<int32_t>(v));
                    else
                        AppendPrinted(out, narrowFormat, static_cast<uint32_t>(v));
                }
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                const CFormatArg* a = take();
                // Integers are converted to double, so %f of 3 prints 3.000000; text and pointer
                // arguments print as 0.
                double v = !a                         ? 0.0
                    : a->kind == CFormatArg::Double   ? a->d
                    : a->kind == CFormatArg::Signed   ? static_cast<double>(a->i)
                    : a->kind == CFormatArg::Unsigned ? static_cast<double>(a->u)
                                                      : 0.0;
                narrowFormat += static_cast<char>(conv);
                AppendPrinted(out, narrowFormat, v);
                break;
            }
            case u'p': {
                const CFormatArg* a = take();
                uint64_t v = !a                       ? 0
                    : a->kind == CFormatArg::Pointer  ? reinterpret_cast<uintptr_t>(a->p)
                    : a->kind == CFormatArg::Unsigned ? a->u
                                                      : static_cast<uint64_t>(a->i);
                // Always 16 upper-case hex digits, and the caller's flags, width and precision are
                // not used: 0x1234 prints 0000000000001234.
                AppendPrinted(out, "%016llX", static_cast<unsigned long long>(v));
                break;
            }
            case u's':
            case u'S':
            case u'c':
            case u'C': {
                // In a wide format the lower-case letters are wide and the capitals narrow.
                bool wantWide = (conv == u's' || conv == u'c');
                if (narrowText)
                    wantWide = false;
                if (wideText)
                    wantWide = true;
                std::u16string text;
                const CFormatArg* a = take();
                if (conv == u's' || conv == u'S') {
                    // A missing or null text and any pointer-kind argument print "(null)"; narrow
                    // text is decoded as UTF-8 whether the letter is s or S.
                    if (!a || (a->kind == CFormatArg::Wide && !a->w) || (a->kind == CFormatArg::Narrow && !a->n) ||
                        a->kind == CFormatArg::Pointer)
                        text = u"(null)";
                    else if (a->kind == CFormatArg::Wide)
                        text = a->w;
                    else if (a->kind == CFormatArg::Narrow)
                        text = Utf8ToUtf16(a->n);
                    else
                        text = u"(null)";
                    (void)wantWide;  // the argument's own type decides; no reinterpretation of bytes
                    // Precision counts UTF-16 units: %.2s of "abc" gives "ab".
                    if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                        text.resize(static_cast<size_t>(precision));
                } else {
                    // A wide %c keeps the low 16 bits and a narrow one the low 8: %C of 0x141
                    // prints 'A' (0x41).
                    uint64_t v = !a ? 0 : a->kind == CFormatArg::Unsigned ? a->u : static_cast<uint64_t>(a->i);
                    text = std::u16string(1, static_cast<char16_t>(wantWide ? (v & 0xFFFF) : (v & 0xFF)));
                }
                // Width is applied here, not by snprintf. '0' pads on the left with zeros unless
                // '-' is given, and left-justified text is padded with spaces: %-4s of "ab" gives
                // "ab  ".
                size_t w = width > 0 ? static_cast<size_t>(width) : 0;
                bool left = flags.find('-') != std::string::npos;
                char16_t pad = (!left && flags.find('0') != std::string::npos) ? u'0' : u' ';
                if (text.size() < w && !left)
                    out.append(w - text.size(), pad);
                out += text;
                if (text.size() < w && left)
                    out.append(w - text.size(), u' ');
                break;
            }
            default:
                // An unknown conversion is copied as it stands.
                out.append(start, p + 1);
                break;
        }
    }
    return out;
}
