// Starts this test program afresh with one test of its own and additions to the environment: a
// process with threads is never forked to go on running code (a copy may wait forever on a lock
// another thread held at the fork).
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vexa_test {

// The child's id, or -1.
inline pid_t SpawnSelf(const char* pszTest, const std::vector<std::string>& additions)
{
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p)
        env.push_back(*p);
    env.insert(env.end(), additions.begin(), additions.end());
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = std::string("--gtest_filter=") + pszTest;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

}  // namespace vexa_test
