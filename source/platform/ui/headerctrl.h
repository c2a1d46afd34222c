// Column headers (CHeaderCtrl), emulated by the layer; every report list owns one.
//
// Rules of the emulation:
// - A child window of class "SysHeader32" holding items in column order, each with a width, a
//   text, a format (HDF_LEFT / HDF_RIGHT / HDF_CENTER, HDF_OWNERDRAW) and an lParam. Items are
//   never reordered.
// - Item i's rectangle: left = the widths of the items before it added up, right = left + its
//   width, top 0, bottom the client height.
// - HDM_LAYOUT: the header wants the font's tmHeight + 8 pixels (the header's font from
//   WM_SETFONT, else the layer's default font), 0 with HDS_HIDDEN. The WINDOWPOS gets x, y and cx
//   of the layout rectangle and that height; the rectangle's top moves down by the height. The
//   owner (the list) places the header with the answer.
// - Painting: the face colour; an HDF_OWNERDRAW item is drawn by WM_DRAWITEM to the parent
//   (ODT_HEADER, itemID the item, ODS_SELECTED while pressed), which the parent reflects to the
//   header's DrawItem when it does not handle it; other items get a raised edge and their text
//   6 pixels in from the sides, vertically centred, on one line.
// - Dividers: the 8 pixels around an item's right edge (right - 4 .. right + 3); where zones
//   meet, the later item's divider wins. A press on a divider sends HDN_BEGINTRACK to the parent;
//   a non-zero answer refuses the drag. Otherwise moving the mouse sends HDN_TRACK, then
//   HDN_ITEMCHANGING (non-zero keeps the width) and HDN_ITEMCHANGED around each width change
//   (new width = mouse x - item left, at least 0); the release sends HDN_ENDTRACK. A double
//   click on a divider sends HDN_DIVIDERDBLCLICK, on an item HDN_ITEMDBLCLICK.
// - With HDS_BUTTONS a press on an item (not a divider) shows it pressed; the release over the
//   same item sends HDN_ITEMCLICK. Without HDS_BUTTONS items do not react.
// - HDM_SETITEM sends HDN_ITEMCHANGING (non-zero refuses the change) and HDN_ITEMCHANGED.
// - Every notification is WM_NOTIFY to the parent with an NMHEADER (iItem, iButton 0, pitem the
//   item's new values where they change, else its width). The wide codes are sent.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

enum : DWORD {
    HDS_HORZ = 0x0000,
    HDS_BUTTONS = 0x0002,
    HDS_HOTTRACK = 0x0004,
    HDS_HIDDEN = 0x0008,
    HDS_DRAGDROP = 0x0040,
    HDS_FULLDRAG = 0x0080,
};

enum : UINT {
    HDI_WIDTH = 0x0001,
    HDI_HEIGHT = HDI_WIDTH,
    HDI_TEXT = 0x0002,
    HDI_FORMAT = 0x0004,
    HDI_LPARAM = 0x0008,
    HDI_BITMAP = 0x0010,
    HDI_IMAGE = 0x0020,
    HDI_ORDER = 0x0080,
};

enum : int {
    HDF_LEFT = 0x0000,
    HDF_RIGHT = 0x0001,
    HDF_CENTER = 0x0002,
    HDF_JUSTIFYMASK = 0x0003,
    HDF_RTLREADING = 0x0004,
    HDF_BITMAP = 0x2000,
    HDF_STRING = 0x4000,
    HDF_OWNERDRAW = 0x8000,
};

enum : UINT {
    HDM_FIRST = 0x1200,
    HDM_GETITEMCOUNT = HDM_FIRST + 0,
    HDM_DELETEITEM = HDM_FIRST + 2,
    HDM_LAYOUT = HDM_FIRST + 5,
    HDM_HITTEST = HDM_FIRST + 6,
    HDM_GETITEMRECT = HDM_FIRST + 7,
    HDM_INSERTITEM = HDM_FIRST + 10,
    HDM_GETITEM = HDM_FIRST + 11,
    HDM_SETITEM = HDM_FIRST + 12,
};

// Notification codes; the layer sends the wide (W) ones.
enum : UINT {
    HDN_FIRST = 0U - 300U,
    HDN_ITEMCHANGINGA = HDN_FIRST - 0,
    HDN_ITEMCHANGEDA = HDN_FIRST - 1,
    HDN_ITEMCLICKA = HDN_FIRST - 2,
    HDN_ITEMDBLCLICKA = HDN_FIRST - 3,
    HDN_DIVIDERDBLCLICKA = HDN_FIRST - 5,
    HDN_BEGINTRACKA = HDN_FIRST - 6,
    HDN_ENDTRACKA = HDN_FIRST - 7,
    HDN_TRACKA = HDN_FIRST - 8,
    HDN_ITEMCHANGINGW = HDN_FIRST - 20,
    HDN_ITEMCHANGEDW = HDN_FIRST - 21,
    HDN_ITEMCLICKW = HDN_FIRST - 22,
    HDN_ITEMDBLCLICKW = HDN_FIRST - 23,
    HDN_DIVIDERDBLCLICKW = HDN_FIRST - 25,
    HDN_BEGINTRACKW = HDN_FIRST - 26,
    HDN_ENDTRACKW = HDN_FIRST - 27,
    HDN_TRACKW = HDN_FIRST - 28,
    HDN_ITEMCHANGING = HDN_ITEMCHANGINGW,
    HDN_ITEMCHANGED = HDN_ITEMCHANGEDW,
    HDN_ITEMCLICK = HDN_ITEMCLICKW,
    HDN_ITEMDBLCLICK = HDN_ITEMDBLCLICKW,
    HDN_DIVIDERDBLCLICK = HDN_DIVIDERDBLCLICKW,
    HDN_BEGINTRACK = HDN_BEGINTRACKW,
    HDN_ENDTRACK = HDN_ENDTRACKW,
    HDN_TRACK = HDN_TRACKW,
};

enum : UINT {
    HHT_NOWHERE = 0x0001,
    HHT_ONHEADER = 0x0002,
    HHT_ONDIVIDER = 0x0004,
    HHT_ONDIVOPEN = 0x0008,
    HHT_ABOVE = 0x0100,
    HHT_BELOW = 0x0200,
    HHT_TORIGHT = 0x0400,
    HHT_TOLEFT = 0x0800,
};

struct HDITEM {
    UINT mask;
    int cxy;
    LPTSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
};
typedef HDITEM* LPHDITEM;
typedef HDITEM HDITEMW;

struct HDLAYOUT {
    RECT* prc;
    WINDOWPOS* pwpos;
};
typedef HDLAYOUT* LPHDLAYOUT;

struct HDHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
};
typedef HDHITTESTINFO* LPHDHITTESTINFO;

struct NMHEADER {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEM* pitem;
};
typedef NMHEADER* LPNMHEADER;

#define WC_HEADER u"SysHeader32"

class CHeaderCtrl : public CWnd {
    DECLARE_DYNAMIC(CHeaderCtrl)
public:
    CHeaderCtrl() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetItemCount() const;
    int InsertItem(int nPos, HDITEM* phdi);
    BOOL DeleteItem(int nPos);
    BOOL GetItem(int nPos, HDITEM* pHeaderItem) const;
    BOOL SetItem(int nPos, HDITEM* pHeaderItem);
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const;
    BOOL Layout(HDLAYOUT* pHeaderLayout);
    int HitTest(LPHDHITTESTINFO pHeaderHitTestInfo);

    // Owner-drawn items (HDF_OWNERDRAW) when the parent leaves them to the header.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Makes sure the "SysHeader32" class exists (dialogs may make headers by class name).
    static void RegisterClass();
};
