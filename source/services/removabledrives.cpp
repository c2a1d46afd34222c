// The removable drives that may serve as the card (GetRemovableDrives of services/public.h).
// Kept apart from the other shared helpers: it logs, and the text library built from those
// helpers has no log.
#include <utility>
#include <vector>

#include "platform/core/drives.h"
#include "platform/core/filereplace.h"
#include "services/netlog.h"
#include "services/public.h"

int GetRemovableDrives(std::vector<CString>& vecDrives)
{
    vecDrives.clear();
    // Mount points are longer than "E:\": size the buffer by the list instead of 260.
    DWORD nNeeded = GetLogicalDriveStrings(0, nullptr);
    std::u16string buffer(static_cast<size_t>(nNeeded) + 1, u'\0');
    DWORD nLength = GetLogicalDriveStrings(nNeeded, buffer.data());
    if (nLength == 0 || nLength > nNeeded)
        return 1;
    for (const char16_t* pRoot = buffer.c_str(); *pRoot; pRoot += WideLength(pRoot) + 1) {
        // A root that is a link would take the program wherever it points: never a card.
        if (IsSymbolicLink(pRoot)) {
            g_NetLog.WriteLog(u"Error--The drive root is a symbolic link, refused as a card: " + CString(pRoot),
                              LOG_ERROR, __FILE__, __LINE__);
            continue;
        }
        if (GetDriveType(pRoot) == DRIVE_REMOVABLE)
            vecDrives.push_back(CString(pRoot));
    }
    for (size_t i = 0; i < vecDrives.size(); ++i) {
        if (FileExists(vecDrives[i] + u"scan/")) {
            std::swap(vecDrives[0], vecDrives[i]);
            break;
        }
    }
    return 1;
}
