// Tests of CNetLog: the record bytes, levels, dated folders and files, many writers, the
// midnight change with an injected clock, and an unwritable log folder.
#include "services/netlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "program_folder.h"
#include "services_globals.h"
#include "support/log_text.h"
#include "support/temp_folder.h"

using namespace vexa::test;
namespace fs = std::filesystem;

namespace {

// The Log folder inside the shared temporary program folder. GetLogFolder is expected to name the
// same folder with a trailing slash.
std::string LogFolder() { return ProgramFolder() + "/Log"; }

using vexa_test::ReadBytes;
using vexa_test::ReadUtf16;

// Every log file below the log folder, by path.
std::vector<fs::path> LogFiles() { return vexa_test::LogFiles(LogFolder()); }

// The text of every log file below the log folder taken together, as one UTF-16 string.
std::u16string AllLogText() { return vexa_test::LogText(LogFolder()); }

// Waits (in real time, a few seconds at most) until the log holds the text.
bool WaitForLogText(const std::u16string& text)
{
    // Records reach the file some time after WriteLog returns, so tests poll instead of reading at
    // once. 500 tries ten milliseconds apart bound the wait at about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (AllLogText().find(text) != std::u16string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every text passed to the report callback, in arrival order. The lock is there because the test
// thread reads the vector while the logger may still be calling RecordReport.
std::mutex g_reportLock;
std::vector<CString> g_reports;

void RecordReport(const CString& text)
{
    std::lock_guard<std::mutex> lock(g_reportLock);
    g_reports.push_back(text);
}

class NetLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sets up the program folder before anything reads it, so every logger made in these tests
        // writes below the temporary folder.
        ProgramFolder();
        std::error_code ec;
        // Removing the whole log folder gives each test an empty start. The error_code form keeps
        // a missing folder from throwing.
        fs::remove_all(LogFolder(), ec);
        {
            std::lock_guard<std::mutex> lock(g_reportLock);
            g_reports.clear();
        }
        // Logger problems go to RecordReport so tests can count them. TearDown sets nullptr again
        // so no later test records into g_reports.
        SetLogReportProc(RecordReport);
    }
    void TearDown() override { SetLogReportProc(nullptr); }
};

TEST_F(NetLogTest, ConstructorMakesOnlyTheLogFolder)
{
    CNetLog log;
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    // The folder is made but stays empty: no dated folder or file exists until a record is
    // written.
    EXPECT_TRUE(fs::is_empty(LogFolder()));
    EXPECT_EQ(log.GetLogFolder(), CString::FromUtf8(LogFolder() + "/"));
}

TEST_F(NetLogTest, ExactBytesOfOneRecord)
{
    CFakeClock clock;
    CClockOverride useClock(&clock);
    const CTime when(2024, 5, 6, 7, 8, 9);
    // The fake clock stays at this time, so the folder name, the file name and the record time all
    // follow from it.
    clock.SetNow(when.GetTime());
    {
        CNetLog log;
        log.WriteLog(u"Download of \"a.zip\" failed", LOG_ERROR, "/src/engine/caf\xe9.cpp", 42);
    }
    const std::vector<fs::path> files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    // The folder is named yy_mm_dd and the file yy_mm_dd_HH_MM_SS after the clock when the file
    // was opened. For example, 2024-05-06 07:08:09 gives 24_05_06/24_05_06_07_08_09.log.
    EXPECT_EQ(files[0], fs::path(LogFolder()) / "24_05_06" / "24_05_06_07_08_09.log");
    // A record is the date and time, source path and line, each followed by a tab, then a blank,
    // the level word, a colon and CRLF. After that comes the message on its own tab-indented line
    // ended by CRLF. The source name's byte \xe9 is expected back as U+00E9.
    const std::u16string expected =
        u"24-05-06 07:08:09\t/src/engine/caf\u00e9.cpp\t42\t error:\r\n\tDownload of \"a.zip\" failed\r\n";
    std::string bytes;
    // Encodes the expected text by hand as UTF-16LE, low byte first. For example, U+00E9 becomes
    // the bytes E9 00.
    for (char16_t ch : expected) {
        bytes.push_back(static_cast<char>(ch & 0xFF));
        bytes.push_back(static_cast<char>(ch >> 8));
    }
    EXPECT_EQ(ReadBytes(files[0]), bytes);  // UTF-16LE, no byte-order mark
}

TEST_F(NetLogTest, LevelsBelowInformationAreDropped)
{
    CFakeClock clock;
    CClockOverride useClock(&clock);
    clock.SetNow(CTime(2023, 1, 2, 3, 4, 5).GetTime());
    {
        CNetLog log;
        // LOG_TRACE is below LOG_INFORMATION and so is dropped. The loop below still waits up to
        // about five seconds for the file it brings into being.
        log.WriteLog(u"trace record", LOG_TRACE, "f.cpp", 1);
        // Even a dropped record starts the writer, which makes the day's folder and file.
        for (int i = 0; i < 500 && LogFiles().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(LogFiles().size(), 1u);
        EXPECT_TRUE(fs::is_directory(fs::path(LogFolder()) / "23_01_02"));
        log.WriteLog(u"debug record", LOG_DEBUG, "f.cpp", 2);
        log.WriteLog(u"information record", LOG_INFORMATION, "f.cpp", 3);
        log.WriteLog(u"error record", LOG_ERROR, "f.cpp", 4);
        log.WriteLog(u"fault record", LOG_FAULT, "f.cpp", 5);
    }
    // Only the information, error and fault records remain, in the order written and all at the
    // same frozen time.
    EXPECT_EQ(AllLogText(),
              u"23-01-02 03:04:05\tf.cpp\t3\t information:\r\n\tinformation record\r\n"
              u"23-01-02 03:04:05\tf.cpp\t4\t error:\r\n\terror record\r\n"
              u"23-01-02 03:04:05\tf.cpp\t5\t fault:\r\n\tfault record\r\n");
}

TEST_F(NetLogTest, ARecordAloneIsWrittenWithoutWaitingForTheEnd)
{
    CNetLog log;
    log.WriteLog(u"lonely record", LOG_INFORMATION, "f.cpp", 7);
    // The logger is still alive here, so this shows a record is written without waiting for the
    // destructor. The second record shows the writer keeps working after the first.
    EXPECT_TRUE(WaitForLogText(u"\tlonely record\r\n"));
    log.WriteLog(u"second record", LOG_INFORMATION, "f.cpp", 8);
    EXPECT_TRUE(WaitForLogText(u"\tsecond record\r\n"));
}

TEST_F(NetLogTest, ManyThreadsLoseNoRecord)
{
    constexpr int kThreads = 8;
    // 8 threads of 600 records each give 4800 records in all.
    constexpr int kRecords = 600;
    {
        CNetLog log;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kRecords; ++i) {
                    CString message;
                    message.Format(u"thread %d record %d", t, i);
                    log.WriteLog(message, LOG_INFORMATION, "worker.cpp", t);
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
        // The last records were queued just now; the destructor must still write them.
    }
    const std::u16string text = AllLogText();
    std::map<int, int> next;
    size_t count = 0;
    // Each message follows a tab. pos + 1 skips that tab, and the message runs up to the next
    // carriage return.
    for (size_t pos = text.find(u"\tthread "); pos != std::u16string::npos; pos = text.find(u"\tthread ", pos + 1)) {
        const std::string line = CString(text.substr(pos + 1, text.find(u'\r', pos) - pos - 1)).ToUtf8();
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d record %d", &t, &i), 2) << line;
        // next[t] is the record number expected next from thread t and starts at 0 through the
        // map's default. Records of one thread must keep their order, while records of different
        // threads may interleave.
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order or missing";
        next[t] = i + 1;
        ++count;
    }
    // With order checked per thread, the total of 4800 shows that none is lost or doubled.
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kRecords));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kRecords);
}

TEST_F(NetLogTest, NewDatedFileAfterMidnight)
{
    struct Case {
        const char* name;
        CTime before;
        const char* oldDay;
        const char* newDay;
    } cases[] = {
        {"an ordinary night", CTime(2025, 3, 14, 23, 59, 58), "25_03_14", "25_03_15"},
        {"the end of a month", CTime(2025, 4, 30, 23, 59, 58), "25_04_30", "25_05_01"},
        {"the end of a year", CTime(2024, 12, 31, 23, 59, 58), "24_12_31", "25_01_01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Each case needs an empty log folder, since the file list below must hold exactly two
        // files.
        fs::remove_all(LogFolder(), ec);
        CFakeClock clock;
        CClockOverride useClock(&clock);
        clock.SetNow(c.before.GetTime());
        {
            CNetLog log;
            log.WriteLog(u"before midnight", LOG_INFORMATION, "f.cpp", 1);
            ASSERT_TRUE(WaitForLogText(u"before midnight"));
            // Moves the clock from 23:59:58 to 00:00:02 of the next day, as the new file's name
            // below expects. The three cases cross a day, a month and a year.
            clock.Advance(4000);
            log.WriteLog(u"after midnight", LOG_INFORMATION, "f.cpp", 2);
            ASSERT_TRUE(WaitForLogText(u"after midnight"));
            log.WriteLog(u"later that night", LOG_INFORMATION, "f.cpp", 3);
        }
        const std::string oldDay = c.oldDay, newDay = c.newDay;
        const fs::path oldFile = fs::path(LogFolder()) / oldDay / (oldDay + "_23_59_58.log");
        // The new file is named for 00:00:02, the time it was opened, and the third record is
        // expected in that same file.
        const fs::path newFile = fs::path(LogFolder()) / newDay / (newDay + "_00_00_02.log");
        ASSERT_EQ(LogFiles(), (std::vector<fs::path>{oldFile, newFile}));
        std::u16string oldTime, newTime;
        // Turns yy_mm_dd into yy-mm-dd, the date form used inside records.
        for (char ch : oldDay)
            oldTime += ch == '_' ? u'-' : static_cast<char16_t>(ch);
        for (char ch : newDay)
            newTime += ch == '_' ? u'-' : static_cast<char16_t>(ch);
        EXPECT_EQ(ReadUtf16(oldFile), oldTime + u" 23:59:58\tf.cpp\t1\t information:\r\n\tbefore midnight\r\n");
        EXPECT_EQ(ReadUtf16(newFile),
                  newTime + u" 00:00:02\tf.cpp\t2\t information:\r\n\tafter midnight\r\n" + newTime +
                      u" 00:00:02\tf.cpp\t3\t information:\r\n\tlater that night\r\n");
    }
}

TEST_F(NetLogTest, TheSourceFileIsNamedRelativeToTheSourceTree)
{
    {
        CNetLog log;
        // __FILE__ is passed as the compiler gives it. The record is expected to carry the path
        // relative to the source tree.
        log.WriteLog(u"where", LOG_INFORMATION, __FILE__, 7);
    }
    const std::u16string text = AllLogText();
    EXPECT_NE(text.find(u"\ttests/services/netlog_test.cpp\t7\t"), std::u16string::npos)
        << CString(text.c_str()).ToUtf8();
}

TEST_F(NetLogTest, UnwritableLogFolderIsReportedOnce)
{
    // A file where the folder belongs: no folder or file can be made below it.
    std::ofstream(LogFolder()) << "not a folder";
    {
        CNetLog log;
        log.WriteLog(u"first", LOG_ERROR, "f.cpp", 1);
        // Waits up to about five seconds for the first report, so the 100 records below are
        // written after the failure has been seen.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> lock(g_reportLock);
                if (!g_reports.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 100; ++i)
            log.WriteLog(u"more", LOG_ERROR, "f.cpp", 2);
    }
    std::lock_guard<std::mutex> lock(g_reportLock);
    // Exactly one report for 101 failing records. It starts with the fixed 36-character text and
    // carries more after it, the error code.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].Left(36), CString(u"Open log file error with error code:"));
    EXPECT_GT(g_reports[0].GetLength(), 36);
    // The planted file stays a regular file: the logger does not replace it with a folder.
    EXPECT_TRUE(fs::is_regular_file(LogFolder()));
}

TEST_F(NetLogTest, NothingIsWrittenWithoutRecords)
{
    {
        CNetLog log;
    }
    // A logger that got no record leaves no log file behind.
    EXPECT_TRUE(LogFiles().empty());
}

}  // namespace
