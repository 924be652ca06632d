// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnsavedChanges.h"

#include <gtest/gtest.h>

using namespace rw;

namespace {

// "Ärzte" and its copy share identifier 7. "Adressen" is the grouping entry above all three.
constexpr MenuEntry kMenu[] = {
    {0, u"Adressen", -1, 0},
    {1, u"Ärzte", 7, 0},
    {1, u"Ärzte (Kopie)", 7, 0},
    {1, u"Banken", 8, 0},
};

struct Fixture {
    // The tree must be declared before unsaved, because members are built in declaration order and
    // unsaved is built on the tree. flips counts the calls of the callback.
    PermissionTree tree{1, kMenu};
    int flips = 0;
    UnsavedChanges unsaved{tree, [this] { ++flips; }};
    // Tree order: 0 "Adressen", 1 "Ärzte", 2 "Ärzte (Kopie)", 3 "Banken".
    PermissionItem* item(int index) { return tree.items()[size_t(index)]; }
};

TEST(UnsavedChanges, ChangeAgainstTheStoredLevelsAndBack)
{
    Fixture f;
    f.tree.setState(f.item(1), 2);
    f.tree.setState(f.item(2), 2);
    EXPECT_FALSE(f.unsaved.isModified()) << "nothing loaded yet: no row behind the tree";
    // markStored takes the tree's current levels as the stored row to compare against.
    f.unsaved.markStored();
    EXPECT_FALSE(f.unsaved.isModified());

    f.tree.setState(f.item(3), 4);
    EXPECT_TRUE(f.unsaved.isModified());
    // "Banken" had no level when stored, so clearing it matches the stored row again.
    f.tree.setState(f.item(3), std::nullopt);
    EXPECT_FALSE(f.unsaved.isModified()) << "back to the stored level";
    // The callback fires each time isModified flips: once to true, then once back to false.
    EXPECT_EQ(f.flips, 2);
}

TEST(UnsavedChanges, GroupingItemsHaveNoField)
{
    Fixture f;
    f.unsaved.markStored();
    // "Adressen" is a grouping entry, so its level is not compared.
    f.tree.setState(f.item(0), 5);
    EXPECT_FALSE(f.unsaved.isModified());
}

TEST(UnsavedChanges, SavingOrLoadingClearsAndDetachingNeverShows)
{
    Fixture f;
    f.unsaved.markStored();
    f.tree.setState(f.item(1), 3);
    ASSERT_TRUE(f.unsaved.isModified());
    f.unsaved.markStored(); // saved
    EXPECT_FALSE(f.unsaved.isModified());

    f.tree.setState(f.item(3), 1);
    f.unsaved.detach(); // an empty table: no row to compare with
    EXPECT_FALSE(f.unsaved.isModified());
    f.tree.setState(f.item(3), 2);
    EXPECT_FALSE(f.unsaved.isModified());
}

TEST(UnsavedChanges, BulkUpdateReportsOnce)
{
    Fixture f;
    f.unsaved.markStored();
    {
        // Both changes fall inside one BulkUpdate scope, so the callback fires once, after the
        // scope ends.
        PermissionTree::BulkUpdate bulk(f.tree);
        f.tree.setState(f.item(1), 2);
        f.tree.setState(f.item(3), 2);
    }
    EXPECT_TRUE(f.unsaved.isModified());
    EXPECT_EQ(f.flips, 1);
}

} // namespace
