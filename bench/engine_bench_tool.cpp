// Helper of bench/engine_bench.sh: builds the package set, serves it with nginx, and downloads
// or installs it with the engine.
//
//   engine_bench_tool make ROOT COUNT ENTRIES ENTRY_BYTES   packages ROOT/pkgN.zip (+ pkgN.bin)
//   engine_bench_tool serve ROOT                            nginx on loopback; prints "PORT n",
//                                                           runs until its standard input closes
//   engine_bench_tool download BASE_URL ROOT COUNT DEST MAX downloads BASE_URL/pkgN.bin into DEST
//                                                           with at most MAX parallel workers
//   engine_bench_tool install PACKAGES COUNT CARD           installs PACKAGES/pkgN.zip below CARD
// Every command but serve exits 0 only when everything succeeded.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "engine/downloadmanger.h"
#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "platform/core/clock.h"
#include "support/nginx_fixture.h"
#include "support/package_builder.h"

namespace {

int Usage()
{
    std::cerr << "usage: engine_bench_tool make ROOT COUNT ENTRIES ENTRY_BYTES\n"
                 "       engine_bench_tool serve ROOT\n"
                 "       engine_bench_tool download BASE_URL ROOT COUNT DEST MAX\n"
                 "       engine_bench_tool install PACKAGES COUNT CARD\n";
    return 2;
}

std::string Name(int i, const char* pszExt) { return "pkg" + std::to_string(i) + pszExt; }

int Make(const std::string& root, int nCount, int nEntries, size_t nEntryBytes)
{
    std::filesystem::create_directories(root);
    for (int i = 0; i < nCount; ++i) {
        CPackageBuilder builder;
        for (int e = 0; e < nEntries; ++e)
            builder.AddFile("Scan/Soft" + std::to_string(i) + "/data" + std::to_string(e) + ".bin",
                            PackagePayload(nEntryBytes, static_cast<uint32_t>(i * 1000 + e)));
        const std::string zip = root + "/" + Name(i, ".zip");
        if (!builder.Write(zip))
            return 1;
        // The downloads fetch ".bin" twins: the engine then leaves them alone after the download.
        std::filesystem::remove(root + "/" + Name(i, ".bin"));
        std::filesystem::create_hard_link(zip, root + "/" + Name(i, ".bin"));
    }
    return 0;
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

int Download(const std::string& base, const std::string& root, int nCount, const std::string& dest, int nMax)
{
    CUpdateManger engine(nMax, 1, nullptr);
    for (int i = 0; i < nCount; ++i) {
        UPDATE_ITEM item;
        item.nID = i;
        item.nSize = static_cast<int>(std::filesystem::file_size(root + "/" + Name(i, ".bin")));
        item.strURL = CString::FromUtf8(base + "/" + Name(i, ".bin"));
        item.strDownloadFolder = CString::FromUtf8(dest + "/");
        item.strName = u"Bench";
        if (!engine.AddTaskCopy(item))
            return 1;
    }
    engine.Start();
    while (engine.GetDownloadCount() > 0)
        Sleep(2);
    engine.Stop(TRUE);
    int nFailed = 0;
    for (int i = 0; i < nCount; ++i) {
        const std::string local =
            CDownLoadManger::GetPackagePath(CString::FromUtf8(dest + "/"), CString::FromUtf8(base + "/" + Name(i, ".bin")))
                .ToUtf8();
        std::error_code ec;
        if (std::filesystem::file_size(local, ec) != std::filesystem::file_size(root + "/" + Name(i, ".bin")))
            ++nFailed;
    }
    return nFailed ? 1 : 0;
}

int Install(const std::string& packages, int nCount, const std::string& card)
{
    CUpdateManger engine(5, 1, nullptr);
    CInstallManger& installs = *engine.GetInstallManger();
    for (int i = 0; i < nCount; ++i) {
        UPDATE_ITEM item;
        item.nID = i;
        item.strLocalFile = CString::FromUtf8(packages + "/" + Name(i, ".zip"));
        item.strCardRoot = CString::FromUtf8(card + "/");
        item.strName = u"Bench";
        if (!installs.AddTaskCopy(item))
            return 1;
    }
    installs.Continue(0);
    while (installs.GetTaskCount() > 0)
        Sleep(2);
    engine.Stop(TRUE);
    return engine.GetFinishedCount() == nCount ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string cmd = argv[1];
    if (cmd == "make" && argc == 6)
        return Make(argv[2], atoi(argv[3]), atoi(argv[4]), static_cast<size_t>(atol(argv[5])));
    if (cmd == "serve" && argc == 3)
        return Serve(argv[2]);
    if (cmd == "download" && argc == 7)
        return Download(argv[2], argv[3], atoi(argv[4]), argv[5], atoi(argv[6]));
    if (cmd == "install" && argc == 5)
        return Install(argv[2], atoi(argv[3]), argv[4]);
    return Usage();
}
