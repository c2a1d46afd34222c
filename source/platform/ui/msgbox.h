// Message boxes from any thread, and the responder that answers them in tests.
//
// Rules of the emulation:
// - MessageBox may be called on any thread. On a worker the call is handed to the
//   user-interface thread, which shows the box (or asks the responder) while the worker waits;
//   the user-interface thread keeps dispatching meanwhile (thread.h waits dispatch too), so a
//   worker's box shown while the user-interface thread waits for that worker never deadlocks.
// - The box is modal to its owner: the owner's top-level window is disabled while it is shown;
//   other windows stay usable. A box without owner disables nothing.
// - A responder installed with SetMessageBoxResponder replaces the box: it is called on the
//   user-interface thread with the text, caption, type and owner, and its answer is the box's
//   result. Without a user-interface thread it is called on the calling thread. With neither a
//   responder nor a user-interface thread, the text goes to standard error and the result is 0.
// - The answer of a shown box: the button pressed. Esc and the close box give IDCANCEL when the
//   box has a Cancel button, IDOK for an MB_OK box, and do nothing otherwise (MB_YESNO), as the
//   system's boxes do.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

enum : UINT {
    MB_OK = 0x00000000,
    MB_OKCANCEL = 0x00000001,
    MB_ABORTRETRYIGNORE = 0x00000002,
    MB_YESNOCANCEL = 0x00000003,
    MB_YESNO = 0x00000004,
    MB_RETRYCANCEL = 0x00000005,
    MB_TYPEMASK = 0x0000000F,
    MB_ICONHAND = 0x00000010,
    MB_ICONERROR = 0x00000010,
    MB_ICONSTOP = 0x00000010,
    MB_ICONQUESTION = 0x00000020,
    MB_ICONEXCLAMATION = 0x00000030,
    MB_ICONWARNING = 0x00000030,
    MB_ICONASTERISK = 0x00000040,
    MB_ICONINFORMATION = 0x00000040,
    MB_ICONMASK = 0x000000F0,
    MB_DEFBUTTON1 = 0x00000000,
    MB_DEFBUTTON2 = 0x00000100,
    MB_DEFBUTTON3 = 0x00000200,
    MB_APPLMODAL = 0x00000000,
    MB_SYSTEMMODAL = 0x00001000,
    MB_TASKMODAL = 0x00002000,
    MB_SETFOREGROUND = 0x00010000,
    MB_TOPMOST = 0x00040000,
};

struct MESSAGEBOXINFO {
    CString strText;
    CString strCaption;
    UINT nType = 0;  // buttons | icon | default button, as given
    HWND hWndOwner = nullptr;
    DWORD dwThreadId = 0;  // the thread that asked for the box
};

// Returns the answer (IDOK, IDYES, ...). nullptr removes it.
typedef std::function<int(const MESSAGEBOXINFO&)> MESSAGEBOXRESPONDER;
void SetMessageBoxResponder(MESSAGEBOXRESPONDER responder);

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
// Through the application object's DoMessageBox when there is one, else a box captioned with
// the program's name, owned by the main window.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// A responder for tests: records every box and answers from a queue of answers, then with
// the default answer (IDOK). Installs itself for its lifetime.
class CMessageBoxRecorder {
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    void QueueAnswer(int nAnswer);
    void SetDefaultAnswer(int nAnswer);
    std::vector<MESSAGEBOXINFO> Boxes() const;
    size_t Count() const;
    MESSAGEBOXINFO Last() const;

private:
    int Answer(const MESSAGEBOXINFO& info);
    mutable std::mutex m_lock;
    std::vector<MESSAGEBOXINFO> m_boxes;
    std::vector<int> m_answers;
    int m_nDefault = 1;
};
