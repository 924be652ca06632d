// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteSource.h"
#include "FileVersion.h"

#include <cstdint>
#include <optional>

// One reader per container format. Each takes the whole file as a ByteSource and returns the
// file version or nothing; none of them throws or allocates more than the file justifies.
namespace rw::fileversion {

// The root block of a version resource (VS_VERSIONINFO) that starts at offset and may use at
// most available bytes. wide: the 32-bit layout with UTF-16 keys (PE); otherwise the 16-bit
// layout with 8-bit keys (NE).
std::optional<FileVersion> versionFromRecord(const ByteSource& src, std::uint64_t offset,
                                             std::uint64_t available, bool wide);

// The fixed file information record itself (VS_FIXEDFILEINFO), of which the first sixteen
// bytes decide: signature, structure version, dwFileVersionMS, dwFileVersionLS.
std::optional<FileVersion> versionFromFixedInfo(const std::uint8_t* record, std::size_t size);

std::optional<FileVersion> versionFromPe(const ByteSource& src, std::uint64_t peHeader);
std::optional<FileVersion> versionFromNe(const ByteSource& src, std::uint64_t neHeader);
std::optional<FileVersion> versionFromElf(const ByteSource& src);

// VS_FIXEDFILEINFO is thirteen 32-bit words.
inline constexpr std::size_t kFixedInfoSize = 52;
inline constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

} // namespace rw::fileversion
