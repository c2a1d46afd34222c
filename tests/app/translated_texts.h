// Texts of the chosen language for a few text ids, as its text table would give them: put into
// the text cache, which every lookup reads first, and taken out again at the end.
#pragma once

#include <initializer_list>
#include <utility>

#include "services/datasheet.h"
#include "services/textlib.h"

namespace vexa_app_test {

class CTranslatedTexts {
public:
    // Pairs of a text id ("FF020000005C") and its text.
    CTranslatedTexts(std::initializer_list<std::pair<const char*, const char*>> texts)
    {
        ClearTextCache();
        for (const auto& [pszId, pszText] : texts)
            g_vctTextCache.push_back(new CDataSheet::TEXT_RES{HexToBinary(pszId), pszText});
    }
    ~CTranslatedTexts() { ClearTextCache(); }
    CTranslatedTexts(const CTranslatedTexts&) = delete;
    CTranslatedTexts& operator=(const CTranslatedTexts&) = delete;
};

}  // namespace vexa_app_test
