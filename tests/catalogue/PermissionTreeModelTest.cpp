// SPDX-License-Identifier: GPL-3.0-or-later
#include "PermissionTreeModel.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace rw;

namespace {

// Icons need a GUI application; the tests share one for the whole run.
void ensureApp()
{
    // argc and argv are static because QGuiApplication requires them to stay valid for its whole
    // life; the instance is created once, never deleted, and reused by every later test.
    static int argc = 1;
    static char name[] = "catalogue_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

// Everything the model tester complains about, collected instead of printed.
QStringList g_complaints;
// Installed as the message handler for the length of each test: QAbstractItemModelTester in
// Warning mode reports its findings through Qt warnings, so every message above info level is kept
// and later turned into a test failure.
void collectComplaints(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_complaints << msg;
}

// Each icon is a solid 16x16 square of its own colour, so every symbol has its own cache key;
// count must be at most six, the size of the colour table, because colors[i] is indexed without a
// check.
QList<QIcon> makeSymbols(int count)
{
    QList<QIcon> symbols;
    const Qt::GlobalColor colors[] = {Qt::red,    Qt::darkRed, Qt::blue,
                                      Qt::yellow, Qt::green,   Qt::cyan};
    for (int i = 0; i < count; ++i) {
        QPixmap pm(16, 16);
        pm.fill(colors[i]);
        symbols << QIcon(pm);
    }
    return symbols;
}

class ModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        g_complaints.clear();
        // The previous handler is kept so TearDown can put it back and later tests or output are
        // not routed here.
        m_previous = qInstallMessageHandler(collectComplaints);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        // Restoring first means only messages raised during the test body count; all collected
        // complaints are reported together, one per line.
        EXPECT_TRUE(g_complaints.isEmpty()) << g_complaints.join('\n').toStdString();
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The tester checks the model after each signal, so this drives every kind of change in turn: a
// single state, a bulk load, a reset, removal of each add-on tag and removal of the last top-level
// row.
TEST_F(ModelTest, TesterAcceptsStateChangesBulkLoadsAndRemovals)
{
    PermissionTree tree(1);
    PermissionTreeModel model(tree, makeSymbols(6));
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);

    // findById returns every item with that id, since ids can be shared; front() takes the first
    // in tree order.
    tree.setState(tree.findById(161).front(), level::RW);
    {
        // Notifications are held while bulk is alive and sent when it goes out of scope at the
        // closing brace.
        PermissionTree::BulkUpdate bulk(tree);
        for (PermissionItem* item : tree.items())
            tree.setState(item, item->isGroup() ? level::InfoOnly : level::RO);
    }
    tree.clearStates();
    for (const AddOn& a : addOns())
        tree.removeTag(a.tag);
    tree.remove(tree.topLevelItem(tree.topLevelCount() - 1));
    EXPECT_EQ(model.rowCount(), tree.topLevelCount());
}

TEST_F(ModelTest, StructureMirrorsTheTree)
{
    for (int p = 1; p <= kProductCount; ++p) {
        PermissionTree tree(p);
        PermissionTreeModel model(tree);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(model.columnCount(), 1);
        EXPECT_EQ(model.rowCount(), tree.topLevelCount());
        for (PermissionItem* item : tree.items()) {
            // Index and item must map both ways; for a top-level item the parent index is invalid,
            // which itemFromIndex turns into nullptr, matching item->parent().
            const QModelIndex idx = model.indexFromItem(item);
            ASSERT_TRUE(idx.isValid());
            EXPECT_EQ(model.itemFromIndex(idx), item);
            EXPECT_EQ(model.rowCount(idx), item->childCount());
            EXPECT_EQ(model.itemFromIndex(model.parent(idx)), item->parent());
            EXPECT_EQ(idx.data().toString(), item->caption());
        }
        // The invalid index stands for the invisible root, which has no item, and a null item has
        // no index.
        EXPECT_EQ(model.itemFromIndex({}), nullptr);
        EXPECT_FALSE(model.indexFromItem(nullptr).isValid());
    }
}

TEST_F(ModelTest, RolesOfAnItem)
{
    PermissionTree tree(1);
    const QList<QIcon> symbols = makeSymbols(6);
    PermissionTreeModel model(tree, symbols);
    PermissionItem* item = tree.findById(168).front();
    const QModelIndex idx = model.indexFromItem(item);

    EXPECT_EQ(idx.data(Qt::DisplayRole).toString(), QString::fromUtf8("Zusätzliche Daten"));
    EXPECT_TRUE(idx.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(idx.data(PermissionTreeModel::IdRole).toInt(), 168);
    EXPECT_EQ(idx.data(PermissionTreeModel::TagRole).toInt(), 0);
    EXPECT_EQ(idx.data(PermissionTreeModel::DepthRole).toInt(), 2);
    // Items can be selected but not edited or checked; the invalid root index has no flags at all.
    EXPECT_EQ(model.flags(idx), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags({}), Qt::NoItemFlags);

    const QModelIndex ibrp = model.indexFromItem(tree.findById(171).front());
    EXPECT_EQ(ibrp.data(PermissionTreeModel::TagRole).toInt(), 8);
    const QModelIndex group = model.indexFromItem(tree.topLevelItem(0));
    // A group row reports the shared kGroupId rather than an id of its own.
    EXPECT_EQ(group.data(PermissionTreeModel::IdRole).toInt(), kGroupId);
}

TEST_F(ModelTest, StateSymbolAndDescriptionFollowTheLevel)
{
    PermissionTree tree(1);
    const QList<QIcon> symbols = makeSymbols(6);
    PermissionTreeModel model(tree, symbols);
    PermissionItem* item = tree.findById(37).front();
    const QModelIndex idx = model.indexFromItem(item);

    // Without a state there is no symbol and no StateRole value, and the description is built from
    // std::nullopt.
    EXPECT_FALSE(idx.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(idx.data(PermissionTreeModel::StateRole).isValid());
    EXPECT_EQ(idx.data(Qt::AccessibleDescriptionRole).toString(),
              levelDescription(LevelSet::Full, std::nullopt));

    // Codes 1 to 5 pick the icon at the same index of the list the model was given; equal cache
    // keys show the very icon is returned for each code.
    for (int code = 1; code <= 5; ++code) {
        tree.setState(item, code);
        const QIcon icon = idx.data(Qt::DecorationRole).value<QIcon>();
        EXPECT_EQ(icon.cacheKey(), symbols[code].cacheKey()) << code;
        EXPECT_EQ(idx.data(PermissionTreeModel::StateRole).toInt(), code);
        EXPECT_EQ(idx.data(Qt::AccessibleDescriptionRole).toString(),
                  levelDescription(LevelSet::Full, code));
    }
    // The loop leaves the item at code 5, whose full-set description is pinned to this exact text.
    EXPECT_EQ(idx.data(Qt::AccessibleDescriptionRole).toString(), "Gruppe: keine Rechte vergebbar");

    // Code 0 is a state (it is saved) but draws nothing; neither does a code beyond the set.
    for (int code : {0, 6, -3}) {
        tree.setState(item, code);
        EXPECT_FALSE(idx.data(Qt::DecorationRole).isValid()) << code;
        EXPECT_EQ(idx.data(PermissionTreeModel::StateRole).toInt(), code);
    }
}

TEST_F(ModelTest, ShortSetDescribesCodeTwoAsFullAccess)
{
    // Product 3 uses a shorter level set, so three symbols are enough to cover its codes.
    PermissionTree tree(3);
    PermissionTreeModel model(tree, makeSymbols(3));
    PermissionItem* item = tree.findById(1).front();
    tree.setState(item, level::ShortFull);
    const QModelIndex idx = model.indexFromItem(item);
    EXPECT_EQ(idx.data(Qt::AccessibleDescriptionRole).toString(), "voller Zugriff");
    EXPECT_TRUE(idx.data(Qt::DecorationRole).isValid());

    // A custom describer replaces the built-in text at once; the role is recomputed on read, with
    // no state change needed.
    model.setDescriber([](const LevelState& s) { return s ? QString("Stufe") : QString("leer"); });
    EXPECT_EQ(idx.data(Qt::AccessibleDescriptionRole).toString(), "Stufe");
}

TEST_F(ModelTest, SignalsForChangesAndRemovals)
{
    PermissionTree tree(1);
    PermissionTreeModel model(tree, makeSymbols(6));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    PermissionItem* item = tree.findById(30).front();
    // One state change yields exactly one dataChanged whose range is that single index and whose
    // roles include the symbol.
    tree.setState(item, level::alles);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.indexFromItem(item));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.indexFromItem(item));
    EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(Qt::DecorationRole));

    // A bulk load covers every item with one range per parent, and no more.
    changed.clear();
    {
        PermissionTree::BulkUpdate bulk(tree);
        for (PermissionItem* i : tree.items())
            tree.setState(i, level::kein);
    }
    // Every item with children, plus the root for the top level, is one parent and so one expected
    // range.
    int parents = 1; // the invisible root
    for (PermissionItem* i : tree.items())
        parents += i->hasChildren() ? 1 : 0;
    EXPECT_EQ(changed.size(), parents);
    int covered = 0;
    for (const QList<QVariant>& args : changed) {
        const QModelIndex from = args[0].toModelIndex();
        const QModelIndex to = args[1].toModelIndex();
        EXPECT_EQ(from.parent(), to.parent());
        // Each range stays under a single parent; summing their lengths to the tree size shows the
        // ranges together span every item exactly once.
        covered += to.row() - from.row() + 1;
    }
    EXPECT_EQ(covered, tree.size());

    const int before = model.rowCount(model.indexFromItem(tree.findByCaption("Erfassung")));
    // Tag 11 takes four items, each removed with its own rowsRemoved signal; only one of them is a
    // direct child of this group, so its row count drops by one.
    tree.removeTag(11);
    EXPECT_EQ(removed.size(), 4);
    EXPECT_EQ(model.rowCount(model.indexFromItem(tree.findByCaption("Erfassung"))), before - 1);
}

TEST_F(ModelTest, ModelLetsGoOfTheTree)
{
    PermissionTree tree(2);
    {
        // The model registers with the tree on construction and must deregister when destroyed;
        // otherwise the calls below would reach a dead object.
        PermissionTreeModel model(tree);
    }
    // The destroyed model no longer listens.
    tree.setState(tree.topLevelItem(0), level::InfoOnly);
    tree.remove(tree.topLevelItem(0));
    EXPECT_EQ(tree.topLevelItem(0)->caption(), "Adressen");
}
