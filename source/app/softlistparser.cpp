// The two software lists of the update server turned into LISTVIEWITEM records.
#include "app/softlistparser.h"

#include <algorithm>

#include "app/xmlhelpers.h"
#include "services/codepage.h"
#include "services/netlog.h"

namespace {

// Compared with a package's title in ParseVersionList, where a match goes to vecPcItems, and with
// an item's name in ParseSoftItems, where a match is skipped.
const char16_t kPcProgram[] = u"manager_pc";
const char16_t kArmProgram[] = u"manager_arm";

// TinyXML parses nested elements recursively; a list nested deeper than this is no version
// list, and parsing it could exhaust the stack.
constexpr int kMaxXmlDepth = 256;

// Every text taken from the version list goes through StringToCString before it is stored in an
// item.
CString Widen(const std::string& str) { return StringToCString(str); }

// The value of a package field: the child element's attribute of its own name, else its text.
CString ReadField(const TiXmlElement* pPackage, const char* pszName)
{
    return Widen(GetAttributeOrText(pPackage->FirstChildElement(pszName), pszName, TRUE));
}

// Each item is deleted with DeleteItem before the vector is cleared, so the vector keeps no
// pointers to freed items.
void DeleteItems(std::vector<LISTVIEWITEM*>& vecItems)
{
    std::for_each(vecItems.begin(), vecItems.end(), DeleteItem());
    vecItems.clear();
}

LISTVIEWITEM* ReadPackage(const TiXmlElement* pPackage, const CString& strDownloadUrl)
{
    // The caller owns the new item; ParseVersionList puts it in one of the target's lists, and the
    // next rebuild frees it with DeleteItems.
    LISTVIEWITEM* pItem = new LISTVIEWITEM;
    pItem->m_strTitle = ReadField(pPackage, "ENTitle");
    pItem->m_strDownLoadID = ReadField(pPackage, "DownLoadID");
    pItem->m_strPubDate = ReadField(pPackage, "PubDate");
    // A longer date keeps only its first 10 characters; a 19-character value becomes 10.
    if (pItem->m_strPubDate.GetLength() > 10)
        pItem->m_strPubDate = pItem->m_strPubDate.Left(10);
    pItem->m_strVer = ReadField(pPackage, "Ver");
    pItem->m_strMemo = ReadField(pPackage, "Memo");
    pItem->m_strFilePath = ReadField(pPackage, "FilePath");
    pItem->m_strStatus = u"not download";
    // Nothing here reads a language from the package, so an empty language becomes "English".
    if (pItem->m_strLanguage.IsEmpty())
        pItem->m_strLanguage = u"English";
    // The address is the download prefix followed by the file path: a prefix "P/" and a path
    // "a.zip" give "P/a.zip".
    pItem->m_strUrl = strDownloadUrl + pItem->m_strFilePath;
    return pItem;
}

// The UTF-16LE text of the item list: after the tag, up to the first zero code unit.
CString ItemListText(const BYTE* pPayload, UINT nLength)
{
    std::u16string text;
    // A payload no longer than the tag holds no text, so the result is empty.
    if (pPayload == nullptr || nLength <= SOFTLIST_TAG_BYTES)
        return CString();
    // Whole code units only: with nLength 15, (15 - 10) / 2 gives 2 units and the odd last byte is
    // ignored.
    const UINT nUnits = (nLength - SOFTLIST_TAG_BYTES) / 2;
    text.reserve(nUnits);
    const BYTE* p = pPayload + SOFTLIST_TAG_BYTES;
    for (UINT i = 0; i < nUnits; ++i, p += 2) {
        // Low byte first: the bytes 0x41, 0x00 give u'A'.
        const char16_t unit = static_cast<char16_t>(p[0] | (p[1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return CString(std::move(text));
}

// GetTagValue from a position, so a long list is walked without copying its rest each time.
BOOL FindTagValue(const CString& strSource, int nFrom, const CString& strStart, const CString& strEnd,
                  CString& strValue, int& nStart, int& nEnd)
{
    strValue.Empty();
    nStart = 0;
    nEnd = 0;
    // The search starts at nFrom, so ParseSoftItems can walk the list without taking substrings.
    const int nTag = strSource.Find(strStart, nFrom);
    if (nTag < 0)
        return FALSE;
    const int nValue = nTag + strStart.GetLength();
    // The end tag is searched for only after the value's start, so an end tag before the start tag
    // is not matched.
    const int nClose = strSource.Find(strEnd, nValue);
    if (nClose < 0)
        return FALSE;
    strValue = strSource.Mid(nValue, nClose - nValue);
    nStart = nValue;
    nEnd = nClose;
    return TRUE;
}

CString ItemField(const CString& strItem, const char16_t* pszStart, const char16_t* pszEnd)
{
    CString strValue;
    int nStart = 0;
    int nEnd = 0;
    // The search runs inside this one item's text; a missing tag gives an empty value, and the
    // first of several gives its value.
    GetTagValue(strItem, pszStart, pszEnd, strValue, nStart, nEnd);
    return strValue;
}

}  // namespace

void ParseVersionDocument(const std::string& strXml, TiXmlDocument& doc)
{
    // The depth is checked before TinyXML sees the text, and a refused list leaves doc as it was
    // handed in.
    if (XmlNestingDepth(strXml) > kMaxXmlDepth) {
        g_NetLog.WriteLog(u"Version list refused: elements nested too deeply", LOG_ERROR, __FILE__, __LINE__);
        return;
    }
    // With the legacy encoding TinyXML keeps the bytes as they are, with no encoding conversion.
    doc.Parse(strXml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
}

void ParseVersionList(TiXmlHandle hDoc, SOFTLIST_TARGET& target)
{
    // Only the items are deleted; each serial keeps its key in the map, now with an empty list.
    for (auto& entry : target.mapSoftItems)
        DeleteItems(entry.second);
    DeleteItems(target.vecPcItems);
    target.vecSN.clear();

    // Serial elements are read as children of the document's first element; a document without one
    // leaves every list empty.
    TiXmlElement* pRoot = hDoc.FirstChildElement().Element();
    if (pRoot == nullptr)
        return;

    // The step takes the next sibling element of any name, so every element after the first serial
    // element is read as a serial number.
    for (TiXmlElement* pSerial = TiXmlHandle(pRoot).FirstChildElement(szVersionLevel1).Element(); pSerial != nullptr;
         pSerial = pSerial->NextSiblingElement()) {
        const CString strSerial = Widen(GetAttributeOrText(pSerial, szVersionLevel1, TRUE));
        if (!IsPathSegment(strSerial)) {
            CString strLog;
            strLog.Format(u"Version list: serial number \"%s\" is not a folder name, skipped", strSerial.GetString());
            g_NetLog.WriteLog(strLog, LOG_ERROR, __FILE__, __LINE__);
            continue;
        }
        // A repeated serial number is listed once in vecSN, but the packages of both elements go
        // to the same map entry.
        if (std::find(target.vecSN.begin(), target.vecSN.end(), strSerial) == target.vecSN.end())
            target.vecSN.push_back(strSerial);

        const TiXmlElement* pPackage = pSerial->FirstChildElement(szVersionLevel2);
        // This break ends the whole walk, so later serial elements are not read; vecPcItems is
        // still sorted below.
        if (pPackage == nullptr)
            break;
        for (; pPackage != nullptr; pPackage = pPackage->NextSiblingElement()) {
            LISTVIEWITEM* pItem = ReadPackage(pPackage, target.strDownloadUrl);
            if (pItem->m_strTitle == kPcProgram)
                target.vecPcItems.push_back(pItem);
            else
                target.mapSoftItems[strSerial].push_back(pItem);
        }
    }
    // The sort is stable, so packages with equal version texts keep their order in the document.
    std::stable_sort(target.vecPcItems.begin(), target.vecPcItems.end(), CompareItemVersion);
}

int ParseSoftItems(const BYTE* pPayload, UINT nLength, const CString& strSerial, SOFTLIST_TARGET& target)
{
    const CString strText = ItemListText(pPayload, nLength);
    int nAdded = 0;
    int nFrom = 0;
    CString strItem;
    int nStart = 0;
    int nEnd = 0;
    while (FindTagValue(strText, nFrom, u"<Item>", u"</Item>", strItem, nStart, nEnd)) {
        // nEnd is where "</Item>" starts, so the next search begins after it: in
        // "<Item>x</Item><Item>", nEnd is 7 and nFrom becomes 14.
        nFrom = nEnd + 7;  // past "</Item>"
        const CString strName = ItemField(strItem, u"<Name>", u"</Name>");
        const CString strPath = ItemField(strItem, u"<Path>", u"</Path>");
        const CString strVersion = ItemField(strItem, u"<Version>", u"</Version>");
        const CString strPubTime = ItemField(strItem, u"<PubTime>", u"</PubTime>");
        const CString strMemo = ItemField(strItem, u"<Memo>", u"</Memo>");
        // Skipped items are not counted in the return value.
        if (strName == kArmProgram || strName == kPcProgram)
            continue;
        LISTVIEWITEM* pItem = new LISTVIEWITEM;
        pItem->m_strTitle = strName;
        pItem->m_strMemo = strMemo;
        pItem->m_strPubDate = strPubTime;
        pItem->m_strUrl = target.strDownloadUrl + strPath;
        pItem->m_strVer = strVersion;
        // Items are appended, and nothing here clears the serial's earlier items.
        target.mapSoftItems[strSerial].push_back(pItem);
        ++nAdded;
    }
    return nAdded;
}

BOOL GetTagValue(const CString& strSource, const CString& strStart, const CString& strEnd, CString& strValue,
                 int& nStart, int& nEnd)
{
    return FindTagValue(strSource, 0, strStart, strEnd, strValue, nStart, nEnd);
}

// The comparison is ordinal, so "9" counts as greater than "10" and sorts first.
bool CompareItemVersion(const LISTVIEWITEM* a, const LISTVIEWITEM* b) { return a->m_strVer > b->m_strVer; }
