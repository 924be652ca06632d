// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultInjection.h"

#include "FileIo.h"
#include "Paradox.h"

#include <atomic>
#include <cstdlib>

namespace pdx {
namespace {

std::atomic<int> g_faultBudget{-1}; // -1: disarmed
std::atomic<int> g_writeOps{0};
std::atomic<int> g_exitAt{-1}; // -1: disarmed

} // namespace

namespace testing {
void failFileWritesAfter(int okOperations)
{
    g_writeOps = 0;
    g_faultBudget = okOperations;
}
void disarmFileFaults()
{
    g_faultBudget = -1;
}
int fileWriteOperations()
{
    return g_writeOps.load();
}
void exitAtFileOperation(int n)
{
    g_writeOps = 0;
    g_exitAt = n;
}
} // namespace testing

namespace detail {

void injectedFault(const std::string& path)
{
    int op = ++g_writeOps;
    if (g_exitAt.load() > 0 && op >= g_exitAt.load())
        std::_Exit(77);
    int budget = g_faultBudget.load();
    if (budget < 0)
        return;
    if (budget == 0)
        throw Error(ErrorCode::Io,
                    "Schreibfehler in der Datei \"" + path + "\": Eingabe-/Ausgabefehler", path);
    g_faultBudget = budget - 1;
}

} // namespace detail
} // namespace pdx
