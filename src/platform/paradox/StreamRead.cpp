// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamRead.h"

#include "Journal.h"
#include "Locks.h"
#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <chrono>
#include <exception>
#include <thread>

namespace pdx::detail {

void streamConsistent(const std::string& path, const std::vector<std::string>& passwords,
                      const RecordStream& stream)
{
    auto readAll = [&](std::string& name) {
        TableFile table(path, passwords);
        name = table.fileName();
        stream.begin(table);
        table.forEachRecordBlock(stream.records);
    };
    constexpr int kOptimistic = 4;
    for (int attempt = 0; attempt < kOptimistic; ++attempt) {
        recoverTable(path);
        const std::string before = changeStamp(path);
        std::exception_ptr failure;
        std::string name = baseName(path);
        try {
            readAll(name);
        } catch (const Error& error) {
            failure = std::current_exception();
            if (error.code() != ErrorCode::Corrupt) // only damage can come from a change
                throw;
        }
        // A journal beside the table means a change may be under way, also where the file
        // system's time stamps are too coarse to show it.
        if (changeStamp(path) == before && !journalPending(path)) {
            if (failure)
                std::rethrow_exception(failure); // damaged indeed: it did not change
            return;
        }
        if (!stream.restart())
            throw Error(ErrorCode::Io,
                        "Die Tabelle \"" + name +
                            "\" wurde während des Lesens geändert; die Ausgabe ist unvollständig.",
                        name);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << attempt));
    }
    WriterLock lock(path);
    recoverTableLocked(path);
    std::string name;
    readAll(name);
}

} // namespace pdx::detail
