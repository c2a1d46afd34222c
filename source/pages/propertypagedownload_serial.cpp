// CPropertyPageDownLoad: the typed serial numbers in "SerialRecord.txt".
//
// The file holds the class library's archive of a wide-character build, little-endian: the
// element count, then every serial number as an archived string, in the set's order.
//   count:  a WORD below 0xFFFF; else 0xFFFF and a DWORD below 0xFFFFFFFF; else 0xFFFFFFFF and a
//           64-bit count.
//   string: the wide marker (the byte 0xFF, then the WORD 0xFFFE), then the length in characters
//           (a BYTE below 0xFF; else 0xFF and a WORD below 0xFFFE... see WriteLength), then the
//           UTF-16 characters. A string without the marker holds narrow characters of the ANSI
//           code page and is read as such (a narrow build wrote it); its length may also use the
//           WORD 0xFFFE, which only the marker uses in a wide string.
// A file that ends early, or whose lengths run past its end, counts as damaged, and so does one
// larger than a list file can be (left unread): the set is emptied and the file rewritten empty.
// The file is replaced, never written through a symbolic link.
#include <algorithm>
#include <string>

#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/wholefile.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

const char16_t* const kSerialFile = u"SerialRecord.txt";

// Thrown when the archive ends before what it announces.
struct ARCHIVE_DAMAGED {};

class CArchiveWriter {
public:
    explicit CArchiveWriter(std::string& bytes) : m_bytes(bytes) {}

    void WriteCount(ULONGLONG nCount)
    {
        if (nCount < 0xFFFF) {
            Put(nCount, 2);
            return;
        }
        Put(0xFFFF, 2);
        if (nCount < 0xFFFFFFFF) {
            Put(nCount, 4);
            return;
        }
        Put(0xFFFFFFFF, 4);
        Put(nCount, 8);
    }

    void WriteString(const CString& str)
    {
        Put(0xFF, 1);
        Put(0xFFFE, 2);
        WriteLength(static_cast<ULONGLONG>(str.GetLength()));
        std::string bytes;
        bytes.reserve(static_cast<size_t>(str.GetLength()) * 2);
        for (int i = 0; i < str.GetLength(); ++i) {
            bytes.push_back(static_cast<char>(str[i] & 0xFF));
            bytes.push_back(static_cast<char>(str[i] >> 8));
        }
        m_bytes += bytes;
    }

private:
    void WriteLength(ULONGLONG nLength)
    {
        if (nLength < 0xFF) {
            Put(nLength, 1);
            return;
        }
        Put(0xFF, 1);
        if (nLength < 0xFFFE) {
            Put(nLength, 2);
            return;
        }
        Put(0xFFFF, 2);
        if (nLength < 0xFFFFFFFF) {
            Put(nLength, 4);
            return;
        }
        Put(0xFFFFFFFF, 4);
        Put(nLength, 8);
    }

    void Put(ULONGLONG nValue, int nBytes)
    {
        char buf[8];
        for (int i = 0; i < nBytes; ++i)
            buf[i] = static_cast<char>((nValue >> (8 * i)) & 0xFF);
        m_bytes.append(buf, static_cast<size_t>(nBytes));
    }

    std::string& m_bytes;
};

class CArchiveReader {
public:
    explicit CArchiveReader(const std::string& bytes) : m_bytes(bytes) {}

    ULONGLONG ReadCount()
    {
        const ULONGLONG nWord = Get(2);
        if (nWord != 0xFFFF)
            return nWord;
        const ULONGLONG nDword = Get(4);
        if (nDword != 0xFFFFFFFF)
            return nDword;
        return Get(8);
    }

    CString ReadString()
    {
        int nCharSize = 1;
        const ULONGLONG nLength = ReadLength(nCharSize);
        if (nLength > (m_bytes.size() - m_nPos) / static_cast<ULONGLONG>(nCharSize))
            throw ARCHIVE_DAMAGED{};
        std::string bytes(static_cast<size_t>(nLength) * static_cast<size_t>(nCharSize), '\0');
        Fill(bytes.data(), bytes.size());
        CString str;
        if (nCharSize == 1) {
            AnsiToCString(bytes.c_str(), str);
            return str;
        }
        std::u16string text(static_cast<size_t>(nLength), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        return CString(std::move(text));
    }

private:
    ULONGLONG ReadLength(int& nCharSize)
    {
        nCharSize = 1;
        ULONGLONG nByte = Get(1);
        if (nByte < 0xFF)
            return nByte;
        ULONGLONG nWord = Get(2);
        if (nWord == 0xFFFE) {
            nCharSize = 2;
            nByte = Get(1);
            if (nByte < 0xFF)
                return nByte;
            nWord = Get(2);
        }
        if (nWord < 0xFFFF)
            return nWord;
        const ULONGLONG nDword = Get(4);
        if (nDword < 0xFFFFFFFF)
            return nDword;
        return Get(8);
    }

    ULONGLONG Get(int nBytes)
    {
        unsigned char buf[8];
        Fill(buf, static_cast<size_t>(nBytes));
        ULONGLONG nValue = 0;
        for (int i = nBytes - 1; i >= 0; --i)
            nValue = (nValue << 8) | buf[i];
        return nValue;
    }

    void Fill(void* pBuf, size_t nBytes)
    {
        if (nBytes > m_bytes.size() - m_nPos)
            throw ARCHIVE_DAMAGED{};
        m_bytes.copy(static_cast<char*>(pBuf), nBytes, m_nPos);
        m_nPos += nBytes;
    }

    const std::string& m_bytes;
    size_t m_nPos = 0;
};

}  // namespace

void CPropertyPageDownLoad::SaveInputSerial()
{
    const CString strPath = theApp.m_strAppPath + kSerialFile;
    std::string bytes;
    CArchiveWriter archive(bytes);
    archive.WriteCount(g_setInputSerial.size());
    for (const CString& strSerial : g_setInputSerial)
        archive.WriteString(strSerial);
    // Replaced whole in one step: a link planted at the name (also between two saves) is
    // replaced as a link, never written through, and a failed save keeps the old file.
    if (!ReplaceFileSafely(strPath, bytes.data(), bytes.size(), REPLACE_SHARED)) {
        CString strTrace;
        strTrace.Format(u"CPropertyPageDownLoad::SaveInputSerial() %s: %s ", strPath.GetString(),
                        GetSystemErrorText(GetLastError()).GetString());
        g_NetLog.WriteLog(strTrace, LOG_DEBUG, __FILE__, __LINE__);
    }
}

void CPropertyPageDownLoad::LoadInputSerial()
{
    g_setInputSerial.clear();
    std::string bytes;
    BOOL bDamaged = FALSE;
    if (!ReadWholeFile(theApp.m_strAppPath + kSerialFile, bytes, MAX_LIST_FILE_BYTES)) {
        // A file over the cap is as damaged as one that ends early; a missing or refused one
        // is left alone.
        if (GetLastError() != ERROR_FILE_TOO_LARGE)
            return;
        bDamaged = TRUE;
    }
    try {
        CArchiveReader archive(bytes);
        const ULONGLONG nCount = bDamaged ? 0 : archive.ReadCount();
        for (ULONGLONG i = 0; i < nCount; ++i)
            g_setInputSerial.insert(archive.ReadString());
    } catch (const ARCHIVE_DAMAGED&) {
        bDamaged = TRUE;
    }
    if (bDamaged) {
        g_setInputSerial.clear();
        SaveInputSerial();
    }
}
