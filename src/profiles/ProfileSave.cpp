// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileStore.h"

#include "Backups.h"
#include "LevelFields.h"
#include "Paradox.h"
#include "PendingChanges.h"
#include "ProfileTexts.h"
#include "ProgramFiles.h"
#include "Utf8Text.h"

#include <array>
#include <optional>
#include <vector>

namespace rw {

using detail::cancelPending;
using detail::errorText;
using detail::fromUtf8;
using detail::utf8;

namespace {

// The user's own levels: fields "0".."200" as one range (numbers no item uses included), then
// the two user-administration items.
constexpr int kUserRangeLast = 200;
constexpr std::array<int, 2> kUserExtraIds = {1000, 2000};

std::vector<std::string> userLevelFieldNames()
{
    std::vector<std::string> names;
    names.reserve(kUserRangeLast + 1 + kUserExtraIds.size());
    for (int id = 0; id <= kUserRangeLast; ++id)
        names.push_back(std::to_string(id));
    for (int id : kUserExtraIds)
        names.push_back(std::to_string(id));
    return names;
}

} // namespace

void ProfileStore::writeLevels(const PermissionTree& tree)
{
    for (const PermissionItem* item : tree.items()) {
        if (item->isGroup() || !item->state())
            continue;
        const int field = m_table.fieldIndex(utf8(fieldName(item->id())));
        detail::setCode(m_table, field, *item->state());
    }
}

SaveResult ProfileStore::saveChanges(const PermissionTree& tree)
{
    SaveResult result;
    const int number = tree.product();
    try {
        requireOpenFor(number);
    } catch (const pdx::Error& error) {
        // The window must stay open with the levels the user set, not close as if saved.
        m_prompts.errorBox(errorText(error));
        result.outcome = SaveOutcome::RowFailed;
        return result;
    }
    // No current row (an empty table, or none loaded since the switch): nothing to write into,
    // and an appended row without a name would be a profile nobody asked for.
    if (!m_hasCurrent)
        return result;

    try {
        if (!seekCurrentRow())
            throw pdx::Error(pdx::ErrorCode::NotFound, "Das Profil \"" + utf8(m_currentName) +
                                                           "\" ist nicht mehr vorhanden.");
        backUp(m_table);
        m_table.edit();
        writeLevels(tree);
        m_table.post();
    } catch (const pdx::Error& error) {
        cancelPending(m_table);
        m_prompts.errorBox(errorText(error));
        result.outcome = SaveOutcome::RowFailed;
        return result;
    }
    result.outcome = SaveOutcome::Saved;
    if (!product(number).hasUserTable())
        return result;

    QString profileNumber;
    try {
        profileNumber = fromUtf8(m_table.asString(m_table.fieldIndex("INTNR")));
    } catch (const pdx::Error& error) {
        m_prompts.errorBox(errorText(error));
        result.outcome = SaveOutcome::UsersFailed;
        return result;
    }

    const UserUpdate users = updateAssociatedUsers(profileNumber);
    result.users = users;
    switch (users.outcome) {
    case UserUpdate::Outcome::Updated:
        m_prompts.message(usersUpdatedMessage(users.count), mtInformation, mbSetOK);
        break;
    case UserUpdate::Outcome::NotPossible:
        // Ending on "... fertig" alone would report an update that did not happen.
        m_prompts.message(usersNotUpdatedMessage(users.reason), mtInformation, mbSetOK);
        break;
    case UserUpdate::Outcome::Failed:
        result.outcome = SaveOutcome::UsersFailed;
        break;
    case UserUpdate::Outcome::NoNumber:
        break;
    }
    return result;
}

UserUpdate ProfileStore::updateAssociatedUsers(const QString& number)
{
    UserUpdate result;
    if (number.isEmpty())
        return result;

    m_prompts.status(QString::fromUtf16(kStatusUpdatingUsers));
    m_userTab->close();
    result.outcome = UserUpdate::Outcome::NotPossible;
    const QString userTable = product(1).userTable;

    if (!findFileNoCase(m_programDir, userTable)) {
        result.reason = QStringLiteral("Die Benutzertabelle \"") + userTable +
                        QStringLiteral("\" ist nicht vorhanden.");
    } else {
        std::optional<int> idField;
        try {
            m_userTab->setDirectory(utf8(m_programDir));
            m_userTab->setTableName(utf8(userTable));
            m_userTab->open();
            idField = m_userTab->findField("ProfilID");
            if (!idField)
                result.reason = QStringLiteral("Der Benutzertabelle \"") + userTable +
                                QStringLiteral("\" fehlt das Feld \"ProfilID\".");
        } catch (const pdx::Error& error) {
            m_userTab->close();
            result.reason = errorText(error);
        }
        if (idField) {
            result.outcome = UserUpdate::Outcome::Updated;
            try {
                updateUsers(number, *idField, result);
            } catch (const pdx::Error& error) {
                cancelPending(*m_userTab);
                m_prompts.errorBox(errorText(error));
                result.outcome = UserUpdate::Outcome::Failed;
                // The status line keeps its "please wait" text: the update did not finish.
                return result;
            }
        }
    }
    m_prompts.status(QString::fromUtf16(kStatusUsersDone));
    return result;
}

void ProfileStore::updateUsers(const QString& number, int idField, UserUpdate& result)
{
    const std::string wanted = utf8(number);
    pdx::Table& users = *m_userTab;
    // The profile's levels in the user table's stored form, encoded once at the first matching
    // user and copied as they are into every matching row. Looked up there, so that a table
    // without any matching user never fails on a field that the copy would have needed.
    pdx::EncodedValues levels;
    detail::PostBatch batch(users);
    int gathered = 0;

    try {
        for (users.first(); !users.eof(); users.next()) {
            if (users.asString(idField) != wanted)
                continue;
            if (gathered == 0) {
                const std::vector<std::string> names = userLevelFieldNames();
                std::vector<int> targets;
                std::vector<std::optional<std::string>> values;
                targets.reserve(names.size());
                values.reserve(names.size());
                for (const std::string& name : names) {
                    std::string value = m_table.asString(m_table.fieldIndex(name));
                    if (value.empty())
                        values.emplace_back(std::nullopt);
                    else
                        values.emplace_back(std::move(value));
                    targets.push_back(users.fieldIndex(name));
                }
                levels = users.encodeValues(targets, values);
                // One backup request for the table per save, not one per row.
                backUp(users);
            }
            batch.start();
            users.edit();
            users.setValues(levels);
            users.post();
            ++gathered;
        }
    } catch (const pdx::Error& error) {
        batch.keepRowsBeforeFailure(error, gathered);
        result.count = gathered;
        throw;
    }
    batch.commit();
    result.count = gathered;
}

void ProfileStore::backUp(const pdx::Table& table)
{
    if (m_backups)
        m_backups->beforeWrite(table.path());
}

} // namespace rw
