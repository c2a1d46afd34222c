// CDataSheet: reads one binary text table ("tab" format) and finds records by id.
#include "services/datasheet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/wholefile.h"
#include "services/codepage.h"
#include "services/public.h"

namespace {

// Indexed by table type in Open and GetTableName, so the order must match TEXT_TABLE_TYPE in the
// header.
const char* const TABLE_NAMES[] = {"text.tab", "menu.tab",    "dtc.tab",     "ds.tab",
                                   "mask.tab", "dtchelp.tab", "ds_short.tab"};
constexpr int TABLE_COUNT = 7;
// Every index read starts here, right after the 16-byte header, whatever m_nIndexStart holds.
constexpr unsigned long long INDEX_START = 16;
// A table in memory whole (SetWholeFile): the texts of one language in one table stay far below
// this; a larger file is damaged and not read.
constexpr size_t MAX_TABLE_IMAGE_BYTES = 64 * 1024 * 1024;

// Bytes up to the first zero (all of them when there is none).
std::string UpToZero(const BYTE* p, size_t n)
{
    const BYTE* pZero = static_cast<const BYTE*>(memchr(p, 0, n));
    return std::string(reinterpret_cast<const char*>(p), pZero ? static_cast<size_t>(pZero - p) : n);
}

// Size of the next entry a piece is handed out in: a piece of 32701 bytes or more gives its
// first 32700 bytes and then the rest, which is split again only when it passes the limit.
size_t NextChunk(size_t nRemaining, bool bFirst, int nFirstLimit)
{
    // The first entry of a piece is compared with nFirstLimit and later ones with BINARY_MAX_SIZE,
    // but any entry that passes its limit is cut to MAX_PIECE. With nFirstLimit 32700, a
    // 40000-byte piece gives 32700 and then 7300 (whole unless 7300 passes BINARY_MAX_SIZE).
    const size_t nLimit = bFirst ? static_cast<size_t>(nFirstLimit) : static_cast<size_t>(BINARY_MAX_SIZE);
    return nRemaining > nLimit ? static_cast<size_t>(CDataSheet::MAX_PIECE) : nRemaining;
}

// Counts the entries ToGroup makes for this piece with the first limit GetData uses, so GetText
// can tell how GetData would split it.
size_t CountChunks(const std::vector<BYTE>& piece)
{
    size_t nCount = 0;
    for (size_t nPos = 0; nPos < piece.size(); ++nCount)
        nPos += NextChunk(piece.size() - nPos, nPos == 0, CDataSheet::MAX_PIECE);
    return nCount;
}

}  // namespace

CDataSheet::CDataSheet()
    : m_wVersion(0), m_wReserved(0), m_nIdLength(0), m_nRecordCount(0), m_nIndexStart(static_cast<int>(INDEX_START)),
      m_nOpenType(-1), m_nLastFoundIndex(0), m_bPathMode(true), m_pKey(nullptr), m_bWholeFile(false), m_pImage(nullptr),
      m_bOpen(false), m_nFileSize(0), m_nDataEnd(0), m_nProbes(0)
{}

CDataSheet::~CDataSheet()
{
    // Close leaves m_pKey alone: the key buffer is reused across opens and freed only here.
    Close();
    delete[] m_pKey;
}

// An out-of-range type gives an empty name, never null.
const char* CDataSheet::GetTableName(int nType) { return nType >= 0 && nType < TABLE_COUNT ? TABLE_NAMES[nType] : ""; }

void CDataSheet::SetTextLibPath(const std::string& strPath) { g_strTextLibPath = strPath; }

std::string CDataSheet::GetLanguagePrefix()
{
    // Only indexes 0 to 10 give their own code; any other index, including the last three table
    // entries, gives "en_".
    if (g_nLanguageIndex < 0 || g_nLanguageIndex > 10)
        return "en_";
    // The code is narrowed with the program code page and followed by "_", so index 3 gives "de_".
    return CStringToString(CString(LANGUAGE_TABLE[g_nLanguageIndex].lpszCode)) + "_";
}

std::string CDataSheet::GetExeDir()
{
    std::string strDir = GetModuleDir().ToUtf8();
    // Strips every trailing '/' but keeps a lone "/", so the root folder does not become empty.
    while (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    return strDir;
}

std::string CDataSheet::BuildPath(const std::string& strName) const
{
    // Mode 0 ignores g_strTextLibPath; in mode 1 the library path is joined without a separator,
    // e.g. "/data/" + "en_text.tab".
    if (!m_bPathMode)
        return GetExeDir() + "/language/" + strName;
    if (!g_strTextLibPath.empty())
        return g_strTextLibPath + strName;
    return GetExeDir() + "/" + strName;
}

BOOL CDataSheet::Open(short nType)
{
    if (nType < 0 || nType >= TABLE_COUNT)
        return FALSE;
    // Asking again for the table already open returns at once, without re-reading the file or
    // forgetting the last found id.
    if (nType == m_nOpenType)
        return TRUE;
    std::string strName = TABLE_NAMES[nType];
    // Menu and mask tables use one file for all languages; the others take the language code, e.g.
    // "de_dtc.tab", and fall back to "en_dtc.tab" when that file is not there. The fallback's
    // existence is not checked, so OpenFile reports whether it opens.
    if (nType != TEXT_TABLE_MENU && nType != TEXT_TABLE_MASK) {
        const std::string strTable = strName;
        strName = CStringToString(GetLanguageCode()) + "_" + strTable;
        if (!FileExists(CString::FromUtf8(BuildPath(strName))))
            strName = "en_" + strTable;
    }
    const BOOL bOpened = OpenFile(strName);
    // OpenFile's Close sets the type to -1, so only a successful open records the new type.
    m_nOpenType = bOpened ? nType : -1;
    return bOpened;
}

BOOL CDataSheet::OpenFile(const std::string& strName)
{
    if (strName.empty())
        return FALSE;
    // Drops any previous file, image and last found id before the new file is opened.
    Close();
    if (!m_file.Open(CString::FromUtf8(BuildPath(strName)),
                     CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
        m_nOpenType = -1;
        return FALSE;
    }
    m_bOpen = true;
    bool bGood = true;
    try {
        // A length that cannot be read leaves m_nFileSize at Close's 0, so the header read below
        // fails and the open is refused.
        m_nFileSize = m_file.GetLength();
    } catch (CFileException* e) {
        e->Delete();
        bGood = false;
    }
    // Until a key table is found, the data runs to the end of the file; ReadAt bounds every read
    // by m_nDataEnd.
    m_nDataEnd = m_nFileSize;

    BYTE header[16];
    // ReadAt refuses a file shorter than 16 bytes, so a short file fails here before the "AT"
    // check.
    bGood = bGood && ReadAt(0, header, sizeof header) && header[0] == 'A' && header[1] == 'T';
    if (bGood) {
        m_wVersion = static_cast<WORD>(header[2] | (header[3] << 8));
        m_wReserved = static_cast<WORD>(header[4] | (header[5] << 8));
        m_nIdLength = header[6];
        m_nIndexStart = static_cast<int>(INDEX_START);
        // Assembled big-endian; a count above 0x7FFFFFFF is refused instead of turning into a
        // negative int.
        const unsigned long nCount =
            (static_cast<unsigned long>(header[12]) << 24) | (header[13] << 16) | (header[14] << 8) | header[15];
        m_nRecordCount = static_cast<int>(std::min<unsigned long>(nCount, 0x7FFFFFFF));
        bGood = nCount <= 0x7FFFFFFF;
    }

    // The key buffer is allocated once per object, at the first scrambled table, and kept for
    // later opens.
    if (bGood && m_wVersion > 256) {
        if (!m_pKey)
            m_pKey = new (std::nothrow) BYTE[KEY_BUFFER_SIZE];
        BYTE size[2];
        // The last two bytes give the key length K little-endian: bytes 0x2C 0x01 mean K = 300, so
        // the key is the 300 bytes just before them.
        bGood = m_pKey && m_nFileSize >= INDEX_START + 2 && ReadAt(m_nFileSize - 2, size, 2);
        if (bGood) {
            const unsigned long long nKey = size[0] | (size[1] << 8);
            // A key table that the buffer or the file cannot hold refuses the table.
            bGood = nKey <= KEY_BUFFER_SIZE && nKey + 2 + INDEX_START <= m_nFileSize;
            if (bGood) {
                // Zeroed first, so key positions past K read as zero when Descramble uses
                // positions up to 254.
                memset(m_pKey, 0, KEY_BUFFER_SIZE);
                bGood = ReadAt(m_nFileSize - 2 - nKey, m_pKey, static_cast<size_t>(nKey));
                if (!bGood)
                    memset(m_pKey, 0, KEY_BUFFER_SIZE);
                // The index and the records must now lie before the key table; ReadAt refuses
                // anything past it.
                m_nDataEnd = m_nFileSize - 2 - nKey;
            }
        }
    }

    // An index that passes the end of the file refuses the table, so no probe leaves the file.
    bGood = bGood && INDEX_START + static_cast<unsigned long long>(m_nRecordCount) * (m_nIdLength + 4u) <= m_nDataEnd;

    if (bGood && m_bWholeFile) {
        // The whole image must cover the data area; after this, ReadAt copies from memory instead
        // of seeking.
        bGood = ReadWholeFile(m_file, m_strImage, MAX_TABLE_IMAGE_BYTES) && m_strImage.size() >= m_nDataEnd;
        if (bGood)
            m_pImage = reinterpret_cast<const BYTE*>(m_strImage.data());
    }

    // Any failed check closes the file, so later lookups on this object report not found until a
    // new open succeeds.
    if (!bGood) {
        Close();
        return FALSE;
    }
    return TRUE;
}

void CDataSheet::Close()
{
    if (m_file.IsOpen())
        m_file.Abort();
    m_bOpen = false;
    m_nOpenType = -1;
    m_pImage = nullptr;
    // Swapping with an empty string frees the image's memory, which clear() alone may keep.
    std::string().swap(m_strImage);
    m_idLastFound.Empty();
    m_nFileSize = 0;
    m_nDataEnd = 0;
    m_nRecordCount = 0;
}

bool CDataSheet::ReadAt(unsigned long long nOffset, BYTE* pBuffer, size_t nCount)
{
    // Written as nCount > end - offset so a huge count cannot overflow the sum. With m_nDataEnd
    // 100, offset 98 and count 4, 4 > 2 refuses the read.
    if (!m_bOpen || nOffset > m_nDataEnd || nCount > m_nDataEnd - nOffset)
        return false;
    if (nCount == 0)
        return true;
    // The bounds check above keeps memory reads inside m_nDataEnd, and OpenFile made sure the
    // image reaches that far.
    if (m_pImage) {
        memcpy(pBuffer, m_pImage + nOffset, nCount);
        return true;
    }
    try {
        m_file.Seek(static_cast<LONGLONG>(nOffset), CFile::begin);
        size_t nDone = 0;
        // Read may return fewer bytes than asked, so the loop goes on until the count is met.
        while (nDone < nCount) {
            const UINT nRead = m_file.Read(pBuffer + nDone, static_cast<UINT>(nCount - nDone));
            if (nRead == 0)
                return false;  // the file got shorter than it was when opened
            nDone += nRead;
        }
    } catch (CFileException* e) {
        e->Delete();
        return false;
    }
    return true;
}

void CDataSheet::Descramble(BYTE* pField, size_t nSize) const
{
    // Version 256 or less, or no key buffer, means the fields are stored plain.
    if (m_wVersion <= 256 || !m_pKey)
        return;
    for (size_t i = 0; i < nSize; ++i) {
        // Stored byte 0x01 becomes 0x00 after the subtraction and stays 0x00 after the rotation,
        // so the plain byte is that position's key byte.
        const BYTE b = static_cast<BYTE>(pField[i] - 1);
        pField[i] = static_cast<BYTE>(static_cast<BYTE>((b << 5) | (b >> 3)) ^ m_pKey[i % 255]);
    }
}

bool CDataSheet::ReadIndexEntry(int nIndex, std::vector<BYTE>& entryId, unsigned long* pOffset)
{
    // Every index read counts, failed ones included.
    ++m_nProbes;
    const size_t nEntry = m_nIdLength + 4u;
    entryId.resize(nEntry);
    if (!ReadAt(INDEX_START + static_cast<unsigned long long>(nIndex) * nEntry, entryId.data(), nEntry))
        return false;
    // Id and offset are separate fields, so each one starts again at key position 0.
    Descramble(entryId.data(), m_nIdLength);
    BYTE* pOff = entryId.data() + m_nIdLength;
    Descramble(pOff, 4);
    *pOffset = (static_cast<unsigned long>(pOff[0]) << 24) | (pOff[1] << 16) | (pOff[2] << 8) | pOff[3];
    // Cut back to the id alone, so callers compare only the table's id length.
    entryId.resize(m_nIdLength);
    return true;
}

bool CDataSheet::FindIndex(const CBinary& id, int& nIndex, unsigned long& nOffset)
{
    m_nProbes = 0;
    if (!m_bOpen)
        return false;
    const short nSize = id.GetSize();
    std::vector<BYTE> entry;

    const short nLast = m_idLastFound.GetSize();
    // This shortcut is for ids walked in order. When the id equals the last found id with its
    // final byte one higher, e.g. 01 02 05 after 01 02 04, only the next index entry is read, and
    // it must hold exactly this id or the lookup reports not found. It is skipped for one-byte ids
    // and after a last byte of 0xFF.
    if (nSize > 1 && nSize == nLast &&
        memcmp(id.GetData(), m_idLastFound.GetData(), static_cast<size_t>(nSize - 1)) == 0 &&
        m_idLastFound.GetData()[nLast - 1] < 0xFF &&
        id.GetData()[nSize - 1] == m_idLastFound.GetData()[nLast - 1] + 1) {
        const int nNext = m_nLastFoundIndex + 1;
        if (nNext >= m_nRecordCount || !ReadIndexEntry(nNext, entry, &nOffset))
            return false;
        if (memcmp(entry.data(), id.GetData(), static_cast<size_t>(nSize)) != 0)
            return false;
        nIndex = nNext;
        return true;
    }

    // An id of any length other than the table's cannot match. The index is sorted by plain id, so
    // memcmp order steers the binary search.
    if (nSize != m_nIdLength)
        return false;
    int nLow = 0;
    int nHigh = m_nRecordCount - 1;
    while (nLow <= nHigh) {
        // Written this way so nLow + nHigh cannot overflow for counts near 0x7FFFFFFF.
        const int nMid = nLow + (nHigh - nLow) / 2;
        if (!ReadIndexEntry(nMid, entry, &nOffset))
            return false;
        // With a zero id length every entry compares equal, so the first probe matches.
        const int r = m_nIdLength ? memcmp(id.GetData(), entry.data(), m_nIdLength) : 0;
        if (r == 0) {
            nIndex = nMid;
            return true;
        }
        if (r < 0)
            nHigh = nMid - 1;
        else
            nLow = nMid + 1;
    }
    return false;
}

bool CDataSheet::ReadRecord(unsigned long nOffset, PIECES& pieces)
{
    // The piece count is one scrambled byte, so a record has at most 255 pieces.
    BYTE count = 0;
    if (!ReadAt(nOffset, &count, 1))
        return false;
    Descramble(&count, 1);
    unsigned long long nPos = nOffset + 1ull;
    for (int i = 0; i < count; ++i) {
        BYTE length[2];
        if (!ReadAt(nPos, length, 2))
            return false;
        Descramble(length, 2);
        // Big-endian after descrambling; a zero length ends the record early even when the count
        // says more.
        const size_t nLength = static_cast<size_t>((length[0] << 8) | length[1]);
        if (nLength == 0)
            break;
        nPos += 2;
        try {
            pieces.emplace_back(nLength);
        } catch (const std::bad_alloc&) {
            // If memory runs out, the pieces read so far are returned as success.
            return true;  // what was read so far
        }
        if (!ReadAt(nPos, pieces.back().data(), nLength))
            return false;
        Descramble(pieces.back().data(), nLength);
        nPos += nLength;
    }
    return true;
}

bool CDataSheet::ReadPieces(const CBinary& id, PIECES& pieces)
{
    int nIndex = 0;
    unsigned long nOffset = 0;
    if (!FindIndex(id, nIndex, nOffset))
        return false;
    // Remembered only after a successful find, so the next call with the following id can take
    // FindIndex's shortcut.
    m_idLastFound.SetData(id.GetData(), id.GetSize());  // never shares the caller's block
    m_nLastFoundIndex = nIndex;
    return ReadRecord(nOffset, pieces);
}

CBinaryGroup CDataSheet::ToGroup(const PIECES& pieces, int nFirstLimit)
{
    // Each piece becomes one or more entries in order, so the entries of one piece stay next to
    // each other.
    CBinaryGroup group;
    for (const std::vector<BYTE>& piece : pieces) {
        for (size_t nPos = 0; nPos < piece.size();) {
            const size_t nChunk = NextChunk(piece.size() - nPos, nPos == 0, nFirstLimit);
            CBinary entry(piece.data() + nPos, static_cast<short>(nChunk));
            if (entry.GetSize() != static_cast<short>(nChunk))
                return group;  // no memory: what was read so far
            group.Append(entry);
            nPos += nChunk;
        }
    }
    return group;
}

CBinaryGroup CDataSheet::GetData(CBinary id)
{
    PIECES pieces;
    if (!ReadPieces(id, pieces))
        return CBinaryGroup();
    return ToGroup(pieces, MAX_PIECE);
}

std::string CDataSheet::GetText(CBinary id)
{
    PIECES pieces;
    if (!ReadPieces(id, pieces) || pieces.empty())
        return "";
    size_t nEntries = 0;
    for (const std::vector<BYTE>& piece : pieces)
        nEntries += CountChunks(piece);
    // One piece (however GetData splits it) or two entries are joined; with more entries the
    // first one stands for the text.
    if (pieces.size() == 1)
        return UpToZero(pieces[0].data(), pieces[0].size());
    // Each piece gives at least one entry, so two entries here means exactly two unsplit pieces.
    // "ab" and "cd" give "abcd", but "ab\0" and "cd" give "ab", because the join stops at the
    // first zero.
    if (nEntries == 2) {
        std::vector<BYTE> joined(pieces[0]);
        joined.insert(joined.end(), pieces[1].begin(), pieces[1].end());
        return UpToZero(joined.data(), joined.size());
    }
    // With three or more entries, only the first entry of the first piece counts: a 40000-byte
    // first piece gives at most its first 32700 bytes.
    return UpToZero(pieces[0].data(), NextChunk(pieces[0].size(), true, MAX_PIECE));
}

BOOL CDataSheet::GetDataFromImage(CBinary id, CBinaryGroup& group)
{
    group.RemoveAll();
    // Needs whole-file mode and returns FALSE without searching otherwise; the group is emptied
    // either way.
    if (!m_pImage)
        return FALSE;
    PIECES pieces;
    if (!ReadPieces(id, pieces))
        return FALSE;
    // The first entry of each piece is limited by BINARY_MAX_SIZE here, where GetData uses
    // MAX_PIECE.
    group = ToGroup(pieces, BINARY_MAX_SIZE);
    return TRUE;
}

BOOL CDataSheet::Select(const std::vector<SELECT_CONDITION>& conditions, std::vector<SELECT_RESULT>& results,
                        BOOL bFirstOnly)
{
    if (!m_bOpen)
        return FALSE;
    std::vector<BYTE> entry;
    // Reads every record in index order and decodes all its pieces; an entry or record that cannot
    // be read is skipped instead of ending the select.
    for (int i = 0; i < m_nRecordCount; ++i) {
        unsigned long nOffset = 0;
        PIECES pieces;
        if (!ReadIndexEntry(i, entry, &nOffset) || !ReadRecord(nOffset, pieces))
            continue;
        bool bMatch = true;
        for (const SELECT_CONDITION& c : conditions) {
            // Each condition compares a whole piece, up to its first zero, with strValue. All
            // conditions must hold, so an empty list matches every record.
            if (c.nColumn < 0 || static_cast<size_t>(c.nColumn) >= pieces.size() ||
                UpToZero(pieces[c.nColumn].data(), pieces[c.nColumn].size()) != c.strValue) {
                bMatch = false;
                break;
            }
        }
        if (!bMatch)
            continue;
        results.push_back({CBinary(entry.data(), static_cast<short>(entry.size())), ToGroup(pieces, MAX_PIECE)});
        // Results are appended to what the vector already holds, and with bFirstOnly the scan
        // stops at the first match.
        if (bFirstOnly)
            break;
    }
    // TRUE even when nothing matched; FALSE only when no table is open.
    return TRUE;
}
