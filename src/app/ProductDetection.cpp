// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductDetection.h"

#include "Catalogue.h"
#include "FileVersion.h"
#include "ProfileStore.h"
#include "ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rw {

bool versionAtLeast(const FileVersion& found, const std::array<int, 4>& minimum)
{
    const std::array<int, 4> parts{found.v1, found.v2, found.v3, found.v4};
    return parts >= minimum;
}

VersionCheck checkProduct(int product, const QString& programDir)
{
    const ProductInfo& info = rw::product(product);
    VersionCheck check;
    const std::optional<QString> path = findFileNoCase(programDir, info.executable);
    // Without the executable, the result keeps its defaults: not installed, not passing, with
    // label and hint empty.
    if (!path)
        return check;
    check.installed = true;
    check.found = fileVersionOf(QFileInfo(*path).filesystemFilePath()).value_or(FileVersion{});
    check.passes = versionAtLeast(check.found, info.minVersion);
    const QString quoted = QLatin1Char('"') + info.executable + QLatin1Char('"');
    check.label =
        check.passes ? QStringLiteral("Versionscheck ") + quoted + QStringLiteral(" -> OK.")
                     : QStringLiteral("Versionsnummer ") + quoted + QStringLiteral(" -> zu klein!");
    check.hint = QStringLiteral("minimum ") + info.MinVersionText + QStringLiteral(" - gefunden ") +
                 QString::fromStdString(versionText(check.found));
    return check;
}

bool addOnPresent(int tag, const QString& programDir)
{
    for (const AddOn& addOn : addOns()) {
        if (addOn.tag == tag)
            return findFileNoCase(programDir, addOn.fileName()).has_value();
    }
    // A tag that is not in the add-on list counts as present.
    return true;
}

} // namespace rw
