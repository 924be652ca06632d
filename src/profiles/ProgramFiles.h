// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace rw {

// File lookup in the program directory without regard to case, as files copied from Windows
// may have any case. Returns the path found, or nothing.
std::optional<QString> findFileNoCase(const QString& dir, const QString& fileName);

} // namespace rw
