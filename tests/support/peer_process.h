// A test peer run as a program of its own (bin/fake_update_server, bin/fake_http_server): started
// with its standard output on a pipe, asked for the port it announces, ended by its id.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vexa_test {

class CPeerProcess {
public:
    CPeerProcess() = default;
    ~CPeerProcess()
    {
        Stop();
        if (m_out >= 0)
            ::close(m_out);
    }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;

    // args[0] is the program's path.
    bool Start(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool started = posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        if (!started)
            m_pid = 0;
        return started;
    }

    pid_t Pid() const { return m_pid; }
    const std::string& Output() const { return m_output; }

    // The port in the first output line that holds marker followed by digits; 0 when none came
    // within timeoutMs or the program ended first.
    int WaitForPort(const std::string& marker, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const size_t at = m_output.find(marker);
            if (at != std::string::npos && m_output.find('\n', at) != std::string::npos)
                return std::atoi(m_output.c_str() + at + marker.size());
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (!ReadSome())
                break;
        }
        return 0;
    }

    // Whether the program still runs (it has not ended, nor been stopped).
    bool Running()
    {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) == 0)
            return m_pid > 0;
        m_pid = 0;
        m_status = status;
        return false;
    }

    // SIGTERM and the wait for its end; the wait status (-1 when it was not running). The rest of
    // its output is read.
    int Stop()
    {
        if (Running()) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            if (::waitpid(m_pid, &status, 0) == m_pid)
                m_status = status;
            m_pid = 0;
        }
        while (m_out >= 0 && ReadSome()) {
        }
        return m_status;
    }

private:
    bool ReadSome()
    {
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof(buf));
        if (n <= 0)
            return false;
        m_output.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = 0;
    int m_out = -1;
    int m_status = -1;
    std::string m_output;
};

}  // namespace vexa_test
