// SPDX-License-Identifier: GPL-3.0-or-later
// Files that are not executables, or not files at all: no version, numbers untouched.
#include "FileVersion.h"
#include "PeWriter.h"
#include "Portable.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using rw::FileVersion;

namespace {

// True only when the read fails and the four sentinel values 11, 22, 33 and 44 are all left as
// they were.
bool untouched(const std::filesystem::path& path)
{
    std::uint16_t v[4] = {11, 22, 33, 44};
    const bool read = rw::readFileVersion(path.string(), v[0], v[1], v[2], v[3]);
    return !read && FileVersion{v[0], v[1], v[2], v[3]} == FileVersion{11, 22, 33, 44};
}

TEST(ReaderRobustness, NonFilesAndForeignFilesLeaveTheNumbersAlone)
{
    rwtest::TempDir dir;
    fvtest::writeBytes(dir / "empty.exe", {});
    fvtest::writeBytes(dir / "mz-only.exe", {'M', 'Z'});
    fvtest::writeBytes(dir / "text.exe", {'h', 'a', 'l', 'l', 'o', '\n'});
    // Seven bytes: the ELF magic, class 2 (64-bit), data 1 (little-endian) and version 1, with no
    // rest of the header.
    fvtest::writeBytes(dir / "elf-ident-only", {0x7F, 'E', 'L', 'F', 2, 1, 1});
    std::filesystem::create_directory(dir / "directory.exe");
    // missing.exe is never created, so the missing-file case comes along with the others; the
    // directory checks that a non-regular path fails too.
    for (const char* name :
         {"missing.exe", "empty.exe", "mz-only.exe", "text.exe", "elf-ident-only", "directory.exe"})
        EXPECT_TRUE(untouched(dir / name)) << name;
}

TEST(ReaderRobustness, PipesAndDevicesLeaveTheNumbersAlone)
{
    RW_SKIP_ON_WINDOWS("named pipes in the file system and /dev/zero are POSIX");
#ifndef _WIN32
    rwtest::TempDir dir;
    // A named pipe without writer: opening it for reading would wait for ever.
    ASSERT_EQ(mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    EXPECT_TRUE(untouched(dir / "pipe.exe"));
    // /dev/zero never ends, so the reader must give up on it instead of reading for ever.
    EXPECT_TRUE(untouched("/dev/zero"));
#endif
}

TEST(ReaderRobustness, UnreadableFileLeavesTheNumbersAlone)
{
    RW_SKIP_ON_WINDOWS("file permissions are Unix mode bits");
#ifndef _WIN32
    // Root would read the file despite mode 0, and the test would then see a version.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their permissions";
    rwtest::TempDir dir;
    rw::samplesuite::VersionSpec spec;
    spec.fileVersion = {1, 2, 3, 4};
    fvtest::writeBytes(dir / "LOCKED.EXE", rw::samplesuite::buildPe32(spec));
    std::filesystem::permissions(dir / "LOCKED.EXE", std::filesystem::perms::none);
    EXPECT_TRUE(untouched(dir / "LOCKED.EXE"));
#endif
}

TEST(ReaderRobustness, PathsAreUtf8)
{
    rwtest::TempDir dir;
    // The directory name comes from a u8 literal through std::filesystem. The read then passes the
    // path as a narrow std::string, so readFileVersion has to take that string as UTF-8 to reach
    // the same file.
    std::filesystem::create_directory(dir / u8"Prüfung");
    rw::samplesuite::VersionSpec spec;
    spec.fileVersion = {10, 0, 0, 7};
    fvtest::writeBytes(dir / u8"Prüfung" / "TORVEX.EXE", rw::samplesuite::buildPe32(spec));
    std::uint16_t v[4] = {0, 0, 0, 0};
    ASSERT_TRUE(rw::readFileVersion(dir.str() + "/Prüfung/TORVEX.EXE", v[0], v[1], v[2], v[3]));
    EXPECT_EQ((FileVersion{v[0], v[1], v[2], v[3]}), (FileVersion{10, 0, 0, 7}));
}

TEST(VersionText, ShowsThreeNumbersAndTheBuild)
{
    // The first three numbers are joined by dots and the fourth follows " Build ". All-zero and
    // all-65535 inputs show that every field is printed in full.
    EXPECT_EQ(rw::versionText({3, 4, 1, 12}), "3.4.1 Build 12");
    EXPECT_EQ(rw::versionText({10, 0, 0, 7}), "10.0.0 Build 7");
    EXPECT_EQ(rw::versionText({}), "0.0.0 Build 0");
    EXPECT_EQ(rw::versionText({65535, 65535, 65535, 65535}), "65535.65535.65535 Build 65535");
}

} // namespace
