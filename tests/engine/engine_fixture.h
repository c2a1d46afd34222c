// The engine's test fixture: a window that records the engine's messages, a fake clock that
// moves on by itself, a download server on loopback and task builders.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "engine_test_support.h"
#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "support/fake_http_server.h"
#include "updateitem.h"
#include "support/loopback.h"
#include "support/watched_clock.h"

namespace engine_test {

struct ENGINE_MESSAGE {
    UINT nMessage;
    int nID;
    LPARAM lParam;
    bool operator==(const ENGINE_MESSAGE& o) const
    {
        return nMessage == o.nMessage && nID == o.nID && lParam == o.lParam;
    }
};

inline const char* MessageName(UINT nMessage)
{
    switch (nMessage) {
        case WM_DOWNLOAD_PROGRESS: return "WM_DOWNLOAD_PROGRESS";
        case WM_INSTALL_PROGRESS: return "WM_INSTALL_PROGRESS";
        case WM_DOWNLOAD_DONE: return "WM_DOWNLOAD_DONE";
        case WM_INSTALL_DONE: return "WM_INSTALL_DONE";
        case WM_DOWNLOAD_REMOVED: return "WM_DOWNLOAD_REMOVED";
        case WM_INSTALL_REMOVED: return "WM_INSTALL_REMOVED";
        case WM_DOWNLOAD_PAUSED: return "WM_DOWNLOAD_PAUSED";
        case WM_INSTALL_PAUSED: return "WM_INSTALL_PAUSED";
        default: return "?";
    }
}

// The page stand-in: records every engine message it receives, in order.
class CRecordingWnd : public CWnd {
public:
    BOOL CreateHidden() { return CreateEx(0, nullptr, u"engine messages", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= WM_DOWNLOAD_PROGRESS && message <= WM_INSTALL_PAUSED) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_messages.push_back(ENGINE_MESSAGE{message, static_cast<int>(wParam), lParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    std::vector<ENGINE_MESSAGE> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }
    std::vector<ENGINE_MESSAGE> MessagesFor(int nID) const
    {
        std::vector<ENGINE_MESSAGE> out;
        for (const ENGINE_MESSAGE& m : Messages())
            if (m.nID == nID)
                out.push_back(m);
        return out;
    }
    // The percentages of one message kind for a task, in order.
    std::vector<int> Percents(UINT nMessage, int nID) const
    {
        std::vector<int> out;
        for (const ENGINE_MESSAGE& m : MessagesFor(nID))
            if (m.nMessage == nMessage)
                out.push_back(static_cast<int>(m.lParam));
        return out;
    }
    int Count(UINT nMessage, int nID) const
    {
        int n = 0;
        for (const ENGINE_MESSAGE& m : MessagesFor(nID))
            n += m.nMessage == nMessage;
        return n;
    }
    bool Has(UINT nMessage, int nID) const { return Count(nMessage, nID) > 0; }
    // The first download outcome (done, removed or paused) of the task, 0 while none came.
    UINT DownloadOutcome(int nID) const
    {
        for (const ENGINE_MESSAGE& m : MessagesFor(nID))
            if (m.nMessage == WM_DOWNLOAD_DONE || m.nMessage == WM_DOWNLOAD_REMOVED || m.nMessage == WM_DOWNLOAD_PAUSED)
                return m.nMessage;
        return 0;
    }
    UINT InstallOutcome(int nID) const
    {
        for (const ENGINE_MESSAGE& m : MessagesFor(nID))
            if (m.nMessage == WM_INSTALL_DONE || m.nMessage == WM_INSTALL_REMOVED || m.nMessage == WM_INSTALL_PAUSED ||
                m.nMessage == WM_DOWNLOAD_REMOVED || m.nMessage == WM_DOWNLOAD_PAUSED)
                return m.nMessage;
        return 0;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<ENGINE_MESSAGE> m_messages;
};

// A fake clock that a thread of its own moves on by nStep ms every real millisecond, so the
// engine's 1000 ms receive time-outs pass in a few real milliseconds.
class CTickingClock {
public:
    explicit CTickingClock(DWORD nStep = 5) : m_override(&m_clock), m_nStep(nStep)
    {
        m_thread = std::thread([this] {
            while (!m_bStop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (Paced())
                    m_clock.Step(m_nStep);
            }
        });
    }
    // From now on a step waits until a thread other than the test's own (a worker) has read the
    // tick count since the step before, and quiet() holds (the peer has nothing under way): a
    // time-out then runs out on what the peer withholds, never on a busy worker or a slow peer.
    void PaceWith(std::function<bool()> quiet)
    {
        std::lock_guard<std::mutex> lock(m_paceLock);
        m_quiet = std::move(quiet);
    }
    ~CTickingClock()
    {
        m_bStop = true;
        m_thread.join();
    }
    void SetStep(DWORD nStep) { m_nStep = nStep; }
    CFakeClock& Clock() { return m_clock; }

private:
    bool Paced()
    {
        std::lock_guard<std::mutex> lock(m_paceLock);
        return !m_quiet || (m_clock.ReadsSinceStep() > 0 && m_quiet());
    }

    vexa_test::CWatchedClock m_clock;
    std::mutex m_paceLock;
    std::function<bool()> m_quiet;
    CClockOverride m_override;
    std::atomic<DWORD> m_nStep;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// Pumps the user-interface thread's messages until pred holds (at most 20 s real time).
template <typename PRED> bool PumpUntil(PRED pred, DWORD dwTimeoutMs = 20000)
{
    return PumpMessagesUntil([&] { return static_cast<bool>(pred()); }, dwTimeoutMs);
}

using vexa_test::ClearProxies;

// Ends the window layer's state before the program's globals go: the log's destructor waits on
// this thread, and that wait must not dispatch into a layer already torn down.
class CUiTermEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        AfxWinTerm();
        SetWaitDispatcher(nullptr);
    }
};
inline ::testing::Environment* const g_pUiTermEnvironment = ::testing::AddGlobalTestEnvironment(new CUiTermEnvironment);

// Everything an engine test needs: temporary folders (download folder, card root), the server,
// the message window, message boxes answered by a recorder, the ticking clock.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProxies();
        // A card is there before anything is installed on it: the engine never creates its root.
        std::filesystem::create_directories(CardPath(""));
        ASSERT_TRUE(m_server.Start(0));
        ASSERT_TRUE(m_wnd.CreateHidden());
    }
    void TearDown() override
    {
        m_pEngine.reset();
        m_wnd.DestroyWindow();
        m_server.Stop();
    }

    CUpdateManger& Engine(int nMaxDownloads = 5)
    {
        if (!m_pEngine)
            m_pEngine = std::make_unique<CUpdateManger>(nMaxDownloads, 1, &m_wnd);
        return *m_pEngine;
    }

    CString DownloadFolder() const { return m_tmp.WDir() + u"download/"; }
    CString CardRoot() const { return m_tmp.WDir() + u"card/"; }
    std::string CardPath(const std::string& rel) const { return m_tmp.Path("card/" + rel); }

    UPDATE_ITEM Task(int nID, const std::string& path, int nSize, const char16_t* pszName = u"Software")
    {
        UPDATE_ITEM item;
        item.nID = nID;
        item.nSize = nSize;
        item.strURL = CString::FromUtf8(m_server.Url(path));
        item.strDownloadFolder = DownloadFolder();
        item.strName = pszName;
        item.strNewVersion = u"V2.00";
        item.strCardRoot = CardRoot();
        return item;
    }

    // The package file of a task as the download manager places it.
    std::string PackagePath(const std::string& path) const
    {
        return CDownLoadManger::GetPackagePath(DownloadFolder(), CString::FromUtf8(m_server.Url(path))).ToUtf8();
    }

    std::vector<long long> RangeStarts() const
    {
        std::vector<long long> out;
        for (const HTTP_LOGGED_REQUEST& r : m_server.Requests())
            out.push_back(r.rangeStart);
        return out;
    }

    CTempFolder m_tmp;
    CTickingClock m_ticker;
    CMessageBoxRecorder m_boxes;
    CFakeHttpServer m_server;
    CRecordingWnd m_wnd;
    std::unique_ptr<CUpdateManger> m_pEngine;
};

}  // namespace engine_test
