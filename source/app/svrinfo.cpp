// The server settings file: scrambling, field lookup, reading and writing.
#include "svrinfo.h"

#include <climits>

#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/wholefile.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

// Only this program reads the file back; the table keeps it from being plain text.
const BYTE kTable[CSvrInfo::TABLE_SIZE] = {
    0x5A, 0xC3, 0x17, 0x8E, 0x2B, 0xF1, 0x64, 0x09, 0xB7, 0x3D, 0xE2, 0x71, 0x1F, 0xA8, 0x56,
    0xCD, 0x93, 0x0E, 0x7B, 0xE5, 0x48, 0x2A, 0xD6, 0x81, 0x35, 0x9F, 0x6C, 0x13, 0xFA, 0x47,
    0xBE, 0x02, 0x8B, 0x59, 0xC4, 0x26, 0x7E, 0xE9, 0x31, 0x95, 0x0A, 0xDC, 0x68, 0xB3,
};

// The value of the leading decimal digits; 0 when there are none. Stops growing at INT_MAX.
int LeadingNumber(const CString& text)
{
    // The digits are summed in 64 bits so the INT_MAX check runs before an int could overflow.
    long long value = 0;
    // Reading stops at the first non-digit: "12ab" gives 12, and "-5" gives 0.
    for (int i = 0; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // "99999999999" gives INT_MAX.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

}  // namespace

// A missing or unreadable file leaves the fields empty and the port 0.
CSvrInfo::CSvrInfo(const CString& strFileName) : m_strFileName(strFileName), m_nSvrPort(0) { Load(); }

BOOL CSvrInfo::Scramble(const BYTE* pIn, BYTE* pOut, int nCount)
{
    // Byte i gets the table entry at i mod 44 added, and the cast wraps the sum mod 256;
    // Unscramble subtracts the same entry, so a round trip gives the bytes back.
    for (int i = 0; i < nCount; ++i)
        pOut[i] = static_cast<BYTE>(pIn[i] + kTable[i % TABLE_SIZE]);
    return TRUE;
}

BOOL CSvrInfo::Unscramble(const BYTE* pIn, BYTE* pOut, int nCount)
{
    for (int i = 0; i < nCount; ++i)
        pOut[i] = static_cast<BYTE>(pIn[i] - kTable[i % TABLE_SIZE]);
    return TRUE;
}

CString CSvrInfo::GetField(const CString& strKey, const CString& strRecord) const
{
    // The key is framed by '@', e.g. "@SvrPort@" for SvrPort.
    const CString strTag = u"@" + strKey + u"@";
    int start = strRecord.Find(strTag);
    if (start < 0)
        return CString();
    start += strTag.GetLength();
    // The '$' is searched for only after the tag, so the value runs to the first '$' that follows
    // it.
    int end = strRecord.Find(u'$', start);
    if (end < 0)
        return CString();
    return strRecord.Mid(start, end - start);
}

void CSvrInfo::Load()
{
    if (!FileExists(m_strFileName))
        return;
    std::string bytes;
    // The file holds one short record: a larger one is damaged and left unread.
    if (!ReadWholeFile(m_strFileName, bytes, MAX_SETTINGS_FILE_BYTES)) {
        g_NetLog.WriteLog(u"Server settings file cannot be read: " + m_strFileName + u": " +
                              GetSystemErrorText(GetLastError()),
                          LOG_ERROR, __FILE__, __LINE__);
        return;
    }
    std::string plain(bytes.size(), '\0');
    Unscramble(reinterpret_cast<const BYTE*>(bytes.data()), reinterpret_cast<BYTE*>(plain.data()),
               static_cast<int>(bytes.size()));
    // The record ends at the zero byte BuildFileBytes writes; anything after it is ignored.
    size_t zero = plain.find('\0');
    if (zero != std::string::npos)
        plain.resize(zero);
    const CString strRecord = StringToCString(plain);
    m_strSvrName = GetField(u"SvrName", strRecord);
    m_strSvrIP = GetField(u"SvrIP", strRecord);
    m_strWebSvrUrlPrev = GetField(u"WebSvrUrlPrev", strRecord);
    // Only the leading digits count, so a damaged port field gives 0 or INT_MAX, never a read
    // error.
    m_nSvrPort = LeadingNumber(GetField(u"SvrPort", strRecord));
}

CString CSvrInfo::FormatRecord() const
{
    CString strRecord;
    // The four fields are separated by six tab characters each, matching the layout Load reads
    // with GetField.
    strRecord.Format(u"@SvrName@%s$\t\t\t\t\t\t@SvrIP@%s$\t\t\t\t\t\t@WebSvrUrlPrev@%s$\t\t\t\t\t\t@SvrPort@%d$",
                     m_strSvrName, m_strSvrIP, m_strWebSvrUrlPrev, m_nSvrPort);
    return strRecord;
}

std::string CSvrInfo::BuildFileBytes() const
{
    std::string plain = CStringToString(FormatRecord());
    // The zero byte is scrambled along with the text, so Load finds the record's end after
    // unscrambling.
    plain.push_back('\0');
    std::string stored(plain.size(), '\0');
    Scramble(reinterpret_cast<const BYTE*>(plain.data()), reinterpret_cast<BYTE*>(stored.data()),
             static_cast<int>(plain.size()));
    return stored;
}

void CSvrInfo::Save(const CString& strName, const CString& strAddress, int nPort, const CString& strPrefix)
{
    if (!strName.IsEmpty())
        m_strSvrName = strName;
    if (strAddress.GetLength() > 6)
        m_strSvrIP = strAddress;
    if (!strPrefix.IsEmpty())
        m_strWebSvrUrlPrev = strPrefix;
    if (nPort != 0)
        m_nSvrPort = nPort;

    // The fields are already updated when the write is refused or fails, so the object can hold
    // values the file does not.
    const std::string stored = BuildFileBytes();
    // A read-only file stays as it is, as a write-protected file does on Windows.
    const DWORD dwAttributes = GetFileAttributes(m_strFileName);
    // INVALID_FILE_ATTRIBUTES, as for a missing file, is not read-only, so the file is written.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY)) {
        g_NetLog.WriteLog(u"Server settings file is read-only, not written: " + m_strFileName, LOG_ERROR, __FILE__,
                          __LINE__);
        return;
    }
    // Replaced whole beside the program; a link at its name is replaced, never written through.
    if (!ReplaceFileSafely(m_strFileName, stored.data(), stored.size(), REPLACE_SHARED))
        g_NetLog.WriteLog(u"Server settings file cannot be written: " + m_strFileName + u": " +
                              GetSystemErrorText(GetLastError()),
                          LOG_ERROR, __FILE__, __LINE__);
}
