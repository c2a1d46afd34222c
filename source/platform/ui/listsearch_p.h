// Inside the window layer only: the item search and sorted placement that list boxes and combo boxes share.
#pragma once

#include "platform/core/cstring.h"

namespace vx {

inline bool StartsWithNoCase(const CString& item, const CString& prefix)
{
    return item.GetLength() >= prefix.GetLength() && item.Left(prefix.GetLength()).CompareNoCase(prefix) == 0;
}

// The first of count items, from the one after startAfter (out of range: from the first) and
// wrapping round, that begins with text (equals it when exact); -1 when none does.
template <class TextAt>
int FindItemNoCase(int count, const TextAt& textAt, int startAfter, const CString& text, bool exact)
{
    if (count == 0)
        return -1;
    const int start = (startAfter < 0 || startAfter >= count) ? 0 : startAfter + 1;
    for (int k = 0; k < count; ++k) {
        const int i = (start + k) % count;
        const CString& item = textAt(i);
        if (exact ? item.CompareNoCase(text) == 0 : StartsWithNoCase(item, text))
            return i;
    }
    return -1;
}

// Where a sorted list takes s: after every item that does not sort after it.
template <class TextAt> int SortedPositionNoCase(int count, const TextAt& textAt, const CString& s)
{
    int at = 0;
    while (at < count && textAt(at).CompareNoCase(s) <= 0)
        ++at;
    return at;
}

}  // namespace vx
