// svrinfo_writer FOLDER HOST PORT PREFIX: writes the scrambled server settings file "SvrInfo.txt"
// into FOLDER, so a program placed there talks to the given update server and download prefix
// (the demo run points the program at the bundled local servers this way).
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/svrinfo.h"
#include "platform/core/filesystem.h"
#include "services/netlog.h"

int main(int argc, char** argv)
{
    // A tool run once per demo: its failures go to the terminal, and it keeps no log of its own
    // beside itself (one file a run would pile up in the build's bin folder). The program's log
    // made its folder when it started; that goes too when nothing else is in it.
    g_NetLog.Close();
    RemoveDirectory(g_NetLog.GetLogFolder());
    if (argc != 5) {
        std::cerr << "usage: svrinfo_writer FOLDER HOST PORT PREFIX\n";
        return 2;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const int port = std::atoi(argv[3]);
    if (port <= 0 || port > 65535) {
        std::cerr << "svrinfo_writer: bad port " << argv[3] << "\n";
        return 2;
    }
    CSvrInfo info(CString::FromUtf8(folder) + SVRINFO_FILE_NAME);
    info.Save(CString::FromUtf8(argv[2]), CString(), port, CString::FromUtf8(argv[4]));
    CSvrInfo check(CString::FromUtf8(folder) + SVRINFO_FILE_NAME);
    if (check.GetSvrPort() != port) {
        std::cerr << "svrinfo_writer: could not write " << folder << "SvrInfo.txt\n";
        return 1;
    }
    return 0;
}
