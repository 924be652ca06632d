// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateDir.h"

#include "Portable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using rw::privdir::Problem;

namespace {

// Copies the path's UTF-8 code units byte for byte into a plain std::string, so names with umlauts
// reach the privdir functions as UTF-8 bytes.
std::string u8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

} // namespace

TEST(PrivateDir, MakeCreatesAPrivateDirectoryWithItsParentsAndKeepsOneThatIsThere)
{
    rwtest::TempDir temp;
    // Neither level exists yet, so make has to create the parent "eins" as well as "zwei".
    const fs::path dir = temp.path() / "eins" / "zwei";
#ifndef _WIN32
    // No umask widens what is made.
    const mode_t old = ::umask(0);
#endif
    EXPECT_EQ(rw::privdir::make(u8(dir)), Problem::None);
#ifndef _WIN32
    ::umask(old);
    // The umask is back in force here, yet the mode must be exactly 0700. So make sets the mode
    // itself rather than leaving it to the umask.
    EXPECT_EQ(*rwtest::posixMode(dir), 0700u);
#endif
    // A file inside the directory shows that a second make on an existing directory succeeds and
    // leaves its contents alone.
    std::ofstream(dir / "inhalt") << "x";
    EXPECT_EQ(rw::privdir::make(u8(dir)), Problem::None);
    EXPECT_TRUE(fs::exists(dir / "inhalt"));
}

TEST(PrivateDir, WhatIsNoDirectoryIsRefused)
{
    rwtest::TempDir temp;
    // A missing path and a regular file are told apart. make also refuses the file rather than
    // replacing it.
    EXPECT_EQ(rw::privdir::check(u8(temp.path() / "fehlt")), Problem::Missing);
    std::ofstream(temp.path() / "datei") << "x";
    EXPECT_EQ(rw::privdir::check(u8(temp.path() / "datei")), Problem::NotADirectory);
    EXPECT_EQ(rw::privdir::make(u8(temp.path() / "datei")), Problem::NotADirectory);
}

#ifndef _WIN32
TEST(PrivateDir, ModesOwnersAndLinksOfOthersAreRefused)
{
    rwtest::TempDir temp;
    const fs::path dir = temp.path() / "d";
    ASSERT_EQ(rw::privdir::make(u8(dir)), Problem::None);
    // Write access for group or others is refused. Read or execute for them is not: the last row
    // is 0741 (0700 | 0040 | 0001) and still passes.
    const struct {
        fs::perms mode;
        Problem expected;
    } modes[] = {
        {fs::perms::owner_all, Problem::None},
        {fs::perms::owner_all | fs::perms::group_write, Problem::WritableByOthers},
        {fs::perms::owner_all | fs::perms::others_write, Problem::WritableByOthers},
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec, Problem::None},
    };
    for (const auto& c : modes) {
        // replace sets exactly the listed bits. On failure the streamed int prints the mode in
        // decimal.
        fs::permissions(dir, c.mode, fs::perm_options::replace);
        EXPECT_EQ(rw::privdir::check(u8(dir)), c.expected) << static_cast<int>(c.mode);
    }
    // The mode is back to 0700, so the checks below fail only because of the link's or the
    // directory's owner.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);

    // Our own link to our directory is fine.
    fs::create_directory_symlink(dir, temp.path() / "link");
    EXPECT_EQ(rw::privdir::check(u8(temp.path() / "link")), Problem::None);
    // GTEST_SKIP ends the test here for an ordinary user. The checks on foreign owners run only as
    // root.
    if (!rwtest::isSuperUser())
        GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t nobody = 65534;
    // lchown changes the owner of the link itself, not of its target. The directory stays ours, so
    // only the link makes check answer ForeignLink.
    ASSERT_EQ(::lchown((temp.path() / "link").c_str(), nobody, nobody), 0);
    EXPECT_EQ(rw::privdir::check(u8(temp.path() / "link")), Problem::ForeignLink);
    // chown follows to the directory itself. Now the directory, not a link, belongs to another
    // user.
    ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
    EXPECT_EQ(rw::privdir::check(u8(dir)), Problem::ForeignOwner);
}

TEST(PrivateDir, UserTempDirIsTmpdirWhenPrivateElseAFolderOfThisUserInIt)
{
    rwtest::TempDir temp;
    // The old value is saved and restored at the end. Testing the pointer keeps an unset TMPDIR
    // apart from an empty one.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    const fs::path shared = temp.path() / "geteilt";
    fs::create_directory(shared);
    // Mode 1777 (sticky and writable by all) makes the shared folder not private. userTempDir must
    // therefore make its own folder inside it.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    // The trailing slash must not show up in the result: the expected path has a single separator
    // before "prog-".
    rwtest::setEnv("TMPDIR", u8(shared) + "/");
    // With euid 1000, for example, the expected folder is geteilt/prog-1000.
    const std::string mine = u8(shared / ("prog-" + std::to_string(::geteuid())));
    EXPECT_EQ(rw::privdir::userTempDir("prog"), mine);
    EXPECT_EQ(*rwtest::posixMode(mine), 0700u);

    const fs::path own = temp.path() / "eigen" / "tmp"; // made when missing
    rwtest::setEnv("TMPDIR", u8(own));
    // The missing TMPDIR is created with its parent "eigen". Being private, it is returned itself
    // and not a subfolder.
    EXPECT_EQ(rw::privdir::userTempDir("prog"), u8(own));

    // A folder of ours that another user holds: no private directory to be had.
    if (rwtest::isSuperUser()) {
        // The per-user folder now belongs to another user. userTempDir then gives nullopt rather
        // than falling back to anything else.
        ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
        rwtest::setEnv("TMPDIR", u8(shared));
        EXPECT_EQ(rw::privdir::userTempDir("prog"), std::nullopt);
    }
    if (old)
        rwtest::setEnv("TMPDIR", saved);
    else
        rwtest::unsetEnv("TMPDIR");
}
#endif
