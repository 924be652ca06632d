// SPDX-License-Identifier: GPL-3.0-or-later
// A PDF's text as poppler's pdftotext (RW_PDFTOTEXT, the build machine's) reads it.
#pragma once

#include "Portable.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

namespace rwtest {

// The text of pdf in UTF-8, pages separated by form feeds; options such as "-layout" come
// first. Files in and out, never pipes: the Windows tests run under wine, where pdftotext is a
// program of the build machine.
inline QString pdfText(const QString& pdf, const QStringList& options = {})
{
    // The text goes beside the test's files, not among them.
    QTemporaryDir textDir;
    EXPECT_TRUE(textDir.isValid());
    const QString text = textDir.filePath(QStringLiteral("pdf.txt"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments = options;
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8")
              << QString::fromStdString(buildMachinePath(pdf.toStdString()))
              << QString::fromStdString(buildMachinePath(text.toStdString()));
    QFile::remove(text);
    p.start(QStringLiteral(RW_PDFTOTEXT), arguments);
    if (p.waitForFinished(60000)) {
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "pdftotext " << pdf.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << "pdftotext " << pdf.toStdString();
    } else {
        // Under wine a program of the build machine runs apart from the handle its start
        // returned, which ends at once: wait for the text itself. pdftotext closes every page,
        // the last one too, with a form feed, and its -bbox page with the end of the HTML.
        QDeadlineTimer deadline(60000);
        qint64 lastSize = -1;
        for (;;) {
            QFile file(text);
            const qint64 size = file.size();
            if (size > 0 && size == lastSize && file.open(QIODevice::ReadOnly) &&
                file.seek(std::max<qint64>(0, size - 8))) {
                const QByteArray end = file.readAll();
                if (end.endsWith('\f') || end.trimmed().endsWith("</html>"))
                    break;
            }
            lastSize = size;
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "pdftotext wrote no text for " << pdf.toStdString();
                return {};
            }
            QThread::msleep(100);
        }
    }
    QFile file(text);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << text.toStdString();
    return QString::fromUtf8(file.readAll());
}

} // namespace rwtest
