// Debian's nginx on a loopback port, configured by the test, for tests against a real server.
//
// Start writes a configuration into a fresh temporary folder (pid, lock, logs and temp paths
// all inside it) for a loopback port that the system has just handed out as free, and checks
// that it is our nginx that answers there (a probe path with a token of its own); should another
// process take the port first, the next one is tried. nginx runs in the foreground as one
// process of the current user; Stop (and the destructor) ends it and removes the folder. A test
// skips itself when IsInstalled() is false.
#pragma once

#include <string>

#include <sys/types.h>

class CNginxFixture {
public:
    CNginxFixture() = default;
    ~CNginxFixture();
    CNginxFixture(const CNginxFixture&) = delete;
    CNginxFixture& operator=(const CNginxFixture&) = delete;

    static bool IsInstalled();

    // Serves the files below root; true once nginx answers.
    bool Start(const std::string& root);
    void Stop();

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // nginx's error log so far (for a failing test's message).
    std::string ErrorLog() const;

private:
    bool Launch(const std::string& root);
    bool WaitUntilAnswering();
    void Stop(bool removeFolder);

    std::string m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_token;
};
