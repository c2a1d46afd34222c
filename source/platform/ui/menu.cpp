// Menus: menu data behind handles, menu resources, and pop-up menus shown with Qt.
#include "platform/ui/menu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QFont>
#include <QMenu>

#include <map>
#include <memory>

#include "platform/ui/gdi.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace {

// id is the command id, or for an MF_POPUP item the sub-menu's handle value.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;  // the sub-menu's handle for pop-ups
    CString text;
};

// defaultPos indexes items, or is -1 when there is no default item.
struct MenuData {
    bool popup = false;
    std::vector<MenuItem> items;
    int defaultPos = -1;
};

// All menu state lives here under one lock. Handles are values of next, which only grows, so a
// destroyed handle's value is never given out again.
struct MenuRegistry {
    std::recursive_mutex lock;
    std::map<uintptr_t, MenuData> menus;
    std::map<uintptr_t, CMenu*> wrappers;  // made by FromHandle
    std::map<UINT, std::vector<MENUTEMPLATEITEM>> templates;
    uintptr_t next = 0x30000;
    POPUPMENURESPONDER responder;
};

MenuRegistry& Menus()
{
    // Created once and never freed, so menus stay usable while other static objects are being
    // destroyed.
    static auto* r = new MenuRegistry;
    return *r;
}

using Guard = std::lock_guard<std::recursive_mutex>;

uintptr_t Key(HMENU h) { return reinterpret_cast<uintptr_t>(h); }

// The caller must hold the lock; the pointer stays valid until that menu's entry is erased.
MenuData* Data(HMENU h)
{
    auto& r = Menus();
    auto it = r.menus.find(Key(h));
    return it == r.menus.end() ? nullptr : &it->second;
}

HMENU NewMenu(bool popup)
{
    auto& r = Menus();
    Guard g(r.lock);
    const uintptr_t id = r.next++;
    r.menus[id].popup = popup;
    return reinterpret_cast<HMENU>(id);
}

// The index of an item named by command (searched in sub-menus too) or by position, with the
// menu that holds it.
int FindItem(HMENU& h, UINT uItem, UINT flags)
{
    MenuData* d = Data(h);
    if (!d)
        return -1;
    // By position, only the given menu is searched and h is left alone.
    if (flags & MF_BYPOSITION)
        return uItem < d->items.size() ? static_cast<int>(uItem) : -1;
    // By command, the search is depth-first: a sub-menu is searched before the items after it and
    // the first match wins. Pop-up and separator items never match a command themselves.
    for (size_t i = 0; i < d->items.size(); ++i) {
        const MenuItem& item = d->items[i];
        if (item.flags & MF_POPUP) {
            HMENU sub = reinterpret_cast<HMENU>(item.id);
            const int found = FindItem(sub, uItem, flags);
            if (found >= 0) {
                h = sub;
                return found;
            }
        } else if (!(item.flags & MF_SEPARATOR) && item.id == uItem) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

HMENU BuildFromTemplate(const std::vector<MENUTEMPLATEITEM>& items, bool popup)
{
    HMENU h = NewMenu(popup);
    for (const MENUTEMPLATEITEM& item : items) {
        // A template item with sub-items becomes a pop-up whose sub-menu is built first, so its
        // handle can be stored as the item's id.
        if (!item.subItems.empty())
            AppendMenu(h, MF_POPUP | item.nFlags, reinterpret_cast<UINT_PTR>(BuildFromTemplate(item.subItems, true)),
                       item.strText);
        else
            AppendMenu(h, item.nFlags, item.nID, item.strText);
    }
    return h;
}

// The Qt menu of a menu's items; each command action carries its id.
void FillQMenu(QMenu* menu, HMENU h)
{
    // The items are copied out and the lock released before any Qt object is made or a sub-menu
    // filled.
    std::vector<MenuItem> items;
    int defaultPos;
    {
        Guard g(Menus().lock);
        MenuData* d = Data(h);
        if (!d)
            return;
        items = d->items;
        defaultPos = d->defaultPos;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        // The '&' mnemonic markers are dropped and a tab, which separates a shortcut, becomes a
        // space.
        const QString text = vx::ToQString(item.text).replace(u'&', QString()).replace(u'\t', u' ');
        QAction* action;
        if (item.flags & MF_POPUP) {
            QMenu* sub = menu->addMenu(text);
            FillQMenu(sub, reinterpret_cast<HMENU>(item.id));
            action = sub->menuAction();
        } else {
            action = menu->addAction(text);
            // Only command actions carry data; a sub-menu's own action has none, so ShowQMenu
            // turns it into 0.
            action->setData(QVariant::fromValue(static_cast<uint>(item.id)));
        }
        action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (static_cast<int>(i) == defaultPos) {
            QFont f = action->font();
            f.setBold(true);
            action->setFont(f);
            menu->setDefaultAction(action);
        }
    }
}

// Blocks in QMenu::exec until the menu closes; dismissing it, or an action without data, gives 0.
UINT ShowQMenu(HMENU h, int x, int y)
{
    QMenu menu;
    FillQMenu(&menu, h);
    QAction* chosen = menu.exec(QPoint(x, y));
    return chosen && chosen->data().isValid() ? chosen->data().toUInt() : 0;
}

// A command only counts when the menu holds it as an item that can be chosen.
bool CanChoose(HMENU h, UINT id)
{
    Guard g(Menus().lock);
    HMENU holder = h;
    // Sub-menus are searched too; a grayed or disabled item, or an id the menu lacks, is refused.
    const int pos = FindItem(holder, id, MF_BYCOMMAND);
    return pos >= 0 && !(Data(holder)->items[static_cast<size_t>(pos)].flags & (MF_GRAYED | MF_DISABLED));
}

}  // namespace

// A later registration under the same id replaces the earlier one; each LoadMenu builds new menus
// from it.
void RegisterMenuTemplate(UINT nIDResource, const std::vector<MENUTEMPLATEITEM>& items)
{
    auto& r = Menus();
    Guard g(r.lock);
    r.templates[nIDResource] = items;
}

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL IsMenu(HMENU hMenu)
{
    Guard g(Menus().lock);
    return Data(hMenu) ? TRUE : FALSE;
}

// Under the lock the entry and its cached wrapper are removed and the sub-menus collected; the
// wrapper is deleted and the sub-menus destroyed after the lock is released. An unknown handle
// gives FALSE.
BOOL DestroyMenu(HMENU hMenu)
{
    auto& r = Menus();
    CMenu* wrapper = nullptr;
    std::vector<HMENU> subs;
    {
        Guard g(r.lock);
        MenuData* d = Data(hMenu);
        if (!d)
            return FALSE;
        for (const MenuItem& item : d->items)
            if (item.flags & MF_POPUP)
                subs.push_back(reinterpret_cast<HMENU>(item.id));
        r.menus.erase(Key(hMenu));
        if (auto it = r.wrappers.find(Key(hMenu)); it != r.wrappers.end()) {
            wrapper = it->second;
            r.wrappers.erase(it);
        }
    }
    if (wrapper) {
        // Cleared first so the wrapper's destructor does not destroy the menu a second time.
        wrapper->m_hMenu = nullptr;
        delete wrapper;
    }
    for (HMENU sub : subs)
        DestroyMenu(sub);
    return TRUE;
}

HMENU LoadMenu(void*, LPCTSTR lpMenuName)
{
    // Only integer resource ids are looked up; named resources give nullptr.
    if (!IS_INTRESOURCE(lpMenuName))
        return nullptr;
    std::vector<MENUTEMPLATEITEM> items;
    {
        auto& r = Menus();
        Guard g(r.lock);
        auto it = r.templates.find(static_cast<UINT>(reinterpret_cast<uintptr_t>(lpMenuName)));
        if (it == r.templates.end())
            return nullptr;
        items = it->second;
    }
    return BuildFromTemplate(items, false);
}

BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    // A pop-up item is refused unless its sub-menu already exists.
    if (!d || ((uFlags & MF_POPUP) && !Data(reinterpret_cast<HMENU>(uIDNewItem))))
        return FALSE;
    MenuItem item;
    // Only item flags are stored; the default item is kept in defaultPos.
    item.flags = uFlags & ~(MF_BYPOSITION | MF_DEFAULT);
    item.id = uIDNewItem;
    item.text = lpNewItem && !(uFlags & MF_SEPARATOR) ? CString(lpNewItem) : CString();
    size_t pos = d->items.size();
    // The new item goes before the one named by uPosition; 0xFFFFFFFF, a position or command not
    // found, or a command found only inside a sub-menu appends it at the end.
    if (uPosition != 0xFFFFFFFF) {
        HMENU holder = hMenu;
        const int found = FindItem(holder, uPosition, uFlags & MF_BYPOSITION);
        if (found >= 0 && holder == hMenu)
            pos = static_cast<size_t>(found);
    }
    d->items.insert(d->items.begin() + static_cast<std::ptrdiff_t>(pos), item);
    return TRUE;
}

BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem)
{
    return InsertMenu(hMenu, 0xFFFFFFFF, uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

// By command the item may sit in a sub-menu, and that menu is the one changed. A removed pop-up's
// sub-menu is destroyed after the lock is released. Example: with the default at 3, deleting
// position 1 moves it to 2.
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags)
{
    HMENU sub = nullptr;
    {
        Guard g(Menus().lock);
        HMENU holder = hMenu;
        const int pos = FindItem(holder, uPosition, uFlags);
        if (pos < 0)
            return FALSE;
        MenuData* d = Data(holder);
        if (d->items[static_cast<size_t>(pos)].flags & MF_POPUP)
            sub = reinterpret_cast<HMENU>(d->items[static_cast<size_t>(pos)].id);
        d->items.erase(d->items.begin() + pos);
        if (d->defaultPos == pos)
            d->defaultPos = -1;
        else if (d->defaultPos > pos)
            --d->defaultPos;
    }
    if (sub)
        DestroyMenu(sub);
    return TRUE;
}

HMENU GetSubMenu(HMENU hMenu, int nPos)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    if (!d || nPos < 0 || static_cast<size_t>(nPos) >= d->items.size())
        return nullptr;
    const MenuItem& item = d->items[static_cast<size_t>(nPos)];
    return (item.flags & MF_POPUP) ? reinterpret_cast<HMENU>(item.id) : nullptr;
}

int GetMenuItemCount(HMENU hMenu)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    return d ? static_cast<int>(d->items.size()) : -1;
}

// A pop-up item, or a position outside the menu, gives 0xFFFFFFFF.
UINT GetMenuItemID(HMENU hMenu, int nPos)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    if (!d || nPos < 0 || static_cast<size_t>(nPos) >= d->items.size())
        return 0xFFFFFFFF;
    const MenuItem& item = d->items[static_cast<size_t>(nPos)];
    return (item.flags & MF_POPUP) ? 0xFFFFFFFF : static_cast<UINT>(item.id);
}

int GetMenuString(HMENU hMenu, UINT uIDItem, LPTSTR lpString, int cchMax, UINT flags)
{
    Guard g(Menus().lock);
    HMENU holder = hMenu;
    const int pos = FindItem(holder, uIDItem, flags);
    if (pos < 0)
        return 0;
    const CString& text = Data(holder)->items[static_cast<size_t>(pos)].text;
    // With no buffer, only the text's length is returned.
    if (!lpString)
        return text.GetLength();
    return vx::CopyTextOut(text, lpString, cchMax);
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags)
{
    Guard g(Menus().lock);
    HMENU holder = hMenu;
    const int pos = FindItem(holder, uId, uFlags);
    if (pos < 0)
        return 0xFFFFFFFF;
    MenuData* d = Data(holder);
    // The item's stored flags, with MF_DEFAULT added when it is its menu's default item.
    UINT state = d->items[static_cast<size_t>(pos)].flags;
    if (d->defaultPos == pos)
        state |= MF_DEFAULT;
    return state;
}

namespace {

// Replaces the bits of mask in the item's flags; the previous bits, 0xFFFFFFFF for no item.
UINT ChangeFlags(HMENU hMenu, UINT uItem, UINT byFlags, UINT mask, UINT value)
{
    Guard g(Menus().lock);
    HMENU holder = hMenu;
    // Only the MF_BYPOSITION bit of byFlags chooses how uItem is read.
    const int pos = FindItem(holder, uItem, byFlags & MF_BYPOSITION);
    if (pos < 0)
        return 0xFFFFFFFF;
    UINT& flags = Data(holder)->items[static_cast<size_t>(pos)].flags;
    const UINT old = flags & mask;
    flags = (flags & ~mask) | (value & mask);
    return old;
}

}  // namespace

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck)
{
    // Returns the item's previous MF_CHECKED bit, or 0xFFFFFFFF when there is no such item.
    return ChangeFlags(hMenu, uIDCheckItem, uCheck, MF_CHECKED, uCheck);
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable)
{
    // The previous MF_GRAYED and MF_DISABLED bits become the result, so an item that was enabled
    // gives 0.
    return static_cast<BOOL>(ChangeFlags(hMenu, uIDEnableItem, uEnable, MF_GRAYED | MF_DISABLED, uEnable));
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    if (!d)
        return FALSE;
    if (uItem == 0xFFFFFFFF) {
        d->defaultPos = -1;
        return TRUE;
    }
    HMENU holder = hMenu;
    // The item must be directly in hMenu; one found only in a sub-menu is refused.
    const int pos = FindItem(holder, uItem, fByPos ? MF_BYPOSITION : MF_BYCOMMAND);
    if (pos < 0 || holder != hMenu)
        return FALSE;
    d->defaultPos = pos;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT)
{
    Guard g(Menus().lock);
    MenuData* d = Data(hMenu);
    if (!d || d->defaultPos < 0)
        return 0xFFFFFFFF;
    if (fByPos)
        return static_cast<UINT>(d->defaultPos);
    // By command a pop-up default gives its sub-menu's handle value. The third argument is
    // ignored.
    return static_cast<UINT>(d->items[static_cast<size_t>(d->defaultPos)].id);
}

void SetPopupMenuResponder(POPUPMENURESPONDER responder)
{
    auto& r = Menus();
    Guard g(r.lock);
    // Replaces any earlier responder; nullptr makes TrackPopupMenu show Qt menus again.
    r.responder = std::move(responder);
}

// Refused when vx::IsUi is false, the menu is unknown or hWnd is not a window. The responder and a
// description of the menu are copied under the lock and called outside it. The description lists
// only top-level texts, separators as empty strings.
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*)
{
    if (!vx::IsUi() || !IsMenu(hMenu) || !::IsWindow(hWnd))
        return FALSE;
    POPUPMENURESPONDER responder;
    POPUPMENUINFO info;
    {
        auto& r = Menus();
        Guard g(r.lock);
        responder = r.responder;
        MenuData* d = Data(hMenu);
        for (const MenuItem& item : d->items)
            info.items.push_back(item.text);
        if (d->defaultPos >= 0)
            info.nDefaultID = static_cast<UINT>(d->items[static_cast<size_t>(d->defaultPos)].id);
    }
    info.hMenu = hMenu;
    info.nFlags = uFlags;
    info.pt = CPoint(x, y);
    info.hWndOwner = hWnd;
    UINT chosen = responder ? responder(info) : ShowQMenu(hMenu, x, y);
    // Whatever the responder or Qt returns must name an item the menu can choose; anything else
    // counts as no choice.
    if (chosen && !CanChoose(hMenu, chosen))
        chosen = 0;
    // With TPM_RETURNCMD the command id is returned; otherwise it is posted as WM_COMMAND, and
    // TRUE is returned even when nothing was chosen.
    if (uFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen)
        ::PostMessage(hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

// Only the top-level actions of the active pop-up are searched, skipping disabled ones and
// sub-menu actions. The action is made current and a Return key sent, so Qt triggers it as a user
// choice and the menu's exec returns it.
BOOL ChooseInOpenPopupMenu(UINT nID)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return FALSE;
    for (QAction* action : menu->actions()) {
        if (!action->data().isValid() || action->data().toUInt() != nID || !action->isEnabled())
            continue;
        menu->setActiveAction(action);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &press);
        return TRUE;
    }
    return FALSE;
}

CPopupMenuRecorder::CPopupMenuRecorder()
{
    // Each menu shown is recorded, and queued choices are answered first in, first out; an empty
    // queue answers 0, which counts as no choice.
    SetPopupMenuResponder([this](const POPUPMENUINFO& info) {
        std::lock_guard<std::mutex> g(m_lock);
        m_menus.push_back(info);
        if (m_choices.empty())
            return 0u;
        const UINT id = m_choices.front();
        m_choices.erase(m_choices.begin());
        return id;
    });
}

// Removes the responder, so menus shown afterwards are Qt menus again.
CPopupMenuRecorder::~CPopupMenuRecorder() { SetPopupMenuResponder(nullptr); }

void CPopupMenuRecorder::QueueChoice(UINT nID)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_choices.push_back(nID);
}

std::vector<POPUPMENUINFO> CPopupMenuRecorder::Menus() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_menus;
}

size_t CPopupMenuRecorder::Count() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_menus.size();
}

// --- CMenu ------------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CMenu, CObject)

CMenu::~CMenu()
{
    if (m_hMenu)
        ::DestroyMenu(Detach());
}

// One wrapper per handle is made on first use and cached; the registry owns it and DestroyMenu
// deletes it. An unknown handle gives nullptr.
CMenu* CMenu::FromHandle(HMENU hMenu)
{
    auto& r = Menus();
    Guard g(r.lock);
    if (!Data(hMenu))
        return nullptr;
    CMenu*& wrapper = r.wrappers[Key(hMenu)];
    if (!wrapper) {
        wrapper = new CMenu;
        wrapper->m_hMenu = hMenu;
    }
    return wrapper;
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (!IsMenu(hMenu))
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(UINT nIDResource) { return Attach(::LoadMenu(nullptr, MAKEINTRESOURCE(nIDResource))); }
BOOL CMenu::DestroyMenu() { return m_hMenu ? ::DestroyMenu(Detach()) : FALSE; }
BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}
BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem)
{
    return ::InsertMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}
BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
CMenu* CMenu::GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // Holds at most 256 characters; the returned count comes from ::GetMenuString.
    TCHAR buffer[256] = {};
    const int n = ::GetMenuString(m_hMenu, nIDItem, buffer, 256, nFlags);
    rString = buffer;
    return n;
}
UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck); }
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
}
BOOL CMenu::SetDefaultItem(UINT uItem, BOOL fByPos) { return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos); }
// The arguments are passed in ::GetMenuDefaultItem's order, position flag first.
UINT CMenu::GetDefaultItem(UINT gmdiFlags, BOOL fByPos) { return ::GetMenuDefaultItem(m_hMenu, fByPos, gmdiFlags); }
BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd ? pWnd->GetSafeHwnd() : nullptr, lpRect);
}
