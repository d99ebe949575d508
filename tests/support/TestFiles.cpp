// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace TestSupport
{
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A file that cannot be opened ends the whole test process at once, instead of failing a
    // single check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QString OutputFolder()
{
    // ORVEL_TEST_OUTPUT takes precedence; otherwise test-output under the current folder is used.
    // Either folder is created with its parents on every call.
    QString folder = qEnvironmentVariable("ORVEL_TEST_OUTPUT");
    if (folder.isEmpty())
        folder = QDir::currentPath() + QStringLiteral("/test-output");
    QDir().mkpath(folder);
    return folder;
}

QList<QJsonObject> BcpLogLines(const QString &path)
{
    QList<QJsonObject> lines;
    // One JSON object per line; empty lines, including the one after the final newline, are
    // skipped. A line that is not a JSON object gives an empty object.
    for (const QByteArray &line : ReadFile(path).split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

QStringList BcpArguments(const QJsonObject &logLine)
{
    QStringList arguments;
    // The "args" array, read as strings; a missing key gives an empty list.
    for (const QJsonValue &value : logLine.value(QStringLiteral("args")).toArray())
        arguments.append(value.toString());
    return arguments;
}
} // namespace TestSupport
