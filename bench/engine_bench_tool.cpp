// Helper of bench/engine_bench.sh: makes the files, serves them with nginx, and downloads or
// installs them with the engine, timing the engine's own work (not the helper's start-up).
//
//   engine_bench_tool blob PATH BYTES SEED              PATH: BYTES of incompressible bytes
//   engine_bench_tool files ROOT PREFIX COUNT BYTES      ROOT/PREFIX0.bin .. PREFIX<COUNT-1>.bin
//   engine_bench_tool flat ZIP FILES BYTES               one package of FILES entries of BYTES
//                                                        each, all in the folder Scan/Flat/
//   engine_bench_tool serve ROOT                         nginx on loopback; prints "PORT n",
//                                                        runs until its standard input closes
//   engine_bench_tool download BASE_URL ROOT PREFIX COUNT DEST MAX
//                                                        downloads BASE_URL/PREFIXi.bin into DEST
//                                                        with at most MAX parallel workers
//   engine_bench_tool install ZIP CARD                   installs the package ZIP below CARD
//   engine_bench_tool queue COUNT                        queues COUNT tasks, reads each one's state
//                                                        and stops each (what Install Selected,
//                                                        the list's refresh and Stop do)
//   engine_bench_tool idle                               starts and ends: the program and its
//                                                        libraries without an engine (the base of
//                                                        a peak memory figure)
// download and install print "SECONDS s" (wall time from the engine's creation until its last
// download, or its install, is done) and exit 0 only when everything succeeded.
// The engine's log goes where bench_log.h says, never beside the tool.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "platform/core/clock.h"
#include "platform/core/rootfolder.h"
#include "support/nginx_fixture.h"
#include "support/package_builder.h"

#include "bench_log.h"

namespace {

int Usage()
{
    std::cerr << "usage: engine_bench_tool blob PATH BYTES SEED\n"
                 "       engine_bench_tool files ROOT PREFIX COUNT BYTES\n"
                 "       engine_bench_tool flat ZIP FILES BYTES\n"
                 "       engine_bench_tool serve ROOT\n"
                 "       engine_bench_tool download BASE_URL ROOT PREFIX COUNT DEST MAX\n"
                 "       engine_bench_tool install ZIP CARD [noflush]\n"
                 "       engine_bench_tool queue COUNT\n"
                 "       engine_bench_tool idle\n";
    return 2;
}

std::string Name(const std::string& prefix, int i) { return prefix + std::to_string(i) + ".bin"; }

// xorshift64: bytes no transport could compress, made far faster than /dev/urandom gives them.
bool Blob(const std::string& path, unsigned long long bytes, unsigned long long seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    unsigned long long state = seed * 0x9E3779B97F4A7C15ull + 1;
    std::string chunk(1 << 20, '\0');
    while (bytes > 0 && out) {
        const size_t n = static_cast<size_t>(std::min<unsigned long long>(bytes, chunk.size()));
        for (size_t i = 0; i < n; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&chunk[i], &state, std::min<size_t>(8, n - i));
        }
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        bytes -= n;
    }
    return static_cast<bool>(out);
}

int Files(const std::string& root, const std::string& prefix, int nCount, unsigned long long nBytes)
{
    std::filesystem::create_directories(root);
    for (int i = 0; i < nCount; ++i) {
        if (!Blob(root + "/" + Name(prefix, i), nBytes, static_cast<unsigned long long>(i) + 1))
            return 1;
    }
    return 0;
}

int Flat(const std::string& zip, int nFiles, size_t nBytes)
{
    CPackageBuilder builder;
    for (int i = 0; i < nFiles; ++i)
        builder.AddFile("Scan/Flat/file" + std::to_string(i) + ".dat",
                        PackagePayload(nBytes, static_cast<uint32_t>(i)));
    return builder.Write(zip) ? 0 : 1;
}

int Serve(const std::string& root)
{
    CNginxFixture nginx;
    if (!nginx.Start(root)) {
        std::cerr << nginx.ErrorLog();
        return 1;
    }
    std::cout << "PORT " << nginx.Port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Download(const std::string& base, const std::string& root, const std::string& prefix, int nCount,
             const std::string& dest, int nMax)
{
    std::vector<UPDATE_ITEM> items(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        UPDATE_ITEM& item = items[static_cast<size_t>(i)];
        item.nID = i;
        item.nSize = static_cast<int>(std::filesystem::file_size(root + "/" + Name(prefix, i)));
        item.strURL = CString::FromUtf8(base + "/" + Name(prefix, i));
        item.strDownloadFolder = CString::FromUtf8(dest + "/");
        item.strName = u"Bench";
    }
    double seconds = 0;
    {
        const auto start = std::chrono::steady_clock::now();
        CUpdateManger engine(nMax, 1, nullptr);
        // Downloads alone: the files wait in the install queue, which gets no worker.
        engine.GetInstallManger()->m_nMaxThreads = 0;
        for (const UPDATE_ITEM& item : items) {
            if (!engine.AddTaskCopy(item))
                return 1;
        }
        engine.Start();
        while (engine.GetDownloadCount() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        seconds = Seconds(start);
        engine.Stop(TRUE);
    }
    int nFailed = 0;
    for (const UPDATE_ITEM& item : items) {
        const std::string local = CDownLoadManger::GetPackagePath(item.strDownloadFolder, item.strURL).ToUtf8();
        std::error_code ec;
        if (std::filesystem::file_size(local, ec) != static_cast<uintmax_t>(item.nSize))
            ++nFailed;
    }
    std::printf("SECONDS %.4f\n", seconds);
    return nFailed ? 1 : 0;
}

int Install(const std::string& zip, const std::string& card, bool bFlush)
{
    // For the flush's own cost: the same install with the card's flush left out.
    if (!bFlush)
        CRootFolder::SetFlushOverride([](const CString&) { return 0; });
    const auto start = std::chrono::steady_clock::now();
    int nFinished = 0;
    {
        CUpdateManger engine(5, 1, nullptr);
        CInstallManger& installs = *engine.GetInstallManger();
        UPDATE_ITEM item;
        item.nID = 0;
        item.strLocalFile = CString::FromUtf8(zip);
        item.strCardRoot = CString::FromUtf8(card + "/");
        item.strName = u"Bench";
        if (!installs.AddTaskCopy(item))
            return 1;
        installs.Continue(0);
        while (installs.GetTaskCount() > 0)
            Sleep(1);
        engine.Stop(TRUE);
        nFinished = engine.GetFinishedCount();
    }
    std::printf("SECONDS %.4f\n", Seconds(start));
    return nFinished == 1 ? 0 : 1;
}

// The engine's bookkeeping alone: nothing is started, so every task stays queued.
int Queue(int nCount)
{
    const auto start = std::chrono::steady_clock::now();
    int nWrong = 0;
    {
        CUpdateManger engine(5, 1, nullptr);
        UPDATE_ITEM item;
        item.strURL = u"http://127.0.0.1:1/bench.bin";
        item.strDownloadFolder = u"/nonexistent/";
        item.strName = u"Bench";
        for (int i = 0; i < nCount; ++i) {
            item.nID = i;
            if (!engine.AddTaskCopy(item))
                return 1;
        }
        for (int i = 0; i < nCount; ++i) {
            if (engine.GetTaskState(i) != US_WAIT_DOWNLOAD)
                ++nWrong;
        }
        for (int i = nCount - 1; i >= 0; --i)
            engine.StopTask(i);
        nWrong += engine.GetDownloadCount() + (engine.GetStoppedCount() != nCount);
        engine.Stop(TRUE);
    }
    std::printf("SECONDS %.4f\n", Seconds(start));
    return nWrong ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const CBenchLog benchLog;
    const std::string cmd = argv[1];
    if (cmd == "blob" && argc == 5)
        return Blob(argv[2], strtoull(argv[3], nullptr, 10), strtoull(argv[4], nullptr, 10)) ? 0 : 1;
    if (cmd == "files" && argc == 6)
        return Files(argv[2], argv[3], atoi(argv[4]), strtoull(argv[5], nullptr, 10));
    if (cmd == "flat" && argc == 5)
        return Flat(argv[2], atoi(argv[3]), static_cast<size_t>(atol(argv[4])));
    if (cmd == "serve" && argc == 3)
        return Serve(argv[2]);
    if (cmd == "download" && argc == 8)
        return Download(argv[2], argv[3], argv[4], atoi(argv[5]), argv[6], atoi(argv[7]));
    if (cmd == "install" && argc == 4)
        return Install(argv[2], argv[3], true);
    if (cmd == "install" && argc == 5 && std::string(argv[4]) == "noflush")
        return Install(argv[2], argv[3], false);
    if (cmd == "queue" && argc == 3)
        return Queue(atoi(argv[2]));
    if (cmd == "idle" && argc == 2)
        return 0;
    return Usage();
}
