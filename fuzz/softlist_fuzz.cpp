// Fuzz target: the "<UPD_SOFT>" UTF-16 item list parser.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/softlistparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The payload as the socket client delivers it: the tag, the list, one zero byte after it
    // (which the parser must not count as part of the payload).
    std::string payload = "<UPD_SOFT>";
    payload.append(reinterpret_cast<const char*>(data), size);
    std::vector<BYTE> block(payload.begin(), payload.end());

    std::map<CString, std::vector<LISTVIEWITEM*>> mapItems;
    std::vector<LISTVIEWITEM*> vecPc;
    std::vector<CString> vecSN;
    SOFTLIST_TARGET target{mapItems, vecPc, vecSN, u"http://127.0.0.1/upfile/"};
    const int nAdded = ParseSoftItems(block.data(), static_cast<UINT>(block.size()), u"986890000001", target);
    if (nAdded < 0 || static_cast<size_t>(nAdded) != mapItems[u"986890000001"].size())
        abort();
    for (const LISTVIEWITEM* p : mapItems[u"986890000001"]) {
        if (p->m_strTitle == u"manager_pc" || p->m_strTitle == u"manager_arm")
            abort();
    }
    for (auto& entry : mapItems)
        std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
    return 0;
}
