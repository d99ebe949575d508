// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/Manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>

namespace
{
const QString FilesKey = QStringLiteral("files");
const QString FormatKey = QStringLiteral("format");
constexpr int Format = 1;

QJsonValue Optional(const std::optional<qint64> &value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

std::optional<qint64> OptionalNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return qint64(value.toDouble());
}

QDateTime ParseTime(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString SizeText(qint64 size)
{
    return size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(size);
}
} // namespace

const QString cManifest::FileName = QStringLiteral("orvel-backup.manifest.json");

QJsonObject rManifestEntry::ToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("table"), table);
    object.insert(QStringLiteral("query"), query);
    object.insert(QStringLiteral("dataFile"), dataFile);
    object.insert(QStringLiteral("rowsCopied"), Optional(rowsCopied));
    object.insert(QStringLiteral("size"), Optional(size));
    object.insert(QStringLiteral("sha256"),
                  sha256.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(sha256));
    object.insert(QStringLiteral("started"), cManifest::TimeText(started));
    object.insert(QStringLiteral("ended"), cManifest::TimeText(ended));
    object.insert(QStringLiteral("bcpExitStatus"),
                  bcpExitStatus ? QJsonValue(*bcpExitStatus) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("failed"), failed);
    object.insert(QStringLiteral("firstErrorLine"), firstErrorLine);
    object.insert(QStringLiteral("server"), server);
    object.insert(QStringLiteral("database"), database);
    object.insert(QStringLiteral("user"), user);
    object.insert(QStringLiteral("programVersion"), programVersion);
    if (!layoutFile.isEmpty())
        object.insert(QStringLiteral("layoutFile"), layoutFile);
    return object;
}

rManifestEntry rManifestEntry::FromJson(const QString &dataFile, const QJsonObject &object)
{
    rManifestEntry entry;
    entry.dataFile = dataFile;
    entry.table = object.value(QStringLiteral("table")).toString();
    entry.query = object.value(QStringLiteral("query")).toString();
    entry.rowsCopied = OptionalNumber(object.value(QStringLiteral("rowsCopied")));
    entry.size = OptionalNumber(object.value(QStringLiteral("size")));
    entry.sha256 = object.value(QStringLiteral("sha256")).toString();
    entry.started = ParseTime(object.value(QStringLiteral("started")));
    entry.ended = ParseTime(object.value(QStringLiteral("ended")));
    const QJsonValue status = object.value(QStringLiteral("bcpExitStatus"));
    if (status.isDouble())
        entry.bcpExitStatus = status.toInt();
    // An entry that does not say its export worked is taken as failed.
    entry.failed = object.value(QStringLiteral("failed")).toBool(true);
    entry.firstErrorLine = object.value(QStringLiteral("firstErrorLine")).toString();
    entry.server = object.value(QStringLiteral("server")).toString();
    entry.database = object.value(QStringLiteral("database")).toString();
    entry.user = object.value(QStringLiteral("user")).toString();
    entry.programVersion = object.value(QStringLiteral("programVersion")).toString();
    entry.layoutFile = object.value(QStringLiteral("layoutFile")).toString();
    return entry;
}

QString cManifest::PathIn(const QString &folder)
{
    return QDir(folder).filePath(FileName);
}

namespace
{
// A JSON value in its compact form, without the brackets of the array that carries it.
QByteArray CompactJson(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
} // namespace

cManifest::State cManifest::Load(const QString &folder, QString *error)
{
    m_entries.clear();
    m_rest = QJsonObject();
    QFile file(PathIn(folder));
    if (!file.exists())
        return State::Absent;
    const auto broken = [error](const QString &why) {
        if (error)
            *error = why;
        return State::Broken;
    };
    if (!file.open(QIODevice::ReadOnly))
        return broken(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return broken(
            QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return broken(QStringLiteral("it holds no JSON object"));
    QJsonObject root = document.object();
    const QJsonValue files = root.value(FilesKey);
    if (!files.isObject())
        return broken(QStringLiteral("it has no \"files\" object"));
    const QJsonObject entries = files.toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        if (!it.value().isObject())
            return broken(QStringLiteral("the entry of \"%1\" is no object").arg(it.key()));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        m_entries[it.key()] = {it.value().toObject(), EntryLine(it.key(), it.value())};
    root.remove(FilesKey);
    m_rest = root;
    return State::Read;
}

QByteArray cManifest::EntryLine(const QString &dataFile, const QJsonValue &entry)
{
    return CompactJson(dataFile) + ": " + CompactJson(entry);
}

bool cManifest::Save(const QString &folder, QString *error) const
{
    // Written by hand rather than as one document: with every entry formatted again, a save
    // after each of a thousand tables would cost as much as formatting a million entries.
    QByteArray &text = m_text;
    text.resize(0);
    text += "{\n    \"" + FilesKey.toLatin1() + "\": {";
    bool first = true;
    for (const auto &[key, stored] : m_entries) {
        text += first ? "\n        " : ",\n        ";
        text += stored.line;
        first = false;
    }
    text += first ? "}" : "\n    }";
    QJsonObject rest = m_rest;
    rest.insert(FormatKey, Format);
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it)
        text += ",\n    " + CompactJson(it.key()) + ": " + CompactJson(it.value());
    text += "\n}\n";
    QSaveFile file(PathIn(folder));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(text);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString cManifest::KeepAside(const QString &folder, QString *error)
{
    const QString path = PathIn(folder);
    QString target = path + QStringLiteral(".broken");
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".broken.%1").arg(n);
    QFile file(path);
    if (!file.rename(target)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    return target;
}

std::optional<rManifestEntry> cManifest::Entry(const QString &dataFile) const
{
    const auto found = m_entries.find(dataFile);
    if (found == m_entries.end())
        return std::nullopt;
    return rManifestEntry::FromJson(dataFile, found->second.object);
}

void cManifest::Put(const rManifestEntry &entry)
{
    const QJsonObject object = entry.ToJson();
    m_entries[entry.dataFile] = {object, EntryLine(entry.dataFile, object)};
}

bool cManifest::Remove(const QString &dataFile)
{
    return m_entries.erase(dataFile) > 0;
}

QStringList cManifest::DataFiles() const
{
    QStringList files;
    for (const auto &[dataFile, stored] : m_entries)
        files.append(dataFile);
    return files;
}

std::optional<qint64> cManifest::RowsCopied(const QString &bcpOutput)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+) rows copied\\.\\s*$"),
                                            QRegularExpression::MultilineOption);
    std::optional<qint64> rows;
    for (auto it = pattern.globalMatch(bcpOutput); it.hasNext();) {
        bool ok = false;
        const qint64 value = it.next().captured(1).toLongLong(&ok);
        if (ok)
            rows = value;
    }
    return rows;
}

bool cManifest::Fingerprint(const QString &path, qint64 *size, QString *sha256, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *size = file.size();
    *sha256 = QString::fromLatin1(hash.result().toHex());
    return true;
}

rFileCheck cManifest::Check(const std::optional<rManifestEntry> &entry, const QString &path)
{
    if (!entry)
        return {rFileCheck::Outcome::NoEntry, QString()};
    const QString name = QFileInfo(path).fileName();
    const QString when = TimeText(entry->ended);
    const auto refused = [](const QString &message) {
        return rFileCheck{rFileCheck::Outcome::Refused, message};
    };
    if (entry->failed)
        return refused(QStringLiteral("Not loaded: the export of %1 on %2 failed%3")
                           .arg(name, when,
                                entry->firstErrorLine.isEmpty()
                                    ? QString()
                                    : QStringLiteral(": ") + entry->firstErrorLine));
    if (!entry->size || entry->sha256.isEmpty())
        return refused(QStringLiteral("Not loaded: the manifest entry of %1 (exported on %2) "
                                      "records no size or SHA-256")
                           .arg(name, when));
    const QFileInfo info(path);
    if (!info.exists())
        return refused(QStringLiteral("Not loaded: data file %1 is missing; it was exported on %2 "
                                      "(%3)")
                           .arg(name, when, SizeText(*entry->size)));
    qint64 size = 0;
    QString sha256;
    QString error;
    if (info.size() != *entry->size)
        return refused(QStringLiteral("Not loaded: data file %1 is %2, but %3 when exported on %4")
                           .arg(name, SizeText(info.size()), SizeText(*entry->size), when));
    if (!Fingerprint(path, &size, &sha256, &error))
        return refused(QStringLiteral("Not loaded: data file %1 (exported on %2) cannot be "
                                      "read: %3")
                           .arg(name, when, error));
    if (size != *entry->size)
        return refused(QStringLiteral("Not loaded: data file %1 is %2, but %3 when exported on %4")
                           .arg(name, SizeText(size), SizeText(*entry->size), when));
    if (sha256.compare(entry->sha256, Qt::CaseInsensitive) != 0)
        return refused(
            QStringLiteral("Not loaded: data file %1 differs from the one exported on "
                           "%2: same size (%3), SHA-256 %4... instead of %5...")
                .arg(name, when, SizeText(size), sha256.left(16), entry->sha256.left(16)));
    return {rFileCheck::Outcome::Matches, QString()};
}

QString cManifest::TimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    return time.toUTC().toString(Qt::ISODateWithMs);
}
