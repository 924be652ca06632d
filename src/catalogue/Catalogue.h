// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built-in knowledge about the four products of the suite: tabs, level sets, files,
// minimum versions, customer add-ons and the menu trees. Nothing here is read at run time.

#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace rw {

// Access level codes as a profile field stores them and as the state symbol of a tree item
// shows them (symbol n for code n).
namespace level {
inline constexpr int kein = 1;
inline constexpr int RO = 2;
inline constexpr int RW = 3;
inline constexpr int alles = 4;
inline constexpr int InfoOnly = 5;
// In the short level set code 2 is full access, not read-only.
inline constexpr int ShortFull = 2;
} // namespace level

// The state of a tree item. A field holds whatever integer the product wrote, 0 included, and
// an item that got any value from a profile is written back on saving; an item that never got
// one (nullopt) is not. A sentinel integer could collide with a stored value, an optional cannot.
using LevelState = std::optional<int>;

// Identifier of a pure grouping item, which has no profile field.
inline constexpr int kGroupId = -1;

enum class LevelSet {
    Full,  // products 1, 2: kein, RO, RW, alles; InfoOnly on grouping items
    Short, // products 3, 4: kein and full access (code 2)
};

inline constexpr int kProductCount = 4;

struct ProductInfo {
    int number;               // 1..4 in tab order
    QString tabName;          // "TabSheet1"
    QString tabCaption;       // "Zelvo kurat"
    QString treeName;         // "TreeView1"
    QString comboName;        // "ComboBox1"
    QString profileLabelName; // "Rx1", the "Profil: " label
    LevelSet levelSet;
    QString executable;            // "TORVEX.EXE", looked up in the program directory
    QString MinVersionText;        // "3.4.0.0", shown to the user
    int MinVersionNumber;          // 3400
    std::array<int, 4> minVersion; // the four numbers of MinVersionText, for part-wise checks
    QString profileTable;          // "KUR_PROFILE.DB"; compare without regard to case
    QString userTable;             // "KUR_UserID.DB" for product 1, empty otherwise
    QString captionPrefix;         // "Rechtewart für Zelvo kurat (Version "
    QString printSuffix;           // " (Zelvo kurat)", appended to the profile name in the printout

    bool hasUserTable() const { return !userTable.isEmpty(); }
    // The window caption while this product is active.
    QString windowCaption() const;
};

// number must be 1..kProductCount (checked with Q_ASSERT; out of range falls back to 1).
const ProductInfo& product(int number);

// A customer add-on: its items in the care tree carry tag, and they stay only while file is
// present in the program directory.
struct AddOn {
    int tag;
    std::string_view file; // ASCII

    QString fileName() const
    {
        return QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size()));
    }
};
// In the order in which missing add-ons are removed: 5, 6, 1, 8, 11.
std::span<const AddOn> addOns();

// One line of a menu tree, in tree order (parent before children, children in order).
// depth is 0 for a top-level item; an item's parent is the nearest earlier line one level up.
struct MenuEntry {
    int depth;
    std::u16string_view caption;
    int id;  // kGroupId for a grouping item; any other value has a profile field
    int tag; // customer add-on, 0 for items every installation has
};
// The complete menu of a product (1..kProductCount), in tree order.
std::span<const MenuEntry> menu(int product);

// The profile field of an identifier: its decimal text ("161", "1000", "0").
inline QString fieldName(int id)
{
    return QString::number(id);
}

// The codes the user can choose: 1..4 for the full set, 1 and 2 for the short set.
std::span<const int> choosableLevels(LevelSet set);

// The name used for a level throughout the tool and as a printout field:
// "kein", "RO", "RW", "alles", "InfoOnly"; empty for any other code.
QString levelName(int code);

// A German text for a level as the given set means it (read aloud by screen readers),
// e.g. "kein Zugriff"; "keine Berechtigung gesetzt" for no state; other codes name the number.
QString levelDescription(LevelSet set, const LevelState& state);

// The four level commands M1..M4 (popup entries and header buttons), numbered 1..4.
inline constexpr int kLevelCommandCount = 4;
// Popup caption of command 1..4: "KEIN Zugriff" ... "Lesen, Ändern, Hinzufügen und LÖSCHEN von
// Daten".
QString popupCaption(int command);
// Header button caption of command 1..4: "kein Zugriff", "nur Lesen", "Lesen, Hinzuf...",
// "Administrator".
QString headerButtonCaption(int command);
// The code a command gives in a level set; nullopt where it does nothing (M2, M3 in the short set).
std::optional<int> commandLevel(LevelSet set, int command);
// The command whose popup entry marks an item with this state; nullopt leaves the mark alone.
std::optional<int> commandForState(LevelSet set, const LevelState& state);

} // namespace rw
