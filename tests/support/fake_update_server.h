// A fake update server on loopback with scripted replies per account, fault modes and a log.
//
// The wire: every message is a frame of a 32-bit little-endian payload length followed by the
// payload. Payloads begin with a tag such as "<PV>", "<LG>", "<GET_SOFT>", "<BT>" or "<GP>"
// (requests) and "<LOGIN>", "<UD>", "<UPD_SOFT>", "<AW>", "<PW>", "<MP>", "<SHOW_MSG>", "<LA>",
// "<CHKPWD_REQ>", "<LF>", "<AC>", "<SR>", "<GP>" (replies). The login carries the password
// scrambled: n random pad bytes (1..255), then n sum bytes, password byte i being
// (sum i - pad i) mod 256; after a "<CHKPWD_REQ>" the client appends the challenge to that field.
//
// In process: a CFakeUpdateServer with a SCRIPT; Start() gives the ephemeral port on 127.0.0.1.
// Requests are answered in the connection's own thread, in order:
//   "<PV>"        SCRIPT::onProtocolVersion
//   "<LG>"        a known account with the right password: ACCOUNT::onLogin (or, when it answers
//                 a "<CHKPWD_REQ>" this server sent on the connection, its field ending with the
//                 challenge, ACCOUNT::onChallengeAnswer);
//                 an unknown account or an unreadable login: onUnknownAccount; a wrong or
//                 unrecoverable password: onWrongPassword
//   "<GET_SOFT>"  the logged-in account's onGetSoftFor["serial|language"] (the language in any
//                 letter case: the client sends "en" where a script says "EN"), else its onGetSoft
//   "<GP>"        SCRIPT::onForgetPassword
//   other tags    the logged-in account's onTag[tag], else SCRIPT::onTag[tag]; else nothing
// A reply is a list of STEPs: a frame, raw bytes (half frames, bad length words), a pause, or a
// drop of the connection. Fault modes apply on top: silence, refusing connections, writes split
// into small pieces with pauses, and the frames of one reply joined into one write.
//
// Stand-alone (fake_update_server_main.cpp), for a demo run of the real program:
//   fake_update_server [--port N] (--accounts FILE | --account NAME --password PASSWORD)
//                      [--serial SN] [--language CODE] [--http URL] [--gp-url URL] [--quiet]
//   --port N        port on 127.0.0.1 (default 0: an ephemeral port); the server prints
//                   "listening on 127.0.0.1:PORT" once it listens
//   --accounts FILE the account file below
//   --account, --password
//                   one account with one serial number (--serial, default "986890000001") and one
//                   language (--language, default "EN") offering the default demo packages
//   --http URL      the download server's prefix; the client puts its own download prefix (its
//                   server settings' WebSvrUrlPrev) in front of each package path, so that prefix
//                   must be URL; the server lists each package's whole address at start
//   --gp-url URL    the web address answered to "<GP>" (default: URL of --http, else
//                   "http://127.0.0.1/")
//   --quiet         no log lines on standard output
// It runs until SIGINT or SIGTERM. Recovered passwords are never printed, only whether they
// matched.
//
// Account file (UTF-8 text; blank lines and lines starting with '#' are skipped; fields are
// separated by blanks or tabs):
//   account NAME PASSWORD...                  the password is the rest of the line
//   serial SERIAL LANG[,LANG...]              a serial number (12 characters) of the last account
//   package NAME VERSION PATH DATE [MEMO...]  a package offered for the last serial number
// The login answers "<LOGIN>" with the account's serial numbers and languages; "<GET_SOFT>" for
// one of them answers "<UPD_SOFT>" with its packages (a serial number without packages, or an
// unknown one, gets an empty list).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexa::test {

// ---- Wire helpers --------------------------------------------------------------------------

// The 4-byte little-endian length word.
std::string LengthWord(uint32_t length);
// Length word and payload.
std::string Frame(std::string_view payload);
// UTF-16 code units as little-endian bytes.
std::string Utf16Le(std::u16string_view text);

// The client's scrambling of the login's password field, for tests that act as the client:
// pad := rng() % 254 + 1; sum := (pad + byte) mod 256; a zero sum becomes 1 with pad + 1.
std::string ScramblePasswordLikeClient(std::string_view password, const std::function<int()>& rng);
// The inverse; nothing for a field of odd length or one that holds a zero byte.
std::optional<std::string> RecoverPassword(std::string_view field);

// ---- Reply builders: each gives one reply's payload, exactly as the client parses it -------

// "<tag>" followed by any tail, for malformed replies.
std::string Tagged(std::string_view tag, std::string_view tail);

struct SERIAL_LANGUAGES {
    std::string serial;                  // 12 characters for a well-formed reply
    std::vector<std::string> languages;  // two-letter codes, joined with ","
};
// "<LOGIN>1", statusSeparator, then the items joined with "|"; an item is the serial number,
// languageSeparator and the language list.
std::string LoginReply(const std::vector<SERIAL_LANGUAGES>& serials, char statusSeparator = '|',
                       char languageSeparator = ',');

// How an XML element carries its value: as an attribute of its own name or as its text.
enum class XML_FORM { ATTRIBUTE, TEXT };

struct XML_PACKAGE {
    std::optional<std::string> title;       // "ENTitle"
    std::optional<std::string> downloadId;  // "DownLoadID"
    std::optional<std::string> pubDate;     // "PubDate"
    std::optional<std::string> ver;         // "Ver"
    std::optional<std::string> memo;        // "Memo"
    std::optional<std::string> filePath;    // "FilePath"
    XML_FORM form = XML_FORM::ATTRIBUTE;
    std::string elementName = "EveryDiag";
};
struct XML_SERIAL {
    std::optional<std::string> serial;  // "SN"; nothing: the element has neither
    std::vector<XML_PACKAGE> packages;
    XML_FORM form = XML_FORM::ATTRIBUTE;
    std::string elementName = "SN";
};
// The version list document; texts are written as given (bytes), with XML escapes.
std::string VersionListXml(const std::vector<XML_SERIAL>& serials, const std::string& rootName = "UpdateList");
// "<UD>" and the document.
std::string VersionListReply(const std::vector<XML_SERIAL>& serials, const std::string& rootName = "UpdateList");

struct SOFT_ITEM {
    std::optional<std::u16string> name;     // "<Name>"
    std::optional<std::u16string> path;     // "<Path>"
    std::optional<std::u16string> version;  // "<Version>"
    std::optional<std::u16string> pubTime;  // "<PubTime>"
    std::optional<std::u16string> memo;     // "<Memo>"
};
// The "<Item>" blocks as text; a missing field is left out.
std::u16string SoftItemText(const std::vector<SOFT_ITEM>& items);
// "<UPD_SOFT>" (10 ASCII bytes) and the UTF-16LE item text. For malformed lists use
// Tagged("<UPD_SOFT>", Utf16Le(...)) plus whatever bytes the case needs.
std::string SoftListReply(const std::vector<SOFT_ITEM>& items);

std::string AccountErrorReply();                               // "<AW>"
std::string PasswordErrorReply();                              // "<PW>"
std::string WaitReply();                                       // "<MP>"
std::string ShowMessageReply(std::string_view text);           // "<SHOW_MSG>" text
std::string LanguageReply(std::string_view code);              // "<LA>" code
std::string PasswordCheckRequest(std::string_view challenge);  // "<CHKPWD_REQ>" challenge
// "<LF><FB>" name "<FE>" content
std::string AccountFileReply(std::string_view fileName, std::string_view content);
std::string AccountReply(std::string_view account);  // "<AC>" account
// "<SR><AS>" account "<AE><PS>" password "<PE>"
std::string ReplaceAccountReply(std::string_view account, std::string_view password);
std::string ForgetPasswordReply(std::string_view url);  // "<GP>" url

// ---- Scripts -------------------------------------------------------------------------------

struct STEP {
    enum KIND { FRAME, RAW, PAUSE, DROP };
    KIND kind = FRAME;
    std::string bytes;  // FRAME: the payload; RAW: the bytes as they go on the wire
    int nMilliseconds = 0;
};
STEP SendFrame(std::string payload);
STEP SendRaw(std::string bytes);
STEP Pause(int milliseconds);
STEP Drop();
using REPLY = std::vector<STEP>;

struct ACCOUNT {
    std::string name;
    std::string password;  // bytes, as the client narrows them
    REPLY onLogin;
    REPLY onChallengeAnswer;
    REPLY onGetSoft;
    std::map<std::string, REPLY> onGetSoftFor;  // key: serial + "|" + language
    std::map<std::string, REPLY> onTag;
};

struct SCRIPT {
    std::vector<ACCOUNT> accounts;
    REPLY onConnect;  // right after the connection is accepted
    REPLY onProtocolVersion;
    REPLY onUnknownAccount = {SendFrame(AccountErrorReply())};
    REPLY onWrongPassword = {SendFrame(PasswordErrorReply())};
    REPLY onForgetPassword;
    std::map<std::string, REPLY> onTag;
};

enum class LOGIN_RESULT { NONE, ACCEPTED, UNKNOWN_ACCOUNT, WRONG_PASSWORD, MALFORMED };

// One received frame, decoded.
struct RECEIVED_FRAME {
    int nConnection = 0;  // 1 for the first accepted connection
    std::string payload;
    std::string tag;   // up to and including the first ">" when the payload starts with "<"
    std::string tail;  // the rest
    // "<PV>": the 16-bit little-endian version (-1 when the payload is not 8 bytes).
    int nProtocolVersion = -1;
    // "<LG>"
    std::string account;
    std::string passwordField;
    std::optional<std::string> password;   // recovered
    std::optional<std::string> challenge;  // set when the login answered a "<CHKPWD_REQ>"
    LOGIN_RESULT loginResult = LOGIN_RESULT::NONE;
    // "<GET_SOFT>": serial "|" language "|" third
    std::string serial;
    std::string language;
    std::string third;
    // Not a frame: a length past the server's bound, or the connection closed inside a frame.
    std::string error;

    // One log line; the password only when asked for.
    std::string Describe(bool bWithPassword = false) const;
};

struct WRITE_RECORD {
    int nConnection = 0;
    size_t nBytes = 0;
};

class CFakeUpdateServer {
public:
    // The largest frame the server reads from a client; a longer length word drops the connection.
    static constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;

    explicit CFakeUpdateServer(SCRIPT script = {});
    ~CFakeUpdateServer();
    CFakeUpdateServer(const CFakeUpdateServer&) = delete;
    CFakeUpdateServer& operator=(const CFakeUpdateServer&) = delete;

    // Listens on 127.0.0.1 (port 0: ephemeral); the port, or -1 with LastError().
    int Start(int nPort = 0);
    // Closes every connection and ends every thread.
    void Stop();
    int GetPort() const { return m_nPort; }
    std::string LastError() const;

    void SetScript(SCRIPT script);
    SCRIPT GetScript() const;

    // Reads and logs as usual but sends nothing at all.
    void SetSilent(bool bSilent);
    // Closes the listener so that connects are refused; off again listens on the same port.
    // False when the port could not be taken again.
    bool SetRefusing(bool bRefusing);
    // Every write goes out in pieces of at most nChunk bytes with a pause between them
    // (0: whole writes).
    void SetSplit(size_t nChunk, int nPauseMilliseconds);
    // The frames and raw bytes of one reply (up to a pause or a drop) go out in one write.
    void SetJoin(bool bJoin);
    // Closes every open connection now.
    void DropConnections();
    // Bytes or one frame to a connection (0: the newest open one); false when there is none.
    bool Push(const std::string& bytes, int nConnection = 0);
    bool PushFrame(const std::string& payload, int nConnection = 0);

    std::vector<RECEIVED_FRAME> Received() const;
    std::vector<WRITE_RECORD> Writes() const;
    void ClearLog();
    int ConnectionCount() const;      // accepted so far
    int OpenConnectionCount() const;  // still open
    bool WaitForFrames(size_t nCount, std::chrono::milliseconds timeout) const;
    bool WaitForConnections(int nCount, std::chrono::milliseconds timeout) const;
    bool WaitForOpenConnections(int nCount, std::chrono::milliseconds timeout) const;

    // Receives a line for every connection, frame and error (passwords left out).
    void SetLogSink(std::function<void(const std::string&)> sink);

private:
    struct CONNECTION;

    bool OpenListener(int nPort);
    void AcceptLoop();
    void ConnectionLoop(std::shared_ptr<CONNECTION> conn);
    void HandleFrame(CONNECTION& conn, std::string payload);
    REPLY ChooseReply(CONNECTION& conn, RECEIVED_FRAME& frame);
    void DecodeLogin(CONNECTION& conn, RECEIVED_FRAME& frame, const SCRIPT& script, const ACCOUNT** ppAccount);
    // False once the connection was dropped.
    bool RunReply(CONNECTION& conn, const REPLY& reply);
    bool WriteBytes(CONNECTION& conn, const std::string& bytes);
    void NoteSentFrames(CONNECTION& conn, const std::string& bytes);
    bool WaitForStop(int nMilliseconds) const;
    void Log(RECEIVED_FRAME frame);
    void Emit(const std::string& line) const;
    std::shared_ptr<CONNECTION> FindConnection(int nConnection) const;
    template <typename Pred> bool WaitUntil(std::chrono::milliseconds timeout, Pred pred) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    SCRIPT m_script;
    std::vector<RECEIVED_FRAME> m_received;
    std::vector<WRITE_RECORD> m_writes;
    std::vector<std::shared_ptr<CONNECTION>> m_connections;
    std::function<void(const std::string&)> m_sink;
    std::string m_strError;
    int m_nPort = -1;
    int m_nListenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_kickPipe[2] = {-1, -1};
    bool m_bRunning = false;
    bool m_bStopping = false;
    bool m_bWantRefuse = false;
    bool m_bRefusing = false;
    bool m_bRefuseFailed = false;
    bool m_bSilent = false;
    bool m_bJoin = false;
    size_t m_nChunk = 0;
    int m_nChunkPause = 0;
    int m_nConnectionCount = 0;
    std::thread m_acceptThread;
};

// ---- The stand-alone program's accounts ----------------------------------------------------

struct DEMO_PACKAGE {
    std::string name;
    std::string version;
    std::string path;
    std::string pubTime;
    std::string memo;
};
struct DEMO_SERIAL {
    std::string serial;
    std::vector<std::string> languages;
    std::vector<DEMO_PACKAGE> packages;
};
struct DEMO_ACCOUNT {
    std::string name;
    std::string password;
    std::vector<DEMO_SERIAL> serials;
};

// Reads the account file format above; false with a message naming the line.
bool ParseAccountFile(std::string_view text, std::vector<DEMO_ACCOUNT>& accounts, std::string& error);
// A few vehicle packages for the default demo account.
std::vector<DEMO_PACKAGE> DefaultDemoPackages();
// Login and software-list replies for the accounts; "<GP>" answers forgetUrl.
SCRIPT BuildDemoScript(const std::vector<DEMO_ACCOUNT>& accounts, const std::string& forgetUrl);

}  // namespace vexa::test
