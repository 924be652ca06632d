// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileStore.h"

#include "EngineHelpers.h"
#include "Paradox.h"
#include "ProfileTexts.h"

namespace rw {

using detail::cancelPending;
using detail::errorText;
using detail::fromUtf8;
using detail::utf8;

namespace {

using detail::kMarkerField;
using detail::kNameField;

constexpr int kMarkerDone = 1;

// Finds the row of name: the exact name first, so that of two names differing only in case
// the one meant is found; without regard to case only when there is no exact match.
bool findProfile(pdx::Table& table, const QString& name)
{
    const std::string text = utf8(name);
    return table.findKey(text) || table.locateCaseInsensitive(kNameField, text);
}

// A change refused because the products hold the table's directory: says what to do and
// offers to try again. True when the user chose "Wiederholen".
bool retryAfterProducts(Prompts& prompts, const pdx::Error& error, const char16_t* text)
{
    if (error.code() != pdx::ErrorCode::LegacyClients)
        return false;
    return prompts.message(productsRunningMessage(text, QString::fromStdString(error.file()),
                                                  fromUtf8(error.holder())),
                           mtWarning, mbSetRetryCancel) == mrRetry;
}

} // namespace

void ProfileStore::fillNewRow(int number, const QString& name)
{
    const bool full = product(number).levelSet == LevelSet::Full;
    const int code = full ? level::alles : level::ShortFull;
    const int nameField = m_table.fieldIndex(kNameField);
    m_table.setString(nameField, utf8(name));

    // Only level fields get the code: an internal number, a date or a text among them is the
    // table's (an autoincrement field numbers the row itself), and a copied profile number
    // would hand this profile another profile's users.
    const int count = m_table.fieldCount();
    for (int field = 0; field < count; ++field) {
        if (field == nameField)
            continue;
        const std::string& fieldName = m_table.fieldName(field);
        if (full && fieldName == kMarkerField) {
            if (detail::takesCode(m_table, field, kMarkerDone))
                detail::setCode(m_table, field, kMarkerDone);
        } else if (field >= 2 && detail::isIdentifierName(fieldName) &&
                   detail::takesCode(m_table, field, code)) {
            detail::setCode(m_table, field, code);
        }
    }
}

NewProfileResult ProfileStore::newProfile(PermissionTree& tree)
{
    NewProfileResult result;
    const int number = tree.product();
    if (!isOpenFor(number))
        return result;

    for (;;) {
        const std::optional<QString> answer =
            m_prompts.inputText(QString::fromUtf16(kNewProfileCaption),
                                QString::fromUtf16(kNewProfilePrompt), QString());
        if (!answer) {
            result.outcome = NewProfileResult::Outcome::Cancelled;
            return result;
        }
        if (answer->isEmpty())
            continue;
        bool exists = false;
        try {
            exists = m_table.findKey(utf8(*answer));
        } catch (const pdx::Error& error) {
            m_prompts.errorBox(errorText(error));
            result.outcome = NewProfileResult::Outcome::Failed;
            return result;
        }
        if (exists) {
            m_prompts.message(QString::fromUtf16(kProfileExists), mtInformation, mbSetOK);
            continue;
        }
        result.name = *answer;
        break;
    }

    for (;;) {
        try {
            backUp(m_table);
            m_table.append();
            fillNewRow(number, result.name);
            m_table.post();
            break;
        } catch (const pdx::Error& error) {
            cancelPending(m_table);
            // The name stays: "Wiederholen" stores it once the products have ended.
            if (retryAfterProducts(m_prompts, error, kNewProfileWaitsForProducts))
                continue;
            if (error.code() != pdx::ErrorCode::LegacyClients)
                m_prompts.errorBox(errorText(error));
            result.outcome = NewProfileResult::Outcome::Failed;
            return result;
        }
    }
    result.outcome = NewProfileResult::Outcome::Created;

    // The tree shows the new profile, so that a following save writes its own levels into it
    // and not those of the profile shown before.
    m_hasCurrent = false;
    m_currentName.clear();
    try {
        result.list.names = readNames();
        if (findProfile(m_table, result.name)) {
            result.list.text = fromUtf8(m_table.asString(m_table.fieldIndex(kNameField)));
            result.list.load = loadItems(tree, result.list.text);
            return result;
        }
    } catch (const pdx::Error& error) {
        m_prompts.errorBox(errorText(error));
        result.list.load = LoadOutcome::Failed;
        return result;
    }
    result.list = updateBox(tree);
    return result;
}

DeleteProfileResult ProfileStore::deleteProfile(PermissionTree& tree, const QString& listText)
{
    DeleteProfileResult result;
    // A closed table (the open failed) is found out only when the row is looked for, after
    // the notice or the question, as every other failure of the deletion.
    if (listText.compare(QString::fromUtf16(kAdministratorName), Qt::CaseInsensitive) == 0) {
        m_prompts.message(QString::fromUtf16(kAdministratorNotDeletable), mtInformation, mbSetOK);
        result.outcome = DeleteProfileResult::Outcome::Refused;
        return result;
    }
    if (m_prompts.message(deleteQuestion(listText), mtConfirmation, mbSetYesNo) != mrYes) {
        result.outcome = DeleteProfileResult::Outcome::Cancelled;
        return result;
    }

    for (;;) {
        try {
            requireOpenFor(tree.product());
            if (findProfile(m_table, listText)) {
                backUp(m_table);
                m_table.deleteRecord();
                result.outcome = DeleteProfileResult::Outcome::Deleted;
            } else {
                result.outcome = DeleteProfileResult::Outcome::NotFound;
            }
            break;
        } catch (const pdx::Error& error) {
            if (retryAfterProducts(m_prompts, error, kDeleteProfileWaitsForProducts))
                continue;
            if (error.code() != pdx::ErrorCode::LegacyClients)
                m_prompts.errorBox(errorText(error));
            result.outcome = DeleteProfileResult::Outcome::Failed;
            return result;
        }
    }
    result.list = updateBox(tree);
    return result;
}

} // namespace rw
