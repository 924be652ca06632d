// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Blob fields (memo, formatted memo, binary, OLE, graphic). In the record a blob field is a
// leader of the value's first bytes, followed by a trailer of 10 bytes, all little-endian:
//   +0  4 bytes  where the value lies in the companion .MB file: the offset of its 4 KB unit,
//                with the value's index within the unit in the low byte (0: no .MB part)
//   +4  4 bytes  the value's length in bytes
//   +8  2 bytes  modification number
// A value no longer than the leader may live in the record alone: offset 0, its length, and
// its bytes in the leader. A blank field is all zero bytes.

#include "Header.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pdx::detail {

inline constexpr int kBlobTrailerSize = 10;

struct BlobRef {
    std::uint32_t offsetAndIndex = 0;
    std::uint32_t length = 0;
    int leaderSize = 0;
};

BlobRef blobRef(const FieldInfo& f, const std::uint8_t* field);
// How many bytes of a value the field's leader holds.
inline int blobLeaderSize(const FieldInfo& f)
{
    return f.size - kBlobTrailerSize;
}
// Writes a value that fits into the leader (bytes in the table's code page, at most
// blobLeaderSize(f) of them) as a field that needs no .MB file; field has f.size zero bytes.
// An empty value stays a blank field.
void putLeaderBlob(const FieldInfo& f, std::uint8_t* field, std::string_view bytes);

// The blob's bytes; from the leader when it holds all of them, else from the .MB file found
// beside the table without regard to case. Every offset is checked against that file.
std::string readBlob(const std::string& tablePath, const FieldInfo& f, const std::uint8_t* field,
                     std::uint32_t encryptionKey);

} // namespace pdx::detail
