// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

// The tool's own pictures, drawn as SVG and compiled into this library.
// Every function needs a QGuiApplication (QIcon holds pixmaps).

namespace rw {

// A static library drops its Qt resources unless something references them; every
// function below calls this itself, so only code that opens ":/rw/pics/..." directly needs it.
void initWidgetResources();

namespace pics {

enum class HeaderPic {
    NewProfile,    // "neues Profil"
    DeleteProfile, // "Profil löschen"
    NoAccess,      // "kein Zugriff"
    ReadOnly,      // "nur Lesen"
    ReadAdd,       // "Lesen, Hinzuf..."
    Administrator, // "Administrator"
    PrintProfile,  // "Profil drucken"
};

// Number of pictures in the full (products 1, 2) and short (products 3, 4) symbol sets.
inline constexpr int fullSetSize = 6;
inline constexpr int shortSetSize = 3;

// State symbol n of a symbol set; a null icon for a code outside the set.
QIcon level(int code, bool shortSet);
// What the symbol means, in German, for screen readers; empty outside the set.
QString levelDescription(int code, bool shortSet);
// The symbol sets in index order: ImageList1 (6 pictures) and ImageList4 (3 pictures).
QList<QIcon> imageList1();
QList<QIcon> imageList4();
// One symbol rendered at size × size pixels (transparent background); null outside the set.
QImage levelImage(int code, bool shortSet, int size = 16);

QIcon tick();  // G: green tick, product version is sufficient
QIcon cross(); // R: red cross, product version too old
QIcon header(HeaderPic pic);
QIcon appIcon();
// A small grey "×" for a field's button that empties it; painted, not loaded, so that no
// image format needs loading for it.
QIcon clearField();

// Icon of a message box for the dialog types 0 to 3 (warning, error, information,
// confirmation); a null icon for any other type.
QIcon messageIcon(int dlgType);
// Short German description of that icon for screen readers; empty for any other type.
QString messageIconDescription(int dlgType);

// Renders one picture of this library (resource path) into an image; null when it cannot be
// read. Exposed so that callers and tests can check pictures pixel by pixel.
QImage render(const QString& resourcePath, int size);

} // namespace pics
} // namespace rw
