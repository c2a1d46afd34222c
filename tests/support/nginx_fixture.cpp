// Runs Debian's nginx on a loopback port for a test, in a temporary folder of its own.
#include "support/nginx_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// Handed to posix_spawn so that nginx runs with this process's environment.
extern char** environ;

namespace {

const char* const kNginxPaths[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};

// Gives the first executable candidate; an empty result means nginx is not installed, which both
// IsInstalled and Start test for.
std::string NginxPath()
{
    for (const char* path : kNginxPaths) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return std::string();
}

std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty.
    return tmp && *tmp ? tmp : "/tmp";
}

// An ephemeral port that was free a moment ago, 0 when none can be had.
int FreePort()
{
    // Binding port 0 lets the kernel choose a port; the socket is closed before returning, so the
    // port is free but not reserved.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

// Our nginx answers the probe path with the token: so a stranger on the port is never taken
// for it.
bool Answers(int port, const std::string& token)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) {
        const std::string request = "GET /" + token + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in the test.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
            std::string answer;
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            ssize_t n;
            // Reads until the peer closes, which an HTTP/1.0 server does after its answer, or
            // until 500 ms pass without data.
            while (poll(&p, 1, 500) == 1 && (n = ::recv(fd, buf, sizeof(buf), 0)) > 0)
                answer.append(buf, static_cast<size_t>(n));
            // The answer must be an HTTP status line whose body begins with the token right after
            // the blank line ending the headers.
            ok = answer.rfind("HTTP/", 0) == 0 && answer.find("\r\n\r\n" + token) != std::string::npos;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

CNginxFixture::~CNginxFixture() { Stop(); }

bool CNginxFixture::IsInstalled() { return !NginxPath().empty(); }

std::string CNginxFixture::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string CNginxFixture::ErrorLog() const
{
    // Reads the log from the temporary folder; the result is empty once Stop has removed that
    // folder.
    std::ifstream in(m_folder + "/error.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CNginxFixture::Start(const std::string& root)
{
    // Refuses when nginx is missing or a server from this object is still running.
    if (NginxPath().empty() || m_pid > 0)
        return false;
    std::string pattern = TempBase() + "/vexa-nginx-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    m_folder = pattern;
    // Built from the process id, the object's address and the clock, so that it differs between
    // fixtures and between runs.
    m_token = "vexa-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // Another process may take the port between its release and nginx's bind: then nginx ends
    // at once and the next port is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreePort();
        if (m_port == 0)
            return false;
        if (Launch(root))
            return true;
        // Reaps the failed process but keeps the folder, because the next attempt writes its
        // configuration there.
        Stop(false);
    }
    return false;
}

bool CNginxFixture::Launch(const std::string& root)
{
    const std::string nginx = NginxPath();
    const std::string& d = m_folder;
    std::ofstream conf(d + "/nginx.conf");
    // Runs in the foreground as a single process and puts every file it writes in the temporary
    // folder; the exact-match location answers the probe with the token.
    conf << "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid "
         << d
         << "/nginx.pid;\n"
            "lock_file "
         << d
         << "/nginx.lock;\n"
            "error_log "
         << d
         << "/error.log warn;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "    access_log "
         << d
         << "/access.log;\n"
            "    client_body_temp_path "
         << d
         << "/client_body;\n"
            "    proxy_temp_path "
         << d
         << "/proxy;\n"
            "    fastcgi_temp_path "
         << d
         << "/fastcgi;\n"
            "    uwsgi_temp_path "
         << d
         << "/uwsgi;\n"
            "    scgi_temp_path "
         << d
         << "/scgi;\n"
            "    default_type application/octet-stream;\n"
            "    server {\n"
            "        listen 127.0.0.1:"
         << m_port
         << ";\n"
            "        server_name localhost;\n"
            "        root "
         << root
         << ";\n"
            "        location = /"
         << m_token << " { return 200 \"" << m_token
         << "\"; }\n"
            "    }\n"
            "}\n";
    conf.close();
    // Checked after close, so a failed write or a failed flush both end the launch.
    if (!conf)
        return false;

    const std::string prefix = d + "/";
    const std::string confPath = d + "/nginx.conf";
    const std::string errorPath = d + "/error.log";
    const std::string outPath = d + "/stderr.log";
    // With -p and -e, files and early start-up errors go to the temporary folder rather than to
    // the system's default places.
    std::vector<std::string> args = {nginx, "-p", prefix, "-c", confPath, "-e", errorPath};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null; standard output goes to stderr.log, and standard error
    // is duplicated onto it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&m_pid, nginx.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // Resets the pid so that Stop never signals a process that was not started.
        m_pid = -1;
        return false;
    }
    return WaitUntilAnswering();
}

bool CNginxFixture::WaitUntilAnswering()
{
    // For up to 10 seconds, each round first checks whether nginx has already exited, for example
    // because the port was taken, and only then probes it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The process is already reaped, so Stop must not wait on it or signal it.
            m_pid = -1;
            return false;
        }
        if (Answers(m_port, m_token))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void CNginxFixture::Stop() { Stop(true); }

void CNginxFixture::Stop(bool removeFolder)
{
    if (m_pid > 0) {
        // Asks nginx to end with SIGTERM and polls for up to 5 seconds; after that it sends
        // SIGKILL and waits without a bound.
        kill(m_pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }
    // Clearing the folder name makes a later Stop, such as the destructor's, skip the removal.
    if (removeFolder && !m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        m_folder.clear();
    }
}
