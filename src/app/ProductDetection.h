// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which products are installed beside the tool, and whether their versions are recent
// enough. No widgets: the main window shows the outcome.

#include "FileVersion.h"

#include <QString>
#include <array>
#include <cstdint>

class QDir;

namespace rw {

// Part by part: V1 first, then V2, V3, V4. A weighted sum of the parts would let 2.15.0.0
// pass a 3.4.0.0 minimum.
bool versionAtLeast(const FileVersion& found, const std::array<int, 4>& minimum);

struct VersionCheck {
    bool installed = false;
    bool passes = false;
    FileVersion found; // 0.0.0.0 when the file carries no version
    QString label;     // Versionscheck "X.EXE" -> OK.  /  Versionsnummer "X.EXE" -> zu klein!
    QString hint;      // minimum 3.4.0.0 - gefunden 3.4.1 Build 12
};

// Looks for product's executable in programDir and checks its version.
VersionCheck checkProduct(int product, const QString& programDir);

// Whether the file of add-on `tag` is present in programDir.
bool addOnPresent(int tag, const QString& programDir);

} // namespace rw
