// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendingChanges.h"

namespace rw::detail {

void cancelPending(pdx::Table& table) noexcept
{
    try {
        if (table.isOpen() && (table.state() == pdx::Table::State::Edit ||
                               table.state() == pdx::Table::State::Insert))
            table.cancel();
    } catch (...) {
        // Nothing was stored; the buffer goes when the table closes.
    }
}

PostBatch::~PostBatch()
{
    try {
        if (m_table.isOpen() && m_table.inBatch())
            m_table.rollbackBatch();
    } catch (...) {
        // Nothing gathered reaches the files without a commit.
    }
}

void PostBatch::start()
{
    if (!m_table.inBatch())
        m_table.beginBatch();
}

void PostBatch::commit()
{
    if (m_table.inBatch())
        m_table.commitBatch();
}

void PostBatch::keepRowsBeforeFailure(const pdx::Error& rowError, int gathered)
{
    cancelPending(m_table);
    try {
        commit();
    } catch (const pdx::Error& commitError) {
        if (gathered == 0)
            return;
        // The user must not believe that the rows before the failing one were kept.
        throw pdx::Error(
            rowError.code(),
            std::string(rowError.what()) + "\n\n" +
                (gathered == 1 ? "Die Zeile davor wurde"
                               : "Auch die " + std::to_string(gathered) + " Zeilen davor wurden") +
                " deshalb nicht gespeichert: " + commitError.what(),
            rowError.file());
    }
}

} // namespace rw::detail
