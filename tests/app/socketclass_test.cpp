// Tests of the socket client: the frame cutter, and the worker against the fake update server
// over real loopback sockets, with fake time.
#include "app/socketclass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "appmessages.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "server_test_clock.h"
#include "server_test_port.h"
#include "support/fake_update_server.h"
#include "support/wait_until.h"

using namespace vexa::test;
using vexa_server_test::CFullBacklogPort;
using vexa_server_test::CRefusingPort;
using vexa_server_test::CSteppedClock;

namespace {

// A window that records what a socket tells its owner.
class COwnerWnd : public CWnd {
public:
    COwnerWnd() { CreateEx(0, nullptr, u"socket owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

    std::vector<int> states;            // wParam of WM_SOCKET_STATE, as int
    std::vector<std::string> statuses;  // texts of WM_SOCKET_STATUS ("<null>" for none)
    std::vector<std::string> frames;    // payloads of WM_SOCKET_DATA
    std::vector<time_t> stateTimes;     // fake time of each WM_SOCKET_STATE

    afx_msg LRESULT OnSocketState(WPARAM wParam, LPARAM lParam)
    {
        states.push_back(static_cast<int>(static_cast<LPARAM>(wParam)));
        stateTimes.push_back(GetClock()->Now());
        return 0;
    }
    afx_msg LRESULT OnSocketStatus(WPARAM wParam, LPARAM lParam)
    {
        char* psz = reinterpret_cast<char*>(lParam);
        statuses.push_back(psz ? psz : "<null>");
        delete[] psz;
        return 0;
    }
    afx_msg LRESULT OnSocketData(WPARAM wParam, LPARAM lParam)
    {
        BYTE* p = reinterpret_cast<BYTE*>(lParam);
        EXPECT_GE(wParam, 1u);
        EXPECT_EQ(p[wParam - 1], 0);
        frames.emplace_back(reinterpret_cast<char*>(p), wParam - 1);
        delete[] p;
        return 1;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwnerWnd, CWnd)
    ON_MESSAGE(WM_SOCKET_STATE, OnSocketState)
    ON_MESSAGE(WM_SOCKET_STATUS, OnSocketStatus)
    ON_MESSAGE(WM_SOCKET_DATA, OnSocketData)
END_MESSAGE_MAP()

std::vector<std::string> Cut(CBuffer& queue, CSocketClass::FRAME_CUT_RESULT* pResult = nullptr)
{
    std::vector<std::string> frames;
    const auto result = CSocketClass::CutFrames(queue, [&](BYTE* pBlock, UINT n) {
        EXPECT_EQ(pBlock[n - 1], 0);
        frames.emplace_back(reinterpret_cast<char*>(pBlock), n - 1);
        delete[] pBlock;
    });
    if (pResult)
        *pResult = result;
    return frames;
}

void Write(CBuffer& queue, const std::string& bytes)
{
    queue.Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
}

// A name lookup that answers (that the name does not resolve) only when let go, as a resolver
// that hangs on an offline machine does. It notes when the thread that asked has ended.
class CBlockingLookup {
public:
    CBlockingLookup()
    {
        State().bRelease = false;
        State().bAsked = false;
        State().bAskerEnded = false;
        SetHostResolver(Resolve);
    }
    ~CBlockingLookup()
    {
        Release();
        vexa_test::WaitUntil([] { return !State().bAsked || State().bAskerEnded; });
        SetHostResolver(nullptr);
    }
    CBlockingLookup(const CBlockingLookup&) = delete;
    CBlockingLookup& operator=(const CBlockingLookup&) = delete;

    bool Asked() const { return State().bAsked; }
    bool AskerEnded() const { return State().bAskerEnded; }
    void Release()
    {
        std::lock_guard<std::mutex> lock(State().lock);
        State().bRelease = true;
        State().released.notify_all();
    }

private:
    struct STATE {
        std::mutex lock;
        std::condition_variable released;
        bool bRelease = false;
        std::atomic<bool> bAsked{false};
        std::atomic<bool> bAskerEnded{false};
    };
    static STATE& State()
    {
        static STATE state;
        return state;
    }
    struct ASKER_END_NOTE {
        ~ASKER_END_NOTE() { State().bAskerEnded = true; }
    };
    static BOOL Resolve(const char*, std::vector<NET_ADDR>&)
    {
        thread_local ASKER_END_NOTE note;
        (void)note;
        State().bAsked = true;
        std::unique_lock<std::mutex> lock(State().lock);
        State().released.wait(lock, [] { return State().bRelease; });
        return FALSE;
    }
};

class SocketClassTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(m_server.Start(), 0); }
    // Stop waits for the worker, whose timed waits need fake time to move; what it posted
    // last is then handled (and freed) by the owner.
    void TearDown() override
    {
        {
            auto ticker = m_time.Tick();
            m_socket.Stop();
        }
        PumpMessages();
    }

    void ConnectAndWait()
    {
        m_socket.Connect("127.0.0.1", m_server.GetPort(), m_owner.GetSafeHwnd());
        ASSERT_TRUE(m_time.WaitUntil([&] { return !m_owner.states.empty(); }));
        ASSERT_EQ(m_owner.states, std::vector<int>{0});
        ASSERT_TRUE(m_server.WaitForOpenConnections(1, std::chrono::seconds(5)));
    }

    CSteppedClock m_time;
    CFakeUpdateServer m_server;
    COwnerWnd m_owner;
    CSocketClass m_socket;
};

}  // namespace

TEST(SocketFrameCutterTest, Cases)
{
    struct CASE {
        const char* name;
        std::vector<std::string> pieces;  // written one after another, cutting after each
        std::vector<std::string> frames;
        size_t nLeft;  // bytes still queued at the end
    };
    const CASE cases[] = {
        {"one frame", {Frame("<AW>")}, {"<AW>"}, 0},
        {"two frames in one read", {Frame("<A>") + Frame("<BB>")}, {"<A>", "<BB>"}, 0},
        {"frame in three reads",
         {Frame("<LOGIN>1|x").substr(0, 2), Frame("<LOGIN>1|x").substr(2, 5), Frame("<LOGIN>1|x").substr(7)},
         {"<LOGIN>1|x"},
         0},
        {"length word alone", {LengthWord(5)}, {}, 4},
        {"length larger than queued", {LengthWord(10) + "12345"}, {}, 9},
        {"zero length skipped", {LengthWord(0) + Frame("<MP>")}, {"<MP>"}, 0},
        {"zero length alone", {LengthWord(0)}, {}, 0},
        {"bytes inside with zeros", {Frame(std::string("a\0b", 3))}, {std::string("a\0b", 3)}, 0},
        {"largest frame waits for its bytes", {LengthWord(CSocketClass::MAX_FRAME_LENGTH) + "xyz"}, {}, 7},
        // More than n bytes queued, yet fewer than the length word and n: no frame yet.
        {"frame short of its last byte", {LengthWord(5) + "1234"}, {}, 8},
        {"frame short of three bytes", {LengthWord(4) + "a"}, {}, 5},
        {"frame short of its last byte, then the byte", {LengthWord(5) + "1234", "5"}, {"12345"}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CBuffer queue;
        std::vector<std::string> frames;
        for (const std::string& piece : c.pieces) {
            Write(queue, piece);
            for (const std::string& f : Cut(queue))
                frames.push_back(f);
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(queue.GetDataSize(), c.nLeft);
    }
}

TEST(SocketFrameCutterTest, LengthAboveTheBoundIsRefusedWithoutWrapping)
{
    const uint32_t lengths[] = {CSocketClass::MAX_FRAME_LENGTH + 1, 0xFFFFFFFFu, 0xFFFFFFFCu};
    for (uint32_t n : lengths) {
        CBuffer queue;
        Write(queue, Frame("<A>") + LengthWord(n) + "data");
        CSocketClass::FRAME_CUT_RESULT result;
        EXPECT_EQ(Cut(queue, &result), std::vector<std::string>{"<A>"}) << n;
        EXPECT_EQ(result, CSocketClass::FRAME_CUT_TOO_LARGE) << n;
    }
}

TEST(SocketClassHeapTest, CopyStringToHeap)
{
    EXPECT_EQ(CSocketClass::CopyStringToHeap(""), nullptr);
    char* psz = CSocketClass::CopyStringToHeap("Client Connected");
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, "Client Connected");
    delete[] psz;
}

TEST_F(SocketClassTest, ConnectsOnceAndExchangesFrames)
{
    SCRIPT script;
    script.onTag["<XX>"] = {SendFrame("<R1>"), SendFrame("<R2>")};
    m_server.SetScript(script);
    m_server.SetJoin(true);
    ConnectAndWait();
    EXPECT_TRUE(m_time.WaitUntil([&] { return !m_owner.statuses.empty(); }));
    EXPECT_EQ(m_owner.statuses, std::vector<std::string>{"Client Connected"});
    EXPECT_EQ(m_socket.m_bConnected, 1);

    m_socket.Send(std::string("<XX>payload"));
    ASSERT_TRUE(m_server.WaitForFrames(1, std::chrono::seconds(5)));
    EXPECT_EQ(m_server.Received()[0].payload, "<XX>payload");
    // Both replies went out in one write and arrive as two messages, in order.
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.frames.size() >= 2; }));
    EXPECT_EQ(m_owner.frames, (std::vector<std::string>{"<R1>", "<R2>"}));

    // A frame written a few bytes at a time is posted once, when it is whole.
    m_server.SetSplit(3, 2);
    m_server.PushFrame("<UD><UpdateList/>");
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.frames.size() >= 3; }));
    m_time.Run(500);
    EXPECT_EQ(m_owner.frames.size(), 3u);
    EXPECT_EQ(m_owner.frames[2], "<UD><UpdateList/>");
    EXPECT_EQ(m_owner.states, std::vector<int>{0});
}

TEST_F(SocketClassTest, ZeroLengthWordIsSkipped)
{
    ConnectAndWait();
    m_server.Push(LengthWord(0) + Frame("<MP>"));
    ASSERT_TRUE(m_time.WaitUntil([&] { return !m_owner.frames.empty(); }));
    EXPECT_EQ(m_owner.frames, std::vector<std::string>{"<MP>"});
}

TEST_F(SocketClassTest, ServerCloseIsReportedOnceAndNotRetried)
{
    ConnectAndWait();
    m_server.DropConnections();
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.states.size() >= 2; }));
    m_time.Run(5000, 50);
    EXPECT_EQ(m_owner.states, (std::vector<int>{0, -1}));
    EXPECT_EQ(m_owner.statuses, (std::vector<std::string>{"Client Connected", "Client Disconnected"}));
    EXPECT_EQ(m_socket.m_bConnected, 0);
    EXPECT_EQ(m_server.ConnectionCount(), 1);
}

TEST_F(SocketClassTest, OversizeFrameClosesTheConnection)
{
    const uint32_t lengths[] = {CSocketClass::MAX_FRAME_LENGTH + 1, 0xFFFFFFFFu};
    for (uint32_t n : lengths) {
        SCOPED_TRACE(n);
        m_owner.states.clear();
        m_owner.statuses.clear();
        ConnectAndWait();
        m_server.Push(Frame("<A>") + LengthWord(n) + "tail");
        ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.states.size() >= 2; }));
        EXPECT_EQ(m_owner.states, (std::vector<int>{0, -1}));
        EXPECT_EQ(m_owner.statuses.back(), "Client Disconnected");
        EXPECT_EQ(m_socket.m_bConnected, 0);
        EXPECT_TRUE(m_server.WaitForOpenConnections(0, std::chrono::seconds(5)));
    }
    EXPECT_EQ(m_owner.frames, (std::vector<std::string>{"<A>", "<A>"}));
}

// An owner that handles nothing holds the server back after MAX_UNHANDLED_FRAMES frames; as it
// catches up the rest follows in order, also after the server has closed the connection.
TEST_F(SocketClassTest, AnOwnerThatFallsBehindHoldsTheFramesBack)
{
    constexpr int kFrames = 700;
    ConnectAndWait();
    std::string flood;
    for (int i = 0; i < kFrames; ++i)
        flood += Frame("<F>" + std::to_string(i));
    m_server.Push(flood);
    m_server.DropConnections();
    const size_t nLimit = static_cast<size_t>(CSocketClass::MAX_UNHANDLED_FRAMES);
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.frames.size() >= nLimit; }));
    m_time.Run(1000);
    EXPECT_EQ(m_owner.frames.size(), nLimit);
    EXPECT_TRUE(m_socket.IsOwnerBehind());
    EXPECT_EQ(m_owner.states, std::vector<int>{0});

    size_t nHandled = 0;
    ASSERT_TRUE(m_time.WaitUntil([&] {
        for (; nHandled < m_owner.frames.size(); ++nHandled)
            m_socket.FrameHandled(static_cast<UINT>(m_owner.frames[nHandled].size() + 1));
        return m_owner.frames.size() >= static_cast<size_t>(kFrames) && m_owner.states.size() >= 2;
    }));
    ASSERT_EQ(m_owner.frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(m_owner.frames[static_cast<size_t>(i)], "<F>" + std::to_string(i));
    EXPECT_EQ(m_owner.states, (std::vector<int>{0, -1}));
}

// Megabytes of zero length words ahead of a frame: the frame arrives (cutting takes one pass
// over the queue, not one move of the whole queue per word).
TEST_F(SocketClassTest, AFrameBehindMegabytesOfZeroWordsArrives)
{
    ConnectAndWait();
    const std::string flood = std::string(16u * 1024 * 1024, '\0') + Frame("<LOGIN>1|after the zeros");
    std::thread pusher([&] { m_server.Push(flood); });
    const bool bArrived = m_time.WaitUntil([&] { return !m_owner.frames.empty(); }, 60000);
    pusher.join();
    ASSERT_TRUE(bArrived);
    EXPECT_EQ(m_owner.frames, std::vector<std::string>{"<LOGIN>1|after the zeros"});
    EXPECT_EQ(m_owner.states, std::vector<int>{0});
}

// A server that sends without end (length words of zero, or frames nobody knows): Stop ends
// the worker, which looks at the stop between frames and reads a bounded amount at a time.
TEST_F(SocketClassTest, StopEndsTheWorkerWhateverTheServerSends)
{
    struct CASE {
        const char* name;
        std::string chunk;
        size_t nBusyBytes;   // pushed before the stop, at least
        size_t nBusyFrames;  // reached the owner before the stop, at least
    };
    std::string unknownFrames;
    while (unknownFrames.size() < 16 * 1024)
        unknownFrames += Frame("<XX>");
    const CASE cases[] = {
        {"zero length words", std::string(64 * 1024, '\0'), 4u * 1024 * 1024, 0},
        {"unknown frames", unknownFrames, 0, 2000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.frames.clear();
        m_owner.states.clear();
        ConnectAndWait();
        std::atomic<bool> bStop{false};
        std::atomic<size_t> nPushed{0};
        std::thread pusher([&] {
            while (!bStop && m_server.Push(c.chunk))
                nPushed += c.chunk.size();
        });
        // The client is busy with the flood (the owner keeps up).
        size_t nFrames = 0;
        const bool bFlooding = m_time.WaitUntil(
            [&] {
                for (const std::string& frame : m_owner.frames)
                    m_socket.FrameHandled(static_cast<UINT>(frame.size() + 1));
                nFrames += m_owner.frames.size();
                m_owner.frames.clear();
                return nPushed >= c.nBusyBytes && nFrames >= c.nBusyFrames;
            },
            60000);
        {
            auto ticker = m_time.Tick();
            m_socket.Stop();
        }
        EXPECT_TRUE(bFlooding);
        EXPECT_FALSE(m_socket.IsWorkerRunning());
        // The stopped client reads nothing more: the server's pushes end with its connection.
        m_server.DropConnections();
        bStop = true;
        pusher.join();
        PumpMessages();
    }
}

TEST_F(SocketClassTest, OwnerAbortClosesWithinTwoPasses)
{
    ConnectAndWait();
    const DWORD dwStart = m_time.Ticks();
    m_socket.m_bAbort = 1;
    ASSERT_TRUE(m_time.RunWithWorker([&] { return m_owner.states.size() >= 2; }, 20000));
    EXPECT_EQ(m_owner.states[1], -1);
    // One stop wait and one event wait of 100 ms each, and some slack for a busy machine.
    EXPECT_LE(m_time.Ticks() - dwStart, 1000u);
    EXPECT_TRUE(m_server.WaitForOpenConnections(0, std::chrono::seconds(5)));
}

TEST_F(SocketClassTest, RefusedConnectionIsRetriedUntilThreeMinutes)
{
    CRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    const time_t tStart = m_time.Now();
    m_socket.Connect("127.0.0.1", refusing.Port(), m_owner.GetSafeHwnd());
    ASSERT_TRUE(m_time.RunWithWorker([&] { return !m_owner.states.empty(); }, 200000, 100));
    EXPECT_EQ(m_owner.states, std::vector<int>{-1});
    const time_t tGivenUp = m_owner.stateTimes[0] - tStart;
    EXPECT_GT(tGivenUp, CSocketClass::CONNECT_LIMIT_SECONDS);
    EXPECT_LE(tGivenUp, CSocketClass::CONNECT_LIMIT_SECONDS + 6);
    EXPECT_TRUE(m_owner.statuses.empty());
}

TEST_F(SocketClassTest, RefusedConnectionIsRetriedEverySecond)
{
    CRefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    const DWORD dwStart = m_time.Ticks();
    m_socket.Connect("127.0.0.1", refusing.Port(), m_owner.GetSafeHwnd());
    m_time.RunUntil([&] { return m_time.Ticks() - dwStart >= 10000; }, 20000);
    ASSERT_TRUE(m_owner.states.empty());

    // A server comes up on the port: the next attempt, within about a second, connects.
    refusing.Release();
    CFakeUpdateServer server;
    ASSERT_EQ(server.Start(refusing.Port()), refusing.Port());
    const time_t tListening = m_time.Now();
    ASSERT_TRUE(m_time.RunWithWorker([&] { return !m_owner.states.empty(); }, 20000));
    EXPECT_EQ(m_owner.states, std::vector<int>{0});
    EXPECT_LE(m_owner.stateTimes[0] - tListening, 2);
    {
        auto ticker = m_time.Tick();
        m_socket.Stop();
    }
}

TEST_F(SocketClassTest, HostNameIsResolved)
{
    m_socket.Connect("localhost", m_server.GetPort(), m_owner.GetSafeHwnd());
    ASSERT_TRUE(m_time.WaitUntil([&] { return !m_owner.states.empty(); }));
    EXPECT_EQ(m_owner.states, std::vector<int>{0});
    EXPECT_EQ(m_socket.m_strIP, "127.0.0.1");
}

TEST_F(SocketClassTest, SecondConnectEndsTheFirstWorker)
{
    ConnectAndWait();
    m_socket.Connect("127.0.0.1", m_server.GetPort(), m_owner.GetSafeHwnd());
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.states.size() >= 3; }));
    EXPECT_EQ(m_owner.states, (std::vector<int>{0, -1, 0}));
    EXPECT_TRUE(m_server.WaitForConnections(2, std::chrono::seconds(5)));
    EXPECT_TRUE(m_server.WaitForOpenConnections(1, std::chrono::seconds(5)));
}

TEST_F(SocketClassTest, FailedReceiveIsReportedAsClosed)
{
    // No socket at all: asking for the readable bytes fails, as on a broken connection.
    m_socket.m_hOwnerWnd = m_owner.GetSafeHwnd();
    m_socket.m_bConnected = 1;
    EXPECT_FALSE(m_socket.OnReceive());
    EXPECT_EQ(m_socket.m_bConnected, 0);
    EXPECT_EQ(m_socket.m_bAbort, 1);
    PumpMessages();
    EXPECT_EQ(m_owner.statuses, std::vector<std::string>{"Client Disconnected"});
}

TEST_F(SocketClassTest, FailedSendIsReportedAsClosed)
{
    ConnectAndWait();
    closesocket(m_socket.m_hSocket);
    m_socket.Send(std::string("<BT>"));
    EXPECT_EQ(m_socket.m_hSocket, 0u);
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_owner.states.size() >= 2; }));
    EXPECT_EQ(m_owner.states, (std::vector<int>{0, -1}));
    EXPECT_EQ(m_socket.m_bConnected, 0);
}

TEST_F(SocketClassTest, SendPauseFollowsRandInItsFullRange)
{
    const unsigned seeds[] = {1, 7, 12345};
    for (unsigned seed : seeds) {
        SRand(seed);
        const int r = Rand();
        SRand(seed);
        const DWORD dwBefore = m_time.Ticks();
        m_socket.Send(std::string("<BT>"));
        EXPECT_EQ(m_time.Ticks() - dwBefore, 100u + static_cast<DWORD>(r) * 1000u / 32767u) << seed;
    }
    for (int i = 0; i < 200; ++i) {
        const DWORD dwBefore = m_time.Ticks();
        m_socket.Send(std::string("<BT>"));
        const DWORD dwPause = m_time.Ticks() - dwBefore;
        EXPECT_GE(dwPause, 100u);
        EXPECT_LE(dwPause, 1100u);
    }
}

// A worker waiting in a name lookup that does not come back (closing a socket does not wake
// one): Stop ends the worker at once, and the lookup, answered after the socket is gone, touches
// nothing of it (under ASan a touch of the freed socket fails here).
TEST_F(SocketClassTest, AStopDuringANameLookupLeavesTheLookupNothingOfTheSocket)
{
    CBlockingLookup lookup;
    auto pSocket = std::make_unique<CSocketClass>();
    pSocket->Connect("slow.test", m_server.GetPort(), m_owner.GetSafeHwnd());
    ASSERT_TRUE(m_time.WaitUntil([&] { return lookup.Asked(); }));
    {
        auto ticker = m_time.Tick();
        pSocket->Stop();
    }
    EXPECT_FALSE(pSocket->IsWorkerRunning()) << "the worker was left behind in the lookup";
    pSocket.reset();
    lookup.Release();
    EXPECT_TRUE(vexa_test::WaitUntil([&] { return lookup.AskerEnded(); }));
    PumpMessages();
    EXPECT_TRUE(m_owner.states.empty());
}

// A worker blocked in a connect that the peer never answers: Stop's first wait runs out, and
// closing the socket ends the connect, so its second wait sees the worker end.
TEST_F(SocketClassTest, StopClosesTheSocketOfAWorkerBlockedInConnect)
{
    CFullBacklogPort port;
    ASSERT_GT(port.Port(), 0);
    m_socket.Connect("127.0.0.1", port.Port(), m_owner.GetSafeHwnd());
    // The socket exists once the worker is past its stop check and on its way into the connect.
    ASSERT_TRUE(m_time.WaitUntil([&] { return m_socket.m_hSocket != 0; }));
    {
        auto ticker = m_time.Tick();
        m_socket.Stop();
    }
    EXPECT_FALSE(m_socket.IsWorkerRunning());
    EXPECT_EQ(m_socket.m_bConnected, 0);
}

// A receive report that comes after the stop reads nothing more: the stop is looked at before
// every receive. The report is handled on the test's thread, over a connection made by hand.
TEST_F(SocketClassTest, AReceiveReportAfterTheStopReadsNothing)
{
    const SOCKET s = SocketCreate();
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(SocketConnect(s, InetAddr("127.0.0.1"), m_server.GetPort()), 0);
    m_socket.m_hSocket = s;
    m_socket.m_hOwnerWnd = m_owner.GetSafeHwnd();
    ASSERT_TRUE(m_server.WaitForOpenConnections(1, std::chrono::seconds(5)));
    const std::string frame = Frame("<A>");
    m_server.Push(frame);
    DWORD dwReadable = 0;
    ASSERT_TRUE(vexa_test::WaitUntil([&] {
        return SocketBytesReadable(s, &dwReadable) == 0 && dwReadable >= frame.size();
    }));

    m_socket.Stop();  // no worker: the stop event is set
    EXPECT_FALSE(m_socket.OnReceive());
    EXPECT_EQ(SocketBytesReadable(s, &dwReadable), 0);
    EXPECT_EQ(dwReadable, frame.size()) << "read after the stop";
    EXPECT_EQ(m_socket.m_recvQueue.GetDataSize(), 0u);
    PumpMessages();
    EXPECT_TRUE(m_owner.frames.empty());
}
