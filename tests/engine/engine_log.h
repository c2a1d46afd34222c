// The program's log as engine tests read it back: written by a thread of its own, so a record is
// waited for, with a bound.
#pragma once

#include <string>

#include "services/netlog.h"
#include "support/log_text.h"
#include "support/wait_until.h"

namespace engine_test {

inline bool LogHas(const std::u16string& strText)
{
    return vexa_test::WaitUntil(
        [&] { return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(strText) != std::u16string::npos; },
        30000);
}

inline size_t LogCount(const std::u16string& strText)
{
    const std::u16string all = vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8());
    size_t n = 0;
    for (size_t at = all.find(strText); at != std::u16string::npos; at = all.find(strText, at + 1))
        ++n;
    return n;
}

}  // namespace engine_test
