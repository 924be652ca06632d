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

// Reads the table at path block by block, holding our writer lock throughout (as the last
// attempt of readConsistent does) after rolling back a change of ours that died half-way.
// Another program's change seen during the read (the table's files changed meanwhile, or a
// damaged block while they changed) starts the read over while stream.restart allows, and
// otherwise fails with Io, so that a torn read is never taken for the table's contents.
void streamConsistent(const std::string& path, const std::vector<std::string>& passwords,
                      const RecordStream& stream);

} // namespace pdx::detail
