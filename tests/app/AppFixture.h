// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program directory with product executables of chosen versions and real profile tables,
// a data module and a main window over it, answering through scripted prompts.

#include "Benutzerprofile.h"
#include "ProfileFixture.h"
#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "ToolDatamod1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rwtest {

// A real PE file with the file version "a.b.c.d", written by the sample suite's PE writer.
std::string peWithVersion(const std::string& version);

class AppTest : public ::testing::Test {
protected:
    AppTest();
    ~AppTest() override;

    // The product's executable with a version (its minimum when empty).
    void install(int product, std::string version = {});
    void addFile(const std::string& name);
    // The product's profile table with the given profile names (levels all 1).
    void writeProfiles(int product, const std::vector<std::string>& names);

    // Builds the window and runs start-up; returns what FormCreate returned.
    bool start();
    // Start-up plus the first activation, as showing the window does.
    void startAndActivate();
    // Start-up with the real dialogs, the window shown and made active for real, so that its
    // activation events run.
    void startShownWithRealDialogs();

    // Questions go to the window's real dialogs instead of the scripted answers.
    bool realDialogs = false;

    TempDir programDir;
    TempDir tempDir;
    std::string programFile;
    ScriptedPrompts prompts;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TBenutzerprofile> window;
};

// Selects the first item of the product's tree with this identifier, as a click does.
rw::PermissionItem* selectItem(TBenutzerprofile& w, int product, int id);

} // namespace rwtest
