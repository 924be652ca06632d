// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pending changes of a table: dropping an unfinished row, gathering a long walk's posts into
// one journalled change.

#include "Paradox.h"

namespace rw::detail {

// Drops a pending change so that a failed save never leaves a half-written row behind for the
// engine to store at its next operation. A failure to cancel changes nothing on disk.
void cancelPending(pdx::Table& table) noexcept;

// Gathers the posts of a long walk (the user update, the start-up repair) into one journalled
// change: one sync instead of one per row. Begun at the first change, so that a walk that
// changes nothing takes no writer lock and never stumbles over another program's lock.
class PostBatch {
public:
    explicit PostBatch(pdx::Table& table) : m_table(table) {}
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;

    // Before the first edit of the walk.
    void start();
    // Stores every row gathered so far.
    void commit();
    // After a row failed with rowError: stores the `gathered` rows before it, as they would
    // have been stored one by one; the caller then throws rowError on. When even that store
    // fails, nothing of the walk is stored, and this throws an error that names the row's
    // failure and says so.
    void keepRowsBeforeFailure(const pdx::Error& rowError, int gathered);

private:
    pdx::Table& m_table;
};

} // namespace rw::detail
