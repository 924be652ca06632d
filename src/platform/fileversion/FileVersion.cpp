// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileVersion.h"

#include "Readers.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace rw {

using fileversion::ByteSource;

FileVersion FileVersion::fromWords(std::uint32_t ms, std::uint32_t ls)
{
    return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::string versionText(const FileVersion& v)
{
    return std::to_string(v.v1) + "." + std::to_string(v.v2) + "." + std::to_string(v.v3) +
           " Build " + std::to_string(v.v4);
}

namespace {

std::optional<FileVersion> versionOf(const ByteSource& src)
{
    std::uint8_t magic[4] = {};
    if (!src.read(0, magic, sizeof magic)) {
        // Shorter than any ELF identification, but two bytes may still start an MZ stub.
        if (!src.read(0, magic, 2))
            return std::nullopt;
    } else if (std::memcmp(magic,
                           "\x7F"
                           "ELF",
                           4) == 0) {
        return fileversion::versionFromElf(src);
    }
    if (magic[0] != 'M' || magic[1] != 'Z')
        return std::nullopt;
    // e_lfanew at 0x3C of the DOS header points at the new-style header.
    std::uint32_t newHeader = 0;
    std::uint8_t sig[4] = {};
    if (!src.u32le(0x3C, newHeader) || !src.read(newHeader, sig, 2))
        return std::nullopt;
    if (sig[0] == 'N' && sig[1] == 'E')
        return fileversion::versionFromNe(src, newHeader);
    if (src.read(newHeader, sig, 4) && std::memcmp(sig, "PE\0\0", 4) == 0)
        return fileversion::versionFromPe(src, newHeader);
    return std::nullopt;
}

} // namespace

std::optional<FileVersion> fileVersionFromBytes(std::span<const std::uint8_t> bytes)
{
    return versionOf(fileversion::MemorySource(bytes));
}

std::optional<FileVersion> fileVersionOf(const std::filesystem::path& path)
{
    try {
        // Only regular files: opening a FIFO or a device for reading could block or never end.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return std::nullopt;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec)
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return versionOf(fileversion::FileSource(in, size));
    } catch (...) {
        // Allocation failures and stream exceptions mean "no version", as promised to callers.
        return std::nullopt;
    }
}

bool readFileVersion(const std::string& pathUtf8, std::uint16_t& v1, std::uint16_t& v2,
                     std::uint16_t& v3, std::uint16_t& v4)
{
    std::optional<FileVersion> v;
    try {
        const std::u8string u8(pathUtf8.begin(), pathUtf8.end());
        v = fileVersionOf(std::filesystem::path(u8));
    } catch (...) {
        return false;
    }
    if (!v)
        return false;
    v1 = v->v1;
    v2 = v->v2;
    v3 = v->v3;
    v4 = v->v4;
    return true;
}

} // namespace rw
