// The fake HTTP download server as a program of its own, for running the client by hand.
//
//   fake_http_server [--port N] [--root FOLDER] [--file PATH=LOCAL_FILE]... [--fault PATH=FAULT]...
//
// FAULT is a mode with optional settings, for example "stall,after=4096,ms=3000,times=1",
// "drop,after=1000", "ignore-range", "no-length", "never-answer", "throttle,chunk=512,delay=20",
// "error", "redirect,to=/other.zip". The program prints the address it listens on, then one
// line per request, and runs until interrupted.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/fake_http_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage()
{
    std::cerr << "usage: fake_http_server [--port N] [--root FOLDER] [--file PATH=LOCAL_FILE]... "
                 "[--fault PATH=FAULT]...\n";
    return 2;
}

bool SplitPair(const std::string& arg, std::string& left, std::string& right)
{
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    left = arg.substr(0, eq);
    right = arg.substr(eq + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    CFakeHttpServer server;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        std::string left, right;
        if (opt == "--port") {
            port = std::atoi(value.c_str());
        } else if (opt == "--root") {
            server.SetRoot(value);
        } else if (opt == "--file" && SplitPair(value, left, right)) {
            std::ifstream in(right, std::ios::binary);
            if (!in) {
                std::cerr << "cannot read " << right << "\n";
                return 1;
            }
            std::ostringstream data;
            data << in.rdbuf();
            server.AddFile(left, data.str());
        } else if (opt == "--fault" && SplitPair(value, left, right)) {
            HTTP_FAULT fault;
            if (!ParseHttpFault(right, fault)) {
                std::cerr << "bad fault: " << right << "\n";
                return 2;
            }
            server.SetFault(left, fault);
        } else {
            return Usage();
        }
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    server.SetVerbose(true);
    if (!server.Start(port)) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "fake_http_server listening on " << server.Url("/") << std::endl;
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    return 0;
}
