// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared set-up of the profile tests: an installation with all four executables, the data
// module's profile table object, scripted prompts and the store under test.

#include "PermissionTree.h"
#include "ProfileFixture.h"
#include "ProfileStore.h"
#include "ProfileTexts.h"
#include "ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace rwtest {

class ProfilesTest : public ::testing::Test {
protected:
    ProfilesTest() { inst.addAllExecutables(); }

    rw::PermissionTree& tree(int product)
    {
        auto& slot = m_trees[static_cast<size_t>(product)];
        if (!slot)
            slot = std::make_unique<rw::PermissionTree>(product);
        return *slot;
    }

    // The product's table file with the given rows; product 1 gets the care layout.
    std::string writeProfiles(int product, const std::vector<Row>& rows)
    {
        return writeProfiles(
            product, rows, product == 1 ? careProfileFields() : profileFields(productIds(product)));
    }
    std::string writeProfiles(int product, const std::vector<Row>& rows,
                              const std::vector<pdx::FieldDef>& fields)
    {
        const std::string path = inst.path(rw::product(product).profileTable.toStdString());
        writeTable(inst.session(), path, fields, rows);
        return path;
    }
    std::string writeUsers(const std::vector<Row>& rows, bool withProfilId = true)
    {
        const std::string path = inst.path("KUR_UserID.DB");
        writeTable(inst.session(), path, userFields(withProfilId), rows);
        return path;
    }

    std::vector<Row> profilesOf(int product)
    {
        return readTable(inst.session(),
                         inst.path(rw::product(product).profileTable.toStdString()));
    }

    rw::SwitchResult switchTo(int product) { return store.switchProduct(tree(product)); }

    // The state of the first item with this identifier.
    rw::LevelState stateOf(int product, int id)
    {
        const auto items = tree(product).findById(id);
        return items.empty() ? rw::LevelState{} : items.front()->state();
    }
    void setState(int product, int id, rw::LevelState state)
    {
        for (rw::PermissionItem* item : tree(product).findById(id))
            tree(product).setState(item, state);
    }

    Installation inst;
    pdx::Table profileTab{inst.session()};
    ScriptedPrompts prompts;
    rw::ProfileStore store{inst.session(), profileTab, inst.qProgramDir(), prompts};

private:
    std::array<std::unique_ptr<rw::PermissionTree>, rw::kProductCount + 1> m_trees;
};

inline QString q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace rwtest
