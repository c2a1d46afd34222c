// Code page conversions over iconv with the Windows rules (see codepage.h).
#include "platform/core/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "platform/core/lasterror.h"

namespace {

// One supported code page: its iconv name, the unit put in for undecodable input when converting
// to UTF-16, and the bytes passed through as the unit of the same value instead.
struct CODEPAGE_INFO {
    UINT cp;
    const char* iconvName;
    char16_t unicodeDefault;  // what an undecodable byte sequence becomes
    const char* unmapped;     // bytes without a character: each stands for U+0080-U+00FF
};

// FindCodePage searches these rows in order; a code page not listed here, other than CP_ACP, which
// Resolve maps through the locale, is refused by every conversion.
const CODEPAGE_INFO kCodePages[] = {
    {28591, "ISO-8859-1", u'?', ""},   {28592, "ISO-8859-2", u'?', ""},
    {936, "CP936", u'?', ""},          {950, "CP950", u'?', ""},
    {932, "CP932", u'\x30FB', ""},     {1251, "CP1251", u'?', "\x98"},
    {949, "CP949", u'?', ""},          {1252, "CP1252", u'?', "\x81\x8D\x8F\x90\x9D"},
    {CP_UTF8, "UTF-8", u'\xFFFD', ""},
};

const CODEPAGE_INFO* FindCodePage(UINT cp)
{
    for (const CODEPAGE_INFO& info : kCodePages)
        if (info.cp == cp)
            return &info;
    return nullptr;
}

// The locale's character set; the C/POSIX locale (a program that never chose one) counts as
// UTF-8, the character set of file names and terminals on any current Linux.
std::string LocaleCharset()
{
    // The answer follows the locale chosen with setlocale; "ANSI_X3.4-1968" is glibc's name for
    // plain ASCII in the C locale.
    const char* cs = nl_langinfo(CODESET);
    if (!cs || !*cs || strcmp(cs, "ANSI_X3.4-1968") == 0 || strcmp(cs, "ASCII") == 0)
        return "UTF-8";
    return cs;
}

bool IsUtf8Name(const std::string& cs)
{
    return strcasecmp(cs.c_str(), "UTF-8") == 0 || strcasecmp(cs.c_str(), "UTF8") == 0;
}

const char* WideName()
{
    // UTF-16 in the machine's own byte order, so iconv's output can be read as char16_t units and
    // char16_t input handed to it as bytes without swapping.
    static const char* name = [] {
        const uint16_t probe = 1;
        return *reinterpret_cast<const unsigned char*>(&probe) == 1 ? "UTF-16LE" : "UTF-16BE";
    }();
    return name;
}

struct RESOLVED {
    std::string iconvName;
    char16_t unicodeDefault;
    std::string unmapped;

    bool IsUnmapped(unsigned ch) const
    {
        // A unit above 0xFF is never unmapped, which also keeps the cast to char from matching a
        // table byte by its low eight bits.
        return ch >= 0x80 && ch <= 0xFF && unmapped.find(static_cast<char>(ch)) != std::string::npos;
    }
};

bool Resolve(UINT cp, RESOLVED& out)
{
    // CP_ACP takes the UTF-8 row when the locale is UTF-8; any other locale set is used by its own
    // name, with '?' as the default and no pass-through bytes. An unknown page gives false.
    if (cp == CP_ACP) {
        std::string cs = LocaleCharset();
        if (IsUtf8Name(cs))
            cp = CP_UTF8;
        else {
            out = {cs, u'?', std::string()};
            return true;
        }
    }
    const CODEPAGE_INFO* info = FindCodePage(cp);
    if (!info)
        return false;
    out = {info->iconvName, info->unicodeDefault, info->unmapped};
    return true;
}

// One converter per thread, code page and direction; closed when the thread ends.
class CConverterCache {
public:
    ~CConverterCache()
    {
        for (auto& entry : m_map)
            if (entry.second != reinterpret_cast<iconv_t>(-1))
                iconv_close(entry.second);
    }
    // A failed iconv_open is cached too, so a set iconv lacks is not opened again on each call;
    // Get keeps returning the failure value for it.
    iconv_t Get(const std::string& charset, bool toWide)
    {
        auto key = std::make_pair(charset, toWide);
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
            return it->second;
        }
        iconv_t cd = toWide ? iconv_open(WideName(), charset.c_str()) : iconv_open(charset.c_str(), WideName());
        m_map.emplace(key, cd);
        return cd;
    }

private:
    std::map<std::pair<std::string, bool>, iconv_t> m_map;
};

// The calling thread's cache. A plain pointer, freed by a key destructor when a thread ends:
// the first thread's cache must outlive every global object (they convert text while they are
// destroyed), so it is never freed.
pthread_key_t CacheKey()
{
    static pthread_key_t key = [] {
        pthread_key_t k;
        // The destructor runs at thread exit only for threads whose value was set, which
        // Converters does for every thread but the first.
        pthread_key_create(&k, [](void* p) { delete static_cast<CConverterCache*>(p); });
        return k;
    }();
    return key;
}

thread_local CConverterCache* t_cache = nullptr;

CConverterCache& Converters()
{
    if (!t_cache) {
        t_cache = new CConverterCache;
        // Only the process's first thread has a thread id equal to the process id.
        if (getpid() != static_cast<pid_t>(syscall(SYS_gettid)))
            pthread_setspecific(CacheKey(), t_cache);
    }
    return *t_cache;
}

// Runs iconv over the whole input; calls onBad(in, left) for each unit it cannot convert, which
// appends a replacement and returns how many input bytes to skip.
template <typename OnBad> bool RunIconv(iconv_t cd, const char* in, size_t inLeft, std::string& out, OnBad onBad)
{
    char buf[1024];
    char* inPtr = const_cast<char*>(in);
    while (inLeft > 0) {
        char* outPtr = buf;
        size_t outLeft = sizeof(buf);
        // Whatever iconv wrote is appended before its result is looked at, so output from a call
        // that stops on an error is kept.
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<size_t>(outPtr - buf));
        if (r != static_cast<size_t>(-1))
            continue;
        // E2BIG only means the 1024-byte buffer filled; the next round continues where iconv
        // stopped.
        if (errno == E2BIG)
            continue;
        // EILSEQ is a sequence the set cannot convert and EINVAL an incomplete one at the end; a
        // skip of 0 or past the end drops the rest, so the loop always ends, and the reset clears
        // any shift state the bad unit left.
        if (errno == EILSEQ || errno == EINVAL) {
            size_t skip = onBad(inPtr, inLeft);
            if (skip == 0 || skip > inLeft)
                skip = inLeft;
            inPtr += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        // Any other error ends with false; what was appended so far stays in out.
        return false;
    }
    // Flush any shift state.
    char* outPtr = buf;
    size_t outLeft = sizeof(buf);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    return true;
}

// The unit's bytes in native order, matching WideName, so the buffer can be read back as char16_t.
void AppendUnit(std::string& out, char16_t ch) { out.append(reinterpret_cast<const char*>(&ch), sizeof(ch)); }

// Resolves the code page and, for a text that is not empty, its converter in that direction;
// false when either fails. The result is emptied once the page is known.
template <typename RESULT>
bool PrepareConversion(UINT cp, bool toWide, size_t n, RESULT& result, RESOLVED& r, iconv_t& cd)
{
    if (!Resolve(cp, r))
        return false;
    // result is emptied only once the page is known, so an unknown page leaves it as it was; empty
    // input opens no converter and cd stays the failure value.
    result.clear();
    cd = reinterpret_cast<iconv_t>(-1);
    if (n == 0)
        return true;
    cd = Converters().Get(r.iconvName, toWide);
    return cd != reinterpret_cast<iconv_t>(-1);
}

bool Narrow2Wide(UINT cp, const char* s, size_t n, std::u16string& result, bool* usedDefault)
{
    RESOLVED r;
    iconv_t cd;
    if (!PrepareConversion(cp, true, n, result, r, cd))
        return false;
    if (n == 0)
        return true;
    std::string bytes;
    bool ok = RunIconv(cd, s, n, bytes, [&](const char* bad, size_t left) -> size_t {
        // Each bad byte is replaced on its own and skipped by one: a byte listed as unmapped
        // becomes the unit of its own value, anything else the page's default, so three bad bytes
        // in CP932 give three U+30FB units.
        unsigned char b = static_cast<unsigned char>(bad[0]);
        if (r.IsUnmapped(b))
            AppendUnit(bytes, static_cast<char16_t>(b));
        else {
            AppendUnit(bytes, r.unicodeDefault);
            if (usedDefault)
                *usedDefault = true;
        }
        return 1;
    });
    if (!ok)
        return false;
    result.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    return true;
}

bool Wide2Narrow(UINT cp, const char16_t* s, size_t n, std::string& result, const char* defaultChar, bool* usedDefault)
{
    RESOLVED r;
    iconv_t cd;
    if (!PrepareConversion(cp, false, n, result, r, cd))
        return false;
    if (n == 0)
        return true;
    const bool utf8 = IsUtf8Name(r.iconvName);
    // Only the first byte of defaultChar is used; null or empty gives "?".
    const std::string def = defaultChar && *defaultChar ? std::string(defaultChar, 1) : std::string("?");
    bool ok =
        RunIconv(cd, reinterpret_cast<const char*>(s), n * 2, result, [&](const char* bad, size_t left) -> size_t {
            char16_t ch;
            memcpy(&ch, bad, sizeof(ch));
            // A lead surrogate followed by a trail surrogate is one character the set lacks; it is
            // skipped as four bytes so that it yields one default, not two.
            bool lead = ch >= 0xD800 && ch <= 0xDBFF;
            bool pair = false;
            if (lead && left >= 4) {
                char16_t next;
                memcpy(&next, bad + 2, sizeof(next));
                pair = next >= 0xDC00 && next <= 0xDFFF;
            }
            // For a UTF-8 target only a lone surrogate fails; it is replaced without setting
            // usedDefault.
            if (utf8) {
                result += "\xEF\xBF\xBD";  // a lone surrogate becomes U+FFFD
                return 2;
            }
            // A unit listed as unmapped goes out as its one byte, the reverse of Narrow2Wide.
            if (r.IsUnmapped(ch)) {
                result += static_cast<char>(ch);
                return 2;
            }
            result += def;
            if (usedDefault)
                *usedDefault = true;
            return pair ? 4 : 2;
        });
    return ok;
}

}  // namespace

bool IsValidCodePage(UINT codePage) { return codePage == CP_ACP || FindCodePage(codePage) != nullptr; }

UINT GetACP()
{
    RESOLVED r;
    // The locale is read again on each call; CP_UTF8 for a UTF-8 locale, 0 for any other.
    Resolve(CP_ACP, r);
    if (IsUtf8Name(r.iconvName))
        return CP_UTF8;
    return 0;
}

std::u16string MultiByteToWide(UINT codePage, const char* s, size_t n)
{
    std::u16string result;
    // A null pointer, an unknown page and a failed conversion all give an empty string, as an
    // empty input does.
    if (!s || !Narrow2Wide(codePage, s, n, result, nullptr))
        result.clear();
    return result;
}

std::string WideToMultiByte(UINT codePage, const char16_t* s, size_t n)
{
    std::string result;
    if (!s || !Wide2Narrow(codePage, s, n, result, nullptr, nullptr))
        result.clear();
    return result;
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar)
{
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 || !IsValidCodePage(CodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating zero is counted, so "abc" gives n = 4 and the returned count
    // includes a zero unit.
    size_t n = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string result;
    if (!Narrow2Wide(CodePage, lpMultiByteStr, n, result, nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A zero buffer size asks only for the needed count; nothing is written.
    if (cchWideChar == 0)
        return static_cast<int>(result.size());
    // A buffer too small gets nothing copied; the call fails rather than writing part of the
    // result.
    if (!lpWideCharStr || result.size() > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result.begin(), result.end(), lpWideCharStr);
    return static_cast<int>(result.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar)
{
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 || !IsValidCodePage(CodePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    // Counts the units up to the zero and then the zero itself, as -1 does in MultiByteToWideChar.
    if (cchWideChar == -1) {
        while (lpWideCharStr[n])
            ++n;
        ++n;
    } else
        n = static_cast<size_t>(cchWideChar);
    std::string result;
    bool used = false;
    if (!Wide2Narrow(CodePage, lpWideCharStr, n, result, lpDefaultChar, &used)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Set before the size check, so a size query with cbMultiByte 0 also reports whether a default
    // was used.
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = used ? TRUE : FALSE;
    if (cbMultiByte == 0)
        return static_cast<int>(result.size());
    if (!lpMultiByteStr || result.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpMultiByteStr, result.data(), result.size());
    return static_cast<int>(result.size());
}
