// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test seam: makes the engine's file layer fail on purpose. Counting starts when armed; the
// n-th write, truncation or sync from then on (1-based) fails with an I/O error, and every
// later one as well until disarmed. Only for tests; the engine never arms it itself.

namespace pdx::testing {

void failFileWritesAfter(int okOperations);
void disarmFileFaults();
int fileWriteOperations(); // counted since the last arming
// Crash points: the process ends at once (_exit, as a kill would end it) just before the
// n-th (1-based) write, truncation, sync, directory sync, link or removal from now on.
// Meant for a child process of a test.
void exitAtFileOperation(int n);

} // namespace pdx::testing
