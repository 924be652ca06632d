// SPDX-License-Identifier: GPL-3.0-or-later
#include "PermissionTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rw;

namespace {

QString text(std::u16string_view s)
{
    // char16_t and QChar are both 16-bit units, so the view's buffer is read directly; the length
    // comes from the view, so no terminator is needed.
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// Records what an observer hears, one line per call.
class Recorder : public PermissionTreeObserver {
public:
    std::vector<std::string> events;
    void stateChanged(PermissionItem* item) override
    {
        events.push_back("state " + item->caption().toStdString());
    }
    void statesReset() override { events.push_back("reset"); }
    void aboutToRemove(PermissionItem* parent, int row) override
    {
        // A null parent means a top-level row and is recorded as "-".
        events.push_back("before " + name(parent) + " " + std::to_string(row));
    }
    void itemRemoved(PermissionItem* parent, int row) override
    {
        events.push_back("after " + name(parent) + " " + std::to_string(row));
    }

private:
    static std::string name(PermissionItem* item)
    {
        return item ? item->caption().toStdString() : "-";
    }
};

// The menu entries that survive when the items of these tags go with everything below them.
std::vector<const MenuEntry*> expectedAfterRemoving(int product, std::vector<int> tags)
{
    std::vector<const MenuEntry*> kept;
    int cutDepth = -1; // inside a removed subtree while deeper than this
    // The menu is walked in tree order, parents before children. A tagged entry starts a cut at
    // its depth, and the entries deeper than it that follow are skipped. The first entry at that
    // depth or shallower ends the cut and is checked again, so a tagged sibling starts a new cut.
    // Example: depths 0, 1, 2, 1 with the first depth-1 entry tagged keep the 0 entry and the last
    // 1 entry.
    for (const MenuEntry& e : menu(product)) {
        if (cutDepth >= 0 && e.depth > cutDepth)
            continue;
        cutDepth = -1;
        if (std::find(tags.begin(), tags.end(), e.tag) != tags.end()) {
            cutDepth = e.depth;
            continue;
        }
        kept.push_back(&e);
    }
    return kept;
}

void expectTreeMatches(const PermissionTree& tree, const std::vector<const MenuEntry*>& entries)
{
    const std::vector<PermissionItem*> items = tree.items();
    // ASSERT stops here on a size mismatch, so the loop below can index both vectors without going
    // out of range.
    ASSERT_EQ(items.size(), entries.size());
    EXPECT_EQ(tree.size(), static_cast<int>(entries.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->caption(), text(entries[i]->caption)) << i;
        EXPECT_EQ(items[i]->id(), entries[i]->id) << i;
        EXPECT_EQ(items[i]->tag(), entries[i]->tag) << i;
        EXPECT_EQ(items[i]->depth(), entries[i]->depth) << i;
    }
}

// Every item is where its parent and row say it is.
void expectLinksConsistent(const PermissionTree& tree)
{
    for (PermissionItem* item : tree.items()) {
        PermissionItem* parent = item->parent();
        if (parent) {
            // Asserting first keeps child(row) from being called with a row past the end.
            ASSERT_LT(item->row(), parent->childCount());
            EXPECT_EQ(parent->child(item->row()), item);
            EXPECT_EQ(item->depth(), parent->depth() + 1);
        } else {
            ASSERT_LT(item->row(), tree.topLevelCount());
            EXPECT_EQ(tree.topLevelItem(item->row()), item);
            EXPECT_EQ(item->depth(), 0);
        }
    }
}

} // namespace

TEST(PermissionTree, BuiltInTreeOrderWithoutStates)
{
    // Every product's tree equals its full menu with nothing cut, and no item starts with a state.
    for (int p = 1; p <= kProductCount; ++p) {
        PermissionTree tree(p);
        EXPECT_EQ(tree.product(), p);
        EXPECT_EQ(tree.levelSet(), product(p).levelSet);
        expectTreeMatches(tree, expectedAfterRemoving(p, {}));
        expectLinksConsistent(tree);
        for (PermissionItem* item : tree.items())
            EXPECT_FALSE(item->state().has_value());
    }
}

TEST(PermissionTree, ParentsAndChildren)
{
    PermissionTree tree(1);
    PermissionItem* erfassung = tree.findByCaption("Erfassung");
    ASSERT_TRUE(erfassung);
    EXPECT_TRUE(erfassung->isGroup());
    EXPECT_EQ(erfassung->child(2)->caption(), "Angebote");
    EXPECT_EQ(erfassung->child(2)->child(0)->caption(), "neues Angebot planen");
    EXPECT_EQ(erfassung->child(2)->child(0)->depth(), 2);

    PermissionItem* search = tree.findById(160).front();
    EXPECT_EQ(search->parent()->caption(), "Medikamentenverwaltung");
    EXPECT_EQ(search->parent()->parent()->caption(), "Mandant");
    // Item 160 is the last child of its parent.
    EXPECT_EQ(search->row(), search->parent()->childCount() - 1);

    PermissionTree fennik(3);
    PermissionItem* drucken = fennik.findById(12).front();
    // In product 3 this item is a leaf and is not a group.
    EXPECT_FALSE(drucken->hasChildren());
    EXPECT_FALSE(drucken->isGroup());
}

TEST(PermissionTree, FindByIdFindsBothSharedItems)
{
    PermissionTree tree(1);
    // Each of these ids sits in two places, and the results come back in tree order.
    for (int id = 180; id <= 185; ++id) {
        const auto found = tree.findById(id);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0]->parent()->caption(), "Ostrahain spezial");
        EXPECT_EQ(found[1]->parent()->caption(), "Belmar spezial");
    }
    EXPECT_EQ(tree.findById(0).front()->caption(), "XVB spezial");
    // All group items share kGroupId. An unknown id gives an empty list, and an unknown caption
    // gives nullptr.
    EXPECT_EQ(tree.findById(kGroupId).size(), 27u);
    EXPECT_TRUE(tree.findById(9999).empty());
    EXPECT_EQ(tree.findByCaption("gibt es nicht"), nullptr);
}

TEST(PermissionTree, StateZeroIsAStateNoneIsNot)
{
    PermissionTree tree(4);
    PermissionItem* hilfe = tree.findById(0).front();
    // 0 is a real state that is stored and readable; only std::nullopt clears it.
    tree.setState(hilfe, 0);
    ASSERT_TRUE(hilfe->state().has_value());
    EXPECT_EQ(*hilfe->state(), 0);
    tree.setState(hilfe, std::nullopt);
    EXPECT_FALSE(hilfe->state().has_value());
}

struct TagCase {
    std::vector<int> tags;
    // Total item count taken out by all removeTag calls of the case, including whole subtrees.
    int removed;
    std::vector<const char*> gone;    // captions no longer in the tree
    std::vector<const char*> staying; // captions still there
};

class RemoveTag : public testing::TestWithParam<TagCase> {};

TEST_P(RemoveTag, RemovesTaggedItemsWithTheirSubtrees)
{
    const TagCase c = GetParam();
    PermissionTree tree(1);
    int removed = 0;
    for (int tag : c.tags)
        removed += tree.removeTag(tag);
    EXPECT_EQ(removed, c.removed);
    // The full tree of product 1 holds 197 items.
    EXPECT_EQ(tree.size(), 197 - c.removed);
    expectTreeMatches(tree, expectedAfterRemoving(1, c.tags));
    expectLinksConsistent(tree);
    for (const char* caption : c.gone)
        EXPECT_EQ(tree.findByCaption(QString::fromUtf8(caption)), nullptr) << caption;
    for (const char* caption : c.staying)
        EXPECT_NE(tree.findByCaption(QString::fromUtf8(caption)), nullptr) << caption;
    // A later pass finds nothing more to remove.
    for (int tag : c.tags)
        EXPECT_EQ(tree.removeTag(tag), 0);
}

// The combined case removes 34 = 10 + 7 + 12 + 1 + 4, the sum of the single cases, so the subtrees
// of these tags do not overlap.
INSTANTIATE_TEST_SUITE_P(
    PermissionTree, RemoveTag,
    testing::Values(TagCase{{5},
                            10,
                            {"Ostrahain spezial", "Anamnese (ZQN)"},
                            {"Belmar spezial", "Anfallsprotokoll (Belmar)"}},
                    TagCase{{6},
                            7,
                            {"Belmar spezial", "Pflegeplanung tabellarisch (Belmar)"},
                            {"Ostrahain spezial", "Pflegeplanung tabellarisch (ZQN)"}},
                    TagCase{{1},
                            12,
                            {"Zelvo stovan", "Hilfe", "Archiv erstellen", "Archivgröße ermitteln",
                             "Zelvo Quicksupport (Teamviewer)"},
                            {"Dienstprogramme", "Archivierung durchführen", "Protokoll drucken"}},
                    TagCase{{8}, 1, {"IBRP - Sozialdaten"}, {"Dokumente", "Stammdaten"}},
                    TagCase{
                        {11}, 4, {"XVB spezial", "Evaluationsbogen"}, {"Krankenhausaufenthalt"}},
                    TagCase{{5, 6, 1, 8, 11},
                            34,
                            {"Ostrahain spezial", "Belmar spezial", "Hilfe"},
                            {"Betreute", "Dienstprogramme", "Mandant"}}),
    [](const testing::TestParamInfo<TagCase>& info) {
        // Names the case after its tags, e.g. {5, 6} becomes "tags_5_6", which keeps each
        // instantiated name unique and made only of letters, digits and underscores.
        std::string name = "tags";
        for (int tag : info.param.tags) {
            name += '_';
            name += std::to_string(tag);
        }
        return name;
    });

TEST(PermissionTree, RemoveTagOnTreesWithoutAddOnsRemovesNothing)
{
    // Products from 2 on carry no add-on tags, so removal leaves each tree as long as its menu.
    for (int p = 2; p <= kProductCount; ++p) {
        PermissionTree tree(p);
        for (const AddOn& a : addOns())
            EXPECT_EQ(tree.removeTag(a.tag), 0);
        EXPECT_EQ(tree.size(), static_cast<int>(menu(p).size()));
    }
}

TEST(PermissionTree, RemovedItemsKeepTheStatesOfTheOthers)
{
    PermissionTree tree(1);
    // Item 186 lies under tag 5 and goes away; the state of 37 outside that subtree must survive.
    tree.setState(tree.findById(186).front(), level::RW);
    tree.setState(tree.findById(37).front(), level::alles);
    tree.removeTag(5);
    EXPECT_TRUE(tree.findById(186).empty());
    EXPECT_EQ(tree.findById(37).front()->state(), level::alles);
}

TEST(PermissionTree, ObserverHearsSingleChanges)
{
    PermissionTree tree(3);
    Recorder rec;
    tree.addObserver(&rec);
    tree.addObserver(&rec); // a second registration is ignored
    PermissionItem* item = tree.findById(7).front();
    tree.setState(item, level::kein);
    tree.setState(item, level::kein); // unchanged: no call
    tree.setState(item, level::ShortFull);
    // The duplicate registration and the unchanged repeat add no calls; the two events are the
    // change from no state to kein and from kein to ShortFull.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"state Erfassen", "state Erfassen"}));

    tree.removeObserver(&rec);
    tree.setState(item, level::kein);
    EXPECT_EQ(rec.events.size(), 2u);
}

// Nested BulkUpdates are counted; only the outermost end reports, and the whole batch arrives as
// one reset instead of individual stateChanged calls. Inside, clearStates wipes the inner load, so
// only the last setState remains.
TEST(PermissionTree, BulkUpdateReportsOnceAtTheOutermostEnd)
{
    PermissionTree tree(1);
    Recorder rec;
    tree.addObserver(&rec);
    {
        PermissionTree::BulkUpdate outer(tree);
        {
            PermissionTree::BulkUpdate inner(tree);
            for (PermissionItem* item : tree.items())
                tree.setState(item, item->isGroup() ? level::InfoOnly : level::RO);
        }
        EXPECT_TRUE(rec.events.empty());
        tree.clearStates();
        tree.setState(tree.topLevelItem(0), level::InfoOnly);
    }
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reset"}));
    EXPECT_EQ(tree.topLevelItem(0)->state(), level::InfoOnly);
    EXPECT_FALSE(tree.findById(161).front()->state().has_value());

    rec.events.clear();
    {
        // A bulk scope with no changes reports nothing.
        PermissionTree::BulkUpdate nothing(tree);
    }
    EXPECT_TRUE(rec.events.empty());
}

TEST(PermissionTree, ClearStatesReportsOnlyWhenSomethingChanged)
{
    PermissionTree tree(2);
    Recorder rec;
    tree.addObserver(&rec);
    // Clearing a tree that has no states is silent; a single state of 0 counts as something to
    // clear.
    tree.clearStates();
    EXPECT_TRUE(rec.events.empty());
    tree.setState(tree.findById(1000).front(), 0);
    rec.events.clear();
    tree.clearStates();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"reset"}));
    for (PermissionItem* item : tree.items())
        EXPECT_FALSE(item->state().has_value());
}

TEST(PermissionTree, RemovalIsAnnouncedFromLastToFirst)
{
    PermissionTree tree(1);
    Recorder rec;
    tree.addObserver(&rec);
    // Children go from the last row to the first, so the rows still to be announced stay valid,
    // and the parent group goes last from its own parent. Each removal is bracketed by before and
    // after calls with the same parent and row.
    tree.removeTag(11);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before XVB spezial 2", "after XVB spezial 2",
                                                    "before XVB spezial 1", "after XVB spezial 1",
                                                    "before XVB spezial 0", "after XVB spezial 0",
                                                    "before Erfassung 41", "after Erfassung 41"}));

    rec.events.clear();
    // A top-level removal reports a null parent; the next item moves up and its row is renumbered
    // to 0.
    tree.remove(tree.topLevelItem(0));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"before - 0", "after - 0"}));
    EXPECT_EQ(tree.topLevelItem(0)->caption(), "Adressen");
    EXPECT_EQ(tree.topLevelItem(0)->row(), 0);
    expectLinksConsistent(tree);
}

TEST(PermissionTree, ArbitraryMenuWithAJumpInDepthKeepsEveryLine)
{
    // Each entry's first field is its depth, as the inline comment on the second entry shows.
    const MenuEntry entries[] = {
        {0, u"A", 1, 0},
        {2, u"too deep", 2, 0}, // no line at depth 1 before it: hangs below "A"
        {1, u"B", 3, 0},
    };
    // With explicit entries the tree is built from them instead of the product's menu; a line
    // deeper than one step hangs under the latest shallower item, and "B" at depth 1 also goes
    // under "A", giving "A" two children.
    PermissionTree tree(3, entries);
    ASSERT_EQ(tree.size(), 3);
    ASSERT_EQ(tree.topLevelCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 2);
    expectLinksConsistent(tree);
}
