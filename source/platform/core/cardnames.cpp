// Names on a mount: its character set both ways, and the one case fold of card names.
#include "platform/core/cardnames.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct MOUNT_OVERRIDE {
    std::mutex lock;
    MOUNTOPTIONSPROC proc;
};
MOUNT_OVERRIDE& MountOverride()
{
    static MOUNT_OVERRIDE s_override;
    return s_override;
}

bool IsAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Upper and lower case letters that stand in pairs (even upper, odd lower, or the other way).
bool IsPairedUpper(char16_t c, char16_t first, char16_t last, bool bEvenUpper)
{
    return c >= first && c <= last && ((c % 2 == 0) == bEvenUpper);
}

// The simple case fold of one unit (CaseFolding.txt, status C and S) over the card's ranges.
char16_t FoldUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    // Latin-1 (not the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 0x20);
    // Latin Extended-A: pairs, with the dotted capital I left alone (its fold is Turkish only).
    if (c == 0x178)
        return 0xFF;
    if ((IsPairedUpper(c, 0x100, 0x137, true) && c != 0x130) || IsPairedUpper(c, 0x139, 0x148, false) ||
        IsPairedUpper(c, 0x14A, 0x177, true) || IsPairedUpper(c, 0x179, 0x17E, false))
        return static_cast<char16_t>(c + 1);
    // Greek: accented capitals, the capitals, and the final sigma.
    switch (c) {
        case 0x386: return 0x3AC;
        case 0x388:
        case 0x389:
        case 0x38A: return static_cast<char16_t>(c + 37);
        case 0x38C: return 0x3CC;
        case 0x38E:
        case 0x38F: return static_cast<char16_t>(c + 63);
        case 0x3C2: return 0x3C3;
        default: break;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<char16_t>(c + 0x20);
    // Cyrillic.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 0x20);
    if (c == 0x4C0)
        return 0x4CF;
    if (IsPairedUpper(c, 0x460, 0x481, true) || IsPairedUpper(c, 0x48A, 0x4BF, true) ||
        IsPairedUpper(c, 0x4C1, 0x4CE, false) || IsPairedUpper(c, 0x4D0, 0x52F, true))
        return static_cast<char16_t>(c + 1);
    return c;
}

// Converts the whole input with iconv; false at the first byte sequence the set has no
// character for (no stand-ins: a name is converted exactly or not at all).
bool ConvertExactly(const char* pszTo, const char* pszFrom, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open(pszTo, pszFrom);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string buffer(in.size() * 4 + 8, '\0');
    char* pIn = const_cast<char*>(in.data());
    size_t nIn = in.size();
    char* pOut = buffer.data();
    size_t nOut = buffer.size();
    size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    // A set with shift states ends in its initial state.
    if (r != static_cast<size_t>(-1) && iconv(cd, nullptr, nullptr, &pOut, &nOut) == static_cast<size_t>(-1))
        r = static_cast<size_t>(-1);
    iconv_close(cd);
    // r counts the characters converted by a stand-in of iconv's own choosing.
    if (r != 0 || nIn != 0)
        return false;
    buffer.resize(buffer.size() - nOut);
    out = std::move(buffer);
    return true;
}

}  // namespace

std::string FoldCardName(const CString& strName)
{
    std::u16string s = strName.str();
    for (char16_t& c : s)
        c = FoldUnit(c);
    return Utf16ToUtf8(s);
}

CNameCodec::CNameCodec(const MOUNT_OPTIONS& mount)
{
    m_bFat = mount.strFsType == "vfat" || mount.strFsType == "msdos";
    // Without "utf8" a FAT mount takes the bytes of a name in its "iocharset".
    if (mount.bUtf8 || mount.strIoCharset.empty())
        return;
    std::string charset = mount.strIoCharset;
    std::transform(charset.begin(), charset.end(), charset.begin(),
                   [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    // The kernel's names of the sets that iconv knows under another name.
    static const struct {
        const char* pszKernel;
        const char* pszIconv;
    } kNames[] = {
        {"MACROMAN", "MACINTOSH"},
        {"MACCENTEURO", "MAC-CENTRALEUROPE"},
        {"MACCYRILLIC", "MAC-CYRILLIC"},
        {"MACICELAND", "MAC-IS"},
    };
    for (const auto& name : kNames) {
        if (charset == name.pszKernel)
            charset = name.pszIconv;
    }
    if (charset != "UTF8" && charset != "UTF-8")
        m_strCharset = charset;
}

BOOL IsPlainName(const std::string& strBytes) { return IsAscii(strBytes) && strBytes.find('?') == std::string::npos; }

BOOL CNameCodec::ShowsStandIn(const std::string& strBytes) const
{
    return m_bFat && strBytes.find('?') != std::string::npos;
}

bool CNameCodec::ToBytes(const std::string& strText, std::string& strBytes) const
{
    // Every set passes here: a zero byte would end the name where the system reads it ("..\0x" is
    // ".." there), and a separator would make it two.
    if (strText.find('\0') != std::string::npos || strText.find('/') != std::string::npos)
        return false;
    if (m_strCharset.empty() || IsAscii(strText)) {
        strBytes = strText;
        return true;
    }
    std::string back;
    // A character the set lacks must not come out as a stand-in, nor hide a separator; and the
    // bytes must read back as this name, not as another one that shares them.
    return ConvertExactly(m_strCharset.c_str(), "UTF-8", strText, strBytes) &&
        strBytes.find('\0') == std::string::npos && strBytes.find('/') == std::string::npos && ToText(strBytes, back) &&
        back == strText;
}

bool CNameCodec::ToText(const std::string& strBytes, std::string& strText) const
{
    if (IsAscii(strBytes)) {
        strText = strBytes;
        return true;
    }
    if (m_strCharset.empty())
        strText = strBytes;
    else if (!ConvertExactly("UTF-8", m_strCharset.c_str(), strBytes, strText))
        return false;
    // Ill-formed UTF-8 would come out with stand-ins: the text would name another file. Bytes whose
    // name is written with other bytes are that name all the same (the kernel lists some
    // characters so); entries that would show as one name are the listing's to refuse.
    return CString::FromUtf8(strText).ToUtf8() == strText;
}

BOOL CNameCodec::Encode(const CString& strName, std::string& strBytes) const
{
    const std::string strText = strName.ToUtf8();
    std::string out;
    // The name must read back as itself: never as a stand-in, and as the same text (a unit that
    // UTF-8 cannot carry, such as a lone surrogate, would come back as another one).
    if (ShowsStandIn(strText) || CString::FromUtf8(strText) != strName || !ToBytes(strText, out)) {
        errno = EILSEQ;
        return FALSE;
    }
    strBytes = std::move(out);
    return TRUE;
}

BOOL CNameCodec::Decode(const std::string& strBytes, CString& strName) const
{
    std::string strText;
    if (ShowsStandIn(strBytes) || !ToText(strBytes, strText))
        return FALSE;
    strName = CString::FromUtf8(strText);
    return TRUE;
}

BOOL CNameCodec::FoldOf(const std::string& strBytes, std::string& strFolded) const
{
    if (IsPlainName(strBytes)) {
        strFolded = FoldNameCase(strBytes);
        return TRUE;
    }
    CString strName;
    if (!Decode(strBytes, strName))
        return FALSE;
    strFolded = FoldCardName(strName);
    return TRUE;
}

CSharedNames::CSharedNames(const CNameCodec& codec, const std::vector<std::string>& listed) : m_codec(codec)
{
    std::map<std::string, std::vector<const std::string*>> byText;
    for (const std::string& strBytes : listed) {
        CString strName;
        if (m_codec.Decode(strBytes, strName))
            byText[strName.ToUtf8()].push_back(&strBytes);
    }
    for (const auto& [strText, entries] : byText) {
        if (entries.size() < 2)
            continue;
        m_texts.insert(strText);
        for (const std::string* pBytes : entries)
            m_bytes.insert(*pBytes);
    }
}

BOOL CSharedNames::Holds(const std::string& strBytes) const
{
    if (m_texts.empty())
        return FALSE;
    if (m_bytes.count(strBytes))
        return TRUE;
    CString strName;
    return m_codec.Decode(strBytes, strName) && m_texts.count(strName.ToUtf8()) ? TRUE : FALSE;
}

BOOL GetFolderMountOptions(const CString& strFolder, dev_t nDevice, MOUNT_OPTIONS& options)
{
    options = MOUNT_OPTIONS();
    {
        MOUNT_OVERRIDE& o = MountOverride();
        std::lock_guard<std::mutex> lock(o.lock);
        if (o.proc && o.proc(strFolder, options))
            return TRUE;
    }
    options = MOUNT_OPTIONS();
    return GetMountOptions(static_cast<unsigned long long>(nDevice), options);
}

CNameCodec NameCodecOf(const CString& strFolder, dev_t nDevice)
{
    MOUNT_OPTIONS options;
    GetFolderMountOptions(strFolder, nDevice, options);
    return CNameCodec(options);
}

void SetMountOptionsOverride(MOUNTOPTIONSPROC proc)
{
    MOUNT_OVERRIDE& o = MountOverride();
    std::lock_guard<std::mutex> lock(o.lock);
    o.proc = std::move(proc);
}

CString EscapedName(const std::string& strBytes)
{
    std::string out;
    for (char c : strBytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out += c;
            continue;
        }
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
    return CString::FromUtf8(out);
}
