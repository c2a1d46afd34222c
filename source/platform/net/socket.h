// TCP client sockets in the manner of WinSock 2.2, over POSIX sockets and poll.
//
// What the program's socket client expects of WinSock, and what it gets here:
//
//   WinSock                                   this layer
//   WSAStartup / WSACleanup                   WSAStartup / WSACleanup (nothing to start; kept so
//                                             the start-up reads as written)
//   socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) SocketCreate()
//   inet_addr(text)                           InetAddr(text)
//   inet_ntoa(address)                        InetNtoa(address)
//   gethostbyname(name)->h_addr_list          GetHostByName(name, addresses)
//   connect(s, {AF_INET, htons(port), addr})  SocketConnect(s, addr, port)
//   ioctlsocket(s, FIONBIO, &on)              SocketSetNonBlocking(s, on)
//   ioctlsocket(s, FIONREAD, &n)              SocketBytesReadable(s, &n)
//   recv / send (flags 0)                     SocketRecv / SocketSend
//   closesocket                               closesocket
//   WSAGetLastError / WSASetLastError         the same names
//   WSACreateEvent / WSACloseEvent            the same names
//   WSAEventSelect                            the same name
//   WSAWaitForMultipleEvents                  the same name (bWaitAll FALSE only)
//   WSAEnumNetworkEvents                      the same name
//
// Handles: a SOCKET is a number in a registry, never 0 and never reused, so a call with a socket
// that another thread has closed fails with WSAENOTSOCK instead of touching a stranger's file.
// closesocket from another thread wakes a recv or a connect blocked on it; an event wait on the
// socket's event runs to its time-out (the socket worker waits 100 ms at a time).
//
// Errors: every failing call returns SOCKET_ERROR (or INVALID_SOCKET, FALSE, WSA_WAIT_FAILED)
// and sets the thread's last error to a WSAE* code (it is the same per-thread value as
// GetLastError of platform/core/lasterror.h, as on Windows).
//
// SIGPIPE: sending on a connection the peer has closed fails with WSAECONNRESET; it never
// raises SIGPIPE.
//
// Connect: on a blocking socket SocketConnect waits for the outcome (refused at once, an
// unanswered peer after about 21 s, WinSock's usual limit) and returns 0 or SOCKET_ERROR. On a
// non-blocking socket (after SocketSetNonBlocking or WSAEventSelect) it returns SOCKET_ERROR with
// WSAEWOULDBLOCK, and the outcome is reported as FD_CONNECT with its error code (0 on success,
// for example WSAECONNREFUSED on failure).
//
// Network events, condensed from WSAEventSelect:
// - WSAEventSelect associates a socket with an event object and a mask of FD_* bits and makes
//   the socket non-blocking, as WinSock does. One socket per event object.
// - FD_CONNECT is reported once per socket: when its non-blocking connect ends, or, for a socket
//   that was already connected when FD_CONNECT was selected, at the first enumeration after
//   WSAEventSelect. A caller therefore never has to report a connection of its own.
// - FD_READ is level-triggered: it is reported at every enumeration while bytes are waiting to
//   be read (WinSock re-enables it with each recv; a caller that reads at every FD_READ sees the
//   same).
// - FD_CLOSE is reported once, when the peer has closed its side or the connection broke, with
//   error 0 for an orderly close and WSAECONNRESET/WSAECONNABORTED otherwise. Bytes still
//   waiting are reported as FD_READ in the same enumeration; handle FD_READ first.
// - FD_WRITE is reported once the connection is up and again after a send that failed with
//   WSAEWOULDBLOCK once sending is possible.
// - WSAWaitForMultipleEvents returns WSA_WAIT_EVENT_0 + i for the first event object with
//   something to report, WSA_WAIT_TIMEOUT when its time-out passes. A finite time-out is counted
//   with the installed clock (platform/core/clock.h), like the waits of platform/core/thread.h,
//   and is checked every few real milliseconds.
// - WSAEnumNetworkEvents returns what is to be reported and resets the event object.
#pragma once

#include <string>
#include <vector>

#include "platform/core/types.h"

typedef UINT_PTR SOCKET;
inline constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~0ULL);
inline constexpr int SOCKET_ERROR = -1;

// An IPv4 address in network byte order, as in a sockaddr_in. NET_ADDR_NONE is inet_addr's
// INADDR_NONE.
typedef DWORD NET_ADDR;
inline constexpr NET_ADDR NET_ADDR_NONE = 0xFFFFFFFF;

// Network event bits and their positions in WSANETWORKEVENTS::iErrorCode.
enum : long {
    FD_READ_BIT = 0,
    FD_WRITE_BIT = 1,
    FD_OOB_BIT = 2,
    FD_ACCEPT_BIT = 3,
    FD_CONNECT_BIT = 4,
    FD_CLOSE_BIT = 5,
    FD_MAX_EVENTS = 10,
};
enum : long {
    FD_READ = 1 << FD_READ_BIT,
    FD_WRITE = 1 << FD_WRITE_BIT,
    FD_OOB = 1 << FD_OOB_BIT,
    FD_ACCEPT = 1 << FD_ACCEPT_BIT,
    FD_CONNECT = 1 << FD_CONNECT_BIT,
    FD_CLOSE = 1 << FD_CLOSE_BIT,
};

// WinSock error codes (their Windows values).
enum : int {
    WSA_INVALID_HANDLE = 6,
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSA_INVALID_PARAMETER = 87,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSASYSCALLFAILURE = 10107,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Version 2.2 (MAKEWORD(2, 2)) and anything from 1.1 up is accepted; 0 on success.
int WSAStartup(WORD wVersionRequested, WSADATA* lpWSAData);
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int iError);

// A new TCP socket over IPv4 (blocking); INVALID_SOCKET on failure.
SOCKET SocketCreate();
// 0, or SOCKET_ERROR (see Connect above). port is taken in host byte order, its low 16 bits.
int SocketConnect(SOCKET s, NET_ADDR address, int port);
int SocketSetNonBlocking(SOCKET s, BOOL bNonBlocking);
// The number of bytes that can be read at once (FIONREAD); 0 or SOCKET_ERROR.
int SocketBytesReadable(SOCKET s, DWORD* pCount);
// Bytes received, 0 when the peer has closed its side, or SOCKET_ERROR.
int SocketRecv(SOCKET s, char* buf, int len);
// Bytes sent (possibly fewer than len), or SOCKET_ERROR.
int SocketSend(SOCKET s, const char* buf, int len);
// 0, or SOCKET_ERROR with WSAENOTSOCK for a socket that is not open.
int closesocket(SOCKET s);

// Dotted text ("127.0.0.1"; also the short forms inet_addr takes) to an address; NET_ADDR_NONE
// when the text is no address. Like inet_addr, "255.255.255.255" also gives NET_ADDR_NONE.
NET_ADDR InetAddr(const char* cp);
std::string InetNtoa(NET_ADDR address);
// The IPv4 addresses of a host name in the resolver's order. FALSE with WSAHOST_NOT_FOUND,
// WSATRY_AGAIN or WSANO_RECOVERY when the name does not resolve.
BOOL GetHostByName(const char* name, std::vector<NET_ADDR>& addresses);
// Tests answer name look-ups themselves (a host of several addresses needs no name server);
// null gives the system's resolver back. The answer's FALSE is taken as WSAHOST_NOT_FOUND.
typedef BOOL (*HOST_RESOLVER)(const char* name, std::vector<NET_ADDR>& addresses);
void SetHostResolver(HOST_RESOLVER pfnResolver);

// Event objects for network events.
struct NET_EVENT_OBJECT;
typedef NET_EVENT_OBJECT* WSAEVENT;
inline constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;

enum : DWORD {
    WSA_MAXIMUM_WAIT_EVENTS = 64,
    WSA_WAIT_EVENT_0 = 0,
    WSA_WAIT_TIMEOUT = 0x102,
    WSA_WAIT_FAILED = 0xFFFFFFFF,
    WSA_INFINITE = 0xFFFFFFFF,
};

struct WSANETWORKEVENTS {
    long lNetworkEvents;
    int iErrorCode[FD_MAX_EVENTS];
};

WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT hEvent);
// lNetworkEvents 0 (or a null event) ends the association.
int WSAEventSelect(SOCKET s, WSAEVENT hEventObject, long lNetworkEvents);
DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable);
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject, WSANETWORKEVENTS* lpNetworkEvents);
