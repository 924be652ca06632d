// SPDX-License-Identifier: GPL-3.0-or-later
#include "Catalogue.h"

#include <QStringList>
#include <QtGlobal>

namespace rw {
namespace {

// The number n gives the object names: for n = 1 they are "TabSheet1", "TreeView1", "ComboBox1"
// and "Rx1".
std::array<ProductInfo, kProductCount> makeProducts()
{
    auto make = [](int n, const char* caption, LevelSet set, const char* exe, const char* minText,
                   std::array<int, 4> minParts, const char* table, const char* userTable,
                   const char* captionPrefix) {
        const QString num = QString::number(n);
        const QString tabCaption = QString::fromUtf8(caption);
        return ProductInfo{
            n,
            QStringLiteral("TabSheet") + num,
            tabCaption,
            QStringLiteral("TreeView") + num,
            QStringLiteral("ComboBox") + num,
            QStringLiteral("Rx") + num,
            set,
            QString::fromLatin1(exe),
            QString::fromLatin1(minText),
            // The weighted form the products have always been compared with.
            minParts[0] * 1000 + minParts[1] * 100 + minParts[2] * 10 + minParts[3],
            minParts,
            QString::fromLatin1(table),
            QString::fromLatin1(userTable),
            QString::fromUtf8(captionPrefix),
            QStringLiteral(" (") + tabCaption + QStringLiteral(")"),
        };
    };
    // The entries are listed in number order, so the product numbered n sits at index n - 1, which
    // product() relies on.
    return {
        make(1, "Zelvo kurat", LevelSet::Full, "TORVEX.EXE", "3.4.0.0", {3, 4, 0, 0},
             "KUR_PROFILE.DB", "KUR_UserID.DB", "Rechtewart für Zelvo kurat (Version "),
        make(2, "Zelvo ambor", LevelSet::Full, "AMBORIX.EXE", "3.2.0.0", {3, 2, 0, 0},
             "AMB_PROFILE.DB", "", "Rechtewart für Zelvo ambor - (Version "),
        make(3, "Zelvo fennik", LevelSet::Short, "FENNIX.EXE", "2.2.0.0", {2, 2, 0, 0},
             "FEN_PROFILE.DB", "", "Rechtewart für Zelvo fennik - (Version "),
        make(4, "Zelvo loram", LevelSet::Short, "LORAMIX.EXE", "2.0.0.0", {2, 0, 0, 0},
             "LOR_PROFILE.DB", "", "Rechtewart für Zelvo loram - (Version "),
    };
}

// Entry order is the removal order; tags are neither ascending nor contiguous.
constexpr AddOn kAddOns[] = {
    {5, "ZqnTool.DLL"},   {6, "BelmarTool.DLL"}, {1, "QI_SHOW.EXE"},
    {8, "IrvelTool.DLL"}, {11, "XvbTool.DLL"},
};

// InfoOnly appears in neither list, so it can be shown but never chosen.
constexpr int kFullLevels[] = {level::kein, level::RO, level::RW, level::alles};
constexpr int kShortLevels[] = {level::kein, level::ShortFull};

bool validCommand(int command)
{
    // Guards the caption tables below, which are indexed with command - 1.
    return command >= 1 && command <= kLevelCommandCount;
}

} // namespace

QString ProductInfo::windowCaption() const
{
    return captionPrefix + MinVersionText + QStringLiteral(" oder höher)");
}

const ProductInfo& product(int number)
{
    // Built once on the first call and shared by every later call.
    static const std::array<ProductInfo, kProductCount> products = makeProducts();
    Q_ASSERT(number >= 1 && number <= kProductCount);
    // Q_ASSERT does nothing in release builds; there an out-of-range number falls back to product
    // 1 instead of indexing outside the array.
    if (number < 1 || number > kProductCount)
        number = 1;
    return products[static_cast<size_t>(number - 1)];
}

std::span<const AddOn> addOns()
{
    return kAddOns;
}

std::span<const int> choosableLevels(LevelSet set)
{
    // Any set other than Short gets the full list.
    if (set == LevelSet::Short)
        return kShortLevels;
    return kFullLevels;
}

QString levelName(int code)
{
    // Ignores the level set, so code 2 is named "RO" even in the short set, where it means full
    // access.
    switch (code) {
    case level::kein:
        return QStringLiteral("kein");
    case level::RO:
        return QStringLiteral("RO");
    case level::RW:
        return QStringLiteral("RW");
    case level::alles:
        return QStringLiteral("alles");
    case level::InfoOnly:
        return QStringLiteral("InfoOnly");
    default:
        return {};
    }
}

QString levelDescription(LevelSet set, const LevelState& state)
{
    if (!state)
        return QStringLiteral("keine Berechtigung gesetzt");
    const int code = *state;
    // Code 1 means no access in both sets, so it is handled before the set is looked at.
    if (code == level::kein)
        return QStringLiteral("kein Zugriff");
    // In the short set only codes 1 and 2 have texts; codes 3, 4 and 5 fall through to "Stufe 3"
    // and so on.
    if (set == LevelSet::Short) {
        if (code == level::ShortFull)
            return QStringLiteral("voller Zugriff");
    } else {
        switch (code) {
        case level::RO:
            return QStringLiteral("Lesen der Daten");
        case level::RW:
            return QStringLiteral("Lesen, Ändern und Hinzufügen von Daten");
        case level::alles:
            return QStringLiteral("Lesen, Ändern, Hinzufügen und Löschen von Daten");
        case level::InfoOnly:
            return QStringLiteral("Gruppe: keine Rechte vergebbar");
        default:
            break;
        }
    }
    // Also covers 0 and negative codes in either set, e.g. "Stufe 0".
    return QStringLiteral("Stufe %1").arg(code);
}

QString popupCaption(int command)
{
    static const QStringList captions = {
        QStringLiteral("KEIN Zugriff"),
        QStringLiteral("Lesen der Daten"),
        QStringLiteral("Lesen, Ändern und Hinzufügen von Daten"),
        QStringLiteral("Lesen, Ändern, Hinzufügen und LÖSCHEN von Daten"),
    };
    // Command 1 takes the first caption; any command outside 1..4 gives an empty text.
    return validCommand(command) ? captions[command - 1] : QString();
}

QString headerButtonCaption(int command)
{
    static const QStringList captions = {
        QStringLiteral("kein Zugriff"),
        QStringLiteral("nur Lesen"),
        QStringLiteral("Lesen, Hinzuf..."),
        QStringLiteral("Administrator"),
    };
    return validCommand(command) ? captions[command - 1] : QString();
}

std::optional<int> commandLevel(LevelSet set, int command)
{
    if (!validCommand(command))
        return std::nullopt;
    // In the full set the command number is the level code: M3 gives RW (3).
    if (set == LevelSet::Full)
        return command;
    // The short set offers only the first and the last command; the last gives full access.
    if (command == 1)
        return level::kein;
    // M4 gives code 2, full access; M2 and M3 fall through to nullopt.
    if (command == kLevelCommandCount)
        return level::ShortFull;
    return std::nullopt;
}

std::optional<int> commandForState(LevelSet set, const LevelState& state)
{
    // Codes 0 and InfoOnly (5) lie outside 1..4, so they mark no popup entry.
    if (!state || *state < 1 || *state > kLevelCommandCount)
        return std::nullopt;
    // Stored code 2 in the short set marks M4; every other code marks the command of the same
    // number, e.g. 1 marks M1.
    if (set == LevelSet::Short && *state == level::ShortFull)
        return kLevelCommandCount;
    return *state;
}

} // namespace rw
