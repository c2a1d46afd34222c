// "SerialRecord.txt" re-planted as a link (symbolic or hard) to an outside file over and over
// while the serial numbers are saved: the outside file never changes, and the record is whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "support/temp_folder.h"
#include "support/window_layer_test.h"

namespace {

class SerialRecordRaceTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_savedApp = theApp.m_strAppPath;
        theApp.m_strAppPath = CString::FromUtf8(m_dir + "/");
        g_setInputSerial = {u"A1", u"B22"};
    }
    void TearDown() override
    {
        g_setInputSerial.clear();
        theApp.m_strAppPath = m_savedApp;
        CWindowLayerTest::TearDown();
    }

    CString m_savedApp;
    CPropertyPageDownLoad m_page;
    vexa_test::CTempFolder m_outside{"vexa_serial_out"};
};

TEST_F(SerialRecordRaceTest, ReplantedLinksNeverReceiveTheRecord)
{
    const std::string victim = m_outside.Path("victim.txt");
    vexa_test::WriteBytes(victim, "outside");
    const std::string record = m_dir + "/SerialRecord.txt";
    const std::string spare = m_dir + "/planted";
    std::atomic<bool> stop{false};
    std::thread planter([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            unlink(spare.c_str());
            if (i % 2 == 0 ? symlink(victim.c_str(), spare.c_str()) == 0 : link(victim.c_str(), spare.c_str()) == 0)
                rename(spare.c_str(), record.c_str());
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 400; ++i)
        m_page.SaveInputSerial();
    stop = true;
    planter.join();
    EXPECT_EQ(vexa_test::ReadBytes(victim), "outside");
    // Once no one plants any more, a save puts the whole record in place.
    m_page.SaveInputSerial();
    EXPECT_FALSE(std::filesystem::is_symlink(record));
    g_setInputSerial.clear();
    m_page.LoadInputSerial();
    EXPECT_EQ(g_setInputSerial.size(), 2u);
}

}  // namespace
