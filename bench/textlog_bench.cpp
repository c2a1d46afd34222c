// Text lookups per second (answered by the cache and read from the table) and log records per
// second, as the callers see them.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/module.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"
#include "support/texttable_writer.h"

using namespace vexa::test;

// The services' globals, built here rather than by the program's ordered globals (whose logger
// would fix the program folder before the benchmark points it at a temporary folder).
std::string g_strTextLibPath;
std::vector<TEXT_RES*> g_vctTextCache;
CDataSheet g_TextSheet;
CCriticalSection g_csLogTime;

namespace {

constexpr uint16_t kTexts = 92;  // the program's own texts, 02/0000 to 02/005B

// A program folder in a temporary folder with an English table of scrambled texts.
const std::string& Folder()
{
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
        GetModuleDir();  // filled on this thread, as the program fills it at start-up
        std::filesystem::create_directories(pattern + "/language");
        CTextTableWriter writer(0x0101, MakeKey(255));
        for (uint16_t n = 0; n < kTexts; ++n)
            writer.AddText(TextId(2, n), "Text number " + std::to_string(n) + " of the user interface");
        writer.WriteFile(pattern + "/language/en_text.tab");
        std::atexit([] {
            ClearTextCache();
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

CBinary Id(uint16_t number)
{
    const Bytes id = TextId(2, number);
    return CBinary(id.data(), 6);
}

void BM_CachedLookup(benchmark::State& state)
{
    Folder();
    ClearTextCache();
    uint16_t n = 0;
    for (auto _ : state) {
        // Ten ids, all in the cache after the first round.
        benchmark::DoNotOptimize(GetStdTextOrDefault(Id(n), u"Default"));
        n = static_cast<uint16_t>((n + 1) % 10);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedLookup)->Threads(1)->Threads(4)->UseRealTime();

void BM_UncachedLookup(benchmark::State& state)
{
    Folder();
    ClearTextCache();
    uint16_t n = 0;
    for (auto _ : state) {
        // Cycling through more ids than the cache holds: every lookup reads the table.
        benchmark::DoNotOptimize(GetStdTextOrDefault(Id(n), u"Default"));
        n = static_cast<uint16_t>((n + 1) % kTexts);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UncachedLookup)->Threads(1)->Threads(4)->UseRealTime();

std::mutex g_logLock;
std::unique_ptr<CNetLog> g_log;

void BM_LogRecords(benchmark::State& state)
{
    Folder();
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = std::make_unique<CNetLog>();
    }
    CString message;
    message.Format(u"Download of package %d finished after %d bytes", state.thread_index(), 123456);
    for (auto _ : state)
        g_log->WriteLog(message, LOG_INFORMATION, __FILE__, __LINE__);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log.reset();
    }
}
BENCHMARK(BM_LogRecords)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
