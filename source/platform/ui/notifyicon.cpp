// The notification area: the layer's icon records, the Qt provider and the test recorder.
#include "platform/ui/notifyicon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/ui/app.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/qtconvert_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace {

// The record of hWnd's icon uID among icons, or icons.end().
std::vector<NOTIFYICONDATAW>::iterator FindIcon(std::vector<NOTIFYICONDATAW>& icons, HWND hWnd, UINT uID)
{
    // Matches on both window and id, so the same id on two windows makes two icons; PutIcon keeps
    // at most one record per pair, so the first match is the only one.
    return std::find_if(icons.begin(), icons.end(),
                        [&](const NOTIFYICONDATAW& i) { return i.hWnd == hWnd && i.uID == uID; });
}

// Adds the record, or replaces the one of the same icon.
void PutIcon(std::vector<NOTIFYICONDATAW>& icons, const NOTIFYICONDATAW& icon)
{
    // A found record is overwritten whole, not merged; callers pass the full record Merge built.
    auto it = FindIcon(icons, icon.hWnd, icon.uID);
    if (it == icons.end())
        icons.push_back(icon);
    else
        *it = icon;
}

// The desktop's tray through Qt: one tray icon per record.
class QtNotifyArea : public INotifyAreaProvider {
public:
    // Returns FALSE before touching m_icons when there is no tray, so an unavailable tray leaves
    // no entry here and NotifyOnUi stores no record.
    BOOL Show(DWORD, const NOTIFYICONDATAW& icon) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return FALSE;
        // operator[] makes an empty slot for a new (window, id) pair; the tray object is made
        // once, reused by later NIM_MODIFY calls, and connected only once.
        std::unique_ptr<QSystemTrayIcon>& tray = m_icons[{icon.hWnd, icon.uID}];
        if (!tray) {
            tray = std::make_unique<QSystemTrayIcon>();
            const HWND hWnd = icon.hWnd;
            const UINT uID = icon.uID;
            // Captures window and id by value rather than the record, so each activation goes
            // through NotifyIconMouse, which reads the layer's current record and callback
            // message.
            QObject::connect(tray.get(), &QSystemTrayIcon::activated, [hWnd, uID](QSystemTrayIcon::ActivationReason r) {
                switch (r) {
                    case QSystemTrayIcon::Trigger:
                        NotifyIconMouse(hWnd, uID, WM_LBUTTONDOWN);
                        NotifyIconMouse(hWnd, uID, WM_LBUTTONUP);
                        break;
                    case QSystemTrayIcon::DoubleClick: NotifyIconMouse(hWnd, uID, WM_LBUTTONDBLCLK); break;
                    case QSystemTrayIcon::Context:
                        NotifyIconMouse(hWnd, uID, WM_RBUTTONDOWN);
                        NotifyIconMouse(hWnd, uID, WM_RBUTTONUP);
                        break;
                    case QSystemTrayIcon::MiddleClick: NotifyIconMouse(hWnd, uID, WM_MBUTTONUP); break;
                    default: break;
                }
            });
        }
        // The icon changes only when the handle resolves to an icon object; otherwise the tray
        // keeps its previous image, or none on first show.
        if (auto image = vx::GdiLookupAs<vx::GdiIcon>(icon.hIcon, vx::OBJ_ICON_VX))
            tray->setIcon(QIcon(QPixmap::fromImage(image->image)));
        tray->setToolTip(vx::ToQString(CString(icon.szTip)));
        tray->show();
        return TRUE;
    }
    // erase returns the number removed (0 or 1), so an icon this provider never showed gives
    // FALSE.
    BOOL Remove(HWND hWnd, UINT uID) override { return m_icons.erase({hWnd, uID}) ? TRUE : FALSE; }

private:
    std::map<std::pair<HWND, UINT>, std::unique_ptr<QSystemTrayIcon>> m_icons;
};

// Shared by all threads under lock: icons are the layer's records, which decide whether NIM_ADD,
// NIM_MODIFY and NIM_DELETE succeed and which NotifyIconMouse reads.
struct NotifyArea {
    std::mutex lock;
    std::vector<NOTIFYICONDATAW> icons;
    INotifyAreaProvider* provider = nullptr;  // a test's
};

NotifyArea& Area()
{
    // Allocated once and never freed, so it is not destroyed at program exit.
    static auto* a = new NotifyArea;
    return *a;
}

INotifyAreaProvider& DesktopProvider()
{
    static auto* p = new QtNotifyArea;
    return *p;
}

// The pointer is read under the lock, but the returned provider is used after the lock is
// released.
INotifyAreaProvider& Provider()
{
    auto& a = Area();
    std::lock_guard<std::mutex> g(a.lock);
    return a.provider ? *a.provider : DesktopProvider();
}

// Copies what the flags name from the caller's record into the kept one.
void Merge(NOTIFYICONDATAW& kept, const NOTIFYICONDATAW& in)
{
    if (in.uFlags & NIF_MESSAGE)
        kept.uCallbackMessage = in.uCallbackMessage;
    if (in.uFlags & NIF_ICON)
        kept.hIcon = in.hIcon;
    if (in.uFlags & NIF_TIP)
        std::copy(std::begin(in.szTip), std::end(in.szTip), std::begin(kept.szTip));
    // Only the masked bits change: kept 01, mask 10, state 10 gives 11.
    if (in.uFlags & NIF_STATE)
        kept.dwState = (kept.dwState & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
    // Flags accumulate, so NIF_MESSAGE given once stays set and later clicks still post.
    kept.uFlags |= in.uFlags;
    // Forces a terminator even when the caller filled all 128 characters.
    kept.szTip[127] = 0;
}

// The lock is held only to decide and to store; the provider runs unlocked, and a record is stored
// only after Show succeeds, so a failed NIM_MODIFY keeps the old one.
BOOL NotifyOnUi(DWORD dwMessage, NOTIFYICONDATAW& data)
{
    auto& a = Area();
    NOTIFYICONDATAW record{};
    {
        std::lock_guard<std::mutex> g(a.lock);
        auto it = FindIcon(a.icons, data.hWnd, data.uID);
        const bool exists = it != a.icons.end();
        switch (dwMessage) {
            case NIM_ADD:
                if (exists)
                    return FALSE;
                // A new record starts zeroed; only the fields its flags name are copied in.
                record = NOTIFYICONDATAW{};
                record.cbSize = sizeof(NOTIFYICONDATAW);
                record.hWnd = data.hWnd;
                record.uID = data.uID;
                Merge(record, data);
                break;
            case NIM_MODIFY:
                if (!exists)
                    return FALSE;
                record = *it;
                Merge(record, data);
                break;
            case NIM_DELETE:
                if (!exists)
                    return FALSE;
                // The record goes before the provider is asked, so it is gone whatever Remove
                // returns.
                a.icons.erase(it);
                break;
            case NIM_SETFOCUS:
            // These need only the icon to exist; the provider is not called.
            case NIM_SETVERSION: return exists ? TRUE : FALSE;
            default: return FALSE;
        }
    }
    INotifyAreaProvider& provider = Provider();
    if (dwMessage == NIM_DELETE)
        return provider.Remove(data.hWnd, data.uID);
    if (!provider.Show(dwMessage, record))
        return FALSE;
    std::lock_guard<std::mutex> g(a.lock);
    PutIcon(a.icons, record);
    return TRUE;
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATAW lpData)
{
    if (!lpData)
        return FALSE;
    if (vx::IsUi())
        return NotifyOnUi(dwMessage, *lpData);
    if (!vx::HasUiThread())
        return FALSE;
    BOOL result = FALSE;
    // result is written by reference on the user-interface thread and read once RunOnUiThread
    // returns.
    RunOnUiThread([&] { result = NotifyOnUi(dwMessage, *lpData); });
    return result;
}

void SetNotifyIconTip(NOTIFYICONDATAW& nid, const CString& strTip)
{
    // Passes the whole array size, 128.
    vx::CopyTextOut(strTip, nid.szTip, static_cast<int>(std::size(nid.szTip)));
}

NOTIFYICONDATAW MakeNotifyIconData(HWND hWnd, UINT uID, UINT uCallbackMessage, HICON hIcon, const CString& strTip)
{
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(NOTIFYICONDATAW);
    nid.hWnd = hWnd;
    nid.uID = uID;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = uCallbackMessage;
    nid.hIcon = hIcon;
    SetNotifyIconTip(nid, strTip);
    return nid;
}

// An installed provider answers TRUE without asking Qt; otherwise a widget application
// (QApplication) must exist as well as a tray.
BOOL IsNotifyAreaAvailable()
{
    {
        auto& a = Area();
        std::lock_guard<std::mutex> g(a.lock);
        if (a.provider)
            return TRUE;
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable()
        ? TRUE
        : FALSE;
}

void SetNotifyAreaProvider(INotifyAreaProvider* pProvider)
{
    auto& a = Area();
    std::lock_guard<std::mutex> g(a.lock);
    a.provider = pProvider;
    // Icons shown by the previous provider are not carried over.
    a.icons.clear();
}

// Returns FALSE for an unknown icon or one without NIF_MESSAGE; the lock is released before
// posting, with wParam the id and lParam the mouse message.
BOOL NotifyIconMouse(HWND hWnd, UINT uID, UINT nMouseMessage)
{
    UINT callback = 0;
    {
        auto& a = Area();
        std::lock_guard<std::mutex> g(a.lock);
        auto it = FindIcon(a.icons, hWnd, uID);
        if (it == a.icons.end() || !(it->uFlags & NIF_MESSAGE))
            return FALSE;
        callback = it->uCallbackMessage;
    }
    return ::PostMessage(hWnd, callback, uID, static_cast<LPARAM>(nMouseMessage));
}

CNotifyAreaRecorder::CNotifyAreaRecorder() { SetNotifyAreaProvider(this); }
// Restores the desktop provider even if another was installed after this one.
CNotifyAreaRecorder::~CNotifyAreaRecorder() { SetNotifyAreaProvider(nullptr); }

// Always TRUE, so NotifyOnUi stores every record this recorder sees.
BOOL CNotifyAreaRecorder::Show(DWORD dwMessage, const NOTIFYICONDATAW& icon)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back({dwMessage, icon});
    PutIcon(m_icons, icon);
    return TRUE;
}

BOOL CNotifyAreaRecorder::Remove(HWND hWnd, UINT uID)
{
    std::lock_guard<std::mutex> g(m_lock);
    NOTIFYICONDATAW gone{};
    gone.hWnd = hWnd;
    gone.uID = uID;
    // The call is logged before the lookup, so deleting an unknown icon is recorded too.
    m_calls.push_back({NIM_DELETE, gone});
    auto it = FindIcon(m_icons, hWnd, uID);
    if (it == m_icons.end())
        return FALSE;
    m_icons.erase(it);
    return TRUE;
}

// Returned as a copy taken under the lock, so a test can read it while other threads call.
std::vector<CNotifyAreaRecorder::CALL> CNotifyAreaRecorder::Calls() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
}

std::vector<NOTIFYICONDATAW> CNotifyAreaRecorder::Icons() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_icons;
}

// Checks this recorder's icons first; NotifyIconMouse then checks the layer's record and its
// NIF_MESSAGE.
BOOL CNotifyAreaRecorder::Click(HWND hWnd, UINT uID, UINT nMouseMessage)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (FindIcon(m_icons, hWnd, uID) == m_icons.end())
            return FALSE;
    }
    return NotifyIconMouse(hWnd, uID, nMouseMessage);
}
