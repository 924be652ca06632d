// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineFixture.h"
#include "Utf8Path.h"

#include <array>
#include <cstdio>
#include <cstdlib>

using namespace pdxtest;

namespace {

struct ToolRun {
    int exitCode;
    std::string out; // stdout and stderr
};

// Runs the tool at RW_PDXTOOL with the given argument string. The tool path is shell-quoted, the
// arguments go through platformQuotes, and both are joined into one command line.
ToolRun pdxtool(const std::string& args)
{
    const auto r =
        rwtest::runCommand(rwtest::shellQuote(RW_PDXTOOL) + " " + rwtest::platformQuotes(args));
    return {r.exitCode, r.output};
}

// Wraps a value in single quotes with no escaping, so the values passed here must hold no single
// quote of their own.
std::string shellArg(const std::string& s)
{
    return "'" + s + "'";
}

class Pdxtool : public EngineTest {
protected:
    // Clears PDX_PASSWORD even when a test fails before it unsets the variable, so a password
    // cannot carry over into later tool runs.
    void TearDown() override { rwtest::unsetEnv("PDX_PASSWORD"); }
};

TEST_F(Pdxtool, CreatesTablesFromAShortFieldList)
{
    // A '*' marks Name as the key field. Create must also write the index T.PX next to T.DB.
    ToolRun r = pdxtool("create " + shellArg(file("T.DB")) + " 'Name:A20*,Age:S,Born:D,Pay:#2'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::exists(file("T.PX")));
    ToolRun d = pdxtool("dump " + shellArg(file("T.DB")));
    ASSERT_EQ(d.exitCode, 0) << d.out;
    EXPECT_NE(d.out.find("key fields: 1\n"), std::string::npos);
    // The dump lists each field's name, type letter and size. For the '#' field the size shown is
    // not the 2 from the field list.
    EXPECT_NE(
        d.out.find("fields: 4\nfield 0: Name\tA\t20\nfield 1: Age\tS\t2\nfield 2: Born\tD\t4\n"
                   "field 3: Pay\t#\t17\n"),
        std::string::npos)
        << d.out;
    // Each list must be refused: B is marked as a key after an unkeyed field, a name has no type,
    // the type letter is unknown, or an alpha length is too long.
    for (const char* bad : {"'A:S,B:A5*'", "'Name'", "'Name:Q'", "'Name:A300'"})
        EXPECT_NE(pdxtool("create " + shellArg(file("U.DB")) + " " + bad).exitCode, 0) << bad;
    // T.DB already exists from above, so creating it again must fail instead of replacing it.
    EXPECT_NE(pdxtool("create " + shellArg(file("T.DB")) + " 'X:S'").exitCode, 0);
}

TEST_F(Pdxtool, SetChangesOneValueOrNothing)
{
    pdx::createTableWithRows(file("S.DB"), peopleSpec(0), {{"Anna", "30"}, {"Bert", "40"}});
    // Record numbers count from 1; the dump below shows record 2 as Bert. The field name "age" is
    // given in lower case.
    ToolRun r = pdxtool("set " + shellArg(file("S.DB")) + " 2 age 41");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Snapshot taken after the good set. Each failing set below (a value out of range for S, a
    // record that does not exist, an unknown field) must exit with 1 and leave the file byte for
    // byte unchanged.
    auto before = bytes("S.DB");
    EXPECT_EQ(pdxtool("set " + shellArg(file("S.DB")) + " 2 age 99999").exitCode, 1);
    EXPECT_EQ(pdxtool("set " + shellArg(file("S.DB")) + " 3 age 1").exitCode, 1);
    EXPECT_EQ(pdxtool("set " + shellArg(file("S.DB")) + " 1 gibtsnicht 1").exitCode, 1);
    EXPECT_EQ(bytes("S.DB"), before);
    ToolRun d = pdxtool("dump " + shellArg(file("S.DB")));
    // \N marks each field that holds no value.
    EXPECT_NE(d.out.find("rec 2:\tBert\t41\t\\N\t\\N\t\\N\n"), std::string::npos) << d.out;
}

TEST_F(Pdxtool, VerifyReportsProblems)
{
    pdx::createTableWithRows(file("V.DB"), peopleSpec(1), {{"a"}, {"b"}});
    ToolRun ok = pdxtool("verify " + shellArg(file("V.DB")));
    EXPECT_EQ(ok.exitCode, 0) << ok.out;
    // A prepared table whose block chain loops back on itself. Verify must exit with 1 and name
    // the loop.
    std::string bad =
        (rwtest::sourceDir() / "tests/platform/paradox/data/loop-in-block-chain.db").string();
    ToolRun r = pdxtool("verify " + shellArg(bad));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Schleife"), std::string::npos) << r.out;
}

TEST_F(Pdxtool, PasswordComesFromTheEnvironment)
{
    // The tool reads the password only from the environment, for create as well as dump. Without
    // it, dump exits with 1 and reports the table as encrypted, while --help still succeeds.
    rwtest::setEnv("PDX_PASSWORD", "kwolbe");
    ASSERT_EQ(pdxtool("create " + shellArg(file("P.DB")) + " 'Name:A10'").exitCode, 0);
    EXPECT_EQ(pdxtool("dump " + shellArg(file("P.DB"))).exitCode, 0);
    rwtest::unsetEnv("PDX_PASSWORD");
    ToolRun r = pdxtool("dump " + shellArg(file("P.DB")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("verschlüsselt"), std::string::npos) << r.out;
    EXPECT_EQ(pdxtool("--help").exitCode, 0);
}

// Windows hands programs their arguments in UTF-16; a narrow main() would see them in the ANSI
// code page, in which "Łódź" does not exist.
TEST_F(Pdxtool, WorksInDirectoriesNamedBeyondOneCodePage)
{
    // The u8 literal is reinterpreted as char so the std::string holds the UTF-8 bytes unchanged.
    const std::string dir = dataDir() + "/" + reinterpret_cast<const char*>(u8"Łódź Prüfung");
    // pathFromUtf8 makes the directory name be read as UTF-8 rather than in the narrow code page.
    std::filesystem::create_directory(pdx::pathFromUtf8(dir));
    const std::string table = dir + "/S.DB";
    ToolRun r = pdxtool("create " + shellArg(table) + " 'Name:A10*,Age:S'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Insert takes Field=Value pairs. The non-ASCII value is quoted as one argument.
    r = pdxtool("insert " + shellArg(table) + " " +
                shellArg(reinterpret_cast<const char*>(u8"Name=Zoë")) + " Age=3");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = pdxtool("set " + shellArg(table) + " 1 Age 4");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = pdxtool("dump " + shellArg(table));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The value must come back in UTF-8 together with the Age set after the insert.
    EXPECT_NE(r.out.find(reinterpret_cast<const char*>(u8"Zoë\t4\n")), std::string::npos) << r.out;
}

// A restore puts back the rows of a backup (a directory named after the table and the time
// that holds the table's files), also where the paths lie beyond one code page.
TEST_F(Pdxtool, RestorePutsBackWhatTheBackupHolds)
{
    namespace fs = std::filesystem;
    const std::string dir = dataDir() + "/" + reinterpret_cast<const char*>(u8"Prüfung");
    fs::create_directory(pdx::pathFromUtf8(dir));
    const std::string table = dir + "/S.DB";
    ASSERT_EQ(pdxtool("create " + shellArg(table) + " 'Name:A10*,Age:S'").exitCode, 0);
    for (const char* row : {"Name=Anna Age=30", "Name=Bert Age=40"})
        ASSERT_EQ(pdxtool("insert " + shellArg(table) + " " + row).exitCode, 0) << row;
    const ToolRun saved = pdxtool("dump " + shellArg(table));
    ASSERT_EQ(saved.exitCode, 0) << saved.out;
    // The backup is laid out by hand: a directory named after the table plus a date and time,
    // holding copies of both S.DB and S.PX.
    const std::string backup = dir + "/Sicherungen/S.DB_20261213_101500";
    fs::create_directories(pdx::pathFromUtf8(backup));
    for (const char* f : {"S.DB", "S.PX"})
        fs::copy_file(pdx::pathFromUtf8(dir + "/" + f), pdx::pathFromUtf8(backup + "/" + f));

    // These changes are made after the copy, so the restore has something to undo; the ASSERT_NE
    // proves the dump really differs.
    ASSERT_EQ(pdxtool("set " + shellArg(table) + " 1 Age 31").exitCode, 0);
    ASSERT_EQ(pdxtool("insert " + shellArg(table) + " Name=Cleo Age=50").exitCode, 0);
    ASSERT_NE(pdxtool("dump " + shellArg(table)).out, saved.out);

    // Restore takes the backup directory first and the target directory second.
    const ToolRun r = pdxtool("restore " + shellArg(backup) + " " + shellArg(dir));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("zurückgeschrieben"), std::string::npos) << r.out;
    EXPECT_EQ(pdxtool("dump " + shellArg(table)).out, saved.out);
    EXPECT_EQ(pdxtool("verify " + shellArg(table)).exitCode, 0);

    // What is no backup is refused, and the table stays as it is.
    const ToolRun bad = pdxtool("restore " + shellArg(dir) + " " + shellArg(dir));
    // dir holds a table but has no backup name. Restore must exit with 1 and leave the restored
    // rows as they were.
    EXPECT_EQ(bad.exitCode, 1) << bad.out;
    EXPECT_EQ(pdxtool("dump " + shellArg(table)).out, saved.out);
}

} // namespace

#if defined(__linux__) && defined(__GLIBC__)
namespace {

// The modules the C library loads for a conversion, as its loader reports them.
std::string loadedConverters(const std::string& table)
{
    // The loader reports on the standard error; the dump itself is not wanted.
    const auto r = rwtest::runCommand("(LD_DEBUG=files " + rwtest::shellQuote(RW_PDXTOOL) +
                                      " dump " + shellArg(table) + " 2>&1 >/dev/null)");
    // Collects each substring from "/gconv/" up to a space, newline or '[', joined with spaces. If
    // no terminator follows, find_first_of yields npos, substr takes the rest and the loop ends.
    std::string found;
    std::size_t pos = 0;
    while ((pos = r.output.find("/gconv/", pos)) != std::string::npos) {
        const std::size_t end = r.output.find_first_of(" \n[", pos);
        found += r.output.substr(pos, end - pos) + " ";
        pos = end;
    }
    return found;
}

} // namespace

// A double-byte code page's converter is opened when a table in that page is read, and only
// then: a table in a single-byte page loads no conversion module at all.
TEST_F(Pdxtool, OpensAConverterOnlyForATableThatNeedsIt)
{
    pdx::TableSpec spec;
    spec.fields = {{"Name", pdx::FieldType::Alpha, 20}};
    // 1252 is single-byte and 932 is double-byte. Only the 932 table is expected to make the C
    // library load a module from gconv.
    spec.codePage = 1252;
    pdx::createTableWithRows(file("WEST.DB"), spec, {{std::string("Grüße")}});
    spec.codePage = 932;
    pdx::createTableWithRows(file("JAPAN.DB"), spec, {{std::string("表示")}});
    // An empty result means the loader reported no gconv module at all.
    EXPECT_EQ(loadedConverters(file("WEST.DB")), "");
    EXPECT_NE(loadedConverters(file("JAPAN.DB")), "");
    const ToolRun r = pdxtool("dump " + shellArg(file("JAPAN.DB")));
    // The dump converts the double-byte text back to UTF-8.
    EXPECT_NE(r.out.find("rec 1:\t表示\n"), std::string::npos) << r.out;
}
#endif
