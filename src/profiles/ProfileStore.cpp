// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileStore.h"

#include "LevelFields.h"
#include "Paradox.h"
#include "ProfileTexts.h"
#include "ProgramFiles.h"
#include "Utf8Text.h"

#include <QDir>
#include <QFileInfo>

namespace rw {

using detail::errorText;
using detail::fromUtf8;
using detail::utf8;

using detail::kNameField;
using detail::levelOf;

QString productCaption(int number)
{
    return product(number).windowCaption();
}

ProfileStore::ProfileStore(pdx::Session& session, pdx::Table& profileTab, QString programDir,
                           Prompts& prompts)
    : m_session(session), m_table(profileTab), m_programDir(std::move(programDir)),
      m_prompts(prompts), m_userTab(std::make_unique<pdx::Table>(session))
{
}

ProfileStore::~ProfileStore() = default;

bool ProfileStore::isOpenFor(int number) const
{
    return m_product == number && m_table.isOpen();
}

void ProfileStore::requireOpenFor(int number)
{
    // Another product's table must never take this product's rows.
    if (m_table.isOpen() && m_product != number)
        m_table.close();
    // On a closed table the engine refuses with its own words, which name the table.
    if (!m_table.isOpen())
        m_table.first();
}

void ProfileStore::closeTable()
{
    m_table.close();
}

SwitchResult ProfileStore::switchProduct(PermissionTree& tree)
{
    return openProduct(tree, false);
}

SwitchResult ProfileStore::resumeProduct(PermissionTree& tree)
{
    return openProduct(tree, true);
}

SwitchResult ProfileStore::openProduct(PermissionTree& tree, bool resume)
{
    const int number = tree.product();
    const ProductInfo& info = product(number);
    SwitchResult result;
    result.caption = info.windowCaption();

    const bool canResume = resume && m_product == number && m_hasCurrent;
    const QString resumeName = m_currentName;

    if (!findFileNoCase(m_programDir, info.executable)) {
        // Leaving the previous product's table open would let its buttons write into it while
        // this product is shown.
        m_table.close();
        m_product = 0;
        m_hasCurrent = false;
        m_currentName.clear();
        m_openError.clear();
        result.outcome = SwitchOutcome::NoExecutable;
        result.productControlsEnabled = false;
        result.headerButtons = HeaderButtons::DisableAll;
        return result;
    }

    m_table.close();
    m_product = number;
    m_hasCurrent = false;
    m_currentName.clear();
    m_openError.clear();

    if (!findFileNoCase(m_programDir, info.profileTable)) {
        m_openError = QStringLiteral("Die Profiltabelle \"%1\" fehlt im Programmverzeichnis "
                                     "\"%2\".")
                          .arg(info.profileTable, QDir::toNativeSeparators(m_programDir));
        result.outcome = SwitchOutcome::TableMissing;
        result.disableAll = true;
        result.headerButtons = HeaderButtons::DisableAll;
        result.okButtonEnabled = false;
        m_prompts.status(QString::fromUtf16(kStatusCannotOpenTable));
        return result;
    }

    QStringList names;
    try {
        m_table.setDirectory(utf8(m_programDir));
        m_table.setIndexFieldNames(kNameField);
        m_table.setTableName(utf8(info.profileTable));
        m_table.open();
        names = readNames();
    } catch (const pdx::Error& error) {
        m_table.close();
        m_openError = errorText(error);
        m_prompts.errorBox(m_openError);
        result.outcome = SwitchOutcome::OpenFailed;
        return result;
    }

    // A failed load is reported but does not stop the switch: the header must show the level
    // buttons of the product whose tree is shown, or a button of another level set would
    // write a code that means something else here.
    result.outcome = SwitchOutcome::Ok;
    result.headerButtons = HeaderButtons::ShowProductSet;
    result.okButtonEnabled = true;
    result.middleLevelsVisible = info.levelSet == LevelSet::Full;
    result.focusTree = true;
    result.list.names = names;

    if (canResume) {
        try {
            if (m_table.findKey(utf8(resumeName))) {
                m_currentName = resumeName;
                m_hasCurrent = true;
                result.resumed = true;
                result.list.text = resumeName;
                result.list.load = LoadOutcome::Loaded;
                return result;
            }
        } catch (const pdx::Error& error) {
            m_prompts.errorBox(errorText(error));
        }
    }
    result.list.text = names.isEmpty() ? QString() : names.first();
    result.list.load = loadItems(tree, result.list.text);
    return result;
}

QStringList ProfileStore::readNames()
{
    QStringList names;
    const int field = m_table.fieldIndex(kNameField);
    for (m_table.first(); !m_table.eof(); m_table.next())
        names << fromUtf8(m_table.asString(field));
    return names;
}

ProfileList ProfileStore::updateBox(PermissionTree& tree)
{
    ProfileList list;
    if (!isOpenFor(tree.product()))
        return list;
    m_hasCurrent = false;
    m_currentName.clear();
    try {
        list.names = readNames();
    } catch (const pdx::Error& error) {
        m_prompts.errorBox(errorText(error));
        list.load = LoadOutcome::Failed;
        return list;
    }
    list.text = list.names.isEmpty() ? QString() : list.names.first();
    list.load = loadItems(tree, list.text);
    return list;
}

LoadOutcome ProfileStore::loadItems(PermissionTree& tree, const QString& name)
{
    if (!isOpenFor(tree.product()))
        return LoadOutcome::NoSuchProfile;
    try {
        if (!m_table.findKey(utf8(name)))
            return LoadOutcome::NoSuchProfile;
        m_currentName = fromUtf8(m_table.asString(m_table.fieldIndex(kNameField)));
        m_hasCurrent = true;
    } catch (const pdx::Error& error) {
        m_prompts.errorBox(errorText(error));
        return LoadOutcome::Failed;
    }

    // Every item starts without a level: an empty field must not show, and a later save must
    // not store, the level of the profile shown before.
    PermissionTree::BulkUpdate bulk(tree);
    tree.clearStates();
    const bool full = tree.levelSet() == LevelSet::Full;
    try {
        for (PermissionItem* item : tree.items()) {
            if (item->isGroup()) {
                if (full)
                    tree.setState(item, level::InfoOnly);
                continue;
            }
            const int field = m_table.fieldIndex(utf8(fieldName(item->id())));
            const std::string text = m_table.asString(field);
            if (!text.empty())
                tree.setState(item, levelOf(m_table, field, text));
        }
    } catch (const pdx::Error& error) {
        m_prompts.errorBox(errorText(error));
        return LoadOutcome::Failed;
    }
    return LoadOutcome::Loaded;
}

bool ProfileStore::seekCurrentRow()
{
    // The cursor may have moved since the load (a walk, a lookup, another product's rows
    // coming and going), so the row is found again by the exact name it was loaded under.
    return m_table.findKey(utf8(m_currentName));
}

ListChangeResult ProfileStore::listChanged(PermissionTree& tree, const QString& text)
{
    ListChangeResult result;
    result.save = saveChanges(tree);
    if (result.save.ok())
        result.load = loadItems(tree, text);
    return result;
}

bool ProfileStore::okClicked(const PermissionTree& tree)
{
    return saveChanges(tree).ok();
}

} // namespace rw
