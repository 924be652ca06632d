// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemErrorText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace rw::sys;

TEST(SystemErrorText, CommonCausesInGermanOnBothSystems)
{
    // Each row pairs an errno value with a Windows code that must give the same German text.
    // Several codes share one text, for example ENOENT with 2 and ENOTDIR with 3.
    const struct {
        int posix;
        unsigned long windows;
        const char* text;
    } cases[] = {
        {EACCES, 5, "Zugriff verweigert"},
        {EPERM, 1314, "Zugriff verweigert"},
        {ENOENT, 2, "Datei nicht gefunden"},
        {ENOTDIR, 3, "Datei nicht gefunden"},
        {ENOSPC, 112, "kein Speicherplatz"},
        {ENOSPC, 39, "kein Speicherplatz"},
        {EROFS, 19, "schreibgeschützt"},
        {EBUSY, 32, "von einem anderen Programm geöffnet"},
        {ETXTBSY, 33, "von einem anderen Programm geöffnet"},
    };
    for (const auto& c : cases) {
        // The streamed code names the failing row, since several rows share a text.
        EXPECT_EQ(germanErrno(c.posix), c.text) << c.posix;
        EXPECT_EQ(germanWindowsError(c.windows), c.text) << c.windows;
    }
}

TEST(SystemErrorText, AnyOtherCodeIsNamedByItsNumberInAGermanSentence)
{
    // Unmapped codes fall back to a fixed sentence ending in the code in decimal.
    EXPECT_EQ(germanErrno(EXDEV), "Systemfehler. Code: " + std::to_string(EXDEV));
    EXPECT_EQ(germanWindowsError(1450), "Systemfehler. Code: 1450");
}

TEST(SystemErrorText, ErrorCodesOfTheStandardLibrary)
{
    // A code in the generic category must be mapped like the matching errno.
    EXPECT_EQ(germanErrorCode(std::make_error_code(std::errc::permission_denied)),
              "Zugriff verweigert");
    // A real failure of std::filesystem carries the system's own category and code.
    std::error_code ec;
    // With an error_code argument, file_size reports failure by returning uintmax_t(-1) instead of
    // throwing.
    EXPECT_EQ(std::filesystem::file_size("/nonexistent-directory-of-rechtewart/file", ec),
              static_cast<std::uintmax_t>(-1));
    ASSERT_TRUE(ec);
    // This ec carries the system category, not the generic one, and must still give the German
    // text.
    EXPECT_EQ(germanErrorCode(ec), "Datei nicht gefunden");
}
