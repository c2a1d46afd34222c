// Window messages, notification codes, styles and the records that messages carry.
//
// The numbers are the system's own, because the program's code compares, stores and posts
// them (WM_USER + n messages travel between windows and processes).
#pragma once

#include "platform/ui/wintypes.h"

// --- Messages -------------------------------------------------------------------------------
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETREDRAW = 0x000B,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_SYSCOLORCHANGE = 0x0015,
    WM_SHOWWINDOW = 0x0018,
    WM_CTLCOLOR = 0x0019,  // the message map's single entry for every WM_CTLCOLOR* message
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_MOUSEACTIVATE = 0x0021,
    WM_GETMINMAXINFO = 0x0024,
    WM_QUERYDRAGICON = 0x0037,
    WM_DRAWITEM = 0x002B,
    WM_MEASUREITEM = 0x002C,
    WM_DELETEITEM = 0x002D,
    WM_COMPAREITEM = 0x0039,
    WM_SETFONT = 0x0030,
    WM_GETFONT = 0x0031,
    WM_WINDOWPOSCHANGING = 0x0046,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_NOTIFY = 0x004E,
    WM_HELP = 0x0053,
    WM_GETICON = 0x007F,
    WM_SETICON = 0x0080,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_NCCALCSIZE = 0x0083,
    WM_NCHITTEST = 0x0084,
    WM_NCPAINT = 0x0085,
    WM_NCACTIVATE = 0x0086,
    WM_GETDLGCODE = 0x0087,
    WM_NCMOUSEMOVE = 0x00A0,
    WM_NCLBUTTONDOWN = 0x00A1,
    // A range test WM_KEYFIRST <= m && m <= WM_KEYLAST takes in every key message, 0x0100 up to
    // 0x0109, including numbers between WM_SYSCHAR and WM_KEYLAST that have no name here.
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCLBUTTONDBLCLK = 0x00A3,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_KEYFIRST = 0x0100,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_KEYLAST = 0x0109,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    // The WM_CTLCOLOR* messages run from 0x0132 to 0x0138 in the same order as the CTLCOLOR_*
    // kinds further down.
    WM_CTLCOLORMSGBOX = 0x0132,
    WM_CTLCOLOREDIT = 0x0133,
    WM_CTLCOLORLISTBOX = 0x0134,
    WM_CTLCOLORBTN = 0x0135,
    WM_CTLCOLORDLG = 0x0136,
    WM_CTLCOLORSCROLLBAR = 0x0137,
    WM_CTLCOLORSTATIC = 0x0138,
    // WM_MOUSEFIRST shares its number with WM_MOUSEMOVE and WM_MOUSELAST with WM_MOUSEWHEEL, so
    // the range 0x0200..0x020A covers every client-area mouse message listed here.
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_MOUSELAST = 0x020A,
    WM_CAPTURECHANGED = 0x0215,
    WM_DEVICECHANGE = 0x0219,
    WM_MOUSEHOVER = 0x02A1,
    WM_MOUSELEAVE = 0x02A3,
    WM_PRINT = 0x0317,
    WM_PRINTCLIENT = 0x0318,
    // Numbers from WM_USER up to below WM_APP are private to each window class, so one number
    // means different things to different classes; WM_APP and above are free for the program's own
    // use.
    WM_USER = 0x0400,
    WM_APP = 0x8000,
};

// Dialog messages (WM_USER range of the dialog class).
enum : UINT {
    // These reuse the first WM_USER numbers, so they mean something only to a dialog and must be
    // sent to nothing else.
    DM_GETDEFID = WM_USER + 0,
    DM_SETDEFID = WM_USER + 1,
    // Found in the high word of a DM_GETDEFID answer when a default button exists; the low word
    // then holds that button's id.
    DC_HASDEFID = 0x534B,
};

// Messages a parent gets back from its child control through reflection (see window.h).
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;

// WM_ACTIVATE states, WM_SIZE kinds, WM_SHOWWINDOW reasons.
enum : UINT {
    // The WA_* states are read from the low word of WM_ACTIVATE's wParam and the SIZE_* kinds from
    // WM_SIZE's wParam; the two sets reuse the same small numbers.
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2,
};

// Mouse key flags (wParam of the mouse messages).
enum : UINT {
    // These are bits that combine: the left button held with Ctrl down gives MK_LBUTTON |
    // MK_CONTROL = 0x0009.
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};
// The size of one wheel notch; real deltas can be multiples of it or fractions of it.
inline constexpr short WHEEL_DELTA = 120;
// The delta sits in the high word of wParam and is signed: wParam 0xFF880000 gives HIWORD 0xFF88,
// read as short -120, which is one notch toward the user.
inline constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }

// Hit-test codes (WM_NCHITTEST results, wParam of the non-client mouse messages).
enum : int {
    // The type is int because two codes are negative; numbers missing from the run, such as 4 to 7
    // and 19, are codes with no name here.
    HTERROR = -2,
    HTTRANSPARENT = -1,
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTMINBUTTON = 8,
    HTMAXBUTTON = 9,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
    HTBORDER = 18,
    HTCLOSE = 20,
    HTHELP = 21,
};

// WM_SYSCOMMAND codes.
enum : UINT {
    // The system uses the low four bits of WM_SYSCOMMAND's wParam itself, so a handler compares
    // wParam & 0xFFF0 against these codes.
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
    SC_CONTEXTHELP = 0xF180,
};

// Virtual key codes (wParam of the key messages).
enum : UINT {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    // VK_MENU is the Alt key.
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    // VK_PRIOR is Page Up and VK_NEXT is Page Down.
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    // The function keys are numbered without gaps, so VK_F1 + n is key F(n + 1); VK_F12 = 0x70 +
    // 11.
    VK_F1 = 0x70,
    VK_F12 = 0x7B,
};

// Standard command ids (dialog results, message box answers).
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDCLOSE = 8,
    IDHELP = 9,
    // IDC_STATIC is -1, which as a 16-bit control id reads 0xFFFF, so every label that uses it
    // shares the same id.
    IDC_STATIC = -1,
};

// --- Window styles --------------------------------------------------------------------------
enum : DWORD {
    // WS_OVERLAPPED has no bits set, so a window counts as overlapped only when neither WS_POPUP
    // nor WS_CHILD is set.
    WS_OVERLAPPED = 0x00000000,
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
    WS_DISABLED = 0x08000000,
    WS_CLIPSIBLINGS = 0x04000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_MAXIMIZE = 0x01000000,
    // WS_CAPTION is the two bits WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000), so testing for
    // a caption needs (style & WS_CAPTION) == WS_CAPTION.
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_VSCROLL = 0x00200000,
    WS_HSCROLL = 0x00100000,
    WS_SYSMENU = 0x00080000,
    WS_THICKFRAME = 0x00040000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    // WS_MINIMIZEBOX and WS_MAXIMIZEBOX share their bits with WS_GROUP and WS_TABSTOP; which one a
    // bit means depends on whether the window is top-level or a dialog control.
    WS_MINIMIZEBOX = 0x00020000,
    WS_MAXIMIZEBOX = 0x00010000,
    // Made up of WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX:
    // 0x00C00000 + 0x80000 + 0x40000 + 0x20000 + 0x10000 = 0x00CF0000.
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    // WS_POPUP | WS_BORDER | WS_SYSMENU = 0x80000000 + 0x00800000 + 0x00080000.
    WS_POPUPWINDOW = 0x80880000,

    // Extended styles travel in their own DWORD, apart from the style, so their numbers can
    // overlap the plain and control styles without conflict.
    WS_EX_DLGMODALFRAME = 0x00000001,
    WS_EX_TOPMOST = 0x00000008,
    WS_EX_TRANSPARENT = 0x00000020,
    WS_EX_TOOLWINDOW = 0x00000080,
    WS_EX_WINDOWEDGE = 0x00000100,
    WS_EX_CLIENTEDGE = 0x00000200,
    WS_EX_STATICEDGE = 0x00020000,
    WS_EX_APPWINDOW = 0x00040000,

    // Dialog styles.
    DS_SETFONT = 0x40,
    // Dialog and control styles share the low 16 bits and mean something different for each class:
    // 0x1 is BS_DEFPUSHBUTTON, SS_CENTER, ES_CENTER or CBS_SIMPLE depending on the control.
    DS_MODALFRAME = 0x80,
    DS_CENTER = 0x0800,
    DS_CONTROL = 0x0400,

    // Buttons.
    BS_PUSHBUTTON = 0x0,
    // The low four bits name exactly one button kind; they are not flags to combine.
    BS_DEFPUSHBUTTON = 0x1,
    BS_CHECKBOX = 0x2,
    BS_AUTOCHECKBOX = 0x3,
    BS_RADIOBUTTON = 0x4,
    BS_3STATE = 0x5,
    BS_AUTO3STATE = 0x6,
    BS_GROUPBOX = 0x7,
    BS_AUTORADIOBUTTON = 0x9,
    BS_OWNERDRAW = 0xB,
    // The kind is read by masking: BS_AUTORADIOBUTTON | BS_LEFTTEXT | WS_TABSTOP masked with 0xF
    // gives 9.
    BS_TYPEMASK = 0xF,
    BS_LEFTTEXT = 0x20,
    BS_LEFT = 0x100,
    BS_RIGHT = 0x200,
    // BS_CENTER is BS_LEFT | BS_RIGHT, so a style with BS_CENTER also passes a single-bit test for
    // BS_LEFT; compare style & BS_CENTER against each value instead.
    BS_CENTER = 0x300,
    BS_TOP = 0x400,
    BS_BOTTOM = 0x800,
    // BS_VCENTER is BS_TOP | BS_BOTTOM and needs the same masked comparison.
    BS_VCENTER = 0xC00,
    BS_MULTILINE = 0x2000,
    BS_NOTIFY = 0x4000,
    BS_FLAT = 0x8000,

    // Statics.
    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_ICON = 0x3,
    SS_BLACKRECT = 0x4,
    SS_WHITERECT = 0x6,
    SS_SIMPLE = 0xB,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_OWNERDRAW = 0xD,
    SS_BITMAP = 0xE,
    // The low five bits hold one static kind, so SS_BITMAP (0xE) and SS_OWNERDRAW (0xD) must be
    // told apart through style & SS_TYPEMASK, never through single bits.
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,
    SS_NOTIFY = 0x100,
    SS_CENTERIMAGE = 0x200,
    SS_SUNKEN = 0x1000,

    // Edits.
    ES_LEFT = 0x0,
    ES_CENTER = 0x1,
    ES_RIGHT = 0x2,
    ES_MULTILINE = 0x4,
    ES_UPPERCASE = 0x8,
    ES_LOWERCASE = 0x10,
    ES_PASSWORD = 0x20,
    ES_AUTOVSCROLL = 0x40,
    ES_AUTOHSCROLL = 0x80,
    ES_NOHIDESEL = 0x100,
    ES_READONLY = 0x800,
    ES_WANTRETURN = 0x1000,
    ES_NUMBER = 0x2000,

    // Combo boxes.
    CBS_SIMPLE = 0x1,
    CBS_DROPDOWN = 0x2,
    // CBS_DROPDOWNLIST is CBS_SIMPLE | CBS_DROPDOWN, so the combo kind is read as (style & 0x3).
    CBS_DROPDOWNLIST = 0x3,
    CBS_OWNERDRAWFIXED = 0x10,
    CBS_OWNERDRAWVARIABLE = 0x20,
    CBS_AUTOHSCROLL = 0x40,
    CBS_SORT = 0x100,
    CBS_HASSTRINGS = 0x200,
    CBS_NOINTEGRALHEIGHT = 0x400,

    // Tab controls.
    TCS_SCROLLOPPOSITE = 0x0001,
    TCS_BOTTOM = 0x0002,
    TCS_FLATBUTTONS = 0x0008,
    TCS_FORCEICONLEFT = 0x0010,
    TCS_FORCELABELLEFT = 0x0020,
    // TCS_TABS and TCS_SINGLELINE are 0: they are what a tab control is when neither TCS_BUTTONS
    // nor TCS_MULTILINE is set.
    TCS_TABS = 0x0000,
    TCS_BUTTONS = 0x0100,
    TCS_SINGLELINE = 0x0000,
    TCS_MULTILINE = 0x0200,
    TCS_FIXEDWIDTH = 0x0400,
    TCS_FOCUSONBUTTONDOWN = 0x1000,
    TCS_OWNERDRAWFIXED = 0x2000,
    TCS_TOOLTIPS = 0x4000,
    TCS_FOCUSNEVER = 0x8000,
};

// --- Control messages and notifications -------------------------------------------------------
enum : UINT {
    // Buttons.
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_GETSTATE = 0x00F2,
    BM_SETSTATE = 0x00F3,
    BM_SETSTYLE = 0x00F4,
    BM_CLICK = 0x00F5,
    BM_GETIMAGE = 0x00F6,
    BM_SETIMAGE = 0x00F7,
    // BM_GETCHECK answers one of the first three values; BM_GETSTATE can add the BST_PUSHED and
    // BST_FOCUS bits.
    BST_UNCHECKED = 0x0000,
    BST_CHECKED = 0x0001,
    BST_INDETERMINATE = 0x0002,
    BST_PUSHED = 0x0004,
    BST_FOCUS = 0x0008,
    // Notification codes arrive in the high word of WM_COMMAND's wParam and are read by control
    // kind: 0 is BN_CLICKED from a button and STN_CLICKED from a static.
    BN_CLICKED = 0,
    BN_PAINT = 1,
    BN_DOUBLECLICKED = 5,
    BN_SETFOCUS = 6,
    BN_KILLFOCUS = 7,

    // Statics.
    STM_SETICON = 0x0170,
    STM_GETICON = 0x0171,
    STM_SETIMAGE = 0x0172,
    STM_GETIMAGE = 0x0173,
    STN_CLICKED = 0,
    STN_DBLCLK = 1,
    // The image kind passed as wParam with STM_SETIMAGE, STM_GETIMAGE, BM_SETIMAGE and
    // BM_GETIMAGE.
    IMAGE_BITMAP = 0,
    IMAGE_ICON = 1,

    // Edits.
    EM_GETSEL = 0x00B0,
    EM_SETSEL = 0x00B1,
    EM_GETMODIFY = 0x00B8,
    EM_SETMODIFY = 0x00B9,
    EM_GETLINECOUNT = 0x00BA,
    EM_REPLACESEL = 0x00C2,
    EM_LIMITTEXT = 0x00C5,
    // The same number as EM_LIMITTEXT.
    EM_SETLIMITTEXT = 0x00C5,
    EM_SETPASSWORDCHAR = 0x00CC,
    EM_SETREADONLY = 0x00CF,
    EM_GETLIMITTEXT = 0x00D5,
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_UPDATE = 0x0400,
    EN_MAXTEXT = 0x0501,

    // Combo boxes.
    CB_GETEDITSEL = 0x0140,
    CB_LIMITTEXT = 0x0141,
    CB_SETEDITSEL = 0x0142,
    CB_ADDSTRING = 0x0143,
    CB_DELETESTRING = 0x0144,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_INSERTSTRING = 0x014A,
    CB_RESETCONTENT = 0x014B,
    CB_FINDSTRING = 0x014C,
    CB_SELECTSTRING = 0x014D,
    CB_SETCURSEL = 0x014E,
    CB_SHOWDROPDOWN = 0x014F,
    CB_GETITEMDATA = 0x0150,
    CB_SETITEMDATA = 0x0151,
    CB_GETDROPPEDCONTROLRECT = 0x0152,
    CB_SETITEMHEIGHT = 0x0153,
    CB_GETITEMHEIGHT = 0x0154,
    CB_GETDROPPEDSTATE = 0x0157,
    CB_FINDSTRINGEXACT = 0x0158,
    CBN_SELCHANGE = 1,
    CBN_DBLCLK = 2,
    CBN_SETFOCUS = 3,
    CBN_KILLFOCUS = 4,
    CBN_EDITCHANGE = 5,
    CBN_EDITUPDATE = 6,
    CBN_DROPDOWN = 7,
    CBN_CLOSEUP = 8,
    CBN_SELENDOK = 9,
    CBN_SELENDCANCEL = 10,

    // Tab controls.
    TCM_FIRST = 0x1300,
    // TCM numbers are offsets from TCM_FIRST and are not in order of value: TCM_GETITEM is 0x1300
    // + 60 = 0x133C.
    TCM_GETIMAGELIST = TCM_FIRST + 2,
    TCM_GETITEMCOUNT = TCM_FIRST + 4,
    TCM_GETITEM = TCM_FIRST + 60,
    TCM_SETITEM = TCM_FIRST + 61,
    TCM_INSERTITEM = TCM_FIRST + 62,
    TCM_DELETEITEM = TCM_FIRST + 8,
    TCM_DELETEALLITEMS = TCM_FIRST + 9,
    TCM_GETITEMRECT = TCM_FIRST + 10,
    TCM_GETCURSEL = TCM_FIRST + 11,
    TCM_SETCURSEL = TCM_FIRST + 12,
    TCM_HITTEST = TCM_FIRST + 13,
    TCM_ADJUSTRECT = TCM_FIRST + 40,
    TCM_SETITEMSIZE = TCM_FIRST + 41,
    TCM_SETPADDING = TCM_FIRST + 43,
    TCM_GETROWCOUNT = TCM_FIRST + 44,
    TCM_GETCURFOCUS = TCM_FIRST + 47,
    TCM_SETCURFOCUS = TCM_FIRST + 48,
    // Bits of TCITEM.mask that say which fields a get or set uses.
    TCIF_TEXT = 0x0001,
    TCIF_IMAGE = 0x0002,
    TCIF_PARAM = 0x0008,
    TCIF_STATE = 0x0010,
    TCHT_NOWHERE = 0x0001,
    TCHT_ONITEMICON = 0x0002,
    TCHT_ONITEMLABEL = 0x0004,
    // TCHT_ONITEM is TCHT_ONITEMICON | TCHT_ONITEMLABEL, so either bit alone means a hit on the
    // item.
    TCHT_ONITEM = 0x0006,
};

// Combo box failure answer.
inline constexpr int CB_ERR = -1;
// Both answers are negative, so a combo answer is tested as < 0 or compared against these before
// it is used as an index.
inline constexpr int CB_ERRSPACE = -2;

// Common notification codes (negative numbers carried as UINT).
enum : UINT {
    NM_FIRST = 0U,
    // The arithmetic wraps in UINT: NM_CLICK is 0xFFFFFFFE, which reads as -2 when stored in an
    // int.
    NM_OUTOFMEMORY = NM_FIRST - 1,
    NM_CLICK = NM_FIRST - 2,
    NM_DBLCLK = NM_FIRST - 3,
    NM_RETURN = NM_FIRST - 4,
    NM_RCLICK = NM_FIRST - 5,
    NM_RDBLCLK = NM_FIRST - 6,
    NM_SETFOCUS = NM_FIRST - 7,
    NM_KILLFOCUS = NM_FIRST - 8,
    NM_CUSTOMDRAW = NM_FIRST - 12,
    NM_HOVER = NM_FIRST - 13,
    // TCN_FIRST is -550 as an unsigned value, so TCN_SELCHANGE is -551 and TCN_SELCHANGING -552.
    TCN_FIRST = 0U - 550U,
    TCN_KEYDOWN = TCN_FIRST - 0,
    TCN_SELCHANGE = TCN_FIRST - 1,
    TCN_SELCHANGING = TCN_FIRST - 2,
};

// WM_CTLCOLOR kinds as the message map's OnCtlColor receives them.
enum : UINT {
    // Each kind is its WM_CTLCOLOR* number minus WM_CTLCOLORMSGBOX, for example 0x0138 - 0x0132 =
    // 6 for statics.
    CTLCOLOR_MSGBOX = 0,
    CTLCOLOR_EDIT = 1,
    CTLCOLOR_LISTBOX = 2,
    CTLCOLOR_BTN = 3,
    CTLCOLOR_DLG = 4,
    CTLCOLOR_SCROLLBAR = 5,
    CTLCOLOR_STATIC = 6,
};

// Owner drawing.
enum : UINT {
    // The CtlType of DRAWITEMSTRUCT and MEASUREITEMSTRUCT.
    ODT_MENU = 1,
    ODT_LISTBOX = 2,
    ODT_COMBOBOX = 3,
    ODT_BUTTON = 4,
    ODT_STATIC = 5,
    ODT_HEADER = 100,
    ODT_TAB = 101,
    ODT_LISTVIEW = 102,
    // The ODA_* bits go into itemAction, saying why the item is drawn; the ODS_* bits go into
    // itemState, saying how it looks.
    ODA_DRAWENTIRE = 0x0001,
    ODA_SELECT = 0x0002,
    ODA_FOCUS = 0x0004,
    ODS_SELECTED = 0x0001,
    ODS_GRAYED = 0x0002,
    ODS_DISABLED = 0x0004,
    ODS_CHECKED = 0x0008,
    ODS_FOCUS = 0x0010,
    ODS_DEFAULT = 0x0020,
    ODS_HOTLIGHT = 0x0040,
    ODS_COMBOBOXEDIT = 0x1000,
};

// Scroll bar codes (WM_VSCROLL / WM_HSCROLL low word).
enum : UINT {
    // Vertical and horizontal codes share numbers, so one handler can serve both bars.
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_LEFT = 6,
    SB_BOTTOM = 7,
    SB_RIGHT = 7,
    SB_ENDSCROLL = 8,
    // SB_HORZ to SB_BOTH pick a bar in scroll calls; they are a separate set from the codes above.
    SB_HORZ = 0,
    SB_VERT = 1,
    SB_CTL = 2,
    SB_BOTH = 3,
};

// WM_GETDLGCODE answers.
enum : UINT {
    // A WM_GETDLGCODE answer combines these bits, for example DLGC_WANTARROWS | DLGC_WANTCHARS =
    // 0x0081.
    DLGC_WANTARROWS = 0x0001,
    DLGC_WANTTAB = 0x0002,
    DLGC_WANTALLKEYS = 0x0004,
    // The same bit as DLGC_WANTALLKEYS.
    DLGC_WANTMESSAGE = 0x0004,
    DLGC_HASSETSEL = 0x0008,
    DLGC_DEFPUSHBUTTON = 0x0010,
    DLGC_UNDEFPUSHBUTTON = 0x0020,
    DLGC_RADIOBUTTON = 0x0040,
    DLGC_WANTCHARS = 0x0080,
    DLGC_STATIC = 0x0100,
    DLGC_BUTTON = 0x2000,
};

// --- Records carried by messages --------------------------------------------------------------
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

// The header every WM_NOTIFY record begins with; code holds NM_* or TCN_* values, negative numbers
// stored unsigned.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
typedef NMHDR* LPNMHDR;

// The fields keep the system's order, with sizes before positions and y before x, so aggregate
// initialisers must follow it.
struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCTSTR lpszName;
    LPCTSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

// itemAction holds ODA_* bits and itemState ODS_* bits.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

// itemWidth and itemHeight are filled in by the handler that receives WM_MEASUREITEM.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
typedef WINDOWPOS* LPWINDOWPOS;

// cbSize must be set to sizeof(TRACKMOUSEEVENT) before the record is used.
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
typedef TRACKMOUSEEVENT* LPTRACKMOUSEEVENT;
// TME_CANCEL is the top bit so it can be combined with TME_HOVER or TME_LEAVE; HOVER_DEFAULT, with
// every bit set, asks for the system's hover time.
enum : DWORD { TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000, HOVER_DEFAULT = 0xFFFFFFFF };

// mask says which fields are valid; pszText with cchTextMax is the buffer a get fills.
struct TCITEM {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef TCITEM* LPTCITEM;
// flags comes back with TCHT_* bits for the point pt.
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};
