// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Another program holding the tables of a directory the way the legacy engine does: a live
// byte-range lock on PDOXUSRS.LCK (or on another file: one table's own file or lock file),
// held by a child process for as long as the object lives.

#include <string>

namespace rwtest {

class LockHolder {
public:
    explicit LockHolder(const std::string& dir, const std::string& file = "PDOXUSRS.LCK");
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // True once the child has the lock.
    bool holding() const { return m_holding; }

private:
    bool m_holding = false;
#ifdef _WIN32
    void* m_child = nullptr;
    void* m_release = nullptr; // closing it lets the child go
#else
    int m_child = -1;
    int m_release = -1; // closing it lets the child go
#endif
};

} // namespace rwtest
