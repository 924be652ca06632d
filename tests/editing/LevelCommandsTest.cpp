// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelCommands.h"
#include "ScriptedPrompts.h"

#include <gtest/gtest.h>

using namespace rw;

namespace {

// Counts the messages the scripted prompts recorded, which is how many questions ApplyLevel or
// runLevelCommand put to the user.
int countQuestions(const rwtest::ScriptedPrompts& p)
{
    return static_cast<int>(p.messages.size());
}

// Every item below node (any depth) as visited by the tree.
std::vector<PermissionItem*> below(PermissionItem* node)
{
    // Depth-first, parent before children: each child comes right before its own subtree, then the
    // next sibling follows. The node itself is not in the list.
    std::vector<PermissionItem*> out;
    for (int i = 0; i < node->childCount(); ++i) {
        out.push_back(node->child(i));
        auto deeper = below(node->child(i));
        out.insert(out.end(), deeper.begin(), deeper.end());
    }
    return out;
}

} // namespace

// A leaf has nothing below it, so ApplyLevel sets its level and asks nothing.
TEST(ApplyLevel, LeafTakesLevelWithoutQuestion)
{
    PermissionTree tree(1);
    rwtest::ScriptedPrompts prompts;
    PermissionItem* leaf = tree.findById(161).front();
    ApplyLevel(tree, leaf, level::RW, prompts);
    EXPECT_EQ(leaf->state(), level::RW);
    EXPECT_EQ(countQuestions(prompts), 0);
}

// In a fresh tree no item has a state yet, so any has_value() here would mean the null node
// reached something.
TEST(ApplyLevel, NullNodeChangesNothing)
{
    PermissionTree tree(1);
    rwtest::ScriptedPrompts prompts;
    ApplyLevel(tree, nullptr, level::RW, prompts);
    for (PermissionItem* item : tree.items())
        EXPECT_FALSE(item->state().has_value());
    EXPECT_EQ(countQuestions(prompts), 0);
}

TEST(ApplyLevel, YesOnTopGroupReachesWholeSubtreeGroupsKeepInfoOnly)
{
    PermissionTree tree(1);
    rwtest::ScriptedPrompts prompts;
    // The one question ApplyLevel asks on a group is answered with Yes.
    prompts.messageAnswers = {mrYes};
    PermissionItem* top = tree.topLevelItem(0); // "Betreute" with "Stammdaten" below it
    ASSERT_TRUE(top->isGroup());
    ApplyLevel(tree, top, level::RO, prompts);

    ASSERT_EQ(countQuestions(prompts), 1);
    EXPECT_EQ(prompts.messages[0].text, QString::fromUtf16(kApplyToChildrenQuestion));
    EXPECT_EQ(prompts.messages[0].dlgType, mtConfirmation);
    EXPECT_EQ(prompts.messages[0].buttons, mbSetYesNo);
    // The chosen group does not take RO itself. Groups below also get InfoOnly, and only the
    // non-group items below take RO.
    EXPECT_EQ(top->state(), level::InfoOnly);
    auto items = below(top);
    ASSERT_FALSE(items.empty());
    for (PermissionItem* item : items)
        EXPECT_EQ(item->state(), item->isGroup() ? level::InfoOnly : level::RO)
            << item->caption().toStdString();
}

TEST(ApplyLevel, DeepestItemsOfEveryTreeAreReached)
{
    // Runs every product's tree, so items nested deepest in any tree must also end with a state.
    for (int product = 1; product <= kProductCount; ++product) {
        PermissionTree tree(product);
        rwtest::ScriptedPrompts prompts;
        for (int row = 0; row < tree.topLevelCount(); ++row) {
            // One Yes is queued for each top-level item. A top-level leaf asks nothing, but every
            // queued answer is Yes, so which call uses which answer does not matter.
            prompts.messageAnswers.push_back(mrYes);
            ApplyLevel(tree, tree.topLevelItem(row), level::kein, prompts);
        }
        for (PermissionItem* item : tree.items())
            EXPECT_TRUE(item->state().has_value())
                << "product " << product << ": " << item->caption().toStdString();
    }
}

TEST(ApplyLevel, AnythingButYesChangesOnlyTheNode)
{
    // No, Cancel and even OK all count as "not Yes".
    for (int answer : {int(mrNo), int(mrCancel), int(mrOk)}) {
        PermissionTree tree(1);
        rwtest::ScriptedPrompts prompts;
        prompts.messageAnswers = {answer};
        PermissionItem* top = tree.topLevelItem(1); // "Adressen"
        ApplyLevel(tree, top, level::alles, prompts);
        // Even without Yes the group gets InfoOnly, not the level alles. Everything below stays
        // without a state.
        EXPECT_EQ(top->state(), level::InfoOnly);
        for (PermissionItem* item : below(top))
            EXPECT_FALSE(item->state().has_value());
    }
}

// A search that hides items below the chosen one: the question names how many it hides, and
// "Ja" still gives the level to every item below, seen or not.
TEST(ApplyLevel, QuestionNamesTheItemsASearchHidesAndTheLevelReachesThemAll)
{
    // Each case expects this plain question, followed by a tail only when the search hides
    // something.
    const QString plain = QString::fromUtf16(kApplyToChildrenQuestion);
    struct Case {
        const char* name;
        int shownBelow; // items below the node left in sight; -1: no search at all
        QString expectedTail;
    };
    PermissionTree probe(1);
    // Needs more than 3 items below "Adressen" so that "shows two" hides several, giving the
    // plural text. For example, with 10 items, hiding one gives "1 der 10" and showing two gives
    // "8 der 10".
    const int total = int(below(probe.topLevelItem(1)).size());
    ASSERT_GT(total, 3);
    const Case cases[] = {
        {"no search", -1, QString()},
        {"search hides none", total, QString()},
        {"search hides one", total - 1,
         QStringLiteral("\n\n1 der %1 untergeordneten Menüpunkte ist durch die Suche "
                        "ausgeblendet und wird ebenfalls geändert.")
             .arg(total)},
        {"search shows two", 2,
         QStringLiteral("\n\n%1 der %2 untergeordneten Menüpunkte sind durch die Suche "
                        "ausgeblendet und werden ebenfalls geändert.")
             .arg(total - 2)
             .arg(total)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionTree tree(1);
        rwtest::ScriptedPrompts prompts;
        prompts.messageAnswers = {mrYes};
        PermissionItem* top = tree.topLevelItem(1);
        const std::vector<PermissionItem*> items = below(top);
        // The chosen node is always in sight. The first shownBelow items of the depth-first list
        // are added after it.
        ShownItems shown{top};
        for (int i = 0; i < c.shownBelow; ++i)
            shown.insert(items[size_t(i)]);
        // nullptr stands for no search at all. A search that shows every item below gives the same
        // plain text.
        ApplyLevel(tree, top, level::alles, prompts, c.shownBelow < 0 ? nullptr : &shown);
        ASSERT_EQ(countQuestions(prompts), 1);
        EXPECT_EQ(prompts.messages[0].text, plain + c.expectedTail);
        // Hidden items take the level too: groups get InfoOnly and the rest get alles.
        for (PermissionItem* item : items)
            EXPECT_EQ(item->state(), item->isGroup() ? level::InfoOnly : level::alles);
    }
}

struct CommandCase {
    const char* name;
    int product;
    int command;
    std::optional<int> expected; // nullopt: the command does nothing
};

class LevelCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LevelCommand, GivesTheLevelOfItsSet)
{
    const CommandCase& c = GetParam();
    PermissionTree tree(c.product);
    rwtest::ScriptedPrompts prompts;
    // Each product's tree is expected to hold an item with identifier 1000. runLevelCommand
    // reports whether it acted, and acting must go together with a new state.
    PermissionItem* item = tree.findById(1000).front();
    const bool acted = runLevelCommand(tree, item, c.command, prompts);
    EXPECT_EQ(acted, c.expected.has_value());
    EXPECT_EQ(item->state(), c.expected);
}

// Commands 1 to 4 give kein, RO, RW and alles in products 1 and 2. Product 3 does nothing on
// command 2. Product 4 does nothing on command 3 and gives ShortFull on command 4. Each test is
// named after its case.
INSTANTIATE_TEST_SUITE_P(Commands, LevelCommand,
                         ::testing::Values(CommandCase{"p1_M1", 1, 1, level::kein},
                                           CommandCase{"p1_M2", 1, 2, level::RO},
                                           CommandCase{"p2_M3", 2, 3, level::RW},
                                           CommandCase{"p2_M4", 2, 4, level::alles},
                                           CommandCase{"p3_M1", 3, 1, level::kein},
                                           CommandCase{"p3_M2", 3, 2, std::nullopt},
                                           CommandCase{"p4_M3", 4, 3, std::nullopt},
                                           CommandCase{"p4_M4", 4, 4, level::ShortFull}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelCommand, SpecialIdentifiersTakeLevelsLikeAnyOther)
{
    for (auto [product, id] : {std::pair{1, 0}, {4, 0}, {1, 2000}, {3, 1000}}) {
        PermissionTree tree(product);
        rwtest::ScriptedPrompts prompts;
        // A No is queued in case the command asks. Either way, the item itself must end at kein.
        prompts.messageAnswers = {mrNo};
        PermissionItem* item = tree.findById(id).front();
        runLevelCommand(tree, item, 1, prompts);
        EXPECT_EQ(item->state(), level::kein) << product << "/" << id;
    }
}

TEST(LevelCommand, WithoutSelectionNothingChanges)
{
    PermissionTree tree(2);
    rwtest::ScriptedPrompts prompts;
    // Without a selected item the command still returns true, yet no item of the tree gets a
    // state.
    EXPECT_TRUE(runLevelCommand(tree, nullptr, 4, prompts));
    for (PermissionItem* item : tree.items())
        EXPECT_FALSE(item->state().has_value());
}
