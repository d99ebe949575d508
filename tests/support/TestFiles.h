// SPDX-License-Identifier: GPL-3.0-or-later
// Files that tests read and write, with Qt Core alone, so that engine tests need no window library.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace TestSupport
{
// The whole content of a file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);
void WriteFile(const QString &path, const QByteArray &bytes);

// Where tests leave pictures and other output for a person to look at.
QString OutputFolder();
// The runs that the stand-in bcp logged, one JSON object a run, and the arguments of one.
QList<QJsonObject> BcpLogLines(const QString &path);
QStringList BcpArguments(const QJsonObject &logLine);
} // namespace TestSupport
