// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamRead.h"

#include "Journal.h"
#include "Locks.h"
#include "Paradox.h"
#include "TableFile.h"

#include <chrono>
#include <exception>
#include <thread>

namespace pdx::detail {

void streamConsistent(const std::string& path, const std::vector<std::string>& passwords,
                      const RecordStream& stream)
{
    constexpr int kAttempts = 4;
    WriterLock lock(path);
    recoverTableLocked(path);
    for (int attempt = 0;; ++attempt) {
        const std::string before = changeStamp(path);
        std::exception_ptr failure;
        std::string name = baseName(path);
        try {
            TableFile table(path, passwords);
            name = table.fileName();
            stream.begin(table);
            table.forEachRecordBlock(stream.records);
        } catch (const Error& error) {
            failure = std::current_exception();
            if (error.code() != ErrorCode::Corrupt) // only damage can come from a change
                throw;
        }
        if (changeStamp(path) == before) {
            if (failure)
                std::rethrow_exception(failure); // damaged indeed: it did not change
            return;
        }
        if (attempt + 1 == kAttempts || !stream.restart())
            throw Error(ErrorCode::Io,
                        "Die Tabelle \"" + name +
                            "\" wurde während des Lesens von einem anderen Programm geändert.",
                        name);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << attempt));
    }
}

} // namespace pdx::detail
