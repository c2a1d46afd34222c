// Where a benchmark program's log goes: the folder BENCH_LOG_FOLDER names (bench/engine_bench.sh
// gives its scratch, removed with it), or else a temporary folder of its own, removed when the
// program ends; never the "Log" folder beside the program.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "services/netlog.h"

class CBenchLog {
public:
    CBenchLog()
    {
        std::string folder;
        if (const char* env = std::getenv("BENCH_LOG_FOLDER"); env && *env) {
            folder = env;
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "bench_log.XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                return;
            folder = m_own = pattern;
        }
        g_NetLog.SetLogFolder(CString::FromUtf8(folder + "/"));
    }
    ~CBenchLog()
    {
        if (m_own.empty())
            return;
        // The program's globals still log after main: once the log's file is open, their records
        // go to it, which outlives its name; before, the first of them would make the folder again.
        g_NetLog.WriteLog(u"The benchmark ends", LOG_INFORMATION, __FILE__, __LINE__);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!HoldsAFile() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::error_code ec;
        std::filesystem::remove_all(m_own, ec);
    }
    CBenchLog(const CBenchLog&) = delete;
    CBenchLog& operator=(const CBenchLog&) = delete;

private:
    bool HoldsAFile() const
    {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_own, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec))
                return true;
        }
        return false;
    }

    std::string m_own;
};
