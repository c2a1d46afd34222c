// Menus (CMenu): menu resources built in code, pop-up menus and their tracking.
//
// Rules of the emulation:
// - A menu is data behind a handle (HMENU): items with a text, a command id or a pop-up
//   sub-menu, and their state flags. Destroying a menu destroys its sub-menus.
// - Menu resources are registered under their number (RegisterMenuTemplate), as dialog
//   layouts are; LoadMenu makes a new menu bar from one, whose pop-up items hold the sub-menus.
// - TrackPopupMenu (user-interface thread) shows the menu as a Qt pop-up menu at the screen
//   point and returns when it closes. A chosen item's command is posted to the owner window as
//   WM_COMMAND (id in the low word, 0 in the high word), or returned with TPM_RETURNCMD.
//   Without TPM_RETURNCMD the result is TRUE when the menu was shown. Grey and disabled items
//   cannot be chosen.
// - A responder installed with SetPopupMenuResponder replaces the Qt menu: it is given what
//   would be shown and answers with the command chosen (0: none).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

enum : UINT {
    MF_STRING = 0x0000,
    MF_ENABLED = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_BYCOMMAND = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
    MF_DEFAULT = 0x1000,
    TPM_LEFTBUTTON = 0x0000,
    TPM_LEFTALIGN = 0x0000,
    TPM_TOPALIGN = 0x0000,
    TPM_RIGHTBUTTON = 0x0002,
    TPM_CENTERALIGN = 0x0004,
    TPM_RIGHTALIGN = 0x0008,
    TPM_VCENTERALIGN = 0x0010,
    TPM_BOTTOMALIGN = 0x0020,
    TPM_NONOTIFY = 0x0080,
    TPM_RETURNCMD = 0x0100,
};

// One item of a menu resource; an item with sub-items is a pop-up.
struct MENUTEMPLATEITEM {
    CString strText;
    UINT nID = 0;
    UINT nFlags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR ...
    std::vector<MENUTEMPLATEITEM> subItems;
};
// Registering a number again replaces its menu.
void RegisterMenuTemplate(UINT nIDResource, const std::vector<MENUTEMPLATEITEM>& items);

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
// A menu from a registered resource number (MAKEINTRESOURCE); nullptr when there is none.
HMENU LoadMenu(void* hInstance, LPCTSTR lpMenuName);
// uIDNewItem is the sub-menu's handle for MF_POPUP.
BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
HMENU GetSubMenu(HMENU hMenu, int nPos);
int GetMenuItemCount(HMENU hMenu);
// The command id at the position; 0xFFFFFFFF for a pop-up or a position without an item.
UINT GetMenuItemID(HMENU hMenu, int nPos);
int GetMenuString(HMENU hMenu, UINT uIDItem, LPTSTR lpString, int cchMax, UINT flags);
// The item's MF_* state flags; 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);
// The default item's id (or position with fByPos); 0xFFFFFFFF when there is none.
UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT gmdiFlags);
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);

// What a tracked pop-up menu shows.
struct POPUPMENUINFO {
    HMENU hMenu = nullptr;
    UINT nFlags = 0;
    CPoint pt;
    HWND hWndOwner = nullptr;
    std::vector<CString> items;  // the item texts in order (separators empty)
    UINT nDefaultID = 0xFFFFFFFF;
};
// Returns the command chosen, 0 for none. nullptr removes it.
typedef std::function<UINT(const POPUPMENUINFO&)> POPUPMENURESPONDER;
void SetPopupMenuResponder(POPUPMENURESPONDER responder);

// A responder for tests: records every tracked menu and answers from a queue of commands, then
// with 0 (the menu closed without a choice). Installs itself for its lifetime.
class CPopupMenuRecorder {
public:
    CPopupMenuRecorder();
    ~CPopupMenuRecorder();
    CPopupMenuRecorder(const CPopupMenuRecorder&) = delete;
    CPopupMenuRecorder& operator=(const CPopupMenuRecorder&) = delete;

    void QueueChoice(UINT nID);
    std::vector<POPUPMENUINFO> Menus() const;
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<POPUPMENUINFO> m_menus;
    std::vector<UINT> m_choices;
};

// Tests of the real pop-up menu: chooses the item with the command in the Qt menu open now,
// as the keyboard would (FALSE when no menu is open or it has no such item that can be chosen).
BOOL ChooseInOpenPopupMenu(UINT nID);

class CMenu : public CObject {
    DECLARE_DYNAMIC(CMenu)
public:
    CMenu() = default;
    ~CMenu() override;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;

    // An object for the handle, kept by the layer while the menu lives.
    static CMenu* FromHandle(HMENU hMenu);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }
    BOOL Attach(HMENU hMenu);
    HMENU Detach();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL LoadMenu(UINT nIDResource);
    BOOL DestroyMenu();
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
    BOOL DeleteMenu(UINT nPosition, UINT nFlags);
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE);
    UINT GetDefaultItem(UINT gmdiFlags, BOOL fByPos = FALSE);
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
};
