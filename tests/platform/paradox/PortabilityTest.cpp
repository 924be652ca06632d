// SPDX-License-Identifier: GPL-3.0-or-later
// What differs between the platforms the engine runs on: paths beyond one code page, file
// names in another case than on disk, and (on Windows) files other programs hold through
// their share modes instead of byte-range locks.
#include "EngineFixture.h"
#include "Locks.h"
#include "TablePaths.h"
#include "Utf8Path.h"

#include <algorithm>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace pdxtest;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Name and age pairs. The remaining fields of peopleSpec are left without values.
const Rows kRows = {{"Anna", "30"}, {"Bert", "41"}};

// Keeps the UTF-8 bytes of a char8_t literal in a std::string.
std::string u8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// A directory of dataDir() whose name needs more than any one ANSI code page.
std::string nonAsciiDir(const std::string& base)
{
    // create_directory returns false without error when the directory already exists, so a second
    // call in one test does no harm.
    const std::string dir = base + "/" + u8(u8"Łódź Prüfung");
    fs::create_directory(pdx::pathFromUtf8(dir));
    return dir;
}

TEST_F(EngineTest, TablesAndJournalsInDirectoriesNamedBeyondOneCodePage)
{
    const std::string dir = nonAsciiDir(dataDir());
    // The table is created as T.DB but opened below as "t.db", so opening also goes through
    // case-insensitive lookup.
    pdx::createTableWithRows(dir + "/T.DB", peopleSpec(1), kRows);

    pdx::Session s("UTF8");
    // The private and net directories are the non-ASCII directory too, so the engine's side files
    // for the post land there.
    s.setPrivateDir(dir);
    s.setNetDir(dir);
    s.activate();
    pdx::Table t(s);
    t.setDirectory(dir);
    t.setTableName("t.db");
    t.open();
    t.first();
    t.edit();
    t.setInteger(1, 31);
    t.post();
    // Closing and reopening makes rows() read the posted value back from disk rather than from a
    // buffer.
    t.close();

    t.open();
    EXPECT_EQ(rows(t), (std::vector<std::vector<std::string>>{{"Anna", "31", "", "", ""},
                                                              {"Bert", "41", "", "", ""}}));
}

TEST_F(EngineTest, CaseInsensitiveLookupGivesTheNameAsOnDisk)
{
    std::ofstream(file("Kur_Profile.DB")) << "x";
    // Any spelling returns the name as stored on disk, and a name with no match returns an empty
    // string.
    EXPECT_EQ(pdx::detail::findFileNoCase(dataDir(), "KUR_PROFILE.DB"), "Kur_Profile.DB");
    EXPECT_EQ(pdx::detail::findFileNoCase(dataDir(), "kur_profile.db"), "Kur_Profile.DB");
    EXPECT_EQ(pdx::detail::findFileNoCase(dataDir(), "Kur_Profile.DB"), "Kur_Profile.DB");
    EXPECT_EQ(pdx::detail::findFileNoCase(dataDir(), "AMB_PROFILE.DB"), "");

    const std::string dir = nonAsciiDir(dataDir());
    std::ofstream(pdx::pathFromUtf8(dir + "/" + u8(u8"Größe.db"))) << "x";
    // Only the ASCII letters differ in case here, but the lookup must still match inside a
    // non-ASCII directory and a non-ASCII name.
    EXPECT_EQ(pdx::detail::findFileNoCase(dir, u8(u8"GRößE.DB")), u8(u8"Größe.db"));
}

#ifdef _WIN32

HANDLE openWithShareMode(const std::string& path, DWORD share)
{
    // The UTF-8 path becomes a wide path for CreateFileW. OPEN_EXISTING makes the call fail,
    // returning INVALID_HANDLE_VALUE, when the file is missing.
    return ::CreateFileW(pdx::pathFromUtf8(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                         share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(EngineTest, TableHeldWithoutWriteSharingIsLockedNotAnIoError)
{
    pdx::createTableWithRows(file("H.DB"), peopleSpec(0), kRows);
    auto t = open("H.DB");
    const auto before = bytes("H.DB");

    // Another program has the table open and lets others only read it.
    HANDLE other = openWithShareMode(file("H.DB"), FILE_SHARE_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    t->first();
    t->edit();
    t->setInteger(1, 99);
    // refusal runs the lambda, expects an error, and uses the text as the failure message if
    // nothing is thrown.
    const auto e = refusal([&] { t->post(); }, "written although another program denies writing");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Locked) << e.what();
    EXPECT_TRUE(mentions(e, "H.DB"));
    ::CloseHandle(other);
    EXPECT_EQ(bytes("H.DB"), before);
    // The edit stays pending after the refused post, so posting again once the handle is closed
    // writes 99.
    t->post(); // the change waited in the buffer
    auto again = open("H.DB");
    again->first();
    EXPECT_EQ(again->asInteger(1), 99);
}

TEST_F(EngineTest, TableLockFileHeldWithoutSharingRefusesTheTable)
{
    pdx::createTableWithRows(file("S.DB"), peopleSpec(0), kRows);
    std::ofstream(file("S.LCK")) << "x";
    auto t = open("S.DB");
    const auto before = bytes("S.DB");

    // Share mode 0 lets no other opener in. The probe must report the lock file as held and the
    // post must be refused with Locked.
    HANDLE legacy = openWithShareMode(file("S.LCK"), 0);
    ASSERT_NE(legacy, INVALID_HANDLE_VALUE);
    const auto held = pdx::detail::tableLocks(dataDir(), "S.DB");
    ASSERT_FALSE(held.empty());
    EXPECT_TRUE(std::any_of(held.begin(), held.end(),
                            [](const pdx::detail::LockProbe& p) { return p.held(); }));
    t->first();
    t->edit();
    t->setInteger(1, 5);
    const auto e =
        refusal([&] { t->post(); }, "written while a legacy client holds the table's lock file");
    EXPECT_EQ(e.code(), pdx::ErrorCode::Locked) << e.what();
    EXPECT_TRUE(mentions(e, "S.DB"));
    EXPECT_EQ(bytes("S.DB"), before);
    ::CloseHandle(legacy);

    // The probe left no lock behind: another program can lock the whole file at once.
    rwtest::ForeignLock whole(file("S.LCK"), 0, ~std::uint64_t(0) >> 1);
    EXPECT_TRUE(whole.held());
    whole.release();
    t->post();
}

TEST_F(EngineTest, DirectoryLockFileHeldAllowsRowsButNotStructure)
{
    pdx::createTableWithRows(file("D.DB"), peopleSpec(0), kRows);
    // 64 bytes, so that byte offsets 10 and 11 lie inside the file.
    std::ofstream(file("PDOXUSRS.LCK")) << std::string(64, 'x');
    auto t = open("D.DB");

    // A legacy client's byte-range lock on the directory's lock file.
    rwtest::ForeignLock legacy(file("PDOXUSRS.LCK"), 10, 1);
    ASSERT_TRUE(legacy.held());
    const auto probes = pdx::detail::directoryLocks(dataDir());
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].state, pdx::detail::LockProbe::State::Held);
    // Only byte 10 is locked, so the probe of byte 11 must report it free.
    EXPECT_EQ(pdx::detail::probeLockByte(dataDir(), "PDOXUSRS.LCK", 11).state,
              pdx::detail::LockProbe::State::Free);

    t->first();
    t->edit();
    t->setInteger(1, 7);
    t->post(); // in place: allowed while the directory is held
    t->append();
    t->setString(0, "Cora");
    t->setInteger(1, 22);
    // Appending a row is refused with LegacyClients while the directory lock is held. cancel
    // discards the pending row.
    EXPECT_EQ(
        refusal([&] { t->post(); }, "a row added while a legacy client holds the directory").code(),
        pdx::ErrorCode::LegacyClients);
    t->cancel();
    legacy.release();
    EXPECT_EQ(pdx::detail::directoryLocks(dataDir())[0].state, pdx::detail::LockProbe::State::Free);
    auto again = open("D.DB");
    again->first();
    EXPECT_EQ(again->asInteger(1), 7);
    // The count stays at 2, so the refused append left no row behind.
    EXPECT_EQ(again->recordCount(), 2);
}

TEST_F(EngineTest, WriterLockIsTheSameForEverySpellingOfTheTable)
{
    pdx::createTableWithRows(file("Kur_Profile.DB"), peopleSpec(0), kRows);
    pdx::detail::WriterLock first(file("KUR_PROFILE.DB"));
    // The second lock names the same table in lower case with a backslash separator. It must still
    // count as the same table and be refused with Locked while the first lock lives.
    EXPECT_EQ(refusal([&] { pdx::detail::WriterLock second(dataDir() + "\\kur_profile.db", 50); },
                      "two writers of one table at once")
                  .code(),
              pdx::ErrorCode::Locked);
}

#endif

} // namespace
