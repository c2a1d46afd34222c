// CDataSheet: reads one binary text table ("tab" format) and finds records by id.
//
// File layout (offsets from the start of the file; BE = big-endian, LE = little-endian):
//   0   "AT"
//   2   version, u16 LE; above 0x0100 the fields marked (s) are scrambled and the file ends
//       with its own key table (K bytes) followed by K as u16 LE
//   4   u16, unused          6   id length L       7   unused      8   u32, unused
//   12  record count N, u32 BE
//   16  N index entries: id (L bytes, s) and record offset (u32 BE, s), ascending by plain id
//   record: piece count (1 byte, s), then per piece its length (u16 BE, s; 0 ends the record)
//   and its bytes (s).
// Each scrambled field is descrambled on its own: byte i becomes rotl(b - 1, 5) ^ key[i % 255].
//
// A damaged table never makes the reader leave the file or its buffers: a key table larger
// than 400 bytes or than the file, or an index that passes the end of the file, refuses the
// open; a record offset, piece count or piece length that passes the end gives "not found". A
// table to be held in memory whole (SetWholeFile) that is larger than 64 MiB is refused unread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/file.h"
#include "services/binary.h"
#include "services/binarygroup.h"

enum TEXT_TABLE_TYPE {
    TEXT_TABLE_TEXT = 0,      // "text.tab", the user-interface texts
    TEXT_TABLE_MENU = 1,      // "menu.tab"
    TEXT_TABLE_DTC = 2,       // "dtc.tab"
    TEXT_TABLE_DS = 3,        // "ds.tab"
    TEXT_TABLE_MASK = 4,      // "mask.tab"
    TEXT_TABLE_DTCHELP = 5,   // "dtchelp.tab"
    TEXT_TABLE_DS_SHORT = 6,  // "ds_short.tab"
};

// When not empty, replaces the program folder for sheets in path mode 1 (ends with '/').
extern std::string g_strTextLibPath;

class CDataSheet {
public:
    struct TEXT_RES {
        CBinary id;
        std::string strText;
    };
    struct SELECT_CONDITION {
        int nColumn;
        std::string strValue;
    };
    struct SELECT_RESULT {
        CBinary id;
        CBinaryGroup pieces;
    };

    CDataSheet();
    virtual ~CDataSheet();
    CDataSheet(const CDataSheet&) = delete;
    CDataSheet& operator=(const CDataSheet&) = delete;

    // Mode 0: the "language" folder beside the program; mode 1: g_strTextLibPath or the program
    // folder itself.
    void SetPathMode(BOOL bMode) { m_bPathMode = bMode != FALSE; }
    BOOL Open(short nType);
    BOOL OpenFile(const std::string& strName);
    void Close();
    CBinaryGroup GetData(CBinary id);
    std::string GetText(CBinary id);

    void SetWholeFile() { m_bWholeFile = true; }
    BOOL GetDataFromImage(CBinary id, CBinaryGroup& group);
    BOOL Select(const std::vector<SELECT_CONDITION>& conditions, std::vector<SELECT_RESULT>& results, BOOL bFirstOnly);
    int GetCount() const { return m_nRecordCount; }
    static void SetTextLibPath(const std::string& strPath);
    static std::string GetLanguagePrefix();
    // The program folder without its trailing separator.
    static std::string GetExeDir();
    static const char* GetTableName(int nType);

    int GetOpenType() const { return m_nOpenType; }
    // Index entries read by the last GetData (for tests of the consecutive-id shortcut).
    int GetLastProbeCount() const { return m_nProbes; }

    // Pieces longer than this are handed out in parts, so that none passes the CBinary limit.
    static constexpr int MAX_PIECE = 32700;
    static constexpr int KEY_BUFFER_SIZE = 400;

private:
    typedef std::vector<std::vector<BYTE>> PIECES;

    std::string BuildPath(const std::string& strName) const;
    bool ReadAt(unsigned long long nOffset, BYTE* pBuffer, size_t nCount);
    void Descramble(BYTE* pField, size_t nSize) const;
    bool FindIndex(const CBinary& id, int& nIndex, unsigned long& nOffset);
    bool ReadIndexEntry(int nIndex, std::vector<BYTE>& entryId, unsigned long* pOffset);
    bool ReadRecord(unsigned long nOffset, PIECES& pieces);
    bool ReadPieces(const CBinary& id, PIECES& pieces);
    static CBinaryGroup ToGroup(const PIECES& pieces, int nFirstLimit);

    CFile m_file;
    WORD m_wVersion;
    WORD m_wReserved;
    BYTE m_nIdLength;
    int m_nRecordCount;
    int m_nIndexStart;
    int m_nOpenType;
    CBinary m_idLastFound;
    int m_nLastFoundIndex;
    bool m_bPathMode;
    BYTE* m_pKey;
    bool m_bWholeFile;
    std::string m_strImage;
    const BYTE* m_pImage;  // into m_strImage while the whole table is in memory

    bool m_bOpen;
    unsigned long long m_nFileSize;
    unsigned long long m_nDataEnd;  // where the key table starts, or the file's end
    int m_nProbes;
};

typedef CDataSheet::TEXT_RES TEXT_RES;
typedef CDataSheet::SELECT_CONDITION SELECT_CONDITION;
