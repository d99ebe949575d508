// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest of a backup folder, "orvel-backup.manifest.json": what each export wrote, one entry
// per data file, so that an import can tell whether a data file is the one exported and how many
// rows it holds.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

// What the export of one data file produced.
struct rManifestEntry {
    QString table;
    // The entry's query; empty for a table export.
    QString query;
    // The data file's name, without its folder; the entry's key.
    QString dataFile;
    // The rows copied as bcp reported them ("N rows copied."); none when it reported none.
    std::optional<qint64> rowsCopied;
    // The data file's size and SHA-256 (lower-case hexadecimal) when the export ended; none when
    // there was no file to read.
    std::optional<qint64> size;
    QString sha256;
    // When the table's export started and ended, in UTC.
    QDateTime started;
    QDateTime ended;
    // bcp's exit status; none when it did not start or was ended by a signal.
    std::optional<int> bcpExitStatus;
    bool failed = false;
    QString firstErrorLine;
    // The connection it was exported from; never its password.
    QString server;
    QString database;
    QString user;
    QString programVersion;
    // The layout file saved beside the data file after the export, by name; empty when none.
    QString layoutFile;

    QJsonObject ToJson() const;
    static rManifestEntry FromJson(const QString &dataFile, const QJsonObject &object);
};

// What a check of a data file against its manifest entry found.
struct rFileCheck {
    enum class Outcome {
        // Size and SHA-256 are those of the entry; its export worked.
        Matches,
        // No manifest lists the file (an older backup).
        NoEntry,
        // Not to be loaded: the file differs, is missing or unreadable, or its export failed.
        Refused,
    };
    Outcome outcome = Outcome::NoEntry;
    // For a refusal, what differs and when the file was exported.
    QString message;
};

class cManifest
{
public:
    static const QString FileName; // "orvel-backup.manifest.json"
    // The manifest's path in the folder (with or without a final "/").
    static QString PathIn(const QString &folder);

    enum class State { Absent, Read, Broken };
    // Reads the manifest of the folder; without one, or when it cannot be parsed (`error` then
    // says why), the manifest is empty.
    State Load(const QString &folder, QString *error = nullptr);
    // Writes the manifest to the folder through a temporary file that replaces the old one in one
    // step, so that a reader, or a run killed at any moment, finds the old manifest or the new
    // one, whole. False, with `error` set, when it could not be written. The save is not flushed
    // to the disk: a run saves after each table and flushes once, at its end, with FlushFolder().
    bool Save(const QString &folder, QString *error = nullptr) const;
    // Waits until what was written in the folder (data files and manifest) is on the disk; false,
    // with `error` set, when the system reports that it could not be written.
    static bool FlushFolder(const QString &folder, QString *error = nullptr);

    // Moves a manifest that cannot be parsed out of the way, to the first free name of
    // "<manifest>.broken", "<manifest>.broken.1", ...; the path it was moved to, or empty (with
    // `error` set) when it could not be moved.
    static QString KeepAside(const QString &folder, QString *error = nullptr);

    // Removes what a save killed midway left in the folder: its new manifest, or the old one it
    // had just replaced.
    static void RemoveLeftovers(const QString &folder);

    std::optional<rManifestEntry> Entry(const QString &dataFile) const;
    // Adds the entry, or replaces the one of the same data file; the other entries stay as they
    // are, fields this program does not know included.
    void Put(const rManifestEntry &entry);
    // False when there was no such entry.
    bool Remove(const QString &dataFile);
    // Takes the entry out of the manifest that Save writes but keeps it, so that PutBack can
    // return it as it was; false when there was no such entry. Put or Remove of the same data
    // file drop the kept entry.
    bool SetAside(const QString &dataFile);
    // Returns the entries set aside to the manifest; false when there were none.
    bool PutBack();
    QStringList DataFiles() const;
    bool IsEmpty() const { return m_entries.empty(); }

    // The rows that bcp's output reports copied: the number of its last "N rows copied." line.
    static std::optional<qint64> RowsCopied(const QString &bcpOutput);
    // The size and SHA-256 of a file, read in blocks; false with `error` set when it cannot be
    // read.
    static bool Fingerprint(const QString &path, qint64 *size, QString *sha256,
                            QString *error = nullptr);
    // The data file at `path` checked against its entry: its size first, then its SHA-256.
    static rFileCheck Check(const std::optional<rManifestEntry> &entry, const QString &path);
    // A time as the manifest writes it: UTC, ISO 8601, to the millisecond.
    static QString TimeText(const QDateTime &time);

private:
    static QByteArray EntryLine(const QString &dataFile, const QJsonValue &entry);

    // Each entry by its data file: the object, and its line as the file holds it, led by the
    // comma that the first entry goes without, so that a save after each table writes
    // the other entries without formatting them again.
    struct rStored {
        QJsonObject object;
        QByteArray line;
    };
    std::map<QString, rStored> m_entries;
    std::map<QString, rStored> m_aside;
    // The manifest's other members, kept as they were read.
    QJsonObject m_rest;
};
