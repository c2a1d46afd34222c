// SOFTMANAGE_LIST: one vehicle software found on the card by the card scan.
#pragma once

#include "platform/core/cstring.h"

// Held by value in the application's m_vecSoftManage (copied whole on insertion).
struct SOFTMANAGE_LIST {
    int nIndex = 0;         // how many records the vector held when this one was appended
    CString strReserved1;   // always empty
    CString strName;        // display name: first line of the language file, trimmed
    CString strLinkFolder;  // scan folder + first line of "link.txt" + "/"; empty without link
    CString strLinkName;    // first line of the linked folder's language file
    CString strVersion;     // first line of "Version.txt" (own, else the linked one), trimmed
    CString strReserved2;   // always empty
    CString strFolderPath;  // full path of the software's folder, ending with "/"
    int nReserved = 0;      // always 0
    int nDiskSize = 0;      // total megabytes of the disk that holds the folder; 0 unknown
};
