// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Row i is "Geheim i" with Wert i * 3, e.g. row 100 gives "Geheim 100" and "300".
Rows someRows()
{
    Rows r;
    for (int i = 0; i < 120; ++i) // more than one block
        r.push_back({"Geheim " + std::to_string(i), std::to_string(i * 3)});
    return r;
}

// keys = 1 makes Name the key; every table made here shares the one password.
pdx::TableSpec secretSpec(int keys)
{
    pdx::TableSpec s;
    s.fields = {{"Name", pdx::FieldType::Alpha, 30}, {"Wert", pdx::FieldType::Long, 0}};
    s.keyFields = keys;
    s.password = "kwolbe";
    return s;
}

TEST_F(EngineTest, EncryptedTableNeedsAMatchingPassword)
{
    pdx::createTableWithRows(file("S.DB"), secretSpec(0), someRows());
    struct Case {
        std::vector<std::string> passwords;
        bool opens;
    } cases[] = {
        {{}, false}, {{"falsch"}, false}, {{"falsch", "kwolbe"}, true}, {{"KWOLBE"}, false}};
    // Each case gets a new session with only its own passwords. The table opens only where the
    // exact password is among them, so a wrong one before it does no harm and a different case is
    // refused.
    for (const auto& c : cases) {
        pdx::Session s("S");
        s.setPrivateDir(session().privateDir());
        s.setNetDir(session().netDir());
        for (const auto& p : c.passwords)
            s.addPassword(p);
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dataDir());
        t.setTableName("S.DB");
        if (c.opens) {
            t.open();
            EXPECT_EQ(t.recordCount(), 120);
            t.first();
            EXPECT_EQ(t.asString(0), "Geheim 0");
        } else {
            // refusal gives back the thrown error, which must be a password error naming the file.
            const auto e = refusal([&] { t.open(); }, "opened without the password");
            EXPECT_EQ(e.code(), pdx::ErrorCode::Password);
            EXPECT_TRUE(mentions(e, "S.DB"));
        }
    }
}

// For an unkeyed and a keyed table, the edit must change row Geheim 77 where it lies, keeping 120
// rows.
TEST_F(EngineTest, EncryptedTableIsUpdatedInPlace)
{
    session().addPassword("kwolbe");
    for (int keys : {0, 1}) {
        std::string name = "U" + std::to_string(keys) + ".DB";
        pdx::createTableWithRows(file(name), secretSpec(keys), someRows());
        {
            auto t = open(name, "Name");
            ASSERT_TRUE(t->findKey("Geheim 77"));
            t->edit();
            t->setInteger(1, -5);
            t->post();
        }
        auto t = open(name, "Name");
        ASSERT_TRUE(t->findKey("Geheim 77"));
        EXPECT_EQ(t->asInteger(1), -5);
        EXPECT_EQ(t->recordCount(), 120);
    }
    // Appending to the encrypted unkeyed table adds the 121st row with only Name set.
    auto u = open("U0.DB");
    u->append();
    u->setString(0, "neu");
    u->post();
    EXPECT_EQ(open("U0.DB")->recordCount(), 121);
}

#ifdef RW_HAVE_PXREF
TEST_F(EngineTest, EncryptionAgreesWithTheIndependentReader)
{
    // Ours, read by pxlib.
    pdx::createTableWithRows(file("OURS.DB"), secretSpec(0), someRows());
    auto ref = pxref::readTable(file("OURS.DB"), "kwolbe");
    EXPECT_TRUE(ref.header.encrypted);
    ASSERT_EQ(ref.records.size(), 120u);
    EXPECT_EQ(ref.records[100][0], "Geheim 100");
    EXPECT_EQ(ref.records[100][1], "300");

    // pxlib's, read by us.
    pxref::NewTable nt;
    nt.fields = {{"Name", 'A', 30, 0}, {"Wert", 'I', 4, 0}};
    nt.password = "kwolbe";
    for (int i = 0; i < 120; ++i)
        nt.rows.push_back({"Px " + std::to_string(i), std::to_string(i)});
    pxref::createTable(file("THEIRS.DB"), nt);
    // The password is added to our session only after pxlib has written its table, and before
    // opening it.
    session().addPassword("kwolbe");
    auto t = open("THEIRS.DB");
    ASSERT_EQ(t->recordCount(), 120);
    int i = 0;
    // i follows the cursor, so the rows must come back in the order pxlib wrote them.
    for (t->first(); !t->eof(); t->next(), ++i) {
        EXPECT_EQ(t->asString(0), "Px " + std::to_string(i));
        EXPECT_EQ(t->asInteger(1), i);
    }
}
#endif

} // namespace
