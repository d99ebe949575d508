// SPDX-License-Identifier: GPL-3.0-or-later
// An export killed at any moment leaves a manifest that parses and whose every entry matches its
// data file: exports run as child processes (with the stand-in bcp) and are killed, with their
// bulk copies, at random moments.
#include "TestFiles.h"
#include "engine/transfer/Manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace
{
constexpr int Tables = 30;
constexpr int Kills = 200;

// Why the folder's manifest does not match its data files; empty when it does. `entries` gets
// how many entries it has (0 without a manifest).
QString Mismatch(const QString &folder, int *entries)
{
    *entries = 0;
    const QString path = cManifest::PathIn(folder);
    if (!QFile::exists(path))
        return QString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(TestSupport::ReadFile(path), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("the manifest does not parse: ") + error.errorString();
    const QJsonValue files = document.object().value(QStringLiteral("files"));
    if (!files.isObject())
        return QStringLiteral("the manifest has no files");
    const QJsonObject entries_ = files.toObject();
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QByteArray data = TestSupport::ReadFile(QDir(folder).filePath(it.key()));
        if (entry.value(QStringLiteral("failed")).toBool(true))
            return it.key() + QStringLiteral(" is recorded as failed");
        if (entry.value(QStringLiteral("size")).toInteger(-1) != data.size())
            return it.key() + QStringLiteral(" has another size");
        if (entry.value(QStringLiteral("sha256")).toString() !=
            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()))
            return it.key() + QStringLiteral(" has another SHA-256");
        ++*entries;
    }
    return QString();
}
} // namespace

class TestManifestKill : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedExportsLeaveAManifestThatMatchesItsFiles();
};

void TestManifestKill::killedExportsLeaveAManifestThatMatchesItsFiles()
{
    const QString helper = QStringLiteral(ORVEL_MANIFEST_EXPORT);
    QVERIFY(QFile::exists(helper));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_BCP_MODE"), QStringLiteral("sleep=5"));
    environment.remove(QStringLiteral("FAKE_BCP_LOG"));

    // How long a whole export takes, to kill within it.
    QTemporaryDir whole;
    QVERIFY(whole.isValid());
    QElapsedTimer clock;
    clock.start();
    QProcess full;
    full.setProcessEnvironment(environment);
    full.start(helper, {whole.path(), QString::number(Tables), QStringLiteral("1")});
    QVERIFY(full.waitForFinished(60000));
    QCOMPARE(full.exitCode(), 0);
    const qint64 fullMs = std::max<qint64>(clock.elapsed(), 50);
    int entries = 0;
    QCOMPARE(Mismatch(whole.path(), &entries), QString());
    QCOMPARE(entries, Tables);

    QRandomGenerator random(20240517);
    QScopedPointer<QTemporaryDir> folder;
    int absent = 0;
    int partial = 0;
    int reused = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        // A fresh folder now and then; otherwise the last one, whose manifest an earlier killed
        // export left.
        if (!folder || random.bounded(3) == 0) {
            folder.reset(new QTemporaryDir);
            QVERIFY(folder->isValid());
        } else {
            ++reused;
        }
        const bool hadManifest = QFile::exists(cManifest::PathIn(folder->path()));
        const int jobs = random.bounded(2) == 0 ? 1 : 4;
        QProcess process;
        process.setProcessEnvironment(environment);
        // Its own process group, so that its bulk copies die with it.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(helper, {folder->path(), QString::number(Tables), QString::number(jobs)});
        QVERIFY(process.waitForStarted());
        const int delay = int(random.bounded(quint32(fullMs / 2 + 1)));
        QThread::msleep(ulong(delay));
        ::kill(-pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));
        const QString mismatch = Mismatch(folder->path(), &entries);
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(
                     QStringLiteral("kill %1 after %2 ms: %3").arg(kill).arg(delay).arg(mismatch)));
        // Absent only when killed before the first table of a fresh folder ended.
        QVERIFY(!hadManifest || QFile::exists(cManifest::PathIn(folder->path())));
        if (!QFile::exists(cManifest::PathIn(folder->path())))
            ++absent;
        else if (entries < Tables)
            ++partial;
    }
    // The kills fell before the first table, and in the middle of the export.
    qInfo("a whole export: %lld ms; manifests absent %d, partial %d; folders reused %d", fullMs,
          absent, partial, reused);
    QVERIFY(partial > 0);
}

QTEST_GUILESS_MAIN(TestManifestKill)

#include "tst_manifestkill.moc"
