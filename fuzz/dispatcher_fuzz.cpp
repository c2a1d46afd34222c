// Fuzz target: the main dialog's reply dispatcher, every reply of its table, with its window
// side stubbed, fake time, message boxes answered at once, the serial chooser answered with the
// choice it shows, and a program folder of its own.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "pages/chooser_answer.h"
#include "pages/networkvexa_updatedlg.h"
#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"

namespace {

class CFuzzDlg : public CNetWorkVexa_UpdateDlg {
public:
    void ReloadLanguageTexts() override {}
    // The chooser is modal: without someone to press OK its loop would never end.
    void ChooseSerialAndLanguage() override
    {
        CChooserAnswer answer;
        CNetWorkVexa_UpdateDlg::ChooseSerialAndLanguage();
        if (answer.Shown() != 1)
            abort();
    }
};

struct CEnvironment {
    CFakeClock clock;
    std::string dir;
    CFuzzDlg* pDlg = nullptr;
    int nRuns = 0;

    CEnvironment()
    {
        SetClock(&clock);
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        dir = pattern + "/";
        GetAppDir() = CString::FromUtf8(dir);
        theApp.m_strAppPath = CString::FromUtf8(dir);
        SetMessageBoxResponder([](const MESSAGEBOXINFO&) { return 1; });
        pDlg = new CFuzzDlg;
    }
    ~CEnvironment()
    {
        delete pDlg;
        SetMessageBoxResponder(nullptr);
        SetClock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void Reset()
    {
        theApp.m_nLoginState = LS_WAITING;
        theApp.m_strAccount = u"fuzz";
        theApp.m_strPassword = u"pw";
        theApp.m_strCurrentSN = u"986890000001";
        for (auto& entry : theApp.m_mapSoftItems) {
            std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
            entry.second.clear();
        }
        // Files of "<LF>" pile up otherwise.
        if (++nRuns % 1000 == 0) {
            std::error_code ec;
            std::filesystem::remove_all(dir + "fuzz", ec);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEnvironment env;
    env.Reset();
    std::vector<char> block(data, data + size);
    block.push_back('\0');
    env.pDlg->DispatchServerReply(block.data(), static_cast<int>(block.size()));

    if (theApp.m_vecSN.size() != theApp.m_vecLanguages.size() && theApp.m_nLoginState == LS_SERIALS_RECEIVED)
        abort();
    if (!IsPathSegment(theApp.m_strAccount))
        abort();
    return 0;
}
