#pragma once

// Locks between writers. Our own processes serialise their writes to a table through an OS
// byte-range lock in a lock file of the network control directory; the lock goes away with
// the process, so a crash never leaves a table blocked. A table that a legacy client holds
// (its lock files in the table's directory with a live byte-range lock) is not written.

#include <string>
#include <string_view>
#include <vector>

namespace pdx::detail {

class WriterLock {
public:
    // Waits up to timeoutMs for the table's write lock; throws Locked when it stays taken.
    WriterLock(const std::string& netDir, const std::string& tablePath, int timeoutMs = 10000);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
#ifdef _WIN32
    void* m_handle = nullptr; // HANDLE of the lock file
    unsigned long m_byte = 0;
#else
    int m_fd = -1;
#endif
};

// Throws Locked naming the table when a legacy client holds a live lock on PDOXUSRS.LCK or
// PARADOX.LCK in the table's directory. Lock files without a live lock are stale and ignored.
void checkLegacyLocks(const std::string& tableDir, const std::string& tableFileName);

// The name under which the file lives in dir, matched without regard to case; empty when
// there is none. An exact match wins over others.
std::string findFileNoCase(const std::string& dir, const std::string& name);
std::string joinPath(const std::string& dir, const std::string& name);
// Names of the entries of dir (empty when it cannot be read).
std::vector<std::string> listDirectory(const std::string& dir);
// Comparison of file and field names: ASCII letters without regard to case.
bool equalsNoCase(std::string_view a, std::string_view b);
// Absolute, normalised path used as the identity of a table file.
std::string canonicalPath(const std::string& path);

} // namespace pdx::detail
