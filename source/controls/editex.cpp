// The pass-through edit field.
#include "controls/editex.h"

// Characters, creation and showing are routed to handlers that each call the CEdit handler with
// the same arguments.
BEGIN_MESSAGE_MAP(CEditEx, CEdit)
    ON_WM_CHAR()
    ON_WM_CREATE()
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CEditEx::CEditEx() : m_nValue(0), m_nFirst(-1), m_nLast(-1) {}

CEditEx::~CEditEx() = default;

// Messages go to CEdit unchanged, so the field behaves like a plain edit control.
BOOL CEditEx::PreTranslateMessage(MSG* pMsg) { return CEdit::PreTranslateMessage(pMsg); }

void CEditEx::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) { CEdit::OnChar(nChar, nRepCnt, nFlags); }

int CEditEx::OnCreate(LPCREATESTRUCT lpCreateStruct) { return CEdit::OnCreate(lpCreateStruct); }

void CEditEx::OnShowWindow(BOOL bShow, UINT nStatus) { CEdit::OnShowWindow(bShow, nStatus); }
