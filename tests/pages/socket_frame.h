// Hands a frame to a window as the socket's worker does: WM_SOCKET_DATA with the payload and one
// zero byte in a block of its own, which the receiver frees.
#pragma once

#include <algorithm>
#include <string>

#include "appmessages.h"
#include "platform/ui/window.h"

namespace vexa_test {

inline BOOL PostSocketFrame(CWnd& wnd, const std::string& payload)
{
    char* pBlock = new char[payload.size() + 1];
    std::copy(payload.begin(), payload.end(), pBlock);
    pBlock[payload.size()] = '\0';
    if (wnd.PostMessage(WM_SOCKET_DATA, payload.size() + 1, reinterpret_cast<LPARAM>(pBlock)))
        return TRUE;
    delete[] pBlock;
    return FALSE;
}

}  // namespace vexa_test
