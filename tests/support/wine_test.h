// The fixture of the tests that run the Windows program under Wine: a folder of
// the test's own, a private X server, and Wine's environment in a prefix the test
// names. SetUp of a derived fixture calls start_wine after FolderTest::SetUp.
#pragma once

#include "support/files.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class WineTest : public FolderTest {
protected:
    XvfbServer server;
    std::vector<std::string> env;   // Wine's, in the test's prefix, on the private server

    // driftglow.exe in windows_dir (and win_probe.exe at probe, unless empty) under Wine in prefix.
    void start_wine(const std::string& windows_dir, const std::string& prefix, const std::string& probe)
    {
        ASSERT_EQ(xvfb_wine_session(&server, &env, windows_dir, prefix, probe), "");
    }

    void TearDown() override
    {
        xvfb_stop(&server);
        FolderTest::TearDown();
    }
};
