// The two software lists of the update server ("<UD>" XML version list, "<UPD_SOFT>" UTF-16 item
// list) turned into LISTVIEWITEM records, and the tag search they share.
//
// The parsers write into a SOFTLIST_TARGET rather than into the application object, so the main
// dialog hands them theApp's members and tests and fuzzers hand them their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "listviewitem.h"
#include "platform/core/cstring.h"
#include "platform/core/filesystem.h"
#include "platform/core/types.h"

// Element names of the version list.
inline constexpr const char* szVersionLevel1 = "SN";
inline constexpr const char* szVersionLevel2 = "EveryDiag";

// Length of the "<UPD_SOFT>" tag in front of the UTF-16 item list.
inline constexpr UINT SOFTLIST_TAG_BYTES = 10;

struct SOFTLIST_TARGET {
    std::map<CString, std::vector<LISTVIEWITEM*>>& mapSoftItems;  // items per serial number
    std::vector<LISTVIEWITEM*>& vecPcItems;                       // "manager_pc" packages
    std::vector<CString>& vecSN;                                  // serial numbers, in order
    CString strDownloadUrl;                                       // prefix of every item address
};

// Parses the version list's text as it is (no encoding conversion). Whatever TinyXML read before
// an error stays in the document.
void ParseVersionDocument(const std::string& strXml, TiXmlDocument& doc);

// Rebuilds the item lists from a parsed version list: every earlier item is deleted (the serial
// keys stay), vecSN is rebuilt, "manager_pc" packages go to vecPcItems, newest version first.
// A serial-number element without a package element ends the parse there. A serial number that
// is not one path segment is logged and its element skipped.
void ParseVersionList(TiXmlHandle hDoc, SOFTLIST_TARGET& target);

// Appends the items of a "<UPD_SOFT>" payload (tag included, nLength bytes) to the list of
// strSerial. The UTF-16LE text runs to its first zero code unit or the payload's end; an odd
// last byte is ignored. Items named "manager_arm" or "manager_pc" are skipped. Returns the
// number of items added.
int ParseSoftItems(const BYTE* pPayload, UINT nLength, const CString& strSerial, SOFTLIST_TARGET& target);

// The text between the first strStart of strSource and the next strEnd after it. nStart is the
// value's position, nEnd the end tag's. FALSE (value empty, positions 0) when either is missing.
BOOL GetTagValue(const CString& strSource, const CString& strStart, const CString& strEnd, CString& strValue,
                 int& nStart, int& nEnd);

// Ordering of vecPcItems: TRUE when a's version text is greater (ordinal, case-sensitive).
bool CompareItemVersion(const LISTVIEWITEM* a, const LISTVIEWITEM* b);
