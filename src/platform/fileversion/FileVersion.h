// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace rw {

// The four numbers of a file version, V1.V2.V3.V4 (V1 major, V4 build), as the fixed file
// information of a version resource holds them: V1/V2 from dwFileVersionMS, V3/V4 from
// dwFileVersionLS.
struct FileVersion {
    std::uint16_t v1 = 0;
    std::uint16_t v2 = 0;
    std::uint16_t v3 = 0;
    std::uint16_t v4 = 0;

    static FileVersion fromWords(std::uint32_t ms, std::uint32_t ls);
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// Reads the file version straight from the file: the version resource of a PE32/PE32+ or
// 16-bit NE executable, or the version note of an ELF file. Empty for a file that cannot be
// read, is not one of these formats, is damaged or carries no version. Never throws.
std::optional<FileVersion> fileVersionOf(const std::filesystem::path& path);

// The same for a file's contents already in memory.
std::optional<FileVersion> fileVersionFromBytes(std::span<const std::uint8_t> bytes);

// Convenience for callers that preset the numbers: writes v1..v4 only when the file carries a
// version and leaves them as they were otherwise. pathUtf8 is a UTF-8 path on every platform.
bool readFileVersion(const std::string& pathUtf8, std::uint16_t& v1, std::uint16_t& v2,
                     std::uint16_t& v3, std::uint16_t& v4);

// The tool's way of showing a version: the first three numbers joined by dots, then " Build "
// and the fourth, e.g. "3.4.1 Build 12".
std::string versionText(const FileVersion& v);

// Where our own ELF programs keep their version: a note of this owner and type in an allocated
// note section of this name, its descriptor being the fixed file information record.
inline constexpr const char* kVersionNoteSection = ".note.rechtewart";
inline constexpr const char* kVersionNoteOwner = "Rechtewart";
inline constexpr std::uint32_t kVersionNoteType = 1;

} // namespace rw
