// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The profile table of the active product: switching the window to a product, listing and
// loading its profiles, saving them (with the care product's user update), creating and
// deleting profiles. No widgets: the main window calls these functions and applies the
// results to its controls. Questions, messages, error boxes and status texts go through
// rw::Prompts; every engine failure is shown there and reported in the result, never thrown.
//
// The window shows the hourglass around switchProduct()/resumeProduct() itself (the calls are
// synchronous, so a scoped override cursor restores it in every case).

#include "PermissionTree.h"
#include "Prompts.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pdx {
class Session;
class Table;
} // namespace pdx

namespace rw {

class Backups;

enum class LoadOutcome {
    Loaded,        // the named profile is the current row and the tree shows its levels
    NoSuchProfile, // no row has that exact name: tree and current row stay as they were
    Failed,        // a field was missing or unreadable; the error was shown, loading stopped
};

// What the profile list of the active product shows after UpdateBox.
struct ProfileList {
    QStringList names; // entries in the table's index order
    QString text;      // the list's text: the first name, or empty for an empty table
    LoadOutcome load = LoadOutcome::NoSuchProfile; // loading `text` into the tree
};

enum class SwitchOutcome {
    Ok,           // table open, list filled, first profile loaded
    NoExecutable, // the product's executable is missing from the program directory
    TableMissing, // executable present, profile table file missing
    OpenFailed,   // the table exists but the engine refused it (error already shown)
};

// What the header shows after a switch.
enum class HeaderButtons {
    Unchanged,
    ShowProductSet, // show and enable the product's profile and level buttons, hide all others
    DisableAll,     // disable every header profile and level button, hide nothing
};

// What the window applies after a switch, by outcome:
// - Ok: the product's label, list and tree enabled; its button set shown and enabled, the others
//   hidden; BitBtn1 enabled (a switch to a product without table disabled it before); M2/M3 as
//   middleLevelsVisible says; list entries and text from `list`; focus into the tree.
// - NoExecutable: the product's label, list and tree and every header profile and level button
//   disabled; nothing shown or hidden; the profile table is closed.
// - TableMissing: DisableAll (lists, trees, every header button, BitBtn1); the status text
//   "FEHLER: Kann Profiledatenbank nicht öffnen." is already written through Prompts::status.
// - OpenFailed: nothing changes but the caption; the engine's error is already shown.
struct SwitchResult {
    SwitchOutcome outcome = SwitchOutcome::OpenFailed;
    QString caption;                    // the window caption; set in every case
    bool productControlsEnabled = true; // the product's "Profil: " label, list and tree
    HeaderButtons headerButtons = HeaderButtons::Unchanged;
    bool disableAll = false;             // run DisableAll: all lists and trees, every button
    std::optional<bool> okButtonEnabled; // BitBtn1; nullopt leaves it as it is
    bool middleLevelsVisible = false;    // M2/M3 in the popup (Ok only)
    bool focusTree = false;              // give the product's tree the input focus
    bool resumed = false;                // resumeProduct(): the shown profile was found again
    ProfileList list;                    // Ok only: entries, text, the load
};

enum class SaveOutcome {
    NothingToSave, // the table is open but has no current row (empty, or none loaded)
    Saved,         // row stored; for the care product the users were handled
    RowFailed,     // the row could not be stored and was left as it was (error shown)
    UsersFailed,   // the row is stored, but reading INTNR or a user row failed (error shown)
};

// The user update of the care product.
struct UserUpdate {
    enum class Outcome {
        NoNumber,    // the profile has no INTNR value: nothing happened, silently
        NotPossible, // no user table file, it would not open, or it has no ProfilID
        Updated,     // count user rows got the profile's levels
        Failed,      // a user row failed; the rows before it keep their update (error shown)
    };
    Outcome outcome = Outcome::NoNumber;
    int count = 0;  // rows updated (also those before a failure)
    QString reason; // NotPossible: why, in German

    // The number of the original interface: -1 when no update was possible.
    int result() const { return outcome == Outcome::Updated ? count : -1; }
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::NothingToSave;
    std::optional<UserUpdate> users; // care product only, once the row is stored
    bool ok() const
    {
        return outcome == SaveOutcome::Saved || outcome == SaveOutcome::NothingToSave;
    }
};

// A pick from a profile list, or typed text committed with Enter or by leaving the list.
struct ListChangeResult {
    SaveResult save;
    std::optional<LoadOutcome> load; // not tried when the save failed
};

struct NewProfileResult {
    enum class Outcome {
        NotOpen,   // no table open for the product: nothing shown, nothing changed
        Cancelled, // the name input was cancelled
        Failed,    // the table refused the row; it was dropped (error shown)
        Created,   // stored; `list` names it and the tree shows its levels
    };
    Outcome outcome = Outcome::NotOpen;
    QString name;
    ProfileList list; // Created: entries, text (the new name), the load of the new profile
};

struct DeleteProfileResult {
    enum class Outcome {
        NotOpen,   // not used: a closed table is Failed, after the question
        Refused,   // the administrator's profile
        Cancelled, // "Nein" to the confirmation
        Failed,    // the engine refused the deletion or the table is closed (error shown);
                   // list not refreshed
        Deleted,   // the row is gone
        NotFound,  // no row had that name; the list is refreshed all the same
    };
    Outcome outcome = Outcome::NotOpen;
    ProfileList list; // Deleted, NotFound: the refreshed list with its first profile loaded
};

// File lookup in the program directory without regard to case, as files copied from Windows
// may have any case. Returns the path found, or nothing.
std::optional<QString> findFileNoCase(const QString& dir, const QString& fileName);

class ProfileStore {
public:
    // profileTab is the data module's ProfileTAB; programDir the program's directory (with or
    // without the trailing separator). All three must outlive the store.
    ProfileStore(pdx::Session& session, pdx::Table& profileTab, QString programDir,
                 Prompts& prompts);
    ~ProfileStore();
    ProfileStore(const ProfileStore&) = delete;
    ProfileStore& operator=(const ProfileStore&) = delete;

    // The product switch (suitempPageControl1Change) to tree.product(). On Ok the list is
    // filled and its first profile loaded into tree. TableMissing writes the status text;
    // OpenFailed shows the engine's error. NoExecutable closes the previous product's table so
    // that nothing can be written into it while another product is shown.
    SwitchResult switchProduct(PermissionTree& tree);

    // A later activation of the main window while tree.product() is still installed: like
    // switchProduct, but when the profile shown before is still in the table it becomes the
    // current row again and the tree keeps the levels it shows (unsaved changes included);
    // `resumed` tells, list.names is refreshed and the window may keep its list's text.
    // Otherwise the first profile is loaded as after a switch.
    SwitchResult resumeProduct(PermissionTree& tree);

    // The main window was deactivated: the table is closed; the shown profile is remembered.
    void closeTable();

    // Every table is backed up there before this run first writes to it; none without.
    void setBackups(Backups* backups) { m_backups = backups; }

    // Whether the profile table is open for this product.
    bool isOpenFor(int product) const;
    // The name of the current row (the profile last loaded), empty when there is none.
    const QString& currentName() const { return m_currentName; }
    // Why the product's table did not open at the last switch (already shown then); empty when
    // it opened.
    const QString& openError() const { return m_openError; }

    // UpdateBox: the names from the open table in its order, the first one as the list's
    // text, and that profile loaded.
    ProfileList updateBox(PermissionTree& tree);

    // LoadItems: exact key lookup of name. Every item loses its state first, grouping items of
    // the full level set get InfoOnly, every other item the integer of its non-empty field.
    LoadOutcome loadItems(PermissionTree& tree, const QString& name);

    // SaveChanges: the tree's levels into the current row (items without a level and
    // grouping items are not written); for the care product the user update follows, with
    // its message. A table that is not open (its open failed) is the engine's error, shown,
    // and RowFailed; an open table without a current row is NothingToSave.
    SaveResult saveChanges(const PermissionTree& tree);

    // suitempComboBox1Change: save the shown profile, then load the one named by text; also a
    // typed name committed with Enter or by leaving the list.
    ListChangeResult listChanged(PermissionTree& tree, const QString& text);

    // suitempBitBtn1Click: save; true when the window may close (no error was shown).
    bool okClicked(const PermissionTree& tree);

    // newBTNClick: asks for a name, stores a new row with full access, loads it.
    NewProfileResult newProfile(PermissionTree& tree);

    // DeleteBTNClick: deletes the profile that the list's text names, after confirmation. On a
    // table that is not open, the notice or question comes first, then the engine's error
    // (Failed).
    DeleteProfileResult deleteProfile(PermissionTree& tree, const QString& listText);

private:
    // UpdateAssociatedUsers: copies the current profile row's fields "0".."200", "1000",
    // "2000" into every row of "KUR_UserID.DB" whose ProfilID equals number.
    UserUpdate updateAssociatedUsers(const QString& number);
    SwitchResult openProduct(PermissionTree& tree, bool resume);
    // Throws the engine's error unless the table is open for this product.
    void requireOpenFor(int number);
    QStringList readNames();
    bool seekCurrentRow();
    void writeLevels(const PermissionTree& tree);
    void fillNewRow(int product, const QString& name);
    void updateUsers(const QString& number, int idField, UserUpdate& result);

    pdx::Session& m_session;
    pdx::Table& m_table;
    QString m_programDir;
    Prompts& m_prompts;
    std::unique_ptr<pdx::Table> m_userTab; // PD_UserIDTab
    int m_product = 0;                     // product the table was last set up for
    QString m_currentName;                 // exact name of the current row
    QString m_openError;                   // why the table did not open at the last switch
    bool m_hasCurrent = false;
    Backups* m_backups = nullptr;
    void backUp(const pdx::Table& table);
};

// The window caption while product (1..4) is active.
QString productCaption(int product);

} // namespace rw
