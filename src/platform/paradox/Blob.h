// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Blob fields: a leader of the field's first bytes in the record, then a pointer into the
// companion .MB file (offset with an index byte, length, modification number).

#include "Header.h"

#include <cstdint>
#include <string>

namespace pdx::detail {

struct BlobRef {
    std::uint32_t offsetAndIndex = 0;
    std::uint32_t length = 0;
    int leaderSize = 0;
};

BlobRef blobRef(const FieldInfo& f, const std::uint8_t* field);

// The blob's bytes; from the leader when it holds all of them, else from the .MB file found
// beside the table without regard to case. Every offset is checked against that file.
std::string readBlob(const std::string& tablePath, const FieldInfo& f, const std::uint8_t* field,
                     std::uint32_t encryptionKey);

} // namespace pdx::detail
