// CSvrInfo: the scrambled server settings file "SvrInfo.txt" beside the program.
//
// The file is one record "@SvrName@..$\t\t\t\t\t\t@SvrIP@..$\t\t\t\t\t\t@WebSvrUrlPrev@..$
// \t\t\t\t\t\t@SvrPort@..$" in the program code page followed by a zero byte, every byte i
// stored as (byte + T[i mod 44]) mod 256. Reading stops at the first zero byte.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// The update server used when no settings file says otherwise.
inline constexpr const char16_t* SVRINFO_DEFAULT_HOST = u"localhost";
inline constexpr int SVRINFO_DEFAULT_PORT = 999;
// Download address prefix used until the server settings name one.
inline constexpr const char16_t* SVRINFO_DEFAULT_URL = u"http://localhost/upfile/";
inline constexpr const char16_t* SVRINFO_FILE_NAME = u"SvrInfo.txt";

class CSvrInfo {
public:
    static constexpr int TABLE_SIZE = 44;

    // Empty fields and port 0, then Load.
    explicit CSvrInfo(const CString& strFileName);

    // Reads the file into the fields when it exists and opens; otherwise they stay as they are.
    void Load();
    // The text between the first "@" + key + "@" and the next "$"; empty when either is missing.
    CString GetField(const CString& strKey, const CString& strRecord) const;
    // Updates the fields (a name or prefix only when not empty, an address only when longer than
    // 6 characters, a port only when not 0; no field is ever cleared) and writes the file.
    void Save(const CString& strName, const CString& strAddress, int nPort, const CString& strPrefix);

    static BOOL Scramble(const BYTE* pIn, BYTE* pOut, int nCount);
    static BOOL Unscramble(const BYTE* pIn, BYTE* pOut, int nCount);

    CString GetSvrIP() const { return m_strSvrIP; }
    CString GetSvrName() const { return m_strSvrName; }
    int GetSvrPort() const { return m_nSvrPort; }
    CString GetWebSvrUrlPrev() const { return m_strWebSvrUrlPrev; }

    // The plain record of the current fields, and the bytes the file holds for it.
    CString FormatRecord() const;
    std::string BuildFileBytes() const;

    CString m_strWebSvrUrlPrev;
    CString m_strFileName;
    CString m_strSvrIP;
    CString m_strSvrName;
    int m_nSvrPort;
};
