// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <optional>

namespace {

// The key is looked up both in the raw file text and through QSettings, as "Session/Passwords".
const QString kSection = QStringLiteral("Session");
const QString kKey = QStringLiteral("Passwords");
// Used only when the key is absent altogether; a present but empty value gives an empty list
// instead.
const QString kDefaultPassword = QStringLiteral("kwolbe");

// Settings files are small; a larger file is no settings file of ours.
constexpr qint64 kMaxSettingsFileSize = 1 << 20;

// The value of Passwords in [Session] as the file holds it. The settings reader takes an
// unquoted ";" for the start of a comment and would drop every password after the first.
std::optional<QString> rawIniValue(const QString& fileName)
{
    QFile file(fileName);
    // The file type and size are checked before opening, so a non-regular or oversized file is
    // never read.
    if (!QFileInfo(fileName).isFile() || file.size() > kMaxSettingsFileSize ||
        !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Splitting on '\n' and then trimming each line also removes the '\r' of Windows line ends.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header line resets inSection, so only keys under an exact, case-sensitive
            // "[Session]" header match.
            inSection = line == QLatin1Char('[') + kSection + QLatin1Char(']');
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 skips lines without '=' and lines starting with it; the first matching line
        // wins, and its value is returned untrimmed, quotes included.
        if (inSection && equals > 0 && line.left(equals).trimmed() == kKey)
            return line.mid(equals + 1);
    }
    return std::nullopt;
}

} // namespace

QStringList splitPasswordList(const QString& text)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    // Trims the collected text and drops empty entries, so "a;;b" or a trailing separator yields
    // no blank password.
    auto finish = [&] {
        const QString entry = current.trimmed();
        if (!entry.isEmpty())
            entries << entry;
        current.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A lone backslash at the very end has no next character, falls through to the last branch
        // and is kept as itself.
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            current += text[++i];
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(';') || (c == QLatin1Char(',') && !quoted))
            finish();
        else
            current += c;
    }
    finish();
    return entries;
}

QStringList sessionPasswords(const QSettings& settings)
{
    // On Windows the native format is the registry, whose fileName is no file, so rawIniValue
    // gives nullopt and the QSettings value below is used.
    if (settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat) {
        if (const std::optional<QString> raw = rawIniValue(settings.fileName()))
            return splitPasswordList(*raw);
    }
    const QVariant value = settings.value(kSection + QLatin1Char('/') + kKey);
    if (!value.isValid())
        return {kDefaultPassword};
    QStringList entries;
    // A comma-separated INI value can come back as several strings; each one is split again, so
    // ";" and escapes still separate entries.
    for (const QString& part : value.toStringList())
        entries << splitPasswordList(part);
    return entries;
}
