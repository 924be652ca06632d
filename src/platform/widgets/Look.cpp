// SPDX-License-Identifier: GPL-3.0-or-later
#include "Look.h"

#include "Pictures.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace rw {

QString lookFontFamily()
{
    // Tahoma first; the fallbacks are narrow sans faces so that the fixed button and label
    // sizes of the window still hold their captions.
    static const char* const candidates[] = {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans",
                                             "Liberation Sans", "Arial"};
    const QStringList installed = QFontDatabase::families();
    for (const char* name : candidates) {
        const QString family = QString::fromLatin1(name);
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    sans.setFamilies({});
    return QFontInfo(sans).family();
}

QFont lookFont(bool bold)
{
    QFont font(lookFontFamily());
    font.setPointSize(8);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

namespace {

QPalette lookPalette()
{
    // A cool light grey frame with blue selection: close to the skinned originals without
    // copying any of their pictures.
    QPalette p;
    const QColor window(0xEC, 0xEF, 0xF4);
    const QColor base(0xFF, 0xFF, 0xFF);
    const QColor text(0x1A, 0x1A, 0x1A);
    const QColor button(0xE3, 0xE8, 0xF0);
    const QColor highlight(0x2F, 0x6F, 0xC0);
    const QColor disabledText(0x8A, 0x8F, 0x98);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF6, 0xF9));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::PlaceholderText, disabledText);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

void loadGermanTranslations(QApplication& app)
{
    // Qt's own buttons and dialogs (print preview, page setup, file dialogs) are meant to speak
    // German like the rest of the tool, whatever locale the user's system has.
    // The Windows build carries them inside the program (a static Qt has no translations
    // directory of its own); elsewhere they are Qt's installed ones.
    const QString dirs[] = {QStringLiteral(":/rw/translations"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& dir : dirs) {
        for (const char* name : {"qtbase_de", "qt_de"}) {
            auto* translator = new QTranslator(&app);
            if (translator->load(QString::fromLatin1(name), dir)) {
                app.installTranslator(translator);
                // qt_de is a meta catalogue over qtbase_de and the other modules; one is enough.
                return;
            }
            delete translator;
        }
    }
}

} // namespace

// Palette only, no application style sheet: a style sheet would put every widget under
// Qt's style-sheet style and change sizes the fixed layout of the main window relies on.
void applyLook(QApplication& app)
{
    initWidgetResources();
    // A second call would stack a second set of translators.
    static const char* const appliedMark = "rwLookApplied";
    if (app.property(appliedMark).toBool())
        return;
    app.setProperty(appliedMark, true);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(lookPalette());
    app.setFont(lookFont());
    loadGermanTranslations(app);
    app.setWindowIcon(pics::appIcon());
}

} // namespace rw
