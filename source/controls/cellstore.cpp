// The cells of a grid list: creation, kinds, setters, checked rows and row and column deletion.
#include "controls/cellstore.h"

#include <algorithm>
#include <iterator>

namespace {

// The largest row a key can hold: MakeCellKey keeps 24 bits of row above 8 bits of column.
constexpr int kMaxRow = 0xFFFFFF;

}  // namespace

CELL_STATUS::CELL_STATUS(int key, CELL_DRAW_ROUTINE pfnDrawText, CELL_CLICK_ROUTINE pfnClickText) : nKey(key)
{
    Reset(pfnDrawText, pfnClickText);
}

void CELL_STATUS::Reset(CELL_DRAW_ROUTINE pfnDrawText, CELL_CLICK_ROUTINE pfnClickText)
{
    // A reset cell is a plain, enabled text cell with black text on a white ground (COLORREF
    // 0x00FFFFFF) showing item 0.
    nType = CELL_TYPE_TEXT;
    nAlign = CELL_ALIGN_LEFT;
    bBold = FALSE;
    clrText = 0;
    clrBk = 0x00FFFFFF;
    nCurItem = 0;
    bEnable = TRUE;
    bHover = FALSE;
    bCheck = FALSE;
    pfnDraw = pfnDrawText;
    pfnClick = pfnClickText;
}

CCellStore::CCellStore(const CELL_ROUTINES& routines) : m_routines(routines), m_pHoverCell(nullptr) {}

CCellStore::~CCellStore() { DeleteAllCells(); }

BOOL CCellStore::IsCellValid(int nRow, int nCol, int nMode) const
{
    // A negative column or a row past 24 bits would share its key with another cell.
    if (nRow < 0 || nRow > kMaxRow || nCol < 0 || nCol >= CELL_MAX_COLUMNS)
        return FALSE;
    // Mode 0 checks only the position; any other mode also needs the cell to exist.
    if (nMode == 0)
        return TRUE;
    return GetCell(nRow, nCol) != nullptr ? TRUE : FALSE;
}

CELL_STATUS* CCellStore::GetCell(int nRow, int nCol) const
{
    if (nRow < 0 || nRow > kMaxRow || nCol < 0 || nCol >= CELL_MAX_COLUMNS)
        return nullptr;
    // Example: row 3, column 5 gives the key 3 << 8 | 5 = 773.
    auto it = m_mapCells.find(MakeCellKey(nRow, nCol));
    return it == m_mapCells.end() ? nullptr : it->second;
}

int CCellStore::GetCellCount() const { return static_cast<int>(m_mapCells.size()); }

void CCellStore::InsertColumnAlign(int nIndex, int nAlign)
{
    // An index outside the list, -1 included, appends the alignment as the last column's.
    if (nIndex < 0 || nIndex >= static_cast<int>(m_lstColumnAlign.size())) {
        m_lstColumnAlign.push_back(nAlign);
        return;
    }
    m_lstColumnAlign.insert(std::next(m_lstColumnAlign.begin(), nIndex), nAlign);
}

BOOL CCellStore::EraseColumnAlign(int nCol)
{
    if (nCol < 0 || nCol >= static_cast<int>(m_lstColumnAlign.size()))
        return FALSE;
    m_lstColumnAlign.erase(std::next(m_lstColumnAlign.begin(), nCol));
    return TRUE;
}

int CCellStore::GetColumnAlign(int nCol) const
{
    if (nCol < 0 || nCol >= static_cast<int>(m_lstColumnAlign.size()))
        return CELL_ALIGN_LEFT;
    // The list is walked from its start, so the lookup takes as many steps as the column index.
    return *std::next(m_lstColumnAlign.begin(), nCol);
}

int CCellStore::AlignFromColumnFormat(int nFormat)
{
    switch (nFormat) {
        // Formats 1 and 2 swap places: LVCFMT_RIGHT (1) gives CELL_ALIGN_RIGHT (2) and
        // LVCFMT_CENTER (2) gives CELL_ALIGN_CENTER (1). Any other value comes back unchanged.
        case 0: return CELL_ALIGN_LEFT;
        case 1: return CELL_ALIGN_RIGHT;
        case 2: return CELL_ALIGN_CENTER;
        default: return nFormat;
    }
}

CCellStore::Change CCellStore::SetCellText(int nRow, int nCol, const CString& strText)
{
    if (!IsCellValid(nRow, nCol, 0))
        return Change::Missing;
    CELL_STATUS* pCell = GetCell(nRow, nCol);
    if (pCell == nullptr) {
        const int nKey = MakeCellKey(nRow, nCol);
        // The new cell takes its column's alignment and is owned by the map until PutCell replaces
        // it or DeleteAllCells frees it.
        pCell = new CELL_STATUS(nKey, m_routines.pfnDrawText, m_routines.pfnClickText);
        pCell->arrItems.push_back(strText);
        pCell->nAlign = GetColumnAlign(nCol);
        PutCell(nKey, pCell);
        return Change::Changed;
    }
    // A combo cell's items are its choices: its text changes only through the editor.
    if (pCell->nType == CELL_TYPE_COMBO)
        return Change::Unchanged;
    // An existing cell with no items gets the text as item 0.
    if (pCell->arrItems.empty()) {
        pCell->arrItems.push_back(strText);
        return Change::Changed;
    }
    // Equal text reports Unchanged, so the list can skip the redraw.
    if (pCell->arrItems[0] == strText)
        return Change::Unchanged;
    pCell->arrItems[0] = strText;
    return Change::Changed;
}

CString CCellStore::GetCellText(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    if (pCell == nullptr)
        return CString();
    // nCurItem is stored without a range check by SetCellCurItem, so an index outside the items is
    // caught here.
    if (pCell->nCurItem < 0 || pCell->nCurItem >= static_cast<int>(pCell->arrItems.size()))
        return CString();
    return pCell->arrItems[static_cast<size_t>(pCell->nCurItem)];
}

BOOL CCellStore::AddCellComboItem(int nRow, int nCol, const CString& strText)
{
    CELL_STATUS* pCell = GetCell(nRow, nCol);
    if (pCell == nullptr || pCell->nType != CELL_TYPE_COMBO)
        return FALSE;
    // Duplicates are refused without regard to case: "Yes" is not added after "yes".
    for (const CString& strItem : pCell->arrItems) {
        if (strItem.CompareNoCase(strText) == 0)
            return FALSE;
    }
    pCell->arrItems.push_back(strText);
    // The look is chosen again after each item, so the second item switches the cell from the text
    // look to the combo look.
    ChooseComboRoutines(pCell);
    return TRUE;
}

void CCellStore::ChooseComboRoutines(CELL_STATUS* pCell) const
{
    if (pCell->arrItems.size() >= 2) {
        pCell->pfnDraw = m_routines.pfnDrawCombo;
        pCell->pfnClick = m_routines.pfnClickCombo;
    } else {
        pCell->pfnDraw = m_routines.pfnDrawText;
        pCell->pfnClick = m_routines.pfnClickText;
    }
}

CCellStore::Change CCellStore::SetCellType(int nRow, int nCol, int nType)
{
    CELL_STATUS* pCell = GetCell(nRow, nCol);
    if (pCell == nullptr)
        return Change::Missing;
    // Setting the kind a cell already has changes nothing, not even its routines.
    if (pCell->nType == nType)
        return Change::Unchanged;
    pCell->nType = nType;
    switch (nType) {
        case CELL_TYPE_LINK:
            // A link cell gets the link colour and routines but keeps its alignment.
            pCell->clrText = CELL_LINK_TEXT_COLOR;
            pCell->pfnDraw = m_routines.pfnDrawLink;
            pCell->pfnClick = m_routines.pfnClickLink;
            break;
        case CELL_TYPE_COMBO:
            pCell->nAlign = CELL_ALIGN_LEFT;
            ChooseComboRoutines(pCell);
            break;
        case CELL_TYPE_BUTTON:
            pCell->nAlign = CELL_ALIGN_CENTER;
            pCell->pfnDraw = m_routines.pfnDrawButton;
            pCell->pfnClick = m_routines.pfnClickButton;
            break;
        case CELL_TYPE_CHECK:
            pCell->nAlign = CELL_ALIGN_LEFT;
            pCell->pfnDraw = m_routines.pfnDrawCheck;
            pCell->pfnClick = m_routines.pfnClickCheck;
            break;
        default:
            // The text kind keeps the look the cell has; an unknown kind is only stored.
            break;
    }
    return Change::Changed;
}

namespace {

// One compare-then-store routine serves every field setter through a pointer to the member.
template <class T> CCellStore::Change StoreField(CELL_STATUS* pCell, T CELL_STATUS::*pField, T value)
{
    if (pCell == nullptr)
        return CCellStore::Change::Missing;
    // The value is compared first, so Unchanged means the field already held it.
    if (pCell->*pField == value)
        return CCellStore::Change::Unchanged;
    pCell->*pField = value;
    return CCellStore::Change::Changed;
}

}  // namespace

CCellStore::Change CCellStore::SetCellBold(int nRow, int nCol, BOOL bBold)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::bBold, bBold);
}

CCellStore::Change CCellStore::SetCellTextColor(int nRow, int nCol, DWORD clr)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::clrText, clr);
}

CCellStore::Change CCellStore::SetCellBkColor(int nRow, int nCol, DWORD clr)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::clrBk, clr);
}

CCellStore::Change CCellStore::SetCellEnable(int nRow, int nCol, BOOL bEnable)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::bEnable, bEnable);
}

CCellStore::Change CCellStore::SetCellCheck(int nRow, int nCol, BOOL bCheck)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::bCheck, bCheck);
}

CCellStore::Change CCellStore::SetCellAlign(int nRow, int nCol, int nAlign)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::nAlign, nAlign);
}

CCellStore::Change CCellStore::SetCellCurItem(int nRow, int nCol, int nItem)
{
    return StoreField(GetCell(nRow, nCol), &CELL_STATUS::nCurItem, nItem);
}

int CCellStore::GetCellType(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    // A missing cell reads as 0 or FALSE here and in the getters below, the same as a stored zero.
    return pCell ? pCell->nType : 0;
}

int CCellStore::GetCellAlign(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->nAlign : 0;
}

BOOL CCellStore::GetCellBold(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->bBold : FALSE;
}

DWORD CCellStore::GetCellTextColor(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->clrText : 0;
}

DWORD CCellStore::GetCellBkColor(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->clrBk : 0;
}

BOOL CCellStore::GetCellEnable(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->bEnable : FALSE;
}

BOOL CCellStore::GetCellCheck(int nRow, int nCol) const
{
    const CELL_STATUS* pCell = GetCell(nRow, nCol);
    return pCell ? pCell->bCheck : FALSE;
}

BOOL CCellStore::SetRowCheck(int nRow, BOOL bCheck)
{
    if (GetCell(nRow, 0) == nullptr)
        return FALSE;
    const BOOL bWas = IsRowChecked(nRow);
    const BOOL bNow = bCheck ? TRUE : FALSE;
    // The list changes only on a real change, so each row appears at most once and keeps the place
    // where it was first checked.
    if (bWas != bNow) {
        if (bNow) {
            m_lstCheckedRows.push_back(nRow);
            // The iterator to the new last element stays valid, because std::list iterators
            // survive inserts and erases elsewhere in the list.
            m_mapCheckedPlaces.emplace(nRow, std::prev(m_lstCheckedRows.end()));
        } else {
            auto it = m_mapCheckedPlaces.find(nRow);
            // The row is sure to be in the map here, because bWas was TRUE.
            m_lstCheckedRows.erase(it->second);
            m_mapCheckedPlaces.erase(it);
        }
    }
    return bWas;
}

BOOL CCellStore::IsRowChecked(int nRow) const { return m_mapCheckedPlaces.count(nRow) != 0 ? TRUE : FALSE; }

BOOL CCellStore::IsAllRowsChecked(int nItemCount) const
{
    // An empty list never counts as all checked, not even for nItemCount 0.
    return !m_lstCheckedRows.empty() && static_cast<int>(m_lstCheckedRows.size()) == nItemCount ? TRUE : FALSE;
}

CELL_STATUS* CCellStore::TakeCell(int nKey)
{
    auto it = m_mapCells.find(nKey);
    if (it == m_mapCells.end())
        return nullptr;
    CELL_STATUS* pCell = it->second;
    m_mapCells.erase(it);
    return pCell;
}

void CCellStore::PutCell(int nKey, CELL_STATUS* pCell)
{
    // A null cell (an empty position taken by TakeCell) leaves the target slot absent, so a gap in
    // the grid moves along with the cells.
    if (pCell == nullptr)
        return;
    pCell->nKey = nKey;
    // operator[] creates a null slot when the key is absent.
    CELL_STATUS*& pSlot = m_mapCells[nKey];
    // Moves only ever fill a slot they emptied; never lose a cell if that ever changes.
    if (pSlot != nullptr && pSlot != pCell) {
        if (m_pHoverCell == pSlot)
            m_pHoverCell = nullptr;
        delete pSlot;
    }
    pSlot = pCell;
}

void CCellStore::ResetCell(CELL_STATUS* pCell, int nKey) const
{
    // Reset leaves arrItems alone, so the cell keeps its items.
    pCell->Reset(m_routines.pfnDrawText, m_routines.pfnClickText);
    pCell->nKey = nKey;
}

BOOL CCellStore::DeleteRow(int nRow, int nItemCount, int nColumnCount)
{
    // A row past the last one would move its cells over the last row's.
    if (GetCell(nRow, 0) == nullptr || nRow >= nItemCount)
        return FALSE;
    // The hover mark is dropped first because cells are about to change position.
    ForgetHoverCell();
    // Example: 5 rows, deleting row 1: rows 2, 3 and 4 move up to 1, 2 and 3, and the cell taken
    // from row 1 is reset and placed at row 4.
    const int nLast = nItemCount - 1;
    for (int nCol = 0; nCol < nColumnCount && nCol < CELL_MAX_COLUMNS; ++nCol) {
        CELL_STATUS* pTaken = TakeCell(MakeCellKey(nRow, nCol));
        for (int i = nRow + 1; i <= nLast; ++i)
            PutCell(MakeCellKey(i - 1, nCol), TakeCell(MakeCellKey(i, nCol)));
        // When row nRow had no cell in this column, the last row's slot is left empty after the
        // moves.
        if (pTaken != nullptr) {
            ResetCell(pTaken, MakeCellKey(nLast, nCol));
            PutCell(pTaken->nKey, pTaken);
        }
    }
    // Example: checked rows 4, 1, 6 with row 1 deleted become 3, 5 in the same order; the map is
    // rebuilt because its keys, the row numbers, changed.
    m_lstCheckedRows.remove(nRow);
    m_mapCheckedPlaces.clear();
    for (auto it = m_lstCheckedRows.begin(); it != m_lstCheckedRows.end(); ++it) {
        if (*it > nRow)
            --*it;
        m_mapCheckedPlaces.emplace(*it, it);
    }
    return TRUE;
}

BOOL CCellStore::DeleteColumn(int nCol, int nColumnCount, int nItemCount)
{
    // A column past the last one would move its cells over the last column's.
    if (nCol < 0 || nCol >= nColumnCount || nColumnCount > CELL_MAX_COLUMNS)
        return FALSE;
    ForgetHoverCell();
    const int nLast = nColumnCount - 1;
    // Rows are capped at kMaxRow, the highest row a key can hold.
    for (int nRow = 0; nRow < nItemCount && nRow <= kMaxRow; ++nRow) {
        CELL_STATUS* pTaken = TakeCell(MakeCellKey(nRow, nCol));
        for (int j = nCol + 1; j <= nLast; ++j)
            PutCell(MakeCellKey(nRow, j - 1), TakeCell(MakeCellKey(nRow, j)));
        if (pTaken != nullptr) {
            ResetCell(pTaken, MakeCellKey(nRow, nLast));
            PutCell(pTaken->nKey, pTaken);
        }
    }
    // The alignments after nCol move down one place with the cells.
    EraseColumnAlign(nCol);
    return TRUE;
}

void CCellStore::DeleteAllCells()
{
    // Checked rows and column alignments are left as they are; only the cells and the hover mark
    // go.
    m_pHoverCell = nullptr;
    for (auto& entry : m_mapCells)
        delete entry.second;
    m_mapCells.clear();
}

void CCellStore::ForgetHoverCell()
{
    // The cell loses its hover look as well, since nothing else would clear it once the mark is
    // gone.
    if (m_pHoverCell != nullptr)
        m_pHoverCell->bHover = FALSE;
    m_pHoverCell = nullptr;
}
