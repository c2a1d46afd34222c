// The offers the page tests put into the application object, freed again between tests.
#pragma once

#include <algorithm>

#include "networkvexa_update.h"

namespace vexa_test {

// Deletes the offered records of every serial number and forgets the serial numbers.
inline void ClearSoftItems()
{
    for (auto& entry : theApp.m_mapSoftItems)
        std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
    theApp.m_mapSoftItems.clear();
}

}  // namespace vexa_test
