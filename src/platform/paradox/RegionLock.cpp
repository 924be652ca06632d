// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionLock.h"

#include "Paradox.h"
#include "TableFile.h"
#include "TablePaths.h"

#include <chrono>
#include <thread>

namespace pdx::detail {

RegionLock::RegionLock(const File& file, std::uint64_t offset, std::uint64_t length,
                       const std::string& table)
    : m_file(file), m_offset(offset), m_length(length == 0 ? 1 : length)
{
    int pause = 2;
    for (int attempt = 0; attempt < kRegionLockTries; ++attempt) {
        if (tryLock())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause *= 2;
    }
    // A product holds the block: the same answer as while products hold the directory, so
    // that the user is offered "Wiederholen".
    throw Error(ErrorCode::LegacyClients,
                "Die Tabelle \"" + table +
                    "\" wird gerade von einem anderen Programm an derselben Stelle geschrieben; "
                    "es wurde nichts geändert. Bitte später noch einmal versuchen.",
                file.path(),
                "die Datei " + baseName(file.path()) +
                    " ist an der zu schreibenden Stelle gesperrt");
}

RegionLock::~RegionLock()
{
    unlock();
}

} // namespace pdx::detail
