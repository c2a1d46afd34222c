// Dialogs: layouts built in code, modal and modeless dialogs, and data exchange with controls.
//
// Rules of the emulation:
// - A dialog layout (CDialogTemplate) is registered under its number (RegisterDialogTemplate)
//   and built in code: caption, style, client size in pixels, font, and the controls with their
//   class, text, id, style and rectangle in client pixels. Creating the dialog makes the window,
//   sends WM_CREATE, makes the controls in order (that is their tab order), gives each the
//   dialog's font, then sends WM_INITDIALOG (OnInitDialog, whose UpdateData(FALSE) binds the
//   DDX_Control members), and shows the dialog when its style has WS_VISIBLE.
// - DoModal disables only the owner: the parent given to the constructor, taken up to its
//   top-level window. A dialog made without a parent has no owner and disables nothing, so
//   other top-level windows (a modeless splash) stay usable. The modal loop dispatches posted
//   messages, timers and paints like every loop. The dialog is shown once OnInitDialog returns,
//   unless EndDialog was called there.
// - EndDialog only records the result and asks the loop to end: the loop ends after the
//   current message, then the owner is enabled again, the dialog destroyed and DoModal returns
//   the result. Calling it twice is harmless (the later result counts). On a modeless dialog it
//   hides the dialog.
// - Keys (CDialog::PreTranslateMessage, IsDialogMessage): Esc sends IDCANCEL; Enter sends the
//   focused push button's id, else the default button's (DM_GETDEFID: a BS_DEFPUSHBUTTON
//   control, else IDOK); Tab and Shift+Tab move the focus among WS_TABSTOP controls. WM_CLOSE
//   (the close box) sends IDCANCEL. IDOK runs OnOK (UpdateData(TRUE), EndDialog(IDOK)), IDCANCEL
//   OnCancel (EndDialog(IDCANCEL)).
// - A dialog erases its background with the brush its WM_CTLCOLORDLG answer gives (the face
//   colour by default).
#pragma once

#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

struct DLGITEM {
    CString strClass;  // WC_BUTTON, WC_STATIC, WC_EDIT, WC_COMBOBOX, WC_TABCONTROL, ...
    CString strText;
    UINT nID = 0;
    CRect rect;         // client pixels of the dialog
    DWORD dwStyle = 0;  // WS_CHILD is always added; WS_VISIBLE unless the control is hidden
    DWORD dwExStyle = 0;
};

class CDialogTemplate {
public:
    CString strCaption;
    DWORD dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    DWORD dwExStyle = 0;
    CSize sizeClient = CSize(300, 200);
    CString strFontFace = u"MS Shell Dlg";
    int nFontHeight = -11;  // LOGFONT height: 8 points at 96 pixels per inch
    std::vector<DLGITEM> items;

    // Adds a control; WS_CHILD | WS_VISIBLE are added to its style.
    CDialogTemplate& Control(LPCTSTR lpszClass, LPCTSTR lpszText, UINT nID, int x, int y, int cx, int cy,
                             DWORD dwStyle = 0, DWORD dwExStyle = 0);
    CDialogTemplate& PushButton(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = WS_TABSTOP);
    CDialogTemplate& DefPushButton(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = WS_TABSTOP);
    CDialogTemplate& CheckBox(LPCTSTR text, UINT nID, int x, int y, int cx, int cy,
                              DWORD dwStyle = BS_AUTOCHECKBOX | WS_TABSTOP);
    CDialogTemplate& LText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = SS_LEFT);
    CDialogTemplate& RText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = SS_RIGHT);
    CDialogTemplate& CText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = SS_CENTER);
    CDialogTemplate& EditText(UINT nID, int x, int y, int cx, int cy,
                              DWORD dwStyle = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    CDialogTemplate& ComboBox(UINT nID, int x, int y, int cx, int cy,
                              DWORD dwStyle = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    CDialogTemplate& TabControl(UINT nID, int x, int y, int cx, int cy, DWORD dwStyle = WS_TABSTOP);
};

// Layouts by number; registering a number again replaces its layout.
void RegisterDialogTemplate(UINT nIDTemplate, const CDialogTemplate& tpl);
BOOL HasDialogTemplate(UINT nIDTemplate);

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control's handle; a missing control is a layout error (logged, nullptr).
    HWND PrepareCtrl(int nIDC);
    void Fail() { m_bFailed = TRUE; }
    BOOL m_bFailed = FALSE;
};
// Attaches the member to the layout's control (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    virtual INT_PTR DoModal();
    // Modeless.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const CDialogTemplate& tpl, CWnd* pParentWnd = nullptr);
    // The layout DoModal uses instead of the registered one.
    BOOL InitModalIndirect(const CDialogTemplate& tpl, CWnd* pParentWnd = nullptr);
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL IsDialogMessage(LPMSG lpMsg);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* pWndCtrl);
    void SetDefID(UINT nID);
    DWORD GetDefID() const;
    // Dialog units to pixels (base units 6 x 13 for the layout font).
    void MapDialogRect(LPRECT lpRect) const;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;
    INT_PTR m_nModalResult = -1;

    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

protected:
    BOOL CreateFromTemplate(const CDialogTemplate& tpl, CWnd* pParentWnd, BOOL bModal);
    BOOL m_bModal = FALSE;
    BOOL m_bEndRequested = FALSE;
    void* m_pLoop = nullptr;  // the running modal loop
    CDialogTemplate* m_pIndirect = nullptr;

    DECLARE_MESSAGE_MAP()
};
