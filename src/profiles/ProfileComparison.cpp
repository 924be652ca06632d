// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileComparison.h"

#include "LevelFields.h"
#include "Paradox.h"
#include "ProfileStore.h"
#include "ProfileTexts.h"
#include "ProgramFiles.h"
#include "Utf8Text.h"

#include <map>

namespace rw {

using detail::fromUtf8;
using detail::kNameField;
using detail::levelOf;
using detail::utf8;

namespace {

void openProfiles(pdx::Table& table, const QString& programDir, int product)
{
    // The file name comes from the product table but is matched in programDir without regard to
    // case. When it is absent, the error is thrown before the table object is touched.
    const QString file = rw::product(product).profileTable;
    const std::optional<QString> found = findFileNoCase(programDir, file);
    if (!found)
        // The comparison window speaks of the product; the file is the detail that helps.
        throw pdx::Error(pdx::ErrorCode::NotFound,
                         "Für " + utf8(rw::product(product).tabCaption) +
                             " gibt es keine Profiltabelle: \"" + utf8(file) +
                             "\" fehlt im Programmverzeichnis.",
                         utf8(file));
    table.setDirectory(utf8(programDir));
    // The name field is set as the index before open, so findKey searches by profile name and
    // first/next walk the rows in name order.
    table.setIndexFieldNames(kNameField);
    table.setTableName(utf8(file));
    table.open();
}

// Levels by field identifier, as loading shows them: an empty field gives no level.
std::map<int, LevelState> readLevels(pdx::Table& table, const PermissionTree& tree,
                                     const QString& name)
{
    // findKey is an exact key lookup, unlike findProfile in ProfileCommands, which falls back to a
    // match without regard to case. On success the cursor stays on that row, and compareProfiles
    // reads the name from it.
    if (!table.findKey(utf8(name)))
        throw pdx::Error(pdx::ErrorCode::NotFound,
                         "Das Profil \"" + utf8(name) + "\" gibt es nicht.", utf8(name));
    std::map<int, LevelState> levels;
    for (const PermissionItem* item : tree.items()) {
        // Groups have no level field. An id that appears twice in the tree is read only once.
        if (item->isGroup() || levels.contains(item->id()))
            continue;
        const int field = table.fieldIndex(utf8(fieldName(item->id())));
        const std::string text = table.asString(field);
        // An empty field maps to a default LevelState, meaning no level. Any other text goes
        // through levelOf, which may throw Range.
        levels[item->id()] = text.empty() ? LevelState{} : LevelState(levelOf(table, field, text));
    }
    return levels;
}

} // namespace

QStringList comparableProfiles(pdx::Session& session, const QString& programDir, int product)
{
    pdx::Table table(session);
    openProfiles(table, programDir, product);
    QStringList names;
    const int field = table.fieldIndex(kNameField);
    for (table.first(); !table.eof(); table.next())
        names << fromUtf8(table.asString(field));
    return names;
}

ProfileComparison compareProfiles(pdx::Session& session, const QString& programDir,
                                  const PermissionTree& tree, const QString& left,
                                  const QString& right)
{
    pdx::Table table(session);
    openProfiles(table, programDir, tree.product());
    ProfileComparison result;
    result.product = tree.product();
    const std::map<int, LevelState> a = readLevels(table, tree, left);
    // The name is read right after each readLevels, while the cursor is still on that profile's
    // row. Reading both names after the second call would give the right-hand name twice. The
    // table's own spelling is stored, not the caller's argument.
    result.left = fromUtf8(table.asString(table.fieldIndex(kNameField)));
    const std::map<int, LevelState> b = readLevels(table, tree, right);
    result.right = fromUtf8(table.asString(table.fieldIndex(kNameField)));

    const bool full = tree.levelSet() == LevelSet::Full;
    for (const PermissionItem* item : tree.items()) {
        ComparisonRow row;
        row.caption = item->caption();
        row.id = item->id();
        row.depth = item->depth();
        if (item->isGroup()) {
            // Only with the full level set do groups show InfoOnly on both sides. Otherwise they
            // keep the default, and differs stays unset for them.
            if (full)
                row.left = row.right = level::InfoOnly;
        } else {
            // at() cannot miss, because both maps were filled from the same tree's non-group
            // items.
            row.left = a.at(item->id());
            row.right = b.at(item->id());
            // Two empty fields compare equal, so they are not marked as different.
            row.differs = row.left != row.right;
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace rw
