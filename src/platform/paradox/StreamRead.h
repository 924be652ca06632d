// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a whole table as a stream of blocks: memory stays flat whatever the table's size,
// and the rows are never seen half-written by a change of ours.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdx::detail {

class TableFile;

struct RecordStream {
    // At the start of every attempt, with the table opened.
    std::function<void(const TableFile&)> begin;
    // The records of one block in chain order (count of them, recordSize bytes each).
    std::function<void(const std::uint8_t* records, int count)> records;
    // After an attempt that another program's change spoilt: whether the stream may start
    // over (the consumer has dropped what it got and passed nothing on yet).
    std::function<bool()> restart;
};

// Reads the table at path block by block with readConsistent's protection: a change of ours
// that died half-way is rolled back first; a read during which the table's files changed (or
// that found them damaged while they changed) starts over while stream.restart allows, the
// last attempt under our writer lock. When the consumer can no longer start over (it has
// passed rows on), such a read fails with Io instead, so that a torn read is never taken for
// the table's contents.
void streamConsistent(const std::string& path, const std::vector<std::string>& passwords,
                      const RecordStream& stream);

} // namespace pdx::detail
