// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/Manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
// The root key under which entries sit, each keyed by its data file name.
const QString FilesKey = QStringLiteral("files");
const QString FormatKey = QStringLiteral("format");
// Written into every save under FormatKey, replacing whatever value Load kept.
constexpr int Format = 1;

// A missing value is written as JSON null, so that OptionalNumber reads it back as none. A present
// one becomes a JSON number, which is a double.
QJsonValue Optional(const std::optional<qint64> &value)
{
    return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
}

// Null, a missing key and a string all read as none. A number is truncated to a whole one by the
// conversion.
std::optional<qint64> OptionalNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return qint64(value.toDouble());
}

// Missing or malformed text gives an invalid QDateTime, which TimeText writes back as an empty
// string.
QDateTime ParseTime(const QJsonValue &value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

// For example, 1 gives "1 byte" and 2048 gives "2048 bytes".
QString SizeText(qint64 size)
{
    return size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(size);
}
} // namespace

const QString cManifest::FileName = QStringLiteral("orvel-backup.manifest.json");

// An absent hash or exit status is written as null rather than left out, so the entry always has
// the same keys. layoutFile is the only key written just when it has a value.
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

// The data file is taken from the key the entry is stored under, not from the object's own
// "dataFile" value.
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
    // Set only when the value is a number; otherwise it stays unset.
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
    // QJsonDocument takes only an array or an object, so the value is wrapped in a one-element
    // array and the brackets are cut off. For the string "a" the compact text is ["a"], and the
    // result is "a" with its quotes.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// False, with `error` set to the text of errno.
bool SystemError(QString *error)
{
    // errno must still hold the failing call's code here. The fail lambda in ReplaceFile restores
    // it after close and unlink for that reason.
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Writes the pieces one after the other, as few calls as the system allows.
bool WriteAll(int descriptor, std::vector<QByteArrayView> pieces)
{
    // Empty pieces are dropped, so every vector handed to writev has bytes to write.
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const QByteArrayView piece : pieces)
        if (!piece.isEmpty())
            vectors.push_back({const_cast<char *>(piece.data()), size_t(piece.size())});
    // IOV_MAX when the system reports one, otherwise 16, and never more than 1024 vectors per
    // call.
    const int most =
        int(std::min<long>(::sysconf(_SC_IOV_MAX) > 0 ? ::sysconf(_SC_IOV_MAX) : 16, 1024));
    size_t next = 0;
    while (next < vectors.size()) {
        const int count = int(std::min<size_t>(vectors.size() - next, size_t(most)));
        ssize_t written = ::writev(descriptor, vectors.data() + next, count);
        // A call interrupted by a signal before writing anything is simply retried.
        if (written < 0 && errno == EINTR)
            continue;
        // A call that writes nothing ends the write with false rather than looping forever.
        if (written <= 0)
            return false;
        // Past the pieces written whole, into the one written in part.
        while (next < vectors.size() && size_t(written) >= vectors[next].iov_len)
            written -= ssize_t(vectors[next++].iov_len);
        // Example: pieces of 10, 20 and 5 bytes with 25 written. The loop above passes the first
        // piece, leaving 15. The second piece then starts 15 bytes further in with 5 bytes left.
        if (written > 0) {
            vectors[next].iov_base = static_cast<char *>(vectors[next].iov_base) + written;
            vectors[next].iov_len -= size_t(written);
        }
    }
    return true;
}

// The name of a new manifest while it is written: hidden, beside the manifest, and found again
// by LeftoverPattern when a run was killed before it could rename or remove it.
QByteArray TemporaryName(const QString &folder)
{
    // The random part is a 64-bit number in base 36 (lowercase letters and digits). A name that
    // already exists is retried by the caller's O_EXCL loop.
    return QFile::encodeName(QDir(folder).filePath(
        QStringLiteral(".%1.%2.part")
            .arg(cManifest::FileName,
                 QString::number(QRandomGenerator::global()->generate64(), 36))));
}

const QRegularExpression &LeftoverPattern()
{
    // Anchored on both ends, with the file name escaped, so only names of TemporaryName's form
    // match.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.%1\\.[0-9a-z]+\\.part$")
            .arg(QRegularExpression::escape(cManifest::FileName)));
    return pattern;
}

// Replaces the file at `path` by one holding the pieces, in one step: they go to a new file in
// the same folder, which then takes the old one's name. The new file keeps the old one's
// permissions. Unlike QSaveFile it does not wait for the disk, which a save after each of a
// thousand tables cannot afford: the run flushes its folder once, at its end.
bool ReplaceFile(QString path, std::vector<QByteArrayView> pieces, QString *error)
{
    // For a symbolic link, the file it points to is replaced, so the link itself survives.
    const QFileInfo info(path);
    if (info.isSymLink())
        path = info.symLinkTarget();
    const QByteArray target = QFile::encodeName(path);
    struct stat existing;
    // Whether an old file exists decides two things: whether its mode is copied, and whether a
    // name exchange is tried.
    const bool exists = ::stat(target.constData(), &existing) == 0;

    QByteArray temporary;
    int descriptor = -1;
    // Up to 100 tries while the random name is taken; any other error stops at once.
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporary = TemporaryName(QFileInfo(path).absolutePath());
        // The 0666 mode is narrowed by the umask. When an old file exists, fchmod below gives the
        // new one the old file's mode instead.
        descriptor = ::open(temporary.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0)
        return SystemError(error);
    // Saves errno across close and unlink so that the reported error is the first failure. The
    // temporary file is always removed.
    const auto fail = [&] {
        const int saved = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporary.constData());
        errno = saved;
        return SystemError(error);
    };
    if (exists && ::fchmod(descriptor, existing.st_mode & 07777) != 0)
        return fail();
    if (!WriteAll(descriptor, std::move(pieces)))
        return fail();
    // close can report a write that failed late, so its result counts as a failure too.
    const int closed = ::close(descriptor);
    descriptor = -1;
    if (closed != 0)
        return fail();
    // The new file and the old one swap names, and the old one goes. Renamed over an old file,
    // a new one is written to the disk at once on ext4; swapped, it waits for the flush at the
    // end of the run like the data files.
    if (exists && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(),
                              RENAME_EXCHANGE) == 0) {
        ::unlink(temporary.constData());
        return true;
    }
    // Reached when there was no old file or the exchange did not succeed. A plain rename replaces
    // the target in one step.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail();
    return true;
}
} // namespace

// Clears every entry first, so a broken or absent file leaves an empty manifest. Keys of the root
// other than "files" are kept and written back by Save.
cManifest::State cManifest::Load(const QString &folder, QString *error)
{
    m_entries.clear();
    m_aside.clear();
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
    // Every entry is checked before any is stored, so a broken file never leaves some entries
    // loaded.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        if (!it.value().isObject())
            return broken(QStringLiteral("the entry of \"%1\" is no object").arg(it.key()));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        m_entries[it.key()] = {it.value().toObject(), EntryLine(it.key(), it.value())};
    root.remove(FilesKey);
    m_rest = root;
    return State::Read;
}

// The separating comma comes first so that Save can drop it for the first entry. For example, key
// "t.dat" with {"a":1} gives a comma, a newline, eight blanks, then "t.dat": {"a":1}.
QByteArray cManifest::EntryLine(const QString &dataFile, const QJsonValue &entry)
{
    return ",\n        " + CompactJson(dataFile) + ": " + CompactJson(entry);
}

bool cManifest::Save(const QString &folder, QString *error) const
{
    // Written by hand rather than as one document, from the lines each entry keeps: formatted
    // again, or even copied into one text, the entries of a save after each of a thousand tables
    // would cost a thousand times more than the one entry that changed.
    const QByteArray head = "{\n    " + CompactJson(FilesKey) + ": {";
    std::vector<QByteArrayView> pieces;
    pieces.reserve(m_entries.size() + 2);
    pieces.emplace_back(head);
    // pieces.size() == 1 means only the head is in so far, so this is the first entry.
    for (const auto &[key, stored] : m_entries)
        // The first entry without the comma that separates the others.
        pieces.push_back(pieces.size() == 1 ? QByteArrayView(stored.line).sliced(1)
                                            : QByteArrayView(stored.line));
    // With no entries the head's brace closes at once, giving "files": {}.
    QByteArray tail = m_entries.empty() ? "}" : "\n    }";
    QJsonObject rest = m_rest;
    rest.insert(FormatKey, Format);
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it)
        tail += ",\n    " + CompactJson(it.key()) + ": " + CompactJson(it.value());
    tail += "\n}\n";
    pieces.emplace_back(tail);
    return ReplaceFile(PathIn(folder), std::move(pieces), error);
}

// On Linux, syncfs flushes the folder's whole file system. Elsewhere only the folder itself is
// flushed with fsync.
bool cManifest::FlushFolder(const QString &folder, QString *error)
{
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return SystemError(error);
#ifdef __linux__
    // One call for the folder's file system: the data files bcp wrote, the manifest and the
    // folder's entries.
    const bool flushed = ::syncfs(descriptor) == 0;
#else
    const bool flushed = ::fsync(descriptor) == 0;
#endif
    // SystemError always returns false, so this records errno only when the flush failed, and does
    // so before close can change errno.
    const bool ok = flushed || SystemError(error);
    ::close(descriptor);
    return ok;
}

// Tries ".broken", then ".broken.1", ".broken.2" and so on until a name is free. A dangling link
// is counted as taken, since exists follows links. Returns an empty string on failure and leaves
// the loaded entries untouched.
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

// The glob only gathers candidates; the pattern keeps just the names that TemporaryName produces.
// QDir::Hidden is needed because those names start with a dot. A failed removal is ignored.
void cManifest::RemoveLeftovers(const QString &folder)
{
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".") + FileName + QStringLiteral(".*.part")},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (LeftoverPattern().match(name).hasMatch())
            QFile::remove(dir.filePath(name));
}

// The entry is rebuilt from the stored JSON on each call. Changing the returned value does not
// touch the manifest until it is passed to Put.
std::optional<rManifestEntry> cManifest::Entry(const QString &dataFile) const
{
    const auto found = m_entries.find(dataFile);
    if (found == m_entries.end())
        return std::nullopt;
    return rManifestEntry::FromJson(dataFile, found->second.object);
}

// Replaces any entry for the same data file and drops a set-aside one, so that PutBack cannot
// bring the older one back.
void cManifest::Put(const rManifestEntry &entry)
{
    const QJsonObject object = entry.ToJson();
    m_aside.erase(entry.dataFile);
    m_entries[entry.dataFile] = {object, EntryLine(entry.dataFile, object)};
}

// True only when an active entry was removed; a set-aside copy is dropped either way.
bool cManifest::Remove(const QString &dataFile)
{
    m_aside.erase(dataFile);
    return m_entries.erase(dataFile) > 0;
}

// Moves the entry out of those that Save writes. PutBack restores it unless Put or Remove touches
// the same file first.
bool cManifest::SetAside(const QString &dataFile)
{
    const auto found = m_entries.find(dataFile);
    if (found == m_entries.end())
        return false;
    m_aside[dataFile] = std::move(found->second);
    m_entries.erase(found);
    return true;
}

bool cManifest::PutBack()
{
    if (m_aside.empty())
        return false;
    // No key can be in both maps: Put, Remove and SetAside each take a file out of one map when
    // they touch the other.
    m_entries.merge(m_aside);
    m_aside.clear();
    return true;
}

QStringList cManifest::DataFiles() const
{
    QStringList files;
    for (const auto &[dataFile, stored] : m_entries)
        files.append(dataFile);
    return files;
}

// The last matching line wins. Output with "10 rows copied." and later "25 rows copied." gives 25.
// None when no line matches or the number overflows.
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

// The file is hashed in a stream and its size read afterwards. size and sha256 must not be null,
// and are set only on success.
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

// The size from the file's metadata is compared before hashing, which is costly. The size is
// compared again after reading, since the file can change between the two. Hashes are compared
// without regard to case, and a mismatch shows the first 16 hex digits of each.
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
    // Without a recorded size and hash there is nothing to verify the file against, so it is
    // refused.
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

// Written in UTC with milliseconds. An invalid time gives an empty string, which ParseTime reads
// back as invalid.
QString cManifest::TimeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    return time.toUTC().toString(Qt::ISODateWithMs);
}
