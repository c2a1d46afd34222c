// A fake update server on loopback with scripted replies per account, fault modes and a log.
#include "support/fake_update_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/core/cstring.h"

namespace vexa::test {

// ---- Wire helpers --------------------------------------------------------------------------

std::string LengthWord(uint32_t length)
{
    // Writes the length least significant byte first; 300 becomes the bytes 0x2C, 0x01, 0x00,
    // 0x00, the order ConnectionLoop reads it back in.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return s;
}

// A frame is the 4-byte length word followed by the payload; the payload size is cut to 32 bits.
std::string Frame(std::string_view payload)
{
    return LengthWord(static_cast<uint32_t>(payload.size())) + std::string(payload);
}

// Each UTF-16 unit becomes two bytes, low byte first, with no byte order mark; u"A" becomes 0x41,
// 0x00.
std::string Utf16Le(std::u16string_view text)
{
    std::string s;
    s.reserve(text.size() * 2);
    for (char16_t ch : text) {
        s += static_cast<char>(ch & 0xFF);
        s += static_cast<char>((ch >> 8) & 0xFF);
    }
    return s;
}

// Produces 2n bytes: n pads, each 1..254 from rng, followed by n sums (pad + byte) mod 256. A zero
// sum is turned into 1 with the pad raised by 1, so no byte of the field is ever zero and the
// difference still gives back the byte: byte 246 with pad 10 sums to 0, becomes pad 11 and sum 1,
// and (1 - 11 + 256) % 256 = 246.
std::string ScramblePasswordLikeClient(std::string_view password, const std::function<int()>& rng)
{
    const size_t n = password.size();
    std::string field(2 * n, '\0');
    for (size_t i = 0; i < n; ++i) {
        int pad = rng() % 254 + 1;
        int sum = (pad + static_cast<unsigned char>(password[i])) % 256;
        if (sum == 0) {
            sum = 1;
            pad += 1;
        }
        field[i] = static_cast<char>(pad);
        field[n + i] = static_cast<char>(sum);
    }
    return field;
}

// Reverses the scramble, pairing byte i of the first half with byte i of the second; an odd length
// or any zero byte gives nullopt. Pad 10 and sum 75 give back 65, 'A'.
std::optional<std::string> RecoverPassword(std::string_view field)
{
    if (field.size() % 2 != 0 || field.find('\0') != std::string_view::npos)
        return std::nullopt;
    const size_t n = field.size() / 2;
    std::string password(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        const int pad = static_cast<unsigned char>(field[i]);
        const int sum = static_cast<unsigned char>(field[n + i]);
        password[i] = static_cast<char>((sum - pad + 256) % 256);
    }
    return password;
}

// ---- Reply builders ------------------------------------------------------------------------

std::string Tagged(std::string_view tag, std::string_view tail) { return std::string(tag) + std::string(tail); }

// Builds "<LOGIN>1", the status separator, then each serial followed by the language separator and
// its codes joined by ',', with serials separated by '|'; a serial with no languages ends right
// after its separator.
std::string LoginReply(const std::vector<SERIAL_LANGUAGES>& serials, char statusSeparator, char languageSeparator)
{
    std::string s = "<LOGIN>1";
    s += statusSeparator;
    for (size_t i = 0; i < serials.size(); ++i) {
        if (i > 0)
            s += '|';
        s += serials[i].serial;
        s += languageSeparator;
        for (size_t j = 0; j < serials[i].languages.size(); ++j) {
            if (j > 0)
                s += ',';
            s += serials[i].languages[j];
        }
    }
    return s;
}

namespace {

// Key "serial|language": the serial exactly, the language in any letter case.
bool SameSerialAndLanguage(const std::string& key, const std::string& serial, const std::string& language)
{
    // The key must hold a '|', the part before it must equal serial exactly, and the part after
    // must match language letter by letter ignoring case: key "SN1|EN" matches serial "SN1" and
    // language "en", but not "SN1 " or "e".
    const size_t bar = key.find('|');
    if (bar == std::string::npos || key.compare(0, bar, serial) != 0 || key.size() - bar - 1 != language.size())
        return false;
    for (size_t i = 0; i < language.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(key[bar + 1 + i])) !=
            std::tolower(static_cast<unsigned char>(language[i])))
            return false;
    }
    return true;
}

// Escapes &, <, > and " only; every other byte, including non-ASCII, passes through unchanged.
std::string XmlEscape(std::string_view text)
{
    std::string s;
    for (char ch : text) {
        switch (ch) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            default: s += ch;
        }
    }
    return s;
}

// An absent value writes nothing at all. The attribute form is a self-closing element that carries
// an attribute of its own name, as in <Ver Ver="1.0" />; the text form is <Ver>1.0</Ver>.
std::string XmlField(const char* name, const std::optional<std::string>& value, XML_FORM form)
{
    if (!value)
        return {};
    if (form == XML_FORM::ATTRIBUTE)
        return std::string("<") + name + " " + name + "=\"" + XmlEscape(*value) + "\" />";
    return std::string("<") + name + ">" + XmlEscape(*value) + "</" + name + ">";
}

}  // namespace

// Each serial element opens with its SN attribute or leading text, depending on its form, and is
// followed by its package elements, each holding the six fields in fixed order; a serial whose
// serial is absent gets neither.
std::string VersionListXml(const std::vector<XML_SERIAL>& serials, const std::string& rootName)
{
    std::string s = "<?xml version=\"1.0\" ?>\n<" + rootName + ">\n";
    for (const XML_SERIAL& sn : serials) {
        s += "<" + sn.elementName;
        if (sn.serial && sn.form == XML_FORM::ATTRIBUTE)
            s += " SN=\"" + XmlEscape(*sn.serial) + "\"";
        s += ">";
        // The text directly before the first child, so that it is the element's first node.
        if (sn.serial && sn.form == XML_FORM::TEXT)
            s += XmlEscape(*sn.serial);
        for (const XML_PACKAGE& p : sn.packages) {
            s += "\n  <" + p.elementName + ">";
            s += XmlField("ENTitle", p.title, p.form);
            s += XmlField("DownLoadID", p.downloadId, p.form);
            s += XmlField("PubDate", p.pubDate, p.form);
            s += XmlField("Ver", p.ver, p.form);
            s += XmlField("Memo", p.memo, p.form);
            s += XmlField("FilePath", p.filePath, p.form);
            s += "</" + p.elementName + ">";
        }
        s += "\n</" + sn.elementName + ">\n";
    }
    s += "</" + rootName + ">\n";
    return s;
}

std::string VersionListReply(const std::vector<XML_SERIAL>& serials, const std::string& rootName)
{
    return "<UD>" + VersionListXml(serials, rootName);
}

// Values are inserted without escaping, and absent fields are left out of the Item.
std::u16string SoftItemText(const std::vector<SOFT_ITEM>& items)
{
    auto field = [](std::u16string& s, const char16_t* name, const std::optional<std::u16string>& value) {
        if (!value)
            return;
        s += u"<";
        s += name;
        s += u">";
        s += *value;
        s += u"</";
        s += name;
        s += u">";
    };
    std::u16string s;
    for (const SOFT_ITEM& item : items) {
        s += u"<Item>";
        field(s, u"Name", item.name);
        field(s, u"Path", item.path);
        field(s, u"Version", item.version);
        field(s, u"PubTime", item.pubTime);
        field(s, u"Memo", item.memo);
        s += u"</Item>";
    }
    return s;
}

// The tag stays single-byte ASCII while the item text that follows it is UTF-16LE, so the reply
// mixes two encodings in one payload.
std::string SoftListReply(const std::vector<SOFT_ITEM>& items) { return "<UPD_SOFT>" + Utf16Le(SoftItemText(items)); }

std::string AccountErrorReply() { return "<AW>"; }
std::string PasswordErrorReply() { return "<PW>"; }
std::string WaitReply() { return "<MP>"; }
std::string ShowMessageReply(std::string_view text) { return Tagged("<SHOW_MSG>", text); }
std::string LanguageReply(std::string_view code) { return Tagged("<LA>", code); }
std::string PasswordCheckRequest(std::string_view challenge) { return Tagged("<CHKPWD_REQ>", challenge); }

// The file name sits between "<FB>" and "<FE>", and the content runs to the end of the payload
// with no length or end marker.
std::string AccountFileReply(std::string_view fileName, std::string_view content)
{
    return "<LF><FB>" + std::string(fileName) + "<FE>" + std::string(content);
}

std::string AccountReply(std::string_view account) { return Tagged("<AC>", account); }

std::string ReplaceAccountReply(std::string_view account, std::string_view password)
{
    return "<SR><AS>" + std::string(account) + "<AE><PS>" + std::string(password) + "<PE>";
}

std::string ForgetPasswordReply(std::string_view url) { return Tagged("<GP>", url); }

// ---- Steps ---------------------------------------------------------------------------------

STEP SendFrame(std::string payload) { return STEP{STEP::FRAME, std::move(payload), 0}; }
// Raw bytes are written as given, with no length word, so a test can send broken or partial
// frames.
STEP SendRaw(std::string bytes) { return STEP{STEP::RAW, std::move(bytes), 0}; }
// The pause is cut short by Stop, and the reply then ends with the connection closing.
STEP Pause(int milliseconds) { return STEP{STEP::PAUSE, {}, milliseconds}; }
STEP Drop() { return STEP{STEP::DROP, {}, 0}; }

// ---- Log lines -----------------------------------------------------------------------------

namespace {

// Printable ASCII other than backslash is kept and every other byte becomes \xHH, so a line feed
// shows as \x0A; escaping the backslash keeps a literal "\x" in the data from being read as an
// escape. Output stops after limit bytes and "..." marks the cut.
std::string Printable(std::string_view bytes, size_t limit = 200)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char ch = static_cast<unsigned char>(bytes[i]);
        if (ch >= 0x20 && ch < 0x7F && ch != '\\') {
            s += static_cast<char>(ch);
        } else {
            s += "\\x";
            s += kHex[ch >> 4];
            s += kHex[ch & 0xF];
        }
    }
    if (bytes.size() > limit)
        s += "...";
    return s;
}

const char* ResultName(LOGIN_RESULT r)
{
    switch (r) {
        case LOGIN_RESULT::ACCEPTED: return "accepted";
        case LOGIN_RESULT::UNKNOWN_ACCOUNT: return "unknown account";
        case LOGIN_RESULT::WRONG_PASSWORD: return "wrong password";
        case LOGIN_RESULT::MALFORMED: return "malformed";
        case LOGIN_RESULT::NONE: break;
    }
    return "none";
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Builds a one-line log entry beginning with "#" and the connection id; a frame with an error
// shows only the error, and otherwise the details depend on the tag. The password is printed only
// when bWithPassword is set.
std::string RECEIVED_FRAME::Describe(bool bWithPassword) const
{
    std::ostringstream os;
    os << "#" << nConnection << " ";
    if (!error.empty()) {
        os << "error: " << error;
        return os.str();
    }
    os << (tag.empty() ? "(no tag)" : tag) << " (" << payload.size() << " bytes)";
    if (tag == "<PV>") {
        os << " version=" << nProtocolVersion;
    } else if (tag == "<LG>") {
        os << " account=\"" << Printable(account) << "\" " << ResultName(loginResult);
        if (!password)
            os << ", password unreadable";
        else if (bWithPassword)
            os << ", password=\"" << Printable(*password) << "\"";
        if (challenge)
            os << ", answers challenge \"" << Printable(*challenge) << "\"";
    } else if (tag == "<GET_SOFT>") {
        os << " serial=\"" << Printable(serial) << "\" language=\"" << Printable(language) << "\" third=\""
           << Printable(third) << "\"";
    } else if (!tail.empty()) {
        os << " " << Printable(tail);
    }
    return os.str();
}

// ---- The server ----------------------------------------------------------------------------

struct CFakeUpdateServer::CONNECTION {
    int nId = 0;
    int fd = -1;
    // One writer at a time; also held while the socket is closed.
    std::mutex writeMutex;
    // Guards fd against a close while another thread shuts the socket down.
    std::mutex fdMutex;
    // Set by Shutdown and never cleared; the loops read it to stop work and to report "dropped"
    // instead of "closed".
    std::atomic<bool> bDropped{false};
    bool bOpen = true;                     // under the server's mutex
    std::optional<std::string> challenge;  // under the server's mutex
    std::string account;                   // the connection's thread only
    bool bLoggedIn = false;                // the connection's thread only
    std::thread thread;

    // Uses shutdown rather than close, so the descriptor number stays valid and owned by the
    // connection thread, whose poll and recv then see the end and which closes it itself.
    void Shutdown()
    {
        std::lock_guard<std::mutex> lock(fdMutex);
        bDropped = true;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
};

// The script is copied out under the mutex for every decision, so SetScript can change it while
// connections are being served.
CFakeUpdateServer::CFakeUpdateServer(SCRIPT script) : m_script(std::move(script)) {}

CFakeUpdateServer::~CFakeUpdateServer() { Stop(); }

std::string CFakeUpdateServer::LastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strError;
}

// Called with m_mutex held, both from Start and from the accept thread when it reopens after
// refusing. Binds to loopback only; for port 0 the system picks one, and getsockname reads back
// the number actually bound.
bool CFakeUpdateServer::OpenListener(int nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_strError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 16) != 0) {
        m_strError = std::string("bind/listen: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_nPort = ntohs(addr.sin_port);
    m_nListenFd = fd;
    return true;
}

// Returns the listening port, or -1 with LastError set. Calling it again while running just
// returns the current port. Both pipes are closed again if the listener cannot be opened.
int CFakeUpdateServer::Start(int nPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning)
        return m_nPort;
    // The stop pipe is never read, so after Stop writes its byte it stays readable, and every poll
    // on it, in any thread, wakes and keeps waking. The kick pipe is non-blocking because the
    // accept thread drains it completely.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0 || ::pipe2(m_kickPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_strError = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    if (!OpenListener(nPort)) {
        for (int* p : {m_stopPipe, m_kickPipe}) {
            for (int i = 0; i < 2; ++i) {
                if (p[i] >= 0)
                    ::close(p[i]);
                p[i] = -1;
            }
        }
        return -1;
    }
    m_bRunning = true;
    m_bStopping = false;
    m_bWantRefuse = m_bRefusing = false;
    m_acceptThread = std::thread(&CFakeUpdateServer::AcceptLoop, this);
    return m_nPort;
}

// A second or concurrent call returns at once. The accept thread is joined first, so no connection
// can be added after m_connections is copied; every connection thread then leaves its loop because
// the stop pipe is readable.
void CFakeUpdateServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bRunning || m_bStopping)
            return;
        m_bStopping = true;
        m_cv.notify_all();
    }
    const char byte = 'x';
    (void)!::write(m_stopPipe[1], &byte, 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::shared_ptr<CONNECTION>> conns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        conns = m_connections;
    }
    for (auto& conn : conns) {
        if (conn->thread.joinable())
            conn->thread.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nListenFd >= 0)
        ::close(m_nListenFd);
    m_nListenFd = -1;
    // Closed only after every thread that polls these pipes has been joined, so no thread is still
    // waiting on a closed descriptor.
    for (int* p : {m_stopPipe, m_kickPipe}) {
        for (int i = 0; i < 2; ++i) {
            ::close(p[i]);
            p[i] = -1;
        }
    }
    m_bRunning = false;
    m_bStopping = false;
}

// Waits on the stop pipe, the kick pipe and the listener, leaving the listener out of the poll
// while it is closed for refusing. A stop byte ends the loop; a kick applies the latest
// SetRefusing request and wakes its waiter; otherwise a new connection is accepted and given a
// thread.
void CFakeUpdateServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[3] = {{m_stopPipe[0], POLLIN, 0}, {m_kickPipe[0], POLLIN, 0}, {m_nListenFd, POLLIN, 0}};
        const nfds_t count = m_nListenFd >= 0 ? 3 : 2;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents != 0) {
            char buf[16];
            // Drains every pending kick, so several SetRefusing calls made together are handled by
            // one pass that acts on the latest wanted state.
            while (::read(m_kickPipe[0], buf, sizeof(buf)) > 0) {
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bWantRefuse && !m_bRefusing) {
                ::close(m_nListenFd);
                m_nListenFd = -1;
                m_bRefusing = true;
            } else if (!m_bWantRefuse && m_bRefusing) {
                // Reopens on the same port number; if that fails, m_bRefuseFailed lets SetRefusing
                // return false rather than wait for ever.
                if (OpenListener(m_nPort))
                    m_bRefusing = false;
                else
                    m_bRefuseFailed = true;
            }
            m_cv.notify_all();
            continue;
        }
        if (count < 3 || fds[2].revents == 0)
            continue;
        // A failed accept, for example when the client has already gone, is skipped and the loop
        // polls again.
        const int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto conn = std::make_shared<CONNECTION>();
        conn->fd = fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Ids start at 1 and follow accept order; the connection is listed before its thread
            // starts, so Stop and DropConnections can always reach it.
            conn->nId = ++m_nConnectionCount;
            m_connections.push_back(conn);
        }
        conn->thread = std::thread(&CFakeUpdateServer::ConnectionLoop, this, conn);
        m_cv.notify_all();
    }
}

// Returns true as soon as Stop has been called, at once if it already was; otherwise it sleeps
// nMilliseconds, where -1 means until Stop.
bool CFakeUpdateServer::WaitForStop(int nMilliseconds) const
{
    pollfd fd = {m_stopPipe[0], POLLIN, 0};
    return ::poll(&fd, 1, nMilliseconds) > 0;
}

// Sends the onConnect reply first, then reads and handles frames until the peer closes, Stop is
// called, the connection is dropped or a reply ends it. The socket is closed only by this thread.
void CFakeUpdateServer::ConnectionLoop(std::shared_ptr<CONNECTION> conn)
{
    Emit("#" + std::to_string(conn->nId) + " connected");
    bool bOpen = RunReply(*conn, GetScript().onConnect);
    std::string received;
    while (bOpen && !conn->bDropped) {
        pollfd fds[2] = {{conn->fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        char buf[65536];
        // Non-blocking receive, because poll can report a socket that has nothing to read; such
        // wake-ups are retried.
        const ssize_t n = ::recv(conn->fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            // A partial frame left when the peer closes is logged as an error, unless the server
            // dropped the connection itself.
            if (!received.empty() && !conn->bDropped) {
                RECEIVED_FRAME f;
                f.nConnection = conn->nId;
                f.error = "connection closed inside a frame (" + std::to_string(received.size()) + " bytes queued)";
                f.payload = received;
                Log(std::move(f));
            }
            break;
        }
        received.append(buf, static_cast<size_t>(n));
        // Every whole frame already buffered is handled before the next read, so several frames
        // arriving in one packet are each answered in order.
        while (bOpen && received.size() >= 4 && !conn->bDropped) {
            uint32_t length = 0;
            // Reads the length least significant byte first, matching LengthWord.
            for (int i = 3; i >= 0; --i)
                length = (length << 8) | static_cast<unsigned char>(received[i]);
            // Beyond the bound the connection is logged and shut down without waiting for the
            // body, so a corrupt length cannot make it buffer without end.
            if (length > kMaxFrameLength) {
                RECEIVED_FRAME f;
                f.nConnection = conn->nId;
                f.error = "frame length " + std::to_string(length) + " exceeds the bound; connection dropped";
                Log(std::move(f));
                conn->Shutdown();
                bOpen = false;
                break;
            }
            if (received.size() < 4 + static_cast<size_t>(length))
                break;
            std::string payload = received.substr(4, length);
            received.erase(0, 4 + static_cast<size_t>(length));
            HandleFrame(*conn, std::move(payload));
        }
    }
    {
        // Takes the write lock before closing, so a Push from another thread either finishes first
        // or later finds fd at -1 and gives up; taking the fd lock keeps Shutdown from acting on a
        // closed descriptor.
        std::lock_guard<std::mutex> writeLock(conn->writeMutex);
        std::lock_guard<std::mutex> fdLock(conn->fdMutex);
        ::close(conn->fd);
        conn->fd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        conn->bOpen = false;
    }
    m_cv.notify_all();
    Emit("#" + std::to_string(conn->nId) + (conn->bDropped ? " dropped" : " closed"));
}

// The tag is everything from a leading '<' up to and including the first '>', and the tail is the
// rest; a payload without one has no tag and is all tail. The reply is chosen before the frame is
// logged, because choosing fills in the login fields that the log line shows.
void CFakeUpdateServer::HandleFrame(CONNECTION& conn, std::string payload)
{
    RECEIVED_FRAME f;
    f.nConnection = conn.nId;
    f.payload = std::move(payload);
    const std::string& p = f.payload;
    const size_t close = p.find('>');
    if (!p.empty() && p[0] == '<' && close != std::string::npos) {
        f.tag = p.substr(0, close + 1);
        f.tail = p.substr(close + 1);
    } else {
        f.tail = p;
    }
    // Only an 8-byte payload yields a version, read from bytes 4 and 5 with the low byte first:
    // bytes 0x02 and 0x01 give 258.
    if (f.tag == "<PV>" && p.size() == 8)
        f.nProtocolVersion = static_cast<unsigned char>(p[4]) | (static_cast<unsigned char>(p[5]) << 8);
    // Splits the tail at '|': "S1|en|x" gives serial "S1", language "en" and third "x", while "S1"
    // alone gives only a serial.
    if (f.tag == "<GET_SOFT>") {
        const size_t a = f.tail.find('|');
        f.serial = f.tail.substr(0, a);
        if (a != std::string::npos) {
            const size_t b = f.tail.find('|', a + 1);
            f.language = f.tail.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            if (b != std::string::npos)
                f.third = f.tail.substr(b + 1);
        }
    }
    const REPLY reply = ChooseReply(conn, f);
    Log(std::move(f));
    RunReply(conn, reply);
}

// Expects "<LG><AS>account<AE><PS>field<PE>"; anything else is MALFORMED. The search for "<AE>"
// starts after the 8-byte prefix, and the size check requires room for "<PS>" and the closing
// "<PE>" after it.
void CFakeUpdateServer::DecodeLogin(CONNECTION& conn, RECEIVED_FRAME& f, const SCRIPT& script,
                                    const ACCOUNT** ppAccount)
{
    *ppAccount = nullptr;
    const std::string& p = f.payload;
    const size_t ae = p.find("<AE>", 8);
    if (!StartsWith(p, "<LG><AS>") || ae == std::string::npos) {
        f.loginResult = LOGIN_RESULT::MALFORMED;
        return;
    }
    f.account = p.substr(8, ae - 8);
    if (p.compare(ae + 4, 4, "<PS>") != 0 || p.size() < ae + 12 || !EndsWith(p, "<PE>")) {
        f.loginResult = LOGIN_RESULT::MALFORMED;
        return;
    }
    f.passwordField = p.substr(ae + 8, p.size() - 4 - (ae + 8));

    // A login that follows our "<CHKPWD_REQ>" and ends with its challenge answers it.
    std::optional<std::string> challenge;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        challenge = conn.challenge;
    }
    // The challenge is cleared only when the field ends with it and what precedes it decodes, so
    // each challenge is answered at most once; if it does not decode, the whole field is tried as
    // a plain password.
    if (challenge && EndsWith(f.passwordField, *challenge)) {
        auto password =
            RecoverPassword(std::string_view(f.passwordField).substr(0, f.passwordField.size() - challenge->size()));
        if (password) {
            f.password = password;
            f.challenge = challenge;
            std::lock_guard<std::mutex> lock(m_mutex);
            conn.challenge.reset();
        }
    }
    if (!f.password)
        f.password = RecoverPassword(f.passwordField);

    // The first account with the same name is used; names compare exactly.
    for (const ACCOUNT& a : script.accounts) {
        if (a.name == f.account) {
            *ppAccount = &a;
            break;
        }
    }
    if (*ppAccount == nullptr)
        f.loginResult = LOGIN_RESULT::UNKNOWN_ACCOUNT;
    else if (!f.password || *f.password != (*ppAccount)->password)
        f.loginResult = LOGIN_RESULT::WRONG_PASSWORD;
    else
        f.loginResult = LOGIN_RESULT::ACCEPTED;
}

// The order is: protocol version, login, serial-and-language lookup for the logged-in account, the
// forgotten-password reply, the account's own tag replies, then the script's; an unmatched tag
// gets an empty reply, which sends nothing.
REPLY CFakeUpdateServer::ChooseReply(CONNECTION& conn, RECEIVED_FRAME& f)
{
    const SCRIPT script = GetScript();
    if (f.tag == "<PV>")
        return script.onProtocolVersion;
    if (f.tag == "<LG>") {
        const ACCOUNT* account = nullptr;
        DecodeLogin(conn, f, script, &account);
        // Any login other than an accepted one also logs out an earlier accepted login on this
        // connection.
        conn.bLoggedIn = f.loginResult == LOGIN_RESULT::ACCEPTED;
        conn.account = conn.bLoggedIn ? account->name : std::string();
        switch (f.loginResult) {
            // A login that answers a challenge gets the account's separate reply for that case.
            case LOGIN_RESULT::ACCEPTED: return f.challenge ? account->onChallengeAnswer : account->onLogin;
            case LOGIN_RESULT::WRONG_PASSWORD: return script.onWrongPassword;
            default: return script.onUnknownAccount;
        }
    }
    const ACCOUNT* account = nullptr;
    if (conn.bLoggedIn) {
        // The account is looked up again by name in the fresh copy of the script, so replies
        // reflect a SetScript made after the login; if no account with that name remains, the
        // connection is treated as logged out.
        for (const ACCOUNT& a : script.accounts) {
            if (a.name == conn.account)
                account = &a;
        }
    }
    // A GET_SOFT from a connection that is not logged in falls through to the general tag replies.
    if (f.tag == "<GET_SOFT>" && account != nullptr) {
        // Scripts and account files name languages as they like ("EN"); the client sends its
        // codes in lower case ("en"): the language matches without regard to case.
        for (const auto& [key, reply] : account->onGetSoftFor) {
            if (SameSerialAndLanguage(key, f.serial, f.language))
                return reply;
        }
        return account->onGetSoft;
    }
    if (f.tag == "<GP>")
        return script.onForgetPassword;
    if (account != nullptr) {
        auto it = account->onTag.find(f.tag);
        if (it != account->onTag.end())
            return it->second;
    }
    auto it = script.onTag.find(f.tag);
    return it != script.onTag.end() ? it->second : REPLY{};
}

// Remembers the challenge of every "<CHKPWD_REQ>" frame sent, scripted or pushed, so that
// DecodeLogin can recognise the answer; a later request replaces an earlier one.
void CFakeUpdateServer::NoteSentFrames(CONNECTION& conn, const std::string& payload)
{
    static const std::string kTag = "<CHKPWD_REQ>";
    if (StartsWith(payload, kTag)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        conn.challenge = payload.substr(kTag.size());
    }
}

// Returns false when the connection should end: a write failed, Stop arrived during a pause, or
// the reply dropped the connection. In silent mode nothing is sent and the connection stays open.
bool CFakeUpdateServer::RunReply(CONNECTION& conn, const REPLY& reply)
{
    bool bJoin;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bSilent)
            return true;
        bJoin = m_bJoin;
    }
    std::string joined;
    auto flush = [&]() {
        if (joined.empty())
            return true;
        const bool ok = WriteBytes(conn, joined);
        joined.clear();
        return ok;
    };
    for (const STEP& step : reply) {
        switch (step.kind) {
            case STEP::FRAME:
            case STEP::RAW: {
                const std::string bytes = step.kind == STEP::FRAME ? Frame(step.bytes) : step.bytes;
                if (step.kind == STEP::FRAME)
                    NoteSentFrames(conn, step.bytes);
                // In join mode consecutive FRAME and RAW steps go out in a single write; the
                // buffer is flushed before a pause, before a drop and at the end, so pauses still
                // separate what the client receives.
                if (bJoin)
                    joined += bytes;
                else if (!WriteBytes(conn, bytes))
                    return false;
                break;
            }
            case STEP::PAUSE:
                if (!flush() || WaitForStop(step.nMilliseconds))
                    return false;
                break;
            case STEP::DROP:
                // Whatever was joined before the drop is still sent, and the connection then ends
                // whether or not that send worked.
                flush();
                conn.Shutdown();
                return false;
        }
    }
    return flush();
}

// Sends in pieces of m_nChunk bytes, the whole at once when it is 0, waiting m_nChunkPause between
// pieces: 10 bytes with chunk 4 go out as 4, 4 and 2, each recorded in m_writes. Holding
// writeMutex keeps concurrent Push calls from interleaving.
bool CFakeUpdateServer::WriteBytes(CONNECTION& conn, const std::string& bytes)
{
    size_t nChunk;
    int nPause;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nChunk = m_nChunk;
        nPause = m_nChunkPause;
    }
    if (nChunk == 0)
        nChunk = bytes.size();
    std::lock_guard<std::mutex> writeLock(conn.writeMutex);
    if (conn.fd < 0 || conn.bDropped)
        return false;
    for (size_t pos = 0; pos < bytes.size();) {
        if (pos > 0 && nPause > 0 && WaitForStop(nPause))
            return false;
        const size_t n = std::min(nChunk, bytes.size() - pos);
        // Noted before the bytes leave, so a client that has them also sees the record.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writes.push_back(WRITE_RECORD{conn.nId, n});
        }
        for (size_t sent = 0; sent < n;) {
            // Waiting for write space alongside the stop pipe means a client that has stopped
            // reading cannot hold up Stop.
            pollfd fds[2] = {{conn.fd, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (fds[1].revents != 0)
                return false;
            // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE.
            const ssize_t r = ::send(conn.fd, bytes.data() + pos + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;
            }
            sent += static_cast<size_t>(r);
        }
        pos += n;
    }
    return true;
}

// Emits the line before storing the frame, so a sink sees it no later than a waiter woken by
// WaitForFrames.
void CFakeUpdateServer::Log(RECEIVED_FRAME frame)
{
    Emit(frame.Describe());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(std::move(frame));
    }
    m_cv.notify_all();
}

// The sink is copied under the lock and called outside it, so a sink may call back into the server
// without deadlock.
void CFakeUpdateServer::Emit(const std::string& line) const
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_sink;
    }
    if (sink)
        sink(line);
}

void CFakeUpdateServer::SetLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void CFakeUpdateServer::SetScript(SCRIPT script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(script);
}

SCRIPT CFakeUpdateServer::GetScript() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script;
}

void CFakeUpdateServer::SetSilent(bool bSilent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSilent = bSilent;
}

// Blocks until the accept thread has closed or reopened the listener. Returns false when the
// server is not running, when reopening the port failed, or when Stop arrives first.
bool CFakeUpdateServer::SetRefusing(bool bRefusing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bRunning || m_bStopping)
        return false;
    m_bWantRefuse = bRefusing;
    m_bRefuseFailed = false;
    const char byte = 'k';
    (void)!::write(m_kickPipe[1], &byte, 1);
    m_cv.wait(lock, [&] { return m_bRefusing == bRefusing || m_bRefuseFailed || m_bStopping; });
    return m_bRefusing == bRefusing;
}

void CFakeUpdateServer::SetSplit(size_t nChunk, int nPauseMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nChunk = nChunk;
    m_nChunkPause = nPauseMilliseconds;
}

void CFakeUpdateServer::SetJoin(bool bJoin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bJoin = bJoin;
}

void CFakeUpdateServer::DropConnections()
{
    std::vector<std::shared_ptr<CONNECTION>> conns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        conns = m_connections;
    }
    for (auto& conn : conns)
        conn->Shutdown();
}

// Returns the newest open connection when nConnection is 0, otherwise the open one with that id,
// and null when there is none.
std::shared_ptr<CFakeUpdateServer::CONNECTION> CFakeUpdateServer::FindConnection(int nConnection) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it) {
        if ((*it)->bOpen && (nConnection == 0 || (*it)->nId == nConnection))
            return *it;
    }
    return nullptr;
}

bool CFakeUpdateServer::Push(const std::string& bytes, int nConnection)
{
    auto conn = FindConnection(nConnection);
    return conn && WriteBytes(*conn, bytes);
}

bool CFakeUpdateServer::PushFrame(const std::string& payload, int nConnection)
{
    auto conn = FindConnection(nConnection);
    if (!conn)
        return false;
    NoteSentFrames(*conn, payload);
    return WriteBytes(*conn, Frame(payload));
}

std::vector<RECEIVED_FRAME> CFakeUpdateServer::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<WRITE_RECORD> CFakeUpdateServer::Writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

void CFakeUpdateServer::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
    m_writes.clear();
}

int CFakeUpdateServer::ConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nConnectionCount;
}

int CFakeUpdateServer::OpenConnectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return c->bOpen; }));
}

template <typename Pred> bool CFakeUpdateServer::WaitUntil(std::chrono::milliseconds timeout, Pred pred) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, pred);
}

bool CFakeUpdateServer::WaitForFrames(size_t nCount, std::chrono::milliseconds timeout) const
{
    return WaitUntil(timeout, [&] { return m_received.size() >= nCount; });
}

bool CFakeUpdateServer::WaitForConnections(int nCount, std::chrono::milliseconds timeout) const
{
    return WaitUntil(timeout, [&] { return m_nConnectionCount >= nCount; });
}

// Waits for exactly nCount open connections, not at least, so it can also wait for connections to
// close.
bool CFakeUpdateServer::WaitForOpenConnections(int nCount, std::chrono::milliseconds timeout) const
{
    return WaitUntil(timeout, [&] {
        return std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return c->bOpen; }) ==
            nCount;
    });
}

// ---- The stand-alone program's accounts ----------------------------------------------------

namespace {

// Takes up to maxWords words separated by spaces or tabs and puts the rest of the line, trimmed at
// both ends, in rest: "serial S1 en,de" with maxWords 1 gives {"serial"} and rest "S1 en,de".
std::vector<std::string> SplitWords(std::string_view line, size_t maxWords, std::string& rest)
{
    std::vector<std::string> words;
    size_t pos = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (words.size() < maxWords) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = pos;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        words.emplace_back(line.substr(pos, end - pos));
        pos = end;
    }
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t end = line.size();
    while (end > pos && isBlank(line[end - 1]))
        --end;
    rest = std::string(line.substr(pos, end - pos));
    return words;
}

// Splits at every comma and keeps empty items: "en,,de" gives "en", "" and "de", and empty text
// gives one empty item, which ParseAccountFile rejects.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        items.push_back(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return items;
}

}  // namespace

// Reads "account NAME [PASSWORD]", "serial SERIAL LANG[,LANG...]" and "package NAME VERSION PATH
// DATE [MEMO]" lines, each attached to the latest account or serial; blank lines and lines whose
// first word starts with '#' are skipped. On any error accounts is emptied and error names the
// line.
bool ParseAccountFile(std::string_view text, std::vector<DEMO_ACCOUNT>& accounts, std::string& error)
{
    accounts.clear();
    int nLine = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& message) {
        error = "line " + std::to_string(nLine) + ": " + message;
        accounts.clear();
        return false;
    };
    // Using <= and setting pos past the end after the last piece means a final line without a
    // newline is still read, and empty text is read as one empty line.
    while (pos <= text.size()) {
        const size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++nLine;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string rest;
        const auto first = SplitWords(line, 1, rest);
        if (first.empty() || first[0][0] == '#')
            continue;
        const std::string& keyword = first[0];
        if (keyword == "account") {
            std::string password;
            // The password is the rest of the line, so it may contain spaces or be empty.
            const auto words = SplitWords(rest, 1, password);
            if (words.empty())
                return fail("account without a name");
            for (const DEMO_ACCOUNT& a : accounts) {
                if (a.name == words[0])
                    return fail("account \"" + words[0] + "\" given twice");
            }
            accounts.push_back(DEMO_ACCOUNT{words[0], password, {}});
        } else if (keyword == "serial") {
            if (accounts.empty())
                return fail("serial number before any account");
            std::string extra;
            const auto words = SplitWords(rest, 2, extra);
            if (words.size() < 2 || !extra.empty())
                return fail("expected: serial SERIAL LANG[,LANG...]");
            DEMO_SERIAL serial{words[0], SplitList(words[1]), {}};
            for (const std::string& code : serial.languages) {
                if (code.empty())
                    return fail("empty language code");
            }
            accounts.back().serials.push_back(std::move(serial));
        } else if (keyword == "package") {
            if (accounts.empty() || accounts.back().serials.empty())
                return fail("package before any serial number");
            std::string memo;
            const auto words = SplitWords(rest, 4, memo);
            if (words.size() < 4)
                return fail("expected: package NAME VERSION PATH DATE [MEMO...]");
            accounts.back().serials.back().packages.push_back(
                DEMO_PACKAGE{words[0], words[1], words[2], words[3], memo});
        } else {
            return fail("unknown keyword \"" + keyword + "\"");
        }
    }
    if (accounts.empty()) {
        error = "no account given";
        return false;
    }
    for (const DEMO_ACCOUNT& a : accounts) {
        if (a.serials.empty()) {
            error = "account \"" + a.name + "\" has no serial number";
            accounts.clear();
            return false;
        }
    }
    return true;
}

// Three fixed packages for the stand-alone program.
std::vector<DEMO_PACKAGE> DefaultDemoPackages()
{
    return {
        {"BENZ", "V10.20", "BENZ_V10.20.zip", "2010-05-12", "Adds the newer models and their special functions."},
        {"BMW", "V12.00", "BMW_V12.00.zip", "2010-06-01", "Reads fault codes faster."},
        {"TOYOTA", "V9.50", "TOYOTA_V9.50.zip", "2010-04-20", "Live data for more systems."},
    };
}

// Each account's login reply lists all its serials and their languages. Every serial and language
// pair gets a reply with that serial's packages, and any other GET_SOFT from a logged-in account
// gets an empty list.
SCRIPT BuildDemoScript(const std::vector<DEMO_ACCOUNT>& accounts, const std::string& forgetUrl)
{
    SCRIPT script;
    for (const DEMO_ACCOUNT& a : accounts) {
        ACCOUNT account;
        account.name = a.name;
        account.password = a.password;
        std::vector<SERIAL_LANGUAGES> serials;
        for (const DEMO_SERIAL& s : a.serials) {
            serials.push_back(SERIAL_LANGUAGES{s.serial, s.languages});
            std::vector<SOFT_ITEM> items;
            for (const DEMO_PACKAGE& p : s.packages) {
                items.push_back(SOFT_ITEM{Utf8ToUtf16(p.name), Utf8ToUtf16(p.path), Utf8ToUtf16(p.version),
                                          Utf8ToUtf16(p.pubTime), Utf8ToUtf16(p.memo)});
            }
            for (const std::string& language : s.languages)
                account.onGetSoftFor[s.serial + "|" + language] = {SendFrame(SoftListReply(items))};
        }
        account.onLogin = {SendFrame(LoginReply(serials))};
        account.onGetSoft = {SendFrame(SoftListReply({}))};
        script.accounts.push_back(std::move(account));
    }
    script.onForgetPassword = {SendFrame(ForgetPasswordReply(forgetUrl))};
    return script;
}

}  // namespace vexa::test
