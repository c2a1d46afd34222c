// Fuzz target: the "<UD>" XML version list parser, with a check that the nesting scan never
// reports less depth than TinyXML really builds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/softlistparser.h"
#include "app/xmlhelpers.h"

namespace {

int TreeDepth(const TiXmlNode* node)
{
    int nMax = 0;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->ToElement() != nullptr)
            nMax = std::max(nMax, 1 + TreeDepth(child));
    }
    return nMax;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The dispatcher hands the parser the reply's text up to its first zero byte.
    const std::string xml(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    std::map<CString, std::vector<LISTVIEWITEM*>> mapItems;
    std::vector<LISTVIEWITEM*> vecPc;
    std::vector<CString> vecSN;
    SOFTLIST_TARGET target{mapItems, vecPc, vecSN, u"http://127.0.0.1/upfile/"};

    // Twice, so the second parse deletes what the first one made.
    for (int i = 0; i < 2; ++i) {
        TiXmlDocument doc;
        ParseVersionDocument(xml, doc);
        if (TreeDepth(&doc) > XmlNestingDepth(xml))
            abort();
        ParseVersionList(TiXmlHandle(&doc), target);
    }
    for (const CString& sn : vecSN) {
        if (!IsPathSegment(sn))
            abort();
    }
    for (size_t i = 1; i < vecPc.size(); ++i) {
        if (vecPc[i - 1]->m_strVer < vecPc[i]->m_strVer)
            abort();
    }
    for (auto& entry : mapItems)
        std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
    std::for_each(vecPc.begin(), vecPc.end(), DeleteItem());
    return 0;
}
