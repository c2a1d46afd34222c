// The fake update server as a stand-alone program for demo runs (options: fake_update_server.h).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "support/fake_update_server.h"

using namespace vexa::test;

namespace {

// Prints the optional message, then the usage, to standard error, and returns 2; main returns that
// value as its exit status for every bad command line and also for --help or -h.
int Usage(const char* message)
{
    if (message != nullptr)
        std::cerr << "fake_update_server: " << message << "\n";
    std::cerr << "usage: fake_update_server [--port N] (--accounts FILE | --account NAME --password PASSWORD)\n"
                 "                          [--serial SN] [--language CODE] [--http URL] [--gp-url URL] [--quiet]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int nPort = 0;
    std::string accountsFile, accountName, serial = "986890000001", language = "EN", httpUrl, gpUrl;
    std::optional<std::string> password;
    bool bQuiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the option's value, so the loop's own ++i then steps past it; gives nullptr
        // when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--quiet") {
            bQuiet = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
            return Usage(nullptr);
        static const char* const kWithValue[] = {"--port",   "--accounts", "--account", "--password",
                                                 "--serial", "--language", "--http",    "--gp-url"};
        // An option that is neither handled above nor listed in kWithValue ends the program before
        // any value is read.
        if (std::find(std::begin(kWithValue), std::end(kWithValue), arg) == std::end(kWithValue))
            return Usage(("unknown option " + arg).c_str());
        if ((v = value()) == nullptr)
            return Usage(("missing value after " + arg).c_str());
        if (arg == "--port") {
            char* end = nullptr;
            // The string must be wholly digits: "" fails on *v, "80x" fails on *end, and "-1" or
            // "70000" fail the range check. An overflow gives LONG_MAX, which is above 65535 and
            // is also rejected; "8080" gives 8080.
            const long n = std::strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || n < 0 || n > 65535)
                return Usage("the port must be a number from 0 to 65535");
            nPort = static_cast<int>(n);
        } else if (arg == "--accounts") {
            accountsFile = v;
        } else if (arg == "--account") {
            accountName = v;
        } else if (arg == "--password") {
            password = v;
        } else if (arg == "--serial") {
            serial = v;
        } else if (arg == "--language") {
            language = v;
        } else if (arg == "--http") {
            httpUrl = v;
        } else {
            gpUrl = v;
        }
    }

    std::vector<DEMO_ACCOUNT> accounts;
    // --accounts takes precedence, so --account, --password, --serial and --language are ignored
    // when a file is given.
    if (!accountsFile.empty()) {
        std::ifstream in(accountsFile, std::ios::binary);
        if (!in)
            return Usage(("cannot read " + accountsFile).c_str());
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        if (!ParseAccountFile(text.str(), accounts, error))
            return Usage((accountsFile + ": " + error).c_str());
    } else if (!accountName.empty() && password) {
        accounts.push_back(
            DEMO_ACCOUNT{accountName, *password, {DEMO_SERIAL{serial, {language}, DefaultDemoPackages()}}});
    } else {
        return Usage("give --accounts FILE, or --account and --password");
    }
    if (gpUrl.empty())
        gpUrl = httpUrl.empty() ? "http://127.0.0.1/" : httpUrl;

    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CFakeUpdateServer server(BuildDemoScript(accounts, gpUrl));
    // Serialises the sink's lines from the server's threads with the listing printed below, so
    // lines never interleave.
    std::mutex outMutex;
    if (!bQuiet) {
        server.SetLogSink([&](const std::string& line) {
            std::lock_guard<std::mutex> lock(outMutex);
            std::cout << line << std::endl;
        });
    }
    // Gives the port actually bound; with --port 0 it is the ephemeral port.
    const int nListening = server.Start(nPort);
    if (nListening < 0) {
        std::cerr << "fake_update_server: " << server.LastError() << "\n";
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outMutex);
        // Printed even with --quiet, since this line is the only place the chosen port is shown.
        std::cout << "listening on 127.0.0.1:" << nListening << std::endl;
        if (!bQuiet) {
            for (const DEMO_ACCOUNT& a : accounts) {
                for (const DEMO_SERIAL& s : a.serials) {
                    for (const DEMO_PACKAGE& p : s.packages) {
                        std::cout << "account " << a.name << ", serial " << s.serial << ": " << p.name << " "
                                  << p.version << " at " << (httpUrl.empty() ? "<download prefix>" : httpUrl) << p.path
                                  << std::endl;
                    }
                }
            }
        }
    }
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives; which one it was is not used.
    sigwait(&signals, &sig);
    server.Stop();
    return 0;
}
