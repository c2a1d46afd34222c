// Ends the window layer when a test program that made windows is done, as main does, so the
// waits of the global objects' destruction do not dispatch into a finished layer.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/thread.h"
#include "platform/ui/app.h"

namespace vexa_app_test {

class CUiTeardown : public ::testing::Environment {
public:
    void TearDown() override
    {
        AfxWinTerm();
        SetWaitDispatcher(nullptr);
    }
};

inline ::testing::Environment* const g_pUiTeardown = ::testing::AddGlobalTestEnvironment(new CUiTeardown);

}  // namespace vexa_app_test

// Fontconfig keeps its configuration until the process ends; the leak checker is told so.
// Include this header in one source file of a test program only.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
