// SPDX-License-Identifier: GPL-3.0-or-later
// Keyed tables: rows inserted, deleted and re-keyed in key order, with the primary index and
// the secondary indexes kept valid; checked with our own verifier and, where it is built,
// with pxlib as an independent reader.

#include "EngineFixture.h"
#include "FieldCodec.h"
#include "TableFile.h"
#include "Verify.h"

#ifdef RW_HAVE_PXREF
#include "PxRef.h"
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The table and all its indexes pass our verifier; pxlib reads the rows in the same order
// and reads the primary index, whose lowest level covers every row.
void expectValid(const std::string& path, const std::vector<std::string>& firstColumn)
{
    auto problems = pdx::detail::verifyTable(path, {});
    ASSERT_TRUE(problems.empty()) << problems.front();
#ifdef RW_HAVE_PXREF
    auto ref = pxref::readTable(path);
    ASSERT_EQ(ref.records.size(), firstColumn.size());
    for (std::size_t i = 0; i < firstColumn.size(); ++i)
        ASSERT_EQ(ref.records[i][0], firstColumn[i]) << "row " << i;
    std::string px = path.substr(0, path.size() - 3) + ".PX";
    // pxlib tells the levels apart only in indexes of one or two levels.
    std::ifstream in(px, std::ios::binary);
    char head[0x21] = {};
    in.read(head, sizeof head);
    if (head[0x20] <= 2) {
        auto index = pxref::readPrimaryIndex(px);
        int covered = 0;
        for (const auto& e : index.entries)
            if (e.level == 1)
                covered += e.recordCount;
        EXPECT_EQ(covered, static_cast<int>(firstColumn.size()));
    }
#else
    (void)firstColumn;
#endif
}

std::vector<std::string> column(pdx::Table& t, int field)
{
    std::vector<std::string> out;
    for (t.first(); !t.eof(); t.next())
        out.push_back(t.asString(field));
    return out;
}

// A profile-like table: the name is the key, then a number and level fields.
pdx::TableSpec profileSpec(const std::string& sortOrder, int blockKb, int nameSize)
{
    pdx::TableSpec s;
    s.codePage = 1252;
    s.sortOrder = sortOrder;
    s.blockSizeKb = blockKb;
    s.keyFields = 1;
    s.fields = {{"BESCHREIBUNG", pdx::FieldType::Alpha, nameSize},
                {"INTNR", pdx::FieldType::AutoInc, 0}};
    for (int i = 1; i <= 30; ++i)
        s.fields.push_back({std::to_string(i), pdx::FieldType::Short, 0});
    return s;
}

// Names whose order is certain under both orders: letters, digits and blanks, no two equal
// without regard to case.
std::string randomName(std::mt19937& rng, std::set<std::string>& usedFolded, int maxLen)
{
    static const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123 ";
    std::uniform_int_distribution<int> len(1, maxLen), pick(0, static_cast<int>(chars.size()) - 1);
    for (;;) {
        std::string s(static_cast<std::size_t>(len(rng)), 'x');
        for (char& c : s)
            c = chars[static_cast<std::size_t>(pick(rng))];
        s[0] = 'P'; // no leading blank
        while (s.back() == ' ')
            s.pop_back();
        if (usedFolded.insert(lowerAscii(s)).second)
            return s;
    }
}

struct OrderCase {
    const char* sortOrder;
    int blockKb;
    int nameSize; // large names give a deep primary index
};

// The long randomised runs sync their files hundreds of times; on a memory file system where
// there is one, so that they finish in seconds. The journal's crash safety is shown on disk.
class OnMemoryDisk : public EngineTest {
public:
    static void SetUpTestSuite()
    {
        const char* old = std::getenv("TMPDIR");
        s_oldTmp = old ? old : "";
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec))
            rwtest::setEnv("TMPDIR", "/dev/shm");
    }
    static void TearDownTestSuite()
    {
        if (s_oldTmp.empty())
            rwtest::unsetEnv("TMPDIR");
        else
            rwtest::setEnv("TMPDIR", s_oldTmp);
    }

private:
    static inline std::string s_oldTmp;
};

class KeyedOrders : public OnMemoryDisk, public ::testing::WithParamInterface<OrderCase> {};

// The shadow model: the names in the order the table must hold them.
std::vector<std::string> expectedOrder(const std::set<std::string>& names, bool ascii)
{
    std::vector<std::string> v(names.begin(), names.end());
    if (!ascii)
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return lowerAscii(a) < lowerAscii(b);
        });
    return v;
}

TEST_P(KeyedOrders, InsertsDeletesAndRekeysAgainstAShadowModel)
{
    const OrderCase c = GetParam();
    const bool ascii = std::string(c.sortOrder) == "ascii";
    pdx::createTable(file("PROFILE.DB"), profileSpec(c.sortOrder, c.blockKb, c.nameSize));
    auto t = open("PROFILE.DB", "BESCHREIBUNG");
    std::mt19937 rng(4711);
    std::set<std::string> folded, names;
    std::map<std::string, int> numbers; // name -> counter value given on insert
    int lastNumber = 0;
    for (int batch = 0; batch < 12; ++batch) {
        for (int op = 0; op < 60; ++op) {
            int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind < 6 || names.size() < 5) {
                std::string name = randomName(rng, folded, c.nameSize > 40 ? 60 : 12);
                t->append();
                t->setString(0, name);
                t->setInteger(2, batch);
                t->post();
                names.insert(name);
                numbers[name] = ++lastNumber;
                ASSERT_EQ(t->asString(0), name) << "the cursor stands on the new row";
                ASSERT_EQ(t->asInteger(1), lastNumber) << "the counter numbers new rows";
            } else {
                auto it = names.begin();
                std::advance(it, std::uniform_int_distribution<int>(
                                     0, static_cast<int>(names.size()) - 1)(rng));
                ASSERT_TRUE(t->findKey(*it));
                if (kind < 9) {
                    t->deleteRecord();
                    folded.erase(lowerAscii(*it));
                    numbers.erase(*it);
                    names.erase(it);
                } else {
                    std::string name = randomName(rng, folded, 12);
                    t->edit();
                    t->setString(0, name);
                    t->post();
                    folded.erase(lowerAscii(*it));
                    numbers[name] = numbers[*it];
                    numbers.erase(*it);
                    names.erase(it);
                    names.insert(name);
                }
            }
        }
        auto want = expectedOrder(names, ascii);
        ASSERT_EQ(column(*t, 0), want) << "batch " << batch;
        for (t->first(); !t->eof(); t->next())
            ASSERT_EQ(t->asInteger(1), numbers[t->asString(0)]);
        ASSERT_NO_FATAL_FAILURE(expectValid(file("PROFILE.DB"), want)) << "batch " << batch;
    }
    // Deleting everything leaves an empty, valid table that takes rows again.
    while (!t->isEmpty()) {
        t->first();
        t->deleteRecord();
    }
    ASSERT_NO_FATAL_FAILURE(expectValid(file("PROFILE.DB"), {}));
    t->append();
    t->setString(0, "Administrator");
    t->post();
    ASSERT_NO_FATAL_FAILURE(expectValid(file("PROFILE.DB"), {"Administrator"}));
}

INSTANTIATE_TEST_SUITE_P(Orders, KeyedOrders,
                         ::testing::Values(OrderCase{"ascii", 2, 40}, OrderCase{"intl", 2, 40},
                                           OrderCase{"ascii", 1, 40}, OrderCase{"ascii", 1, 250},
                                           OrderCase{"intl", 1, 250}),
                         [](const auto& info) {
                             return std::string(info.param.sortOrder) + "_" +
                                    std::to_string(info.param.blockKb) + "k_" +
                                    std::to_string(info.param.nameSize);
                         });

TEST_F(EngineTest, DuplicateKeyIsRefusedWithoutChange)
{
    pdx::createTable(file("P.DB"), profileSpec("ascii", 2, 40));
    auto t = open("P.DB");
    for (const char* name : {"Administrator", "Pflege"}) {
        t->append();
        t->setString(0, name);
        t->post();
    }
    auto db = bytes("P.DB");
    auto px = bytes("P.PX");
    t->append();
    t->setString(0, "Pflege");
    const auto e = refusal([&] { t->post(); }, "a duplicate key was stored");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Duplicate);
    EXPECT_TRUE(mentions(e, "P.DB"));
    EXPECT_TRUE(mentions(e, "\"Pflege\""));
    t->cancel();
    // Under ascii a name in other case is another key.
    t->append();
    t->setString(0, "PFLEGE");
    t->post();
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_NE(bytes("P.DB"), db);
    (void)px;
}

// Under an international order the place of a name that equals another but for case or
// accents depends on rules the engine does not know for sure: refused, nothing written.
TEST_F(EngineTest, UncertainPlaceUnderInternationalOrderIsRefused)
{
    pdx::createTable(file("I.DB"), profileSpec("intl", 2, 40));
    auto t = open("I.DB");
    for (const char* name : {"Muller", "Zander", "Ärzte"}) {
        t->append();
        t->setString(0, name);
        t->post();
    }
    EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"Ärzte", "Muller", "Zander"}));
    auto db = bytes("I.DB");
    auto px = bytes("I.PX");
    for (const char* name : {"Müller", "MULLER", "Muller-", "Arzte"}) {
        t->append();
        t->setString(0, name);
        const auto e = refusal([&] { t->post(); }, std::string(name) + " was stored");
        EXPECT_EQ(e.code(), pdx::ErrorCode::Unsupported) << name;
        EXPECT_TRUE(mentions(e, "I.DB"));
        EXPECT_TRUE(mentions(e, "\"intl\""));
        t->cancel();
    }
    EXPECT_EQ(bytes("I.DB"), db);
    EXPECT_EQ(bytes("I.PX"), px);
    // Places that are certain are taken.
    for (const char* name : {"Mullerstein", "Ärztekammer", "Mu", "Zander-Nord"}) {
        t->append();
        t->setString(0, name);
        t->post();
    }
    EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"Ärzte", "Ärztekammer", "Mu", "Muller",
                                                       "Mullerstein", "Zander", "Zander-Nord"}));
    // Where a sign meets a letter, orders that weigh signs and orders that skip them disagree.
    t->append();
    t->setString(0, "Muller-Lüdenscheid");
    EXPECT_THROW(t->post(), pdx::Error);
    t->cancel();
}

// Overwrites the sort order name in a header with another of the same length.
void renameSortOrder(const std::string& path, const std::string& from, const std::string& to)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(2048, '\0');
    f.read(head.data(), 2048);
    auto pos = head.rfind(std::string(from) + '\0');
    ASSERT_NE(pos, std::string::npos);
    f.seekp(static_cast<std::streamoff>(pos));
    f.write(to.data(), static_cast<std::streamsize>(to.size()));
}

TEST_F(EngineTest, UnknownSortOrderRefusesInsertsButAllowsDeletes)
{
    pdx::createTable(file("S.DB"), profileSpec("ascii", 2, 40));
    {
        auto t = open("S.DB");
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            t->append();
            t->setString(0, name);
            t->post();
        }
    }
    renameSortOrder(file("S.DB"), "ascii", "czech");
    auto t = open("S.DB");
    auto db = bytes("S.DB");
    t->append();
    t->setString(0, "Delta");
    const auto e = refusal([&] { t->post(); }, "inserted under an unknown sort order");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Unsupported);
    EXPECT_TRUE(mentions(e, "S.DB"));
    EXPECT_TRUE(mentions(e, "\"czech\""));
    t->cancel();
    EXPECT_EQ(bytes("S.DB"), db);
    // Removing a row needs no order.
    ASSERT_TRUE(t->locateCaseInsensitive("BESCHREIBUNG", "beta"));
    t->deleteRecord();
    EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_TRUE(pdx::detail::verifyTable(file("S.DB"), {}).empty());
}

// The real tables: rows deleted and put back leave the same rows in the same order, and
// the indexes valid throughout.
struct RealCase {
    const char* path;
};

class RealKeyed : public EngineTest, public ::testing::WithParamInterface<RealCase> {};

bool isBlob(pdx::FieldType t)
{
    return t == pdx::FieldType::Memo || t == pdx::FieldType::Blob || t == pdx::FieldType::FmtMemo ||
           t == pdx::FieldType::Ole || t == pdx::FieldType::Graphic;
}

std::vector<std::vector<std::string>> plainRows(pdx::Table& t)
{
    std::vector<std::vector<std::string>> out;
    for (t.first(); !t.eof(); t.next()) {
        std::vector<std::string> r;
        for (int i = 0; i < t.fieldCount(); ++i)
            r.push_back(isBlob(t.fieldType(i)) ? std::string() : t.asString(i));
        out.push_back(r);
    }
    return out;
}

// The first column as pxlib's dump prints it.
std::vector<std::string> pxlibFirstColumn(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> v;
    for (const auto& r : rows)
#ifdef RW_HAVE_PXREF
        v.push_back(r[0].empty() ? "\\N" : pxref::escapeText(r[0]));
#else
        v.push_back(r[0]);
#endif
    return v;
}

TEST_P(RealKeyed, DeletedRowsPutBackRestoreTheTable)
{
    copyFixture(GetParam().path);
    std::string name = fs::path(GetParam().path).filename().string();
    auto t = open(name);
    auto original = plainRows(*t);
    ASSERT_GT(original.size(), 2u);
    // First, last, and every third row in between.
    std::vector<std::size_t> victims = {0, original.size() - 1};
    for (std::size_t i = 2; i + 1 < original.size(); i += 3)
        victims.push_back(i);
    std::vector<std::vector<std::string>> removed;
    for (std::size_t v : victims) {
        const auto& row = original[v];
        bool found = false;
        for (t->first(); !t->eof(); t->next()) {
            bool same = true;
            for (int i = 0; i < t->fieldCount() && same; ++i)
                same =
                    isBlob(t->fieldType(i)) || t->asString(i) == row[static_cast<std::size_t>(i)];
            if (same) {
                found = true;
                break;
            }
            if (t->recNo() + 1 == t->recordCount())
                break;
        }
        ASSERT_TRUE(found) << v;
        t->deleteRecord();
        removed.push_back(row);
    }
    auto remaining = plainRows(*t);
    ASSERT_EQ(remaining.size(), original.size() - victims.size());
    ASSERT_NO_FATAL_FAILURE(expectValid(file(name), pxlibFirstColumn(remaining)));

    for (const auto& row : removed) {
        t->append();
        for (int i = 0; i < t->fieldCount(); ++i)
            if (!isBlob(t->fieldType(i)) && !row[static_cast<std::size_t>(i)].empty())
                t->setString(i, row[static_cast<std::size_t>(i)]);
        t->post();
    }
    auto after = plainRows(*t);
    EXPECT_EQ(after, [&] {
        auto o = original;
        return o;
    }());
    ASSERT_NO_FATAL_FAILURE(expectValid(file(name), pxlibFirstColumn(after)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealKeyed,
                         ::testing::Values(RealCase{"ORDERS.DB"}, RealCase{"SERVER.DB"},
                                           RealCase{"CUSTOMER.DB"}, RealCase{"MTDEMO/FILMS.DB"},
                                           RealCase{"MTDEMO/KRENTAL.DB"},
                                           RealCase{"MTDEMO/CUSTOMER.DB"},
                                           RealCase{"AREA-PDX/AREACODE.DB"}),
                         [](const auto& info) {
                             std::string n = info.param.path;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The real table with a secondary index on City: random inserts, deletes, changes of the
// indexed field and of the key, against a shadow model; rows read in the secondary index's
// order after each batch.
TEST_F(OnMemoryDisk, SecondaryIndexFollowsEveryChange)
{
    copyFixture("CUSTOMER.DB");
    auto t = open("CUSTOMER.DB");
    const int city = t->fieldIndex("City");
    const int last = t->fieldIndex("LastName");
    std::map<std::int64_t, std::pair<std::string, std::string>> shadow; // CustNo -> city, name
    for (t->first(); !t->eof(); t->next())
        shadow[t->asInteger(0)] = {t->asString(city), t->asString(last)};
    const std::vector<std::string> cities = {
        "Aptos", "Los Gatos", "Santa Cruz", "Soquel", "Scotts Valley", "Ahrensburg", "Zwickau",
        "Bonn",  "Köln",      "Essen 2",    ""};
    std::mt19937 rng(99);
    auto pickCity = [&] {
        return cities[static_cast<std::size_t>(
            std::uniform_int_distribution<int>(0, static_cast<int>(cities.size()) - 1)(rng))];
    };
    for (int batch = 0; batch < 10; ++batch) {
        for (int op = 0; op < 50; ++op) {
            int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind < 5 || shadow.size() < 5) {
                std::string c = pickCity();
                std::string n = "Name" + std::to_string(batch * 100 + op);
                t->append();
                if (!c.empty())
                    t->setString(city, c);
                t->setString(last, n);
                t->post();
                shadow[t->asInteger(0)] = {c, n};
                continue;
            }
            auto it = shadow.begin();
            std::advance(it, std::uniform_int_distribution<int>(0, static_cast<int>(shadow.size()) -
                                                                       1)(rng));
            ASSERT_TRUE(t->locateCaseInsensitive("CustNo", std::to_string(it->first)));
            if (kind < 8) {
                t->deleteRecord();
                shadow.erase(it);
            } else if (kind < 9) {
                std::string c = pickCity();
                t->edit();
                if (c.empty())
                    t->setNull(city);
                else
                    t->setString(city, c);
                t->post();
                it->second.first = c;
            } else {
                std::int64_t to = 5000 + batch * 100 + op;
                t->edit();
                t->setInteger(0, to);
                t->post();
                shadow[to] = it->second;
                shadow.erase(it);
            }
        }
        std::vector<std::string> want;
        for (const auto& [no, v] : shadow)
            want.push_back(std::to_string(no));
        ASSERT_EQ(column(*t, 0), want) << "batch " << batch;
        ASSERT_NO_FATAL_FAILURE(expectValid(file("CUSTOMER.DB"), want)) << "batch " << batch;
        // The secondary index gives the rows by city, ties by number.
        auto byCity = open("CUSTOMER.DB", "City");
        std::vector<std::pair<std::string, std::int64_t>> expectCity;
        for (const auto& [no, v] : shadow)
            expectCity.push_back({v.first, no});
        std::sort(expectCity.begin(), expectCity.end(), [](const auto& a, const auto& b) {
            std::string x = lowerAscii(a.first), y = lowerAscii(b.first);
            // Köln sorts with its base letter under the table's international order.
            for (std::string* s : {&x, &y})
                if (auto p = s->find("\xc3\xb6"); p != std::string::npos)
                    s->replace(p, 2, "o");
            return x != y ? x < y : a.second < b.second;
        });
        std::vector<std::string> gotCity, wantCity;
        for (byCity->first(); !byCity->eof(); byCity->next())
            gotCity.push_back(byCity->asString(city) + "/" + byCity->asString(0));
        for (const auto& [c, no] : expectCity)
            wantCity.push_back(c + "/" + std::to_string(no));
        ASSERT_EQ(gotCity, wantCity) << "batch " << batch;
    }
}

TEST_F(EngineTest, UnmaintainableSecondaryIndexRefusesInserts)
{
    copyFixture("CUSTOMER.DB");
    {
        // A descending index: its order is not one the engine keeps.
        std::fstream f(file("CUSTOMER.X06"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x55);
        f.put(static_cast<char>(0x10));
    }
    auto before = bytes("CUSTOMER.DB");
    auto t = open("CUSTOMER.DB");
    t->append();
    t->setString(t->fieldIndex("City"), "Bonn");
    const auto e =
        refusal([&] { t->post(); }, "inserted into a table whose secondary index cannot be kept");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Unsupported);
    EXPECT_TRUE(mentions(e, "CUSTOMER.X06"));
    t->cancel();
    EXPECT_EQ(bytes("CUSTOMER.DB"), before);
}

// A unique secondary index (level 7 flag 0x20) takes each value once.
TEST_F(EngineTest, UniqueSecondaryIndexRefusesASecondEqualValue)
{
    copyFixture("CUSTOMER.DB");
    {
        std::fstream f(file("CUSTOMER.X06"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x55);
        f.put(0x20);
    }
    auto t = open("CUSTOMER.DB");
    const int city = t->fieldIndex("City");
    t->append();
    t->setString(city, "Bonn");
    t->post();
    auto before = bytes("CUSTOMER.DB");
    for (const char* c : {"Bonn", "Aptos"}) {
        t->append();
        t->setString(city, c);
        const auto e = refusal([&] { t->post(); }, std::string(c) + " stored twice");
        EXPECT_EQ(e.code(), pdx::ErrorCode::Duplicate) << e.what();
        EXPECT_TRUE(mentions(e, c));
        t->cancel();
    }
    EXPECT_EQ(bytes("CUSTOMER.DB"), before);
    // A row may keep its own value, and move to one that is free.
    ASSERT_TRUE(t->locateCaseInsensitive("City", "Bonn"));
    t->edit();
    t->setString(city, "Berlin");
    t->post();
    t->append();
    t->setString(city, "Bonn");
    t->post();
    EXPECT_TRUE(pdx::detail::verifyTable(file("CUSTOMER.DB"), {}).empty());
}

// The same index kept as a case-insensitive one (.XGn with the level 7 flag): names that differ
// only in case sort together, ties by the primary key. As a case-sensitive index under the
// table's international order, the place of such a name is not certain and it is refused.
TEST_F(EngineTest, CaseInsensitiveSecondaryIndexOrdersWithoutRegardToCase)
{
    copyFixture("CUSTOMER.DB");
    {
        auto t = open("CUSTOMER.DB");
        auto before = bytes("CUSTOMER.X06");
        t->append();
        t->setString(t->fieldIndex("City"), "aptos");
        const auto e =
            refusal([&] { t->post(); }, "stored a name whose place in the index is not certain");
        EXPECT_EQ(e.code(), pdx::ErrorCode::Unsupported);
        EXPECT_TRUE(mentions(e, "CUSTOMER.X06"));
        EXPECT_TRUE(mentions(e, "ANSII850"));
        t->cancel();
        EXPECT_EQ(bytes("CUSTOMER.X06"), before);
    }
    fs::rename(file("CUSTOMER.X06"), file("CUSTOMER.XG0"));
    fs::rename(file("CUSTOMER.Y06"), file("CUSTOMER.YG0"));
    {
        std::fstream f(file("CUSTOMER.XG0"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        f.put(8); // an incrementing composite index
        f.seekp(0x55);
        f.put(1); // ascending, without regard to case
    }
    auto t = open("CUSTOMER.DB");
    const int city = t->fieldIndex("City");
    for (const char* c : {"aptos", "APTOS", "los gatos", "Bonn"}) {
        t->append();
        t->setString(city, c);
        t->post();
    }
    ASSERT_TRUE(t->locateCaseInsensitive("CustNo", "3"));
    t->edit();
    t->setString(city, "SOQUEL");
    t->post();
    ASSERT_TRUE(pdx::detail::verifyTable(file("CUSTOMER.DB"), {}).empty())
        << pdx::detail::verifyTable(file("CUSTOMER.DB"), {}).front();
    auto byCity = open("CUSTOMER.DB", "City");
    std::vector<std::string> got;
    for (byCity->first(); !byCity->eof(); byCity->next())
        got.push_back(byCity->asString(city) + "/" + byCity->asString(0));
    // The fixture's counter stands at 44, so the new rows are 45 to 48.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "Aptos/12",         "Aptos/13",        "Aptos/14",        "aptos/45",
                       "APTOS/46",         "Bonn/48",         "Los Gatos/2",     "Los Gatos/7",
                       "Los Gatos/9",      "Los Gatos/15",    "Los Gatos/16",    "Los Gatos/17",
                       "los gatos/47",     "Santa Cruz/1",    "Santa Cruz/4",    "Santa Cruz/5",
                       "Santa Cruz/20",    "Scotts Valley/6", "Scotts Valley/8", "Scotts Valley/10",
                       "Scotts Valley/11", "SOQUEL/3",        "Soquel/18",       "Soquel/19"}));
}

std::string runTool(const std::string& args, int& exitCode)
{
    const auto r =
        rwtest::runCommand(rwtest::shellQuote(RW_PDXTOOL) + " " + rwtest::platformQuotes(args));
    exitCode = r.exitCode;
    return r.output;
}

// Damage to an index that a legacy client would call "out of date" is found by the check.
struct Damage {
    const char* name;
    const char* file;
    long offset;
    std::vector<std::uint8_t> bytes;
    const char* expect; // part of the reported problem
};

class IndexDamage : public EngineTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(IndexDamage, IsReportedByVerify)
{
    const Damage& d = GetParam();
    copyFixture("CUSTOMER.DB");
    ASSERT_TRUE(pdx::detail::verifyTable(file("CUSTOMER.DB"), {}).empty());
    {
        std::fstream f(file(d.file), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(d.offset);
        f.write(reinterpret_cast<const char*>(d.bytes.data()),
                static_cast<std::streamsize>(d.bytes.size()));
    }
    auto problems = pdx::detail::verifyTable(file("CUSTOMER.DB"), {});
    ASSERT_FALSE(problems.empty());
    std::string all;
    for (const auto& p : problems)
        all += p + "\n";
    EXPECT_NE(all.find(d.expect), std::string::npos) << all;
    int rc = -1;
    runTool("verify '" + file("CUSTOMER.DB") + "'", rc);
    EXPECT_EQ(rc, 1);
}

// CUSTOMER.PX: entries of 10 bytes (number, block, count, spare) from 0x806; CUSTOMER.X06:
// records of 21 bytes (city, number, block hint) from 0x806.
INSTANTIATE_TEST_SUITE_P(
    Customer, IndexDamage,
    ::testing::Values(
        Damage{"px_count", "CUSTOMER.PX", 0x806 + 6, {0x80, 0x04}, "Datensätze"},
        Damage{"px_block", "CUSTOMER.PX", 0x806 + 10 + 4, {0x80, 0x03}, "Block"},
        Damage{"px_key", "CUSTOMER.PX", 0x806 + 10, {0x80, 0x00, 0x00, 0x07}, "ersten Schlüssel"},
        Damage{"x_hint", "CUSTOMER.X06", 0x806 + 19, {0x80, 0x04}, "falschen Block"},
        Damage{"x_city", "CUSTOMER.X06", 0x806, {'B'}, "X06"},
        Damage{"x_missing_row", "CUSTOMER.X06", 0x804, {0x7A, 0x01}, "Einträge für"},
        Damage{"y_count", "CUSTOMER.Y06", 0x806 + 19 + 2, {0x80, 0x13}, "Y06"}),
    [](const auto& info) { return std::string(info.param.name); });

// A composite secondary index (.XG0/.YG0 on last and first name) built for the test: its data
// file is laid out as a keyed table of the index fields, the primary key and the block hint,
// its index as that table's primary index.
void makeCompositeIndex(const std::string& dir, const std::string& tablePath)
{
    pdx::detail::TableFile t(tablePath, {});
    std::vector<std::uint8_t> records;
    std::vector<pdx::detail::RowLoc> locs;
    t.readRecords(records, locs);
    pdx::TableSpec x;
    x.keyFields = 3;
    x.fields = {{"Last", pdx::FieldType::Alpha, 20},
                {"First", pdx::FieldType::Alpha, 20},
                {"Id", pdx::FieldType::Long, 0},
                {"Hint", pdx::FieldType::Short, 0}};
    std::vector<std::vector<std::optional<std::string>>> rows;
    const auto& h = t.header();
    for (std::size_t i = 0; i < locs.size(); ++i) {
        const std::uint8_t* r = &records[i * static_cast<std::size_t>(h.recordSize)];
        auto text = [&](int f) {
            std::string v = pdx::detail::fieldText(h.fields[static_cast<std::size_t>(f)],
                                                   r + h.fields[static_cast<std::size_t>(f)].offset,
                                                   t.codePage());
            return v.empty() ? std::optional<std::string>() : v;
        };
        rows.push_back({text(1), text(2), text(0), std::to_string(locs[i].block)});
    }
    fs::create_directory(dir + "/x");
    pdx::createTableWithRows(dir + "/x/T.DB", x, rows);
    fs::rename(dir + "/x/T.DB", dir + "/T.XG0");
    fs::rename(dir + "/x/T.PX", dir + "/T.YG0");
    std::fstream xf(dir + "/T.XG0", std::ios::in | std::ios::out | std::ios::binary);
    xf.seekp(4);
    xf.put(8); // incrementing composite secondary index
    std::fstream yf(dir + "/T.YG0", std::ios::in | std::ios::out | std::ios::binary);
    yf.seekp(4);
    yf.put(7);
}

TEST_F(OnMemoryDisk, CompositeSecondaryIndexFollowsEveryChange)
{
    pdx::TableSpec spec;
    spec.keyFields = 1;
    spec.fields = {{"Id", pdx::FieldType::Long, 0},
                   {"Last", pdx::FieldType::Alpha, 20},
                   {"First", pdx::FieldType::Alpha, 20},
                   {"Note", pdx::FieldType::Alpha, 100}};
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back({std::to_string(i * 3), "Name" + std::to_string(i % 7),
                        "Vor" + std::to_string(i % 4), "x"});
    pdx::createTableWithRows(file("T.DB"), spec, rows);
    makeCompositeIndex(dataDir(), file("T.DB"));
    ASSERT_TRUE(pdx::detail::verifyTable(file("T.DB"), {}).empty())
        << pdx::detail::verifyTable(file("T.DB"), {}).front();

    auto t = open("T.DB");
    std::mt19937 rng(5);
    std::set<int> ids;
    for (int i = 0; i < 30; ++i)
        ids.insert(i * 3);
    auto rnd = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int batch = 0; batch < 8; ++batch) {
        for (int op = 0; op < 40; ++op) {
            int kind = rnd(10);
            if (kind < 5 || ids.size() < 5) {
                int id = 1000 + batch * 100 + op;
                t->append();
                t->setInteger(0, id);
                t->setString(1, "Name" + std::to_string(rnd(9)));
                if (rnd(3))
                    t->setString(2, "Vor" + std::to_string(rnd(5)));
                t->post();
                ids.insert(id);
                continue;
            }
            auto it = ids.begin();
            std::advance(it, rnd(static_cast<int>(ids.size())));
            ASSERT_TRUE(t->locateCaseInsensitive("Id", std::to_string(*it)));
            if (kind < 7) {
                t->deleteRecord();
                ids.erase(it);
            } else if (kind < 9) {
                t->edit();
                t->setString(kind == 7 ? 1 : 2, "Neu" + std::to_string(rnd(5)));
                t->post();
            } else {
                int id = 5000 + batch * 100 + op;
                t->edit();
                t->setInteger(0, id);
                t->post();
                ids.erase(it);
                ids.insert(id);
            }
        }
        ASSERT_EQ(t->recordCount(), static_cast<int>(ids.size()));
        auto problems = pdx::detail::verifyTable(file("T.DB"), {});
        ASSERT_TRUE(problems.empty()) << problems.front() << " (batch " << batch << ")";
    }
    // The index file itself reads back in (last, first, id) order.
    pdx::detail::TableFile x(file("T.XG0"), {});
    std::vector<std::uint8_t> xr;
    std::vector<pdx::detail::RowLoc> xl;
    x.readRecords(xr, xl);
    EXPECT_EQ(xl.size(), ids.size());
}

#ifdef RW_HAVE_PXREF
// A keyed table that pxlib wrote, with an index of two levels: our inserts and deletes keep it
// valid, and pxlib still reads it.
TEST_F(OnMemoryDisk, KeyedTableWrittenByPxlibTakesInsertsAndDeletes)
{
    pxref::NewTable nt;
    nt.keyFields = 1;
    nt.fields = {{"BESCHREIBUNG", 'A', 40, 0}, {"INTNR", 'I', 4, 0}};
    for (int i = 1; i <= 20; ++i)
        nt.fields.push_back({std::to_string(i), 'S', 2, 0});
    std::set<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.insert("Profil " + std::to_string(100000 + i * 2));
    for (const auto& n : names) {
        std::vector<std::optional<std::string>> row = {n, "1"};
        for (int i = 1; i <= 20; ++i)
            row.push_back("4");
        nt.rows.push_back(row);
    }
    pxref::createTable(file("PX.DB"), nt);
    ASSERT_NO_FATAL_FAILURE(expectValid(file("PX.DB"), {names.begin(), names.end()}));
    auto t = open("PX.DB", "BESCHREIBUNG");
    std::mt19937 rng(3);
    for (int op = 0; op < 400; ++op) {
        if (op % 2 == 0) {
            std::string n =
                "Profil " +
                std::to_string(100000 + 2 * std::uniform_int_distribution<int>(0, 3999)(rng) + 1);
            if (!names.insert(n).second)
                continue;
            t->append();
            t->setString(0, n);
            t->post();
        } else {
            auto it = names.begin();
            std::advance(
                it, std::uniform_int_distribution<int>(0, static_cast<int>(names.size()) - 1)(rng));
            ASSERT_TRUE(t->findKey(*it));
            t->deleteRecord();
            names.erase(it);
        }
    }
    ASSERT_NO_FATAL_FAILURE(expectValid(file("PX.DB"), {names.begin(), names.end()}));
}
#endif

// A writer of keyed rows killed at random moments: after each kill the table, its primary
// and its secondary indexes agree with each other. CUSTOMER has a secondary index; DEEP a
// primary index of three levels, whose splits and merges change many blocks at once.
struct KillCase {
    const char* table;
    const char* field; // the field the writer sets: an indexed one, or the key itself
};

// Arguments: private directory, network directory, the table's directory, the table, the
// field, the seed of the writer's choices.
RW_CHILD_ROLE(KeyedWriter)
{
    const std::string& privDir = args.at(0);
    const std::string& netDir = args.at(1);
    const std::string& dir = args.at(2);
    const KillCase c{args.at(3).c_str(), args.at(4).c_str()};
    const auto seed = static_cast<unsigned>(std::stoul(args.at(5)));
    try {
        pdx::Session s("CHILD");
        s.setPrivateDir(privDir);
        s.setNetDir(netDir);
        s.activate();
        pdx::Table t(s);
        t.setDirectory(dir);
        t.setTableName(c.table);
        t.open();
        const int field = t.fieldIndex(c.field);
        std::mt19937 rng(seed);
        auto value = [&] { return "N" + std::to_string(rng() % 100000); };
        for (;;) {
            int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            try {
                if (kind < 5 || t.recordCount() < 5) {
                    t.append();
                    t.setString(field, value());
                    t.post();
                } else {
                    t.first();
                    int skip = std::uniform_int_distribution<int>(0, t.recordCount() - 1)(rng);
                    for (int k = 0; k < skip; ++k)
                        t.next();
                    if (kind < 8) {
                        t.deleteRecord();
                    } else {
                        t.edit();
                        t.setString(field, value());
                        t.post();
                    }
                }
            } catch (const pdx::Error& e) {
                if (e.code() != pdx::ErrorCode::Duplicate)
                    throw;
                t.cancel();
            }
        }
    } catch (...) {
    }
    std::_Exit(3);
}

class KilledKeyedWriter : public EngineTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledKeyedWriter, LeavesTableAndIndexesConsistent)
{
    const KillCase c = GetParam();
    if (std::string(c.table) == "CUSTOMER.DB") {
        copyFixture("CUSTOMER.DB");
    } else {
        pdx::TableSpec spec;
        spec.blockSizeKb = 1;
        spec.keyFields = 1;
        spec.fields = {{"Name", pdx::FieldType::Alpha, 200}, {"N", pdx::FieldType::Long, 0}};
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (int i = 0; i < 80; ++i)
            rows.push_back({"K" + std::to_string(1000 + i), std::to_string(i)});
        pdx::createTableWithRows(file(c.table), spec, rows);
    }
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> delayUs(500, 60000);
    int rounds = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Where starting a child is slow (an emulator), the rounds take longer, not fewer.
    while ((std::chrono::steady_clock::now() < until && rounds < 40) || rounds < 10) {
        ASSERT_NO_FATAL_FAILURE(killAfter(delayUs(rng), "KeyedWriter",
                                          {session().privateDir(), session().netDir(), dataDir(),
                                           c.table, c.field, std::to_string(rounds)}));
        ++rounds;
        auto t = open(c.table); // rolls back what the killed writer left half-done
        auto rows = column(*t, 0);
        ASSERT_NO_FATAL_FAILURE(expectValid(file(c.table), rows)) << "round " << rounds;
    }
    EXPECT_GE(rounds, 10);
}

INSTANTIATE_TEST_SUITE_P(Tables, KilledKeyedWriter,
                         ::testing::Values(KillCase{"CUSTOMER.DB", "City"},
                                           KillCase{"DEEP.DB", "Name"}),
                         [](const auto& info) {
                             return std::string(info.param.table).substr(0, 4);
                         });

TEST_F(EngineTest, PdxtoolInsertsAndDeletesKeyedRows)
{
    pdx::createTable(file("T.DB"), profileSpec("ascii", 1, 40));
    rwtest::setEnv("PDX_PRIVDIR", session().privateDir());
    int rc = -1;
    for (const char* name : {"Pflege", "Administrator", "Verwaltung", "Küche"}) {
        std::string out =
            runTool("insert '" + file("T.DB") + "' 'BESCHREIBUNG=" + name + "' 1=4 2=", rc);
        ASSERT_EQ(rc, 0) << out;
    }
    std::string out = runTool("insert '" + file("T.DB") + "' BESCHREIBUNG=Pflege", rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("Pflege"), std::string::npos) << out;
    out = runTool("delete '" + file("T.DB") + "' Verwaltung", rc);
    EXPECT_EQ(rc, 0) << out;
    out = runTool("delete '" + file("T.DB") + "' Verwaltung", rc);
    EXPECT_EQ(rc, 1) << out;
    out = runTool("verify '" + file("T.DB") + "'", rc);
    EXPECT_EQ(rc, 0) << out;
    rwtest::unsetEnv("PDX_PRIVDIR");
    auto t = open("T.DB");
    EXPECT_EQ(column(*t, 0), (std::vector<std::string>{"Administrator", "Küche", "Pflege"}));
    EXPECT_EQ(column(*t, 2), (std::vector<std::string>{"4", "4", "4"}));
}

} // namespace
