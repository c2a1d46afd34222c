// CMyListCtrl2: cells and their operations, row painting, hit testing, the in-cell editor and
// the messages to the parent.
#include "controls/mylistctrl.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/scrollbar.h"

namespace {

// Background, frames and gradients of one face state.
struct COMBO_FACE {
    COLORREF clrField;
    // clrFrame1 frames the whole face and clrFrame2 frames it again one pixel shorter, so the
    // bottom edge carries both lines.
    COLORREF clrFrame1;
    COLORREF clrFrame2;
    // clrButtonFrame and clrButtonCorner make the arrow button's round frame, clrTop and clrBottom
    // its gradient, and clrArrow the chevron.
    COLORREF clrButtonFrame;
    COLORREF clrButtonCorner;
    COLORREF clrTop;
    COLORREF clrBottom;
    COLORREF clrArrow;
};

// Normal and hover differ only in clrTop and clrBottom; disabled also changes the field, the
// frames and the arrow.
constexpr COMBO_FACE kComboNormal = {RGB(255, 255, 255), RGB(127, 157, 185), RGB(127, 157, 185), RGB(183, 202, 245),
                                     RGB(192, 207, 234), RGB(225, 234, 254), RGB(174, 200, 247), RGB(77, 97, 133)};
constexpr COMBO_FACE kComboHover = {RGB(255, 255, 255), RGB(127, 157, 185), RGB(127, 157, 185), RGB(183, 202, 245),
                                    RGB(192, 207, 234), RGB(253, 254, 255), RGB(185, 218, 251), RGB(77, 97, 133)};
constexpr COMBO_FACE kComboDisabled = {RGB(236, 233, 216), RGB(201, 199, 186), RGB(127, 157, 185), RGB(255, 255, 255),
                                       RGB(255, 255, 255), RGB(247, 247, 244), RGB(230, 230, 221), RGB(201, 199, 186)};

struct BUTTON_FACE {
    // An outer round frame, an inner round frame one pixel in, then a top-to-bottom gradient; each
    // frame's corner pixels take the corner colour.
    COLORREF clrOuter;
    COLORREF clrOuterCorner;
    COLORREF clrInner;
    COLORREF clrInnerCorner;
    COLORREF clrTop;
    COLORREF clrBottom;
};

// Hover differs from normal in the inner frame and in the gradient's bottom colour.
constexpr BUTTON_FACE kButtonNormal = {RGB(137, 170, 203), RGB(233, 239, 245), RGB(255, 255, 255),
                                       RGB(251, 252, 253), RGB(251, 252, 253), RGB(218, 229, 234)};
constexpr BUTTON_FACE kButtonHover = {RGB(137, 170, 203), RGB(233, 239, 245), RGB(114, 208, 254),
                                      RGB(114, 208, 254), RGB(251, 252, 253), RGB(216, 228, 233)};
constexpr BUTTON_FACE kButtonDisabled = {RGB(190, 190, 190), RGB(239, 239, 239), RGB(248, 248, 248),
                                         RGB(240, 240, 240), RGB(234, 234, 234), RGB(237, 237, 237)};

constexpr COLORREF kCheckFrame = RGB(28, 81, 128);
constexpr COLORREF kCheckTick = RGB(33, 161, 33);
constexpr COLORREF kCheckDisabled = RGB(202, 200, 187);
// The check box is a 14-pixel square; DrawCheckCell subtracts 7, half of that, to centre the box
// on the cell's middle.
constexpr int kCheckBox = 14;

// Paints one combo face into rect and returns where the text goes. For rect (0,0,100,25) the
// frames use heights 25 and 24. The button is (84,2,98,21), its width three quarters of its height
// of 19. Its inside (85,3,97,20) gets the gradient and a size-6 arrow at (87,9), and the text
// rectangle is (3,2,80,21).
CRect DrawComboFace(CDC* pDC, CRect rect, const COMBO_FACE& face)
{
    pDC->FillSolidRect(rect, face.clrField);
    pDC->Draw3dRect(rect, face.clrFrame1, face.clrFrame1);
    rect.bottom -= 1;
    pDC->Draw3dRect(rect, face.clrFrame2, face.clrFrame2);
    CRect button(rect.left, rect.top + 2, rect.right - 2, rect.bottom - 3);
    button.left = button.right - button.Height() * 3 / 4;
    CMyListCtrl2::DrawRoundFrame(pDC, button, face.clrButtonFrame, face.clrButtonCorner);
    button.DeflateRect(1, 1, 1, 1);
    CMyListCtrl2::FillVGradient(pDC, button, face.clrTop, face.clrBottom);
    CMyListCtrl2::DrawDownArrow(pDC, button.left + 2, button.top + (button.Height() - button.Width() / 2 - 3) / 2 + 2,
                                button.Width() / 2, face.clrArrow);
    return CRect(rect.left + 3, rect.top + 2, button.left - 5, rect.bottom - 3);
}

// Two round frames, the inner one a pixel in, then a gradient inset one more pixel at the sides
// and top and two at the bottom.
void DrawButtonFace(CDC* pDC, CRect rect, const BUTTON_FACE& face)
{
    CMyListCtrl2::DrawRoundFrame(pDC, rect, face.clrOuter, face.clrOuterCorner);
    rect.DeflateRect(1, 1);
    CMyListCtrl2::DrawRoundFrame(pDC, rect, face.clrInner, face.clrInnerCorner);
    rect.DeflateRect(1, 1, 1, 2);
    CMyListCtrl2::FillVGradient(pDC, rect, face.clrTop, face.clrBottom);
}

// Selects a font when there is one; returns what to select back.
CFont* UseFont(CDC* pDC, CFont* pFont) { return pFont ? pDC->SelectObject(pFont) : nullptr; }

// A null pOld means UseFont selected nothing, so nothing is put back.
void RestoreFont(CDC* pDC, CFont* pOld)
{
    if (pOld)
        pDC->SelectObject(pOld);
}

// Every cell kind shows the chosen entry of arrItems. A nCurItem of -1 or one past the end, as for
// a cell with no items, shows nothing.
CString ShownText(const CELL_STATUS* pCell)
{
    if (pCell->nCurItem < 0 || pCell->nCurItem >= static_cast<int>(pCell->arrItems.size()))
        return CString();
    return pCell->arrItems[static_cast<size_t>(pCell->nCurItem)];
}

// nAlign is a DT_ alignment; DT_VCENTER only takes effect together with DT_SINGLELINE.
UINT TextFormat(const CELL_STATUS* pCell) { return static_cast<UINT>(pCell->nAlign) | DT_VCENTER | DT_SINGLELINE; }

// LVIR_LABEL keeps column 0 to its own cell rather than the whole row.
CRect LabelRect(CMyListCtrl2* pList, int nRow, int nCol)
{
    CRect rect;
    pList->GetSubItemRect(nRow, nCol, LVIR_LABEL, rect);
    return rect;
}

// A cell's shown text in its rectangle, with the font and colour of the cell's kind and state.
void DrawCellText(CDC* pDC, CRect rect, const CELL_STATUS* pCell, CFont* pFont, COLORREF clr)
{
    CFont* pOld = UseFont(pDC, pFont);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(clr);
    pDC->DrawText(ShownText(pCell), rect, TextFormat(pCell));
    RestoreFont(pDC, pOld);
}

}  // namespace

int CMyListCtrl2::s_nSelectionNotice = 0;

IMPLEMENT_DYNAMIC(CMyListCtrl2, CListCtrl)

BEGIN_MESSAGE_MAP(CMyListCtrl2, CListCtrl)
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
    ON_NOTIFY_REFLECT_EX(LVN_ENDSCROLL, OnEndScroll)
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_LISTCTRL_COMBOSELCHANGE, OnComboSelChange)
    ON_MESSAGE(WM_HEADER_ITEMCLICK, OnHeaderItemClick)
    ON_MESSAGE(WM_SETREDRAW, OnSetRedraw)
END_MESSAGE_MAP()

CELL_EDITOR::CELL_EDITOR(CMyListCtrl2* pList) : nRow(-1), nCol(-1)
{
    // The combo box is created hidden, since WS_VISIBLE is not given, and at a placeholder size;
    // OpenCellEditor moves and shows it. Row and column -1 mark the editor as closed.
    combo.Create(WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(0, 0, 80, 160), pList, EDITOR_ID);
}

const CELL_ROUTINES& CMyListCtrl2::Routines()
{
    // One draw routine and one click routine per cell kind, in pairs: text, link, combo, button,
    // check. The table is built once and handed to the cell store by each list's constructor.
    static const CELL_ROUTINES routines = {
        &CMyListCtrl2::DrawTextCell,   &CMyListCtrl2::ClickTextCell,   &CMyListCtrl2::DrawLinkCell,
        &CMyListCtrl2::ClickLinkCell,  &CMyListCtrl2::DrawComboCell,   &CMyListCtrl2::ClickComboCell,
        &CMyListCtrl2::DrawButtonCell, &CMyListCtrl2::ClickButtonCell, &CMyListCtrl2::DrawCheckCell,
        &CMyListCtrl2::ClickCheckCell,
    };
    return routines;
}

// The fonts stay null until CreateFonts runs at the first paint; the editor stays null until a
// cell first becomes a combo cell.
CMyListCtrl2::CMyListCtrl2()
    : m_nRowHeight(36), m_clrGrid(0x00DADADA), m_clrBk(0x00FFFFFF), m_cells(Routines()), m_pFontNormal(nullptr),
      m_pFontUnderline(nullptr), m_pFontBold(nullptr), m_pFontHeader(nullptr), m_pEditor(nullptr)
{}

CMyListCtrl2::~CMyListCtrl2()
{
    delete m_pFontNormal;
    delete m_pFontBold;
    delete m_pFontUnderline;
    delete m_pEditor;
    // The header's pointer to m_pFontHeader is cleared before that font is deleted, so it never
    // points at a freed font.
    m_header.m_pFont = nullptr;
    delete m_pFontHeader;
    m_cells.DeleteAllCells();
}

BOOL CMyListCtrl2::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CListCtrl::Create(dwStyle, rect, pParentWnd, nID);
}

void CMyListCtrl2::PreSubclassWindow() { CListCtrl::PreSubclassWindow(); }

// --- Columns, rows and the header -------------------------------------------------------------

int CMyListCtrl2::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    const int nIndex = CListCtrl::InsertColumn(nCol, lpszColumnHeading, nFormat, nWidth, nSubItem);
    // The alignment is recorded at the index the list actually used, which can differ from nCol,
    // and only when the insert succeeded.
    if (nIndex >= 0)
        m_cells.InsertColumnAlign(nIndex, CCellStore::AlignFromColumnFormat(nFormat));
    return nIndex;
}

int CMyListCtrl2::InsertColumnEx(int nCol, const LVCOLUMN* pColumn)
{
    const int nIndex = CListCtrl::InsertColumn(nCol, pColumn);
    // A null pColumn still reaches the list, but no alignment is recorded for it.
    if (nIndex >= 0 && pColumn != nullptr)
        m_cells.InsertColumnAlign(nIndex, CCellStore::AlignFromColumnFormat(pColumn->fmt));
    return nIndex;
}

void CMyListCtrl2::InitHeader()
{
    // The header is taken over only once, with the row height as its height; later calls only
    // bring its item count and formats up to date.
    if (m_header.GetSafeHwnd() == nullptr) {
        CHeaderCtrl* pHeader = GetHeaderCtrl();
        if (pHeader != nullptr)
            m_header.Init(pHeader, m_nRowHeight);
    }
    m_header.SetItemCount(m_cells.GetColumnCount());
    int i = 0;
    for (int nAlign : m_cells.GetColumnAligns())
        m_header.SetItemFormat(i++, nAlign);
    // Resizing columns with the mouse is turned off on every call.
    m_header.m_bNoTrack = TRUE;
    // Before the first paint the fonts do not exist yet; CreateFonts then sets the header font
    // itself.
    if (m_pFontHeader != nullptr && m_header.GetSafeHwnd() != nullptr)
        m_header.SetFont(m_pFontHeader);
}

void CMyListCtrl2::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    // Every row of the owner-drawn list gets m_nRowHeight, which is 36 unless changed.
    if (lpMeasureItemStruct != nullptr)
        lpMeasureItemStruct->itemHeight = static_cast<UINT>(m_nRowHeight);
}

int CMyListCtrl2::SetItemCountEx(int nCount, DWORD dwFlags)
{
    // Without a window the count is not sent, and 0 is returned.
    if (GetSafeHwnd() == nullptr)
        return 0;
    return static_cast<int>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(nCount), dwFlags));
}

// --- Cells ------------------------------------------------------------------------------------

BOOL CMyListCtrl2::SetItemText(int nRow, int nCol, LPCTSTR lpszText)
{
    if (!m_cells.IsCellValid(nRow, nCol, 0) || GetSafeHwnd() == nullptr)
        return FALSE;
    // The cell is repainted only when its stored text changed; the list's own item text is set in
    // either case.
    if (m_cells.SetCellText(nRow, nCol, CString(lpszText)) == CCellStore::Change::Changed)
        RedrawCell(nRow, nCol);
    return CListCtrl::SetItemText(nRow, nCol, lpszText);
}

CString CMyListCtrl2::GetCellText(int nRow, int nCol)
{
    // An open editor's choice is saved into the cell first, so the text read is the one the user
    // currently sees.
    if (IsEditorOn(nRow, nCol))
        m_cells.SetCellCurItem(nRow, nCol, m_pEditor->combo.GetSelection());
    return m_cells.GetCellText(nRow, nCol);
}

BOOL CMyListCtrl2::AddCellComboItem(int nRow, int nCol, LPCTSTR lpszText)
{
    if (!m_cells.AddCellComboItem(nRow, nCol, CString(lpszText)))
        return FALSE;
    // With its second item the cell changes from the text look to the combo look.
    RedrawCell(nRow, nCol);
    return TRUE;
}

BOOL CMyListCtrl2::SetCellType(int nRow, int nCol, int nType)
{
    const CCellStore::Change change = m_cells.SetCellType(nRow, nCol, nType);
    if (change == CCellStore::Change::Missing)
        return FALSE;
    if (change == CCellStore::Change::Changed) {
        // The single shared editor is made when any cell first switches to the combo type. An
        // unchanged type returns TRUE without a repaint.
        if (nType == CELL_TYPE_COMBO && m_pEditor == nullptr)
            m_pEditor = new CELL_EDITOR(this);
        RedrawCell(nRow, nCol);
    }
    return TRUE;
}

namespace {

// Turns a store result into the setter's return value: Missing gives FALSE, Changed repaints the
// cell, and an unchanged value gives TRUE without painting.
BOOL Stored(CMyListCtrl2* pList, CCellStore::Change change, int nRow, int nCol)
{
    if (change == CCellStore::Change::Missing)
        return FALSE;
    if (change == CCellStore::Change::Changed)
        pList->RedrawCell(nRow, nCol);
    return TRUE;
}

}  // namespace

BOOL CMyListCtrl2::SetCellBold(int nRow, int nCol, BOOL bBold)
{
    return Stored(this, m_cells.SetCellBold(nRow, nCol, bBold), nRow, nCol);
}

BOOL CMyListCtrl2::SetCellTextColor(int nRow, int nCol, COLORREF clr)
{
    return Stored(this, m_cells.SetCellTextColor(nRow, nCol, clr), nRow, nCol);
}

BOOL CMyListCtrl2::SetCellEnable(int nRow, int nCol, BOOL bEnable)
{
    // An editor open on the cell being enabled or disabled is closed first, and its choice is
    // saved.
    if (IsEditorOn(nRow, nCol))
        CloseCellEditor();
    return Stored(this, m_cells.SetCellEnable(nRow, nCol, bEnable), nRow, nCol);
}

BOOL CMyListCtrl2::SetCellCheck(int nRow, int nCol, BOOL bCheck)
{
    return Stored(this, m_cells.SetCellCheck(nRow, nCol, bCheck), nRow, nCol);
}

BOOL CMyListCtrl2::SetCellAlign(int nRow, int nCol, int nAlign)
{
    return Stored(this, m_cells.SetCellAlign(nRow, nCol, nAlign), nRow, nCol);
}

BOOL CMyListCtrl2::SetCellBkColor(int nRow, int nCol, COLORREF clr)
{
    return Stored(this, m_cells.SetCellBkColor(nRow, nCol, clr), nRow, nCol);
}

// --- Deletion ---------------------------------------------------------------------------------

BOOL CMyListCtrl2::DeleteRow(int nRow)
{
    // The row must exist both in the store and in the list.
    if (!m_cells.IsCellValid(nRow, 0, 1) || nRow >= GetItemCount())
        return FALSE;
    // The editor's cell moves or goes away: save its choice and close it first.
    CloseCellEditor();
    // The header's item count stands for the column count; without a header it is 0.
    int nColumns = 0;
    if (CHeaderCtrl* pHeader = GetHeaderCtrl())
        nColumns = pHeader->GetItemCount();
    // The store is updated while GetItemCount still includes the row being removed.
    m_cells.DeleteRow(nRow, GetItemCount(), nColumns);
    return CListCtrl::DeleteItem(nRow);
}

BOOL CMyListCtrl2::DeleteColumn(int nCol)
{
    CloseCellEditor();
    int nColumns = 0;
    if (CHeaderCtrl* pHeader = GetHeaderCtrl())
        nColumns = pHeader->GetItemCount();
    // The list's column is removed only when the store accepts the deletion.
    if (!m_cells.DeleteColumn(nCol, nColumns, GetItemCount()))
        return FALSE;
    return CListCtrl::DeleteColumn(nCol);
}

BOOL CMyListCtrl2::DeleteAllItems()
{
    CloseCellEditor();
    m_cells.DeleteAllCells();
    // The item count is set to 0 without a full repaint before the items themselves go.
    if (GetSafeHwnd() != nullptr)
        SendMessage(LVM_SETITEMCOUNT, 0, LVSICF_NOINVALIDATEALL);
    return CListCtrl::DeleteAllItems();
}

BOOL CMyListCtrl2::SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState,
                           UINT nStateMask, LPARAM lParam)
{
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    // The list reads pszText only when nMask includes LVIF_TEXT.
    item.pszText = const_cast<LPTSTR>(lpszItem);
    item.iImage = nImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    return CListCtrl::SetItem(&item);
}

BOOL CMyListCtrl2::SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState,
                           UINT nStateMask, LPARAM lParam, int nIndent)
{
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPTSTR>(lpszItem);
    item.iImage = nImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    // iIndent counts only when nMask has LVIF_INDENT.
    item.iIndent = nIndent;
    return CListCtrl::SetItem(&item);
}

// --- Painting -----------------------------------------------------------------------------------

LRESULT CMyListCtrl2::OnSetRedraw(WPARAM wParam, LPARAM)
{
    // The flag follows WM_SETREDRAW so that RedrawCell and RedrawRow paint nothing while redraw is
    // off; Default passes the message on.
    m_bRedraw = wParam != 0;
    return Default();
}

void CMyListCtrl2::RedrawCell(int nRow, int nCol)
{
    // Nothing is invalidated while redraw is off, while m_bCellsHeld is set, or for a cell the
    // store does not hold.
    if (!m_bRedraw || m_bCellsHeld || !m_cells.IsCellValid(nRow, nCol, 1) || GetSafeHwnd() == nullptr)
        return;
    const int nTop = GetTopIndex();
    // Only rows on the page are invalidated. With top 10 and 12 rows per page, rows 10 to 22 pass,
    // 22 being the partly shown last row.
    if (nRow < nTop || nRow > nTop + GetCountPerPage())
        return;
    CRect rect;
    // For column 0, LVIR_BOUNDS would cover the whole row, so the label rectangle is used instead.
    if (!GetSubItemRect(nRow, nCol, nCol == 0 ? LVIR_LABEL : LVIR_BOUNDS, rect))
        return;
    InvalidateRect(rect, TRUE);
}

void CMyListCtrl2::RedrawRow(int nRow)
{
    if (!m_bRedraw || GetSafeHwnd() == nullptr)
        return;
    // A row scrolled out of sight would be painted for nothing (a long run updates every row).
    CRect rcRow, rcClient, rcShown;
    GetClientRect(rcClient);
    if (!GetItemRect(nRow, rcRow, LVIR_BOUNDS) || !rcShown.IntersectRect(rcRow, rcClient))
        return;
    CreateFonts();
    // The row is painted at once through a client DC instead of being invalidated. CreateFonts
    // runs first because the cell painters select the fonts.
    CClientDC dc(this);
    DrawRow(&dc, nRow);
}

void CMyListCtrl2::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == nullptr)
        return;
    CreateFonts();
    // Each row of the owner-drawn list is painted here.
    DrawRow(CDC::FromHandle(lpDrawItemStruct->hDC), static_cast<int>(lpDrawItemStruct->itemID));
}

void CMyListCtrl2::CreateFonts()
{
    // The fonts are made only once, from the list's font, or from a zeroed LOGFONT when the list
    // has none.
    if (m_pFontNormal != nullptr)
        return;
    LOGFONT lf{};
    if (CFont* pFont = GetFont())
        pFont->GetLogFont(&lf);
    lf.lfWeight = FW_NORMAL;
    m_pFontNormal = new CFont;
    m_pFontNormal->CreateFontIndirect(&lf);
    // Bold keeps the list font's height; the header and underline fonts get height 18 whatever the
    // list font is.
    lf.lfWeight = FW_EXTRABOLD;
    m_pFontBold = new CFont;
    m_pFontBold->CreateFontIndirect(&lf);
    lf.lfHeight = 18;
    lf.lfWeight = FW_EXTRABOLD;
    m_pFontHeader = new CFont;
    m_pFontHeader->CreateFontIndirect(&lf);
    lf.lfHeight = 18;
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = 1;
    m_pFontUnderline = new CFont;
    m_pFontUnderline->CreateFontIndirect(&lf);
    // The header gets the font only when it already exists; otherwise InitHeader sets it.
    if (m_header.GetSafeHwnd() != nullptr)
        m_header.SetFont(m_pFontHeader);
}

void CMyListCtrl2::DrawRow(CDC* pDC, int nRow)
{
    if (pDC == nullptr || !m_cells.IsCellValid(nRow, 0, 1))
        return;
    CRect rect;
    if (!GetItemRect(nRow, rect, LVIR_BOUNDS))
        return;
    // Fill and grid come first, and the cell painters draw over them.
    pDC->FillSolidRect(rect, GetRowBkColor(nRow));
    // The top line covers the previous row's bottom line: one grid line between rows.
    pDC->Draw3dRect(rect.left, rect.top - 1, rect.Width(), rect.Height() + 1, CLR_GRID, CLR_GRID);
    // The editor is invalidated so that it repaints over the freshly painted row.
    if (m_pEditor != nullptr && m_pEditor->nRow == nRow)
        m_pEditor->combo.Invalidate(TRUE);
    const int nColumns = m_cells.GetColumnCount();
    for (int nCol = 0; nCol < nColumns; ++nCol) {
        CELL_STATUS* pCell = m_cells.GetCell(nRow, nCol);
        // A missing cell, or a cell with no draw routine, goes to DrawEmptyCell.
        if (pCell != nullptr && pCell->pfnDraw != nullptr)
            pCell->pfnDraw(pDC, nRow, nCol, pCell, this);
        else
            DrawEmptyCell(pDC, nRow, nCol, this);
    }
}

COLORREF CMyListCtrl2::GetRowBkColor(int nRow)
{
    if (!m_cells.IsCellValid(nRow, 0, 1))
        return 0;
    // Unselected rows take m_clrBk.
    if (!(GetItemState(nRow, LVIS_SELECTED) & LVIS_SELECTED))
        return m_clrBk;
    // Each time a different row is first painted selected, the parent is posted one
    // WM_LISTCTRL_VIEWCHANGED. The last row noticed is kept in a static that every list shares.
    // Posting rather than sending keeps the parent's handler out of the paint.
    if (nRow != s_nSelectionNotice) {
        s_nSelectionNotice = nRow;
        if (CWnd* pParent = GetParent())
            pParent->PostMessage(WM_LISTCTRL_VIEWCHANGED, 0, 0);
    }
    return CLR_SELECTED_ROW;
}

COLORREF CMyListCtrl2::StateColor(const CELL_STATUS* pCell) const
{
    // A disabled cell uses CLR_DISABLED_TEXT whatever its own colour is.
    return pCell->bEnable ? pCell->clrText : CLR_DISABLED_TEXT;
}

BOOL CMyListCtrl2::IsEditorOn(int nRow, int nCol) const
{
    // The nRow >= 0 test keeps a closed editor, at -1, from matching a query for row -1.
    return m_pEditor != nullptr && m_pEditor->nRow == nRow && m_pEditor->nCol == nCol && nRow >= 0 ? TRUE : FALSE;
}

void CMyListCtrl2::DrawTextCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList)
{
    CRect rect = LabelRect(pList, nRow, nCol);
    rect.left += 5;
    rect.right -= 5;
    DrawCellText(pDC, rect, pCell, pCell->bBold ? pList->m_pFontBold : pList->m_pFontNormal, pList->StateColor(pCell));
}

void CMyListCtrl2::DrawLinkCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList)
{
    CRect rect = LabelRect(pList, nRow, nCol);
    rect.left += 5;
    rect.right -= 5;
    // Disabled wins over hover, and the underlined font is used in every state.
    COLORREF clr = pCell->clrText;
    if (!pCell->bEnable)
        clr = CLR_DISABLED_TEXT;
    else if (pCell->bHover)
        clr = CLR_LINK_HOVER;
    DrawCellText(pDC, rect, pCell, pList->m_pFontUnderline, clr);
}

void CMyListCtrl2::DrawButtonCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList)
{
    CRect face = LabelRect(pList, nRow, nCol);
    // The button face is inset 7 pixels at the sides and 5 at the top and bottom. Its text sits 2
    // pixels inside, 3 at the bottom, in the normal font whatever bBold says.
    face.DeflateRect(7, 5, 7, 5);
    if (!pCell->bEnable)
        DrawButtonFaceDisabled(pDC, face);
    else if (pCell->bHover)
        DrawButtonFaceHover(pDC, face);
    else
        DrawButtonFaceNormal(pDC, face);
    CRect text(face);
    text.DeflateRect(2, 2, 2, 3);
    DrawCellText(pDC, text, pCell, pList->m_pFontNormal, pList->StateColor(pCell));
}

void CMyListCtrl2::DrawCheckCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList)
{
    CRect area = LabelRect(pList, nRow, nCol);
    // Worked example: a label (0,0,100,36) gives the area (2,5,93,31), of height 26, so the box is
    // (5,11,19,25) and the text starts at x 25.
    area.DeflateRect(2, 5, 7, 5);
    const int nBoxLeft = area.left + 3;
    const int nBoxTop = area.top + area.Height() / 2 - 7;
    const CRect box(nBoxLeft, nBoxTop, nBoxLeft + kCheckBox, nBoxTop + kCheckBox);
    if (!pCell->bEnable)
        DrawCheckBoxDisabled(pDC, box, pCell->bCheck);
    else if (pCell->bHover)
        DrawCheckBoxHover(pDC, box, pCell->bCheck);
    else
        DrawCheckBoxNormal(pDC, box, pCell->bCheck);
    CRect text(area);
    text.left = box.left + 20;
    DrawCellText(pDC, text, pCell, pCell->bBold ? pList->m_pFontBold : pList->m_pFontNormal, pList->StateColor(pCell));
}

void CMyListCtrl2::DrawComboCell(CDC* pDC, int nRow, int nCol, CELL_STATUS* pCell, CMyListCtrl2* pList)
{
    CRect face = LabelRect(pList, nRow, nCol);
    face.DeflateRect(2, 6, 2, 5);
    // Under an open editor only the row background is painted, and the combo window draws its own
    // face. The window is resized when its width is off by more than 3 pixels, and is made 100
    // pixels taller than the face to leave room for its drop-down list.
    if (pList->IsEditorOn(nRow, nCol)) {
        CMyCombox& combo = pList->m_pEditor->combo;
        CRect now;
        combo.GetWindowRect(now);
        if (std::abs(now.Width() - face.Width()) > 3) {
            CRect moved(face);
            moved.bottom += 100;
            combo.MoveWindow(moved, TRUE);
        }
        CRect bounds;
        pList->GetSubItemRect(nRow, nCol, LVIR_BOUNDS, bounds);
        pDC->FillSolidRect(bounds, pList->GetRowBkColor(nRow));
        return;
    }
    CRect text;
    if (!pCell->bEnable)
        text = DrawComboFaceDisabled(pDC, face);
    else if (pCell->bHover)
        text = DrawComboFaceHover(pDC, face);
    else
        text = DrawComboFaceNormal(pDC, face);
    CFont* pOld = UseFont(pDC, pList->m_pFontNormal);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(pList->StateColor(pCell));
    // Combo text ignores nAlign: it is left aligned, with DT_VCENTER and DT_SINGLELINE.
    pDC->DrawText(ShownText(pCell), text, DT_VCENTER | DT_SINGLELINE);
    RestoreFont(pDC, pOld);
}

void CMyListCtrl2::DrawEmptyCell(CDC*, int, int, CMyListCtrl2*)
{
    // A missing cell has the empty text: nothing shows.
}

// --- Shared painters ------------------------------------------------------------------------

void CMyListCtrl2::DrawRoundFrame(CDC* pDC, CRect rect, COLORREF clrFrame, COLORREF clrCorner)
{
    // The frame's four corner pixels are recoloured, which rounds the look.
    pDC->Draw3dRect(rect, clrFrame, clrFrame);
    pDC->SetPixel(rect.left, rect.top, clrCorner);
    pDC->SetPixel(rect.right - 1, rect.top, clrCorner);
    pDC->SetPixel(rect.left, rect.bottom - 1, clrCorner);
    pDC->SetPixel(rect.right - 1, rect.bottom - 1, clrCorner);
}

void CMyListCtrl2::FillVGradient(CDC* pDC, CRect rect, COLORREF clrFrom, COLORREF clrTo)
{
    const int nHeight = rect.Height();
    // A rectangle with no width, or with a negative height, draws nothing; a zero height draws one
    // line of clrFrom.
    if (nHeight < 0 || rect.Width() <= 0)
        return;
    if (nHeight == 0) {
        pDC->FillSolidRect(rect.left, rect.top, rect.Width(), 1, clrFrom);
        return;
    }
    auto mix = [&](BYTE from, BYTE to, int y) {
        // A linear blend by integer division: for height 4, the line at top+2 is half and half, so
        // from 0 to 200 gives 100.
        return static_cast<BYTE>((from * (nHeight + rect.top - y) + to * (y - rect.top)) / nHeight);
    };
    // Bottom included: the last line has the end colour.
    for (int y = rect.top; y <= rect.bottom; ++y) {
        const COLORREF clr =
            RGB(mix(GetRValue(clrFrom), GetRValue(clrTo), y), mix(GetGValue(clrFrom), GetGValue(clrTo), y),
                mix(GetBValue(clrFrom), GetBValue(clrTo), y));
        pDC->FillSolidRect(rect.left, y, rect.Width(), 1, clr);
    }
}

void CMyListCtrl2::DrawDownArrow(CDC* pDC, int x, int y, int nSize, COLORREF clr)
{
    // A chevron: two arms two pixels thick meeting at the bottom row.
    const int nWidth = 2 * nSize - 1;
    // For nSize 6 the chevron is 11 pixels wide and 6 high. Row i draws two pixels at each end,
    // moving inward, and on row 5 both ends meet at x+5 as one pixel.
    for (int i = 0; i < nSize; ++i) {
        const int left = x + i;
        const int right = x + nWidth - 1 - i;
        for (int px = left; px <= std::min(left + 1, right); ++px)
            pDC->SetPixel(px, y + i, clr);
        for (int px = std::max(right - 1, left); px <= right; ++px)
            pDC->SetPixel(px, y + i, clr);
    }
}

void CMyListCtrl2::DrawCheckMark(CDC* pDC, int x, int y, COLORREF clr)
{
    // Seven columns, each three pixels tall. The top pixel runs y, y+1, y+2, then climbs back to
    // y-2, so the lowest point is the third column.
    int yy = y;
    for (int i = 0; i < 7; ++i) {
        pDC->SetPixel(x + i, yy, clr);
        pDC->SetPixel(x + i, yy + 1, clr);
        pDC->SetPixel(x + i, yy + 2, clr);
        if (i < 2)
            ++yy;
        else
            --yy;
    }
}

CRect CMyListCtrl2::DrawComboFaceNormal(CDC* pDC, CRect rect) { return DrawComboFace(pDC, rect, kComboNormal); }
CRect CMyListCtrl2::DrawComboFaceHover(CDC* pDC, CRect rect) { return DrawComboFace(pDC, rect, kComboHover); }
CRect CMyListCtrl2::DrawComboFaceDisabled(CDC* pDC, CRect rect) { return DrawComboFace(pDC, rect, kComboDisabled); }
void CMyListCtrl2::DrawButtonFaceNormal(CDC* pDC, CRect rect) { DrawButtonFace(pDC, rect, kButtonNormal); }
void CMyListCtrl2::DrawButtonFaceHover(CDC* pDC, CRect rect) { DrawButtonFace(pDC, rect, kButtonHover); }
void CMyListCtrl2::DrawButtonFaceDisabled(CDC* pDC, CRect rect) { DrawButtonFace(pDC, rect, kButtonDisabled); }

void CMyListCtrl2::DrawCheckBoxNormal(CDC* pDC, CRect rect, BOOL bCheck)
{
    // The box is filled with the frame colour, then the gradient covers all but one pixel at the
    // sides and top and two at the bottom.
    pDC->FillSolidRect(rect, kCheckFrame);
    rect.DeflateRect(1, 1, 1, 2);
    FillVGradient(pDC, rect, RGB(226, 226, 221), RGB(255, 255, 255));
    if (bCheck)
        DrawCheckMark(pDC, rect.left + 3, rect.top + 5, kCheckTick);
}

void CMyListCtrl2::DrawCheckBoxHover(CDC* pDC, CRect rect, BOOL bCheck)
{
    pDC->FillSolidRect(rect, kCheckFrame);
    rect.DeflateRect(1, 1, 1, 2);
    FillVGradient(pDC, rect, RGB(255, 240, 207), RGB(248, 179, 48));
    // Hover adds a two-pixel gradient ring and a flat centre. The tick's offsets are 2 smaller so
    // it lands where the normal one does, 4 pixels right of and 6 below the box's corner.
    rect.DeflateRect(2, 2, 2, 2);
    FillVGradient(pDC, rect, RGB(231, 231, 227), RGB(231, 231, 227));
    if (bCheck)
        DrawCheckMark(pDC, rect.left + 1, rect.top + 3, kCheckTick);
}

void CMyListCtrl2::DrawCheckBoxDisabled(CDC* pDC, CRect rect, BOOL bCheck)
{
    // Disabled: a round frame in kCheckDisabled, white inside, with the tick in the same colour.
    DrawRoundFrame(pDC, rect, kCheckDisabled, kCheckDisabled);
    rect.DeflateRect(1, 1);
    pDC->FillSolidRect(rect, RGB(255, 255, 255));
    if (bCheck)
        DrawCheckMark(pDC, rect.left + 3, rect.top + 5, kCheckDisabled);
}

// --- Clicks ---------------------------------------------------------------------------------------

void CMyListCtrl2::SendToParent(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The send is synchronous; a list without a parent sends nothing.
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(message, wParam, lParam);
}

BOOL CMyListCtrl2::OnClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* pActivate = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    const int nRow = pActivate->iItem;
    const int nCol = pActivate->iSubItem;
    // Clicks outside any item or sub-item come with -1 and are ignored.
    if (nRow < 0 || nCol < 0)
        return FALSE;
    CELL_STATUS* pCell = m_cells.GetCell(nRow, nCol);
    // Missing cells, disabled cells and cells without a click routine are ignored.
    if (pCell == nullptr || !pCell->bEnable || pCell->pfnClick == nullptr)
        return FALSE;
    CRect bounds;
    // ptAction must lie inside the row's bounds.
    if (!GetItemRect(nRow, bounds, LVIR_BOUNDS) || !bounds.PtInRect(pActivate->ptAction))
        return FALSE;
    pCell->pfnClick(nRow, nCol, this);
    // The parent sees the click too.
    return FALSE;
}

void CMyListCtrl2::ClickTextCell(int nRow, int nCol, CMyListCtrl2* pList)
{
    // A click on a text cell toggles the whole row's check, and the parent gets the row and its
    // new state.
    const BOOL bNew = pList->IsRowChecked(nRow) ? FALSE : TRUE;
    pList->SetRowCheck(nRow, bNew);
    pList->SendToParent(WM_LISTCTRL_ROWCHECK, static_cast<WPARAM>(nRow), bNew);
}

void CMyListCtrl2::ClickLinkCell(int nRow, int nCol, CMyListCtrl2* pList)
{
    pList->SendToParent(WM_LISTCTRL_LINKCLICK, static_cast<WPARAM>(nRow), nCol);
}

void CMyListCtrl2::ClickButtonCell(int nRow, int nCol, CMyListCtrl2* pList)
{
    pList->SendToParent(WM_LISTCTRL_BUTTONCLICK, static_cast<WPARAM>(nRow), nCol);
}

void CMyListCtrl2::ClickCheckCell(int nRow, int nCol, CMyListCtrl2* pList)
{
    CELL_STATUS* pCell = pList->m_cells.GetCell(nRow, nCol);
    if (pCell == nullptr)
        return;
    // The check is flipped in the cell directly, without going through the store's setter.
    pCell->bCheck = pCell->bCheck ? FALSE : TRUE;
    pList->RedrawCell(nRow, nCol);
    pList->SendToParent(WM_LISTCTRL_CHECKCLICK, static_cast<WPARAM>(nRow), nCol);
}

void CMyListCtrl2::ClickComboCell(int nRow, int nCol, CMyListCtrl2* pList)
{
    pList->OpenCellEditor(nRow, nCol);
    // The row repaint leaves only background under the editor, since DrawComboCell does that for
    // the open cell.
    pList->RedrawRow(nRow);
}

// --- The in-cell editor -------------------------------------------------------------------------

void CMyListCtrl2::OpenCellEditor(int nRow, int nCol)
{
    // Any open editor is closed first, which saves its choice into its own cell.
    CloseCellEditor();
    CELL_STATUS* pCell = m_cells.GetCell(nRow, nCol);
    if (pCell == nullptr)
        return;
    EnsureVisible(nRow, FALSE);
    CRect rect;
    GetSubItemRect(nRow, nCol, LVIR_BOUNDS, rect);
    // When no cell was ever set to the combo type, no editor exists and the cell stays closed.
    if (m_pEditor == nullptr)
        return;
    CMyCombox& combo = m_pEditor->combo;
    // Removing from the last index down keeps the remaining indexes valid, so both the combo box
    // and m_arrItems empty fully.
    for (int i = static_cast<int>(combo.m_arrItems.size()) - 1; i >= 0; --i)
        combo.DeleteItem(i);
    combo.Clear();
    for (const CString& strItem : pCell->arrItems)
        combo.AddItem(strItem);
    combo.SetCurSel(pCell->nCurItem);
    CRect client;
    GetClientRect(client);
    CRect above;
    // When the cell's bottom is below the client area, as for a half-shown last row, the editor
    // goes over the row above instead.
    if (client.bottom < rect.bottom && nRow > 0 && GetSubItemRect(nRow - 1, nCol, LVIR_BOUNDS, above))
        rect = above;
    // The bottom is pushed down 95 pixels for the drop-down list: bounds (200,36,300,72) give
    // (202,42,298,167).
    rect.DeflateRect(2, 6, 2, -95);
    combo.MoveWindow(rect, TRUE);
    combo.ShowWindow(SW_SHOW);
    // The cell is recorded only once the editor is shown; until then IsEditorOn is false for it.
    m_pEditor->nRow = nRow;
    m_pEditor->nCol = nCol;
    combo.Invalidate();
}

void CMyListCtrl2::CloseCellEditor()
{
    if (m_pEditor == nullptr || m_pEditor->nRow < 0 || m_pEditor->nCol < 0)
        return;
    const int nRow = m_pEditor->nRow;
    const int nCol = m_pEditor->nCol;
    // The choice is saved and the cell repainted only when the store still holds the cell.
    if (m_cells.IsCellValid(nRow, nCol, 1)) {
        m_cells.SetCellCurItem(nRow, nCol, m_pEditor->combo.GetSelection());
        RedrawCell(nRow, nCol);
    }
    // Even when its cell is gone the editor must not stay over another row.
    m_pEditor->nRow = -1;
    m_pEditor->nCol = -1;
    m_pEditor->combo.ShowDropDown(FALSE);
    m_pEditor->combo.ShowWindow(SW_HIDE);
}

LRESULT CMyListCtrl2::OnComboSelChange(WPARAM, LPARAM lParam)
{
    // A selection change while no cell is open is dropped.
    if (m_pEditor == nullptr || m_pEditor->nRow < 0 || m_pEditor->nCol < 0)
        return 0;
    const int nRow = m_pEditor->nRow;
    m_cells.SetCellCurItem(nRow, m_pEditor->nCol, static_cast<int>(lParam));
    // The parent gets the row as wParam and the chosen index as lParam; the column is not passed.
    SendToParent(WM_LISTCTRL_COMBOSELCHANGE, static_cast<WPARAM>(nRow), lParam);
    return 0;
}

LRESULT CMyListCtrl2::OnHeaderItemClick(WPARAM wParam, LPARAM lParam)
{
    // Header clicks go on to the parent with their parameters unchanged.
    SendToParent(WM_HEADER_ITEMCLICK, wParam, lParam);
    return 0;
}

// --- Scrolling and the mouse -------------------------------------------------------------------

void CMyListCtrl2::OnVScroll(UINT, UINT, CScrollBar*)
{
    // The editor closes before the list scrolls, so it never floats over a row that moved, and the
    // parent is posted that the view changed.
    CloseCellEditor();
    if (CWnd* pParent = GetParent())
        pParent->PostMessage(WM_LISTCTRL_VIEWCHANGED, 0, 0);
    Default();
}

BOOL CMyListCtrl2::OnMouseWheel(UINT, short, CPoint)
{
    // As for a scroll bar move: the editor closes, the parent is told, then Default scrolls.
    CloseCellEditor();
    if (CWnd* pParent = GetParent())
        pParent->PostMessage(WM_LISTCTRL_VIEWCHANGED, 0, 0);
    return static_cast<BOOL>(Default());
}

BOOL CMyListCtrl2::OnEndScroll(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* pScroll = reinterpret_cast<const NMLVSCROLL*>(pNMHDR);
    if (m_pEditor == nullptr || m_pEditor->nRow < 0)
        return FALSE;
    // However the rows moved (keys, EnsureVisible, the page's own scrolling), the editor must
    // not stay over a row it does not belong to; sideways it follows its cell.
    if (pScroll->dy != 0) {
        CloseCellEditor();
    } else if (pScroll->dx != 0) {
        CRect rect;
        m_pEditor->combo.GetWindowRect(rect);
        ScreenToClient(rect);
        // The editor moves opposite to the scroll: a dx of 20 moves it 20 pixels left.
        rect.OffsetRect(-pScroll->dx, 0);
        m_pEditor->combo.MoveWindow(rect, TRUE);
    }
    return FALSE;
}

void CMyListCtrl2::OnMouseMove(UINT nFlags, CPoint point)
{
    // Only rows on the page are tested, from the top index up to a full page past it.
    const int nTop = GetTopIndex();
    const int nLast = nTop + GetCountPerPage();
    int nRow = -1;
    for (int r = nTop; r < nLast; ++r) {
        CRect rect;
        if (GetItemRect(r, rect, LVIR_BOUNDS) && rect.PtInRect(point)) {
            nRow = r;
            break;
        }
    }
    int nCol = -1;
    if (nRow >= 0) {
        CHeaderCtrl* pHeader = GetHeaderCtrl();
        const int nColumns = pHeader ? pHeader->GetItemCount() : 0;
        for (int c = 0; c < nColumns; ++c) {
            CRect rect;
            if (!GetSubItemRect(nRow, c, LVIR_BOUNDS, rect))
                continue;
            // Column 0's bounds are the whole row: end it where column 1 begins.
            CRect next;
            if (c == 0 && nColumns >= 2 && GetSubItemRect(nRow, 1, LVIR_BOUNDS, next))
                rect.right = next.left - 1;
            if (rect.PtInRect(point)) {
                nCol = c;
                break;
            }
        }
    }
    CELL_STATUS* pCell = nCol >= 0 ? m_cells.GetCell(nRow, nCol) : nullptr;
    // Hover moves only to a cell that differs from the current one and has no open editor; the old
    // hover cell is cleared and repainted first.
    if (pCell != nullptr && !IsEditorOn(nRow, nCol) && pCell != m_cells.GetHoverCell()) {
        CELL_STATUS* pOld = m_cells.GetHoverCell();
        if (pOld != nullptr && pOld->bHover) {
            pOld->bHover = FALSE;
            int nOldRow = 0;
            int nOldCol = 0;
            // The old cell's row and column come from its nKey, through SplitCellKey.
            SplitCellKey(pOld->nKey, nOldRow, nOldCol);
            RedrawCell(nOldRow, nOldCol);
        }
        // A disabled cell never takes the hover.
        if (pCell->bEnable) {
            pCell->bHover = TRUE;
            m_cells.SetHoverCell(pCell);
            RedrawCell(nRow, nCol);
        }
    }
    // Default lets the list handle the move itself as well.
    Default();
}

// --- CMyDC ------------------------------------------------------------------------------------------
CMyDC::CMyDC(CDC* pTargetDC, const CRect& rect) : m_pOldBitmap(nullptr), m_rect(rect), m_pTargetDC(pTargetDC)
{
    // Without a target DC nothing is made, and the destructor does nothing either.
    if (!m_pTargetDC)
        return;
    CreateCompatibleDC(m_pTargetDC);
    // The bitmap reaches from the origin to rect's bottom-right corner, so drawing at the rect's
    // own coordinates lands inside it. For rect (10,20,110,70) it is 110 by 70, filled white.
    m_bitmap.CreateCompatibleBitmap(m_pTargetDC, m_rect.right, m_rect.bottom);
    m_pOldBitmap = SelectObject(&m_bitmap);
    FillSolidRect(0, 0, m_rect.right, m_rect.bottom, RGB(255, 255, 255));
}

CMyDC::~CMyDC()
{
    if (!m_pTargetDC || !m_hDC)
        return;
    // Only the rect's part is copied back, to the same place: 100 by 50 from (10,20) in that
    // example.
    m_pTargetDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                        SRCCOPY);
    // The old bitmap is selected back before the bitmap is deleted, since a bitmap selected into a
    // DC cannot be deleted.
    SelectObject(m_pOldBitmap);
    m_bitmap.DeleteObject();
    DeleteDC();
}
