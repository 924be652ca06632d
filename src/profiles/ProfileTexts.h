// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The German texts that the profile layer shows. Kept in one place so the window and the
// tests use exactly the same words.

#include <QString>

namespace rw {

// Status line after the product switch found the product's table file missing.
inline constexpr const char16_t* kStatusCannotOpenTable =
    u"FEHLER: Kann Profiledatenbank nicht öffnen.";

// Status line while and after the care product's users get a saved profile's levels.
inline constexpr const char16_t* kStatusUpdatingUsers =
    u"Bitte warten, aktualisiere assoziierte Benutzer...";
inline constexpr const char16_t* kStatusUsersDone = u"... fertig";

// The name input of a new profile (the dialog's buttons are "OK" and "Abbruch").
inline constexpr const char16_t* kNewProfileCaption = u"Name des Profils eingeben ...";
inline constexpr const char16_t* kNewProfilePrompt = u"Name:";
inline constexpr const char16_t* kProfileExists =
    u"Ein Profil mit diesem Namen ist bereits vorhanden.";

// Deleting.
inline constexpr const char16_t* kAdministratorName = u"Administrator";
inline constexpr const char16_t* kAdministratorNotDeletable =
    u"Das Benutzerprofil des Administrators kann nicht gelöscht werden.";

// "Möchten Sie das Benutzerprofil >>name<< wirklich löschen?"
QString deleteQuestion(const QString& name);

// Creating and deleting move rows and change the table's indexes, which the products must not
// see half-done: while one of them holds the table's directory these are refused, with the
// buttons "Wiederholen" and "Abbrechen".
inline constexpr const char16_t* kNewProfileWaitsForProducts =
    u"Das Profil kann erst angelegt werden, wenn alle Zelvo-Programme an allen Arbeitsplätzen "
    u"beendet sind.";
inline constexpr const char16_t* kDeleteProfileWaitsForProducts =
    u"Das Profil kann erst gelöscht werden, wenn alle Zelvo-Programme an allen Arbeitsplätzen "
    u"beendet sind.";

// text, then the lock file found (lockFile: its path; holder: what the engine found on it,
// e.g. "die Sperrdatei PDOXUSRS.LCK ist belegt") and how to go on.
QString productsRunningMessage(const char16_t* text, const QString& lockFile,
                               const QString& holder);

// "Aktualisierung für n Benutzer anhand des geänderten Profils vorgenommen"
QString usersUpdatedMessage(int count);

// "Die Benutzer konnten nicht aktualisiert werden: " followed by the reason.
QString usersNotUpdatedMessage(const QString& reason);

} // namespace rw
