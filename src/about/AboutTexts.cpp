// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutTexts.h"

namespace rw {

std::optional<QString> operatingSystemName(const OsFacts& facts)
{
    // The rows are tested in this order; where more than one holds, the last one's name
    // stays.
    struct Row {
        bool holds;
        const char* name;
    };
    const bool nt = facts.ntFamily;
    const Row rows[] = {
        {nt && !facts.win2000 && !facts.winXP && !facts.win2003, "Microsoft Windows NT"},
        {nt && facts.win2000 && !facts.winXP, "Microsoft Windows 2000"},
        {nt && !facts.win2000 && facts.winXP, "Microsoft Windows XP"},
        {nt && !facts.win2000 && !facts.winXP && facts.win2003, "Microsoft Windows 2003"},
    };
    std::optional<QString> name;
    for (const Row& row : rows) {
        if (row.holds)
            name = QString::fromLatin1(row.name);
    }
    // Outside the Windows family the system's own name and version stand where the table
    // has none to offer.
    if (!nt && !facts.otherSystemName.empty())
        name = QString::fromStdString(facts.otherSystemName);
    return name;
}

QString processorText(unsigned processorCount, const ProcessorInfo& info)
{
    // The maker's short name is at most ten characters; a longer one is cut.
    const QString maker = QString::fromStdString(info.manufacturer).left(10);
    return QString::number(processorCount) + QStringLiteral("x ") + maker + QLatin1Char(' ') +
           QString::number(info.mhz) + QStringLiteral(" MHz");
}

QString memoryText(std::uint64_t totalBytes)
{
    // One is added whether the division leaves a remainder or not: a machine with exactly
    // 8 GiB shows 8193.
    const std::uint64_t megabytes = totalBytes / 1'048'576 + 1;
    return QString::number(megabytes) + QStringLiteral(" MByte");
}

} // namespace rw
