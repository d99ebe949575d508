// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as a user runs it from cron: the real program as a child process, with no
// display, the stand-in bcp first on PATH and its own data folder. A few small parts are also
// checked in this process.
#include "PgTestServer.h"
#include "TestFiles.h"
#include "cli/CommandLineOptions.h"
#include "cli/TransferPrinter.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/transfer/Manifest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The connection password of every written configuration. Several tests check that it never
// appears in output, the report or the manifest.
const QString Password = QStringLiteral("Pw-9f3Kq!z");

// The number is zero-padded to two digits: 3 gives "dbo.Table03", and DataFileName(3) gives
// "table03.dat". This keeps sorting as text the same as sorting by number up to 99, which the
// tests rely on when they sort table names.
QString TableName(int i)
{
    return QStringLiteral("dbo.Table%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString DataFileName(int i)
{
    return QStringLiteral("table%1.dat").arg(i, 2, 10, QLatin1Char('0'));
}

// status stays -1 when the program did not start, did not finish in time, or did not exit
// normally, so a status check then fails. ms is the wall time from start to finish.
struct Result {
    int status = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};
} // namespace

// Most tests start the program as a child process with a controlled environment. They then read
// its exit status, standard output, standard error, the report file and the log of bcp runs. Each
// test gets its own temporary folder, made by init and removed by cleanup.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rowsCopiedIsWhatBcpReports_data();
    void rowsCopiedIsWhatBcpReports();
    void maskHidesThePassword_data();
    void maskHidesThePassword();
    void optionsAreRead_data();
    void optionsAreRead();

    void helpVersionAndUsageErrors_data();
    void helpVersionAndUsageErrors();
    void exportPrintsALinePerTableAndASummary_data();
    void exportPrintsALinePerTableAndASummary();
    void failedTableGivesStatusOneAndItsErrorLine_data();
    void failedTableGivesStatusOneAndItsErrorLine();
    void tablesPicksConfiguredEntriesInConfigurationOrder_data();
    void tablesPicksConfiguredEntriesInConfigurationOrder();
    void severalJobsWriteTheSameReportAsOne();
    void importRunsOnlyEntriesWhoseDataFileIsFound();
    void importTruncationFailureEndsTheRunWithStatusOne();
    void importLineSaysTheLoadWasNotVerified();
    void restoresWithRealRowsSayHowEachLoadWasChecked();
    void interruptStopsRunningCopiesAndLeavesNoChild_data();
    void interruptStopsRunningCopiesAndLeavesNoChild();
    void runsWithoutADisplay_data();
    void runsWithoutADisplay();
    void configurationFileStaysByteForByte_data();
    void configurationFileStaysByteForByte();
    void noBcpOnPathFailsEveryTable();
    void unreadableConfigurationIsAConfigurationError_data();
    void unreadableConfigurationIsAConfigurationError();
    void passwordNeverShows();
    void progressLineOnlyOnATerminal();

private:
    // Writes a configuration of `tables` entries, whose data files go to the backup folder.
    QString writeConfiguration(int tables, const QString &path = QString());
    QProcessEnvironment environment(const QStringList &extra = QStringList()) const;
    // `inChild` runs in the child before the program starts.
    void start(QProcess &program, const QStringList &arguments,
               const QStringList &extra = QStringList(),
               const std::function<void()> &inChild = {}) const;
    Result run(const QStringList &arguments, const QStringList &extra = QStringList(),
               const std::function<void()> &inChild = {}) const;
    QList<QJsonObject> bcpRuns() const { return TestSupport::BcpLogLines(m_log); }
    // The first argument (table) of each logged run, in order.
    QStringList bcpTables() const;
    static QStringList lines(const QByteArray &text);

    // A fresh temporary folder for each test. It holds the configuration, the backup folder, the
    // bcp log and the XDG data folder, so no test sees another's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_config;
    QString m_backup;
    // The file named by FAKE_BCP_LOG. bcpRuns reads it back as one JSON object per bcp run, so it
    // shows which copies ran and in what order.
    QString m_log;
};

void TestCommandLine::initTestCase()
{
    // Children that the program leaves behind, running or not waited for, become ours: a zombie
    // still answers kill(pid, 0), so a child that the program did not reap is seen.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

void TestCommandLine::init()
{
    // Runs before every test: the log and the backup folder start empty, and m_config is a
    // three-table configuration that the tests may replace.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_backup = m_dir->filePath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(m_backup));
    m_log = m_dir->filePath(QStringLiteral("bcp.log"));
    m_config = writeConfiguration(3);
}

void TestCommandLine::cleanup()
{
    // Reap whatever a failed check left to this process.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // Resetting the pointer deletes the temporary folder and everything the program wrote into it.
    m_dir.reset();
}

QString TestCommandLine::writeConfiguration(int tables, const QString &path)
{
    // An empty path means the configuration goes into the test's folder as orvel.config.
    const QString file = path.isEmpty() ? m_dir->filePath(QStringLiteral("orvel.config")) : path;
    QString entries;
    // For example, tables = 2 gives two entries: dbo.Table01 with table01.dat and dbo.Table02 with
    // table02.dat.
    for (int i = 1; i <= tables; ++i)
        entries += QStringLiteral("<table tablename=\"%1\" filename=\"%2\"/>")
                       .arg(TableName(i), DataFileName(i));
    // The connection names an ODBC data source that does not exist. Export still succeeds through
    // the bcp on PATH, but steps that need the database connection fail; the truncation and
    // not-verified tests rely on this. The tables path ends in a slash.
    TestSupport::WriteFile(
        file, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><configuration>"
                             "<connection user=\"sa\" password=\"%1\" server=\"SRV\">"
                             "DSN=orvel-no-such-source;</connection>"
                             "<appearence skin=\"Windows\"/><tables path=\"%2/\">%3</tables>"
                             "</configuration>")
                  .arg(Password, m_backup, entries)
                  .toUtf8());
    return file;
}

QProcessEnvironment TestCommandLine::environment(const QStringList &extra) const
{
    // Display variables are removed so that the child has no window system. The FAKE_BCP_*
    // variables are removed so that settings from the test's own environment never reach the
    // child's bcp.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "FAKE_BCP_MODE",
                             "FAKE_BCP_ONLY", "FAKE_BCP_LOG"})
        environment.remove(QLatin1String(name));
    // The default configuration location then lies inside the test's folder;
    // configurationFileStaysByteForByte writes there.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath(QStringLiteral("data")));
    // ORVEL_FAKE_BCP_DIR comes first on PATH, so its bcp is the one the program finds.
    environment.insert(QStringLiteral("PATH"), QStringLiteral(ORVEL_FAKE_BCP_DIR ":") +
                                                   environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("FAKE_BCP_LOG"), m_log);
    // "NAME=value" sets a variable; a bare "NAME" removes it. The first '=' splits the two parts,
    // so "FAKE_BCP_MODE=sleep=600" sets FAKE_BCP_MODE to "sleep=600". "PATH=..." replaces the
    // whole PATH, including the bcp folder.
    for (const QString &pair : extra) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            environment.remove(pair);
        else
            environment.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return environment;
}

void TestCommandLine::start(QProcess &program, const QStringList &arguments,
                            const QStringList &extra, const std::function<void()> &inChild) const
{
    // The modifier runs in the child after the fork and before the program is executed, so
    // anything it changes applies to the program only.
    if (inChild)
        program.setChildProcessModifier(inChild);
    program.setProcessEnvironment(environment(extra));
    // Relative paths that the program writes land in the test's folder.
    program.setWorkingDirectory(m_dir->path());
    program.start(QStringLiteral(ORVEL_PROGRAM), arguments);
}

Result TestCommandLine::run(const QStringList &arguments, const QStringList &extra,
                            const std::function<void()> &inChild) const
{
    Result result;
    QProcess program;
    QElapsedTimer clock;
    clock.start();
    start(program, arguments, extra, inChild);
    // The program gets ten seconds to start and sixty to finish. Past either, it is killed and
    // reaped, and the default Result, with status -1, is returned.
    if (!program.waitForStarted(10000) || !program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        return result;
    }
    result.ms = clock.elapsed();
    result.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    // QProcess keeps the output until it is read, so both streams are read whole after the end.
    result.out = program.readAllStandardOutput();
    result.err = program.readAllStandardError();
    return result;
}

QStringList TestCommandLine::bcpTables() const
{
    QStringList tables;
    for (const QJsonObject &line : bcpRuns())
        tables.append(TestSupport::BcpArguments(line).value(0));
    return tables;
}

QStringList TestCommandLine::lines(const QByteArray &text)
{
    // The empty item after a final newline is dropped: "a\nb\n" gives two lines, and empty output
    // gives an empty list. A "\r" before a newline stays part of its line.
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.constLast().isEmpty())
        result.removeLast();
    return result;
}

// ---- parts checked in this process

void TestCommandLine::rowsCopiedIsWhatBcpReports_data()
{
    // A count is taken only from a line that starts with the number followed by " rows copied.";
    // "rows sent" lines do not count, and Windows line ends are accepted. -1 means no such line,
    // including when the phrase stands in the middle of a line.
    QTest::addColumn<QString>("output");
    QTest::addColumn<qint64>("rows");
    QTest::newRow("one") << QStringLiteral("\nStarting copy...\n\n1 rows copied.\n") << qint64(1);
    QTest::newRow("large, after batches")
        << QStringLiteral("Starting copy...\n1000 rows sent to SQL Server. Total sent: 1000\n"
                          "1234567 rows copied.\nNetwork packet size (bytes): 4096\n")
        << qint64(1234567);
    QTest::newRow("zero") << QStringLiteral("Starting copy...\n0 rows copied.\n") << qint64(0);
    QTest::newRow("line breaks of the console")
        << QStringLiteral("Starting copy...\r\n\r\n42 rows copied.\r\n") << qint64(42);
    QTest::newRow("none: an error")
        << QStringLiteral("SQLState = 08001, NativeError = 2\n") << qint64(-1);
    QTest::newRow("not at the start of a line")
        << QStringLiteral("Error = table has 3 rows copied.\n") << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
}

void TestCommandLine::rowsCopiedIsWhatBcpReports()
{
    QFETCH(QString, output);
    QFETCH(qint64, rows);
    QCOMPARE(cTransferPrinter::RowsCopied(output), rows);
}

void TestCommandLine::maskHidesThePassword_data()
{
    // The value of a -P switch always becomes eight asterisks, whatever its length and whether or
    // not it is the given password. The password is also replaced wherever else it appears, and
    // line ends are kept as they are. The row with an empty password still masks the switch.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("masked");
    QTest::newRow("switch on a command line")
        << QStringLiteral("bcp t out f -Usa -PSecret1 -SSRV") << QStringLiteral("Secret1")
        << QStringLiteral("bcp t out f -Usa -P******** -SSRV");
    QTest::newRow("switch of another password")
        << QStringLiteral("bcp t out f -Usa -POther -SSRV") << QStringLiteral("Secret1")
        << QStringLiteral("bcp t out f -Usa -P******** -SSRV");
    QTest::newRow("the password in a message")
        << QStringLiteral("Login failed for 'sa' with Secret1.\nnext line")
        << QStringLiteral("Secret1")
        << QStringLiteral("Login failed for 'sa' with ********.\nnext line");
    QTest::newRow("line breaks stay as they are") << QStringLiteral("a\r\nb -Px\rc\n") << QString()
                                                  << QStringLiteral("a\r\nb -P********\rc\n");
    QTest::newRow("nothing to hide") << QStringLiteral("1 rows copied.") << QStringLiteral("pw")
                                     << QStringLiteral("1 rows copied.");
}

void TestCommandLine::maskHidesThePassword()
{
    QFETCH(QString, text);
    QFETCH(QString, password);
    QFETCH(QString, masked);
    QCOMPARE(cTransferPrinter::Mask(text, password), masked);
}

void TestCommandLine::optionsAreRead_data()
{
    // jobs reads 0 when not given. Values from 1 to 64 are accepted; 0 and 65 are refused.
    // --tables may be repeated; its items are split at commas and trimmed, and empty ones are
    // dropped, so " a , b," and "c" give a, b and c. A list of commas alone, a value on a switch
    // and an empty --folder are errors.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("export alone") << QStringList{QStringLiteral("export")} << true << 0
                                  << QStringList();
    QTest::newRow("value after =")
        << QStringList{QStringLiteral("export"), QStringLiteral("--jobs=8")} << true << 8
        << QStringList();
    QTest::newRow("options before the command")
        << QStringList{QStringLiteral("--jobs"), QStringLiteral("64"), QStringLiteral("import")}
        << true << 64 << QStringList();
    QTest::newRow("tables add up, blanks trimmed")
        << QStringList{QStringLiteral("export"), QStringLiteral("--tables"),
                       QStringLiteral(" a , b,"), QStringLiteral("--tables=c")}
        << true << 0 << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("jobs 0") << QStringList{QStringLiteral("export"), QStringLiteral("--jobs"),
                                           QStringLiteral("0")}
                            << false << 0 << QStringList();
    QTest::newRow("jobs 65") << QStringList{QStringLiteral("export"), QStringLiteral("--jobs=65")}
                             << false << 0 << QStringList();
    QTest::newRow("tables of commas only")
        << QStringList{QStringLiteral("export"), QStringLiteral("--tables=,,")} << false << 0
        << QStringList();
    QTest::newRow("a switch given a value")
        << QStringList{QStringLiteral("export"), QStringLiteral("--quiet=yes")} << false << 0
        << QStringList();
    QTest::newRow("empty folder") << QStringList{QStringLiteral("export"),
                                                 QStringLiteral("--folder=")}
                                  << false << 0 << QStringList();
}

void TestCommandLine::optionsAreRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(int, jobs);
    QFETCH(QStringList, tables);
    rCommandLineOptions options;
    QString error;
    QCOMPARE(rCommandLineOptions::Parse(arguments, options, error), valid);
    // The error text is filled in exactly when Parse fails.
    QCOMPARE(error.isEmpty(), valid);
    if (valid) {
        QCOMPARE(options.jobs, jobs);
        QCOMPARE(options.tables, tables);
    }
}

// ---- the program

void TestCommandLine::helpVersionAndUsageErrors_data()
{
    // Help and version print to standard output with status 0. Usage and configuration errors
    // print only to standard error, with status 2, and no bcp runs.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expectedOut");
    QTest::addColumn<QString>("expectedErr");
    const QString usage = QStringLiteral("usage: orvel-backup export|import");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
    QTest::newRow("help after a command")
        << QStringList{QStringLiteral("export"), QStringLiteral("--help")} << 0 << usage
        << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("orvel-backup 1.0\n") << QString();
    QTest::newRow("unknown command") << QStringList{QStringLiteral("backup")} << 2 << QString()
                                     << QStringLiteral("unknown command \"backup\"");
    QTest::newRow("no command") << QStringList{QStringLiteral("--quiet")} << 2 << QString()
                                << QStringLiteral("no command");
    QTest::newRow("two commands") << QStringList{QStringLiteral("export"), QStringLiteral("import")}
                                  << 2 << QString() << QStringLiteral("one command only");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("export"), QStringLiteral("--fast")} << 2 << QString()
        << QStringLiteral("unknown option \"--fast\"");
    QTest::newRow("jobs 0") << QStringList{QStringLiteral("export"), QStringLiteral("--jobs"),
                                           QStringLiteral("0")}
                            << 2 << QString() << QStringLiteral("--jobs takes a whole number");
    QTest::newRow("jobs 65") << QStringList{QStringLiteral("export"), QStringLiteral("--jobs=65")}
                             << 2 << QString() << QStringLiteral("--jobs takes a whole number");
    QTest::newRow("jobs not a number")
        << QStringList{QStringLiteral("export"), QStringLiteral("--jobs=four")} << 2 << QString()
        << QStringLiteral("--jobs takes a whole number");
    QTest::newRow("truncate with export")
        << QStringList{QStringLiteral("export"), QStringLiteral("--truncate")} << 2 << QString()
        << QStringLiteral("--truncate goes with import only");
    QTest::newRow("related without truncate")
        << QStringList{QStringLiteral("import"), QStringLiteral("--related")} << 2 << QString()
        << QStringLiteral("--related goes with import --truncate only");
    QTest::newRow("related with export")
        << QStringList{QStringLiteral("export"), QStringLiteral("--related")} << 2 << QString()
        << QStringLiteral("--related goes with import --truncate only");
    QTest::newRow("layout with import")
        << QStringList{QStringLiteral("import"), QStringLiteral("--layout")} << 2 << QString()
        << QStringLiteral("--layout goes with export only");
    QTest::newRow("layout with import and truncate")
        << QStringList{QStringLiteral("import"), QStringLiteral("--truncate"),
                       QStringLiteral("--related"), QStringLiteral("--layout")}
        << 2 << QString() << QStringLiteral("--layout goes with export only");
    QTest::newRow("value missing")
        << QStringList{QStringLiteral("export"), QStringLiteral("--config")} << 2 << QString()
        << QStringLiteral("--config needs a value");
    QTest::newRow("folder missing")
        << QStringList{QStringLiteral("export"), QStringLiteral("--folder"),
                       QStringLiteral("/no/such/folder")}
        << 2 << QString() << QStringLiteral("the backup folder /no/such/folder does not exist");
    QTest::newRow("configuration file missing")
        << QStringList{QStringLiteral("export"), QStringLiteral("--config=/no/such.config")} << 2
        << QString() << QStringLiteral("the configuration file /no/such.config does not exist");
    QTest::newRow("report folder missing")
        << QStringList{QStringLiteral("export"), QStringLiteral("--report"),
                       QStringLiteral("/no/such/folder/report.txt")}
        << 2 << QString() << QStringLiteral("the folder of the report file");
}

void TestCommandLine::helpVersionAndUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expectedOut);
    QFETCH(QString, expectedErr);
    // The test's configuration is added unless the row already names one, or asks for help or
    // version, so that each error comes from the option under test and not from a missing default
    // file. Joining the arguments also catches the "--config=..." form.
    if (!arguments.contains(QStringLiteral("--help")) &&
        !arguments.contains(QStringLiteral("--version")) &&
        !arguments.join(QLatin1Char(' ')).contains(QStringLiteral("--config")))
        arguments << QStringLiteral("--config") << m_config;
    const Result result = run(arguments);
    QCOMPARE(result.status, status);
    if (expectedOut.isEmpty())
        QVERIFY2(result.out.isEmpty(), result.out.constData());
    else
        QVERIFY2(QString::fromUtf8(result.out).contains(expectedOut), result.out.constData());
    if (expectedErr.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), result.err.constData());
    } else {
        QVERIFY2(QString::fromUtf8(result.err).contains(expectedErr), result.err.constData());
        // A usage error ends with the short usage; a configuration error with its message.
        if (!expectedErr.startsWith(QLatin1String("the ")))
            QVERIFY2(result.err.contains("Try \"orvel-backup --help\""), result.err.constData());
    }
    QVERIFY2(bcpRuns().isEmpty(), "nothing runs");
}

void TestCommandLine::exportPrintsALinePerTableAndASummary_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("one job") << 1;
    QTest::newRow("four jobs") << 4;
}

void TestCommandLine::exportPrintsALinePerTableAndASummary()
{
    QFETCH(int, jobs);
    // Six tables and one summary line make the seven expected lines.
    m_config = writeConfiguration(6);
    const Result result = run({QStringLiteral("export"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--jobs"), QString::number(jobs)});
    QCOMPARE(result.status, 0);
    // Standard error is no terminal here: no progress line, nothing at all.
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    const QStringList printed = lines(result.out);
    QCOMPARE(printed.size(), 7);
    // Each line is the state padded to a column, the table, the row count, the seconds with two
    // decimals and the data file. The data file must exist and lie in the backup folder under the
    // entry's file name.
    static const QRegularExpression row(
        QStringLiteral("^ok +(dbo\\.Table\\d\\d)  1 rows  \\d+\\.\\d\\d s  (.+)$"));
    QStringList tables;
    for (int i = 0; i < 6; ++i) {
        const QRegularExpressionMatch match = row.match(printed.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(printed.at(i)));
        tables.append(match.captured(1));
        const int number = match.captured(1).right(2).toInt();
        QCOMPARE(match.captured(2), m_backup + QLatin1Char('/') + DataFileName(number));
        QVERIFY(QFileInfo::exists(match.captured(2)));
    }
    // With four jobs the tables end in any order, so the names are sorted before they are
    // compared.
    tables.sort();
    QCOMPARE(tables, (QStringList{TableName(1), TableName(2), TableName(3), TableName(4),
                                  TableName(5), TableName(6)}));
    QVERIFY2(QRegularExpression(QStringLiteral("^Export: 6 tables, 6 ok, 0 failed, 0 not run; "
                                               "6 rows in \\d+\\.\\d\\d s$"))
                 .match(printed.constLast())
                 .hasMatch(),
             qPrintable(printed.constLast()));
    QCOMPARE(bcpRuns().size(), 6);
}

void TestCommandLine::failedTableGivesStatusOneAndItsErrorLine_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<int>("jobs");
    QTest::newRow("every line") << false << 1;
    QTest::newRow("quiet, two jobs") << true << 2;
}

void TestCommandLine::failedTableGivesStatusOneAndItsErrorLine()
{
    QFETCH(bool, quiet);
    QFETCH(int, jobs);
    QStringList arguments{QStringLiteral("export"), QStringLiteral("--config"), m_config,
                          QStringLiteral("--jobs"), QString::number(jobs)};
    if (quiet)
        arguments << QStringLiteral("--quiet");
    // Only dbo.Table02's bcp fails, writing a SQLState line. No rows copied can be read from that,
    // so its line shows "- rows" and ends with bcp's message.
    const Result result = run(arguments, {QStringLiteral("FAKE_BCP_MODE=sqlstate"),
                                          QStringLiteral("FAKE_BCP_ONLY=") + TableName(2)});
    QCOMPARE(result.status, 1);
    const QStringList printed = lines(result.out);
    // --quiet keeps only the failure and the summary, 2 lines; otherwise the two ok lines are also
    // printed, making 4. The summary counts the 2 rows of the two tables that succeeded.
    QCOMPARE(printed.size(), quiet ? 2 : 4);
    const QString failed = QStringLiteral("FAILED   %1  - rows  ").arg(TableName(2));
    const QStringList failures = printed.filter(QRegularExpression(QStringLiteral("^FAILED")));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.constFirst().startsWith(failed), qPrintable(failures.constFirst()));
    QVERIFY2(failures.constFirst().endsWith(m_backup + QStringLiteral("/table02.dat  "
                                                                      "SQLState = 08001, "
                                                                      "NativeError = 2")),
             qPrintable(failures.constFirst()));
    QCOMPARE(printed.filter(QRegularExpression(QStringLiteral("^ok "))).size(), quiet ? 0 : 2);
    QVERIFY2(printed.constLast().startsWith(
                 QStringLiteral("Export: 3 tables, 2 ok, 1 failed, 0 not run; 2 rows in ")),
             qPrintable(printed.constLast()));
}

void TestCommandLine::tablesPicksConfiguredEntriesInConfigurationOrder_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<QString>("expectedErr");
    // Names match the configuration without regard to letter case and run in configuration order,
    // not in the order given. Any unknown name stops the run before anything starts: status 2 and
    // an empty standard output. The unknown names are listed in the order given.
    QTest::newRow("letter case ignored, configuration order")
        << QStringLiteral("DBO.TABLE03,dbo.table01") << 0 << QStringList{TableName(1), TableName(3)}
        << QString();
    QTest::newRow("unknown names listed, nothing run")
        << QStringLiteral("dbo.Table01,nope,dbo.Table09") << 2 << QStringList()
        << QStringLiteral("no configured table is named: nope, dbo.Table09");
}

void TestCommandLine::tablesPicksConfiguredEntriesInConfigurationOrder()
{
    QFETCH(QString, names);
    QFETCH(int, status);
    QFETCH(QStringList, ran);
    QFETCH(QString, expectedErr);
    const Result result = run({QStringLiteral("export"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--tables"), names, QStringLiteral("--jobs=1")});
    QCOMPARE(result.status, status);
    QCOMPARE(bcpTables(), ran);
    if (expectedErr.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        // One line per table that ran, plus the summary.
        QCOMPARE(lines(result.out).size(), ran.size() + 1);
    } else {
        QVERIFY2(QString::fromUtf8(result.err).contains(expectedErr), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }
}

void TestCommandLine::severalJobsWriteTheSameReportAsOne()
{
    m_config = writeConfiguration(8);
    // The first table takes longest, so that with four jobs it ends after the others.
    const QStringList slowFirst{QStringLiteral("FAKE_BCP_MODE=sleep=600"),
                                QStringLiteral("FAKE_BCP_ONLY=") + TableName(1)};
    QList<QByteArray> reports;
    // The same export runs with one job and then four, each writing its own report.
    for (int jobs : {1, 4}) {
        const QString report = m_dir->filePath(QStringLiteral("report-%1.txt").arg(jobs));
        const Result result = run({QStringLiteral("export"), QStringLiteral("--config"), m_config,
                                   QStringLiteral("--jobs"), QString::number(jobs),
                                   QStringLiteral("--report"), report},
                                  slowFirst);
        QCOMPARE(result.status, 0);
        const QStringList printed = lines(result.out);
        QCOMPARE(printed.size(), 9);
        // Lines come as tables end.
        if (jobs == 1)
            QVERIFY2(printed.constFirst().contains(TableName(1)), qPrintable(printed.first()));
        else
            QVERIFY2(!printed.constFirst().contains(TableName(1)), qPrintable(printed.first()));
        reports.append(TestSupport::ReadFile(report));
    }
    // The reports must be byte-for-byte equal, so the report follows configuration order and not
    // the order in which tables end.
    QCOMPARE(reports.at(1), reports.at(0));

    // Every entry in list order, each under the line that names its table and data file.
    const QStringList report = lines(reports.at(0));
    const QStringList titles = report.filter(QRegularExpression(QStringLiteral("^Table ")));
    QCOMPARE(titles.size(), 8);
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(titles.at(i - 1), QStringLiteral("Table %1, data file %2/%3")
                                       .arg(TableName(i), m_backup, DataFileName(i)));
    QCOMPARE(report.filter(QStringLiteral("1 rows copied.")).size(), 8);
    // bcp's own output follows under each title, with its "Starting copy..." two lines below the
    // title.
    QCOMPARE(report.at(report.indexOf(titles.at(0)) + 2), QStringLiteral("Starting copy..."));
}

void TestCommandLine::importRunsOnlyEntriesWhoseDataFileIsFound()
{
    // Each "FAKE-BCP-DATA:" line is one row to bcp: table01 loads 2 rows and table03 loads 1.
    // table02 has no file.
    TestSupport::WriteFile(m_backup + QStringLiteral("/table01.dat"),
                           "FAKE-BCP-DATA:a\nFAKE-BCP-DATA:b\n");
    TestSupport::WriteFile(m_backup + QStringLiteral("/table03.dat"), "FAKE-BCP-DATA:c\n");
    const Result result = run({QStringLiteral("import"), QStringLiteral("--config"), m_config});
    QCOMPARE(result.status, 0);
    // Only entries whose data file exists are copied, in configuration order, and with the "in"
    // direction. A missing file is noted on standard error but does not change the status from 0.
    QCOMPARE(bcpTables(), (QStringList{TableName(1), TableName(3)}));
    QCOMPARE(TestSupport::BcpArguments(bcpRuns().constFirst()).value(1), QStringLiteral("in"));
    const QStringList printed = lines(result.out);
    QCOMPARE(printed.size(), 3);
    QVERIFY2(printed.at(0).startsWith(QStringLiteral("ok       dbo.Table01  2 rows  ")),
             qPrintable(printed.at(0)));
    QVERIFY2(printed.at(1).startsWith(QStringLiteral("ok       dbo.Table03  1 rows  ")),
             qPrintable(printed.at(1)));
    QVERIFY2(printed.at(2).startsWith(QStringLiteral("Import: 2 tables, 2 ok, 0 failed")),
             qPrintable(printed.at(2)));
    QVERIFY2(result.err.contains("no data file for dbo.Table02"), result.err.constData());

    // None found: nothing to do is an error of the call.
    QVERIFY(QFile::remove(m_backup + QStringLiteral("/table01.dat")));
    QVERIFY(QFile::remove(m_backup + QStringLiteral("/table03.dat")));
    const Result none = run({QStringLiteral("import"), QStringLiteral("--config"), m_config});
    QCOMPARE(none.status, 2);
    QVERIFY2(none.err.contains("no data file of the chosen tables"), none.err.constData());
}

void TestCommandLine::importTruncationFailureEndsTheRunWithStatusOne()
{
    // The configured data source does not exist: emptying the first table fails, no further
    // table starts, and the reason is shown.
    for (int i = 1; i <= 3; ++i)
        TestSupport::WriteFile(m_backup + QLatin1Char('/') + DataFileName(i), "FAKE-BCP-DATA:x\n");
    const Result result = run({QStringLiteral("import"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--truncate")});
    QCOMPARE(result.status, 1);
    QVERIFY(bcpRuns().isEmpty());
    const QStringList printed = lines(result.out);
    QCOMPARE(printed.size(), 4);
    QVERIFY2(printed.at(0).startsWith(QStringLiteral("FAILED   dbo.Table01  - rows  ")),
             qPrintable(printed.at(0)));
    QVERIFY2(printed.at(1).startsWith(QStringLiteral("not run  dbo.Table02  - rows  - s  ")),
             qPrintable(printed.at(1)));
    QVERIFY2(
        printed.at(3).startsWith(QStringLiteral("Import: 3 tables, 0 ok, 1 failed, 2 not run")),
        qPrintable(printed.at(3)));
    QVERIFY2(!result.err.isEmpty(), "the reason goes to standard error");
}

void TestCommandLine::importLineSaysTheLoadWasNotVerified()
{
    // An older backup: no manifest beside the data file, and the configured data source does
    // not exist, so the table's rows cannot be counted either.
    TestSupport::WriteFile(m_backup + QStringLiteral("/table02.dat"), "FAKE-BCP-DATA:b\n");
    const Result result = run({QStringLiteral("import"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--quiet")});
    QCOMPARE(result.status, 0);
    // No manifest is written beside the data files by an import, and none existed before it.
    QVERIFY(!QFile::exists(m_backup + QLatin1Char('/') + cManifest::FileName));
    // --quiet prints only the summary; without it, the line says how the load was checked.
    QCOMPARE(lines(result.out).size(), 1);
    const Result shown = run({QStringLiteral("import"), QStringLiteral("--config"), m_config});
    QCOMPARE(shown.status, 0);
    const QStringList printed = lines(shown.out);
    QCOMPARE(printed.size(), 2);
    static const QRegularExpression line(
        QStringLiteral("^ok +dbo\\.Table02  1 rows  \\d+\\.\\d\\d s  .*/table02\\.dat  "
                       "not verified: the table's rows could not be counted$"));
    QVERIFY2(line.match(printed.at(0)).hasMatch(), qPrintable(printed.at(0)));
}

// The whole round with real rows of the PostgreSQL test server: the program reaches it through
// the PostgreSQL ODBC driver under the driver names of SQL Server, the stand-in bcp copies the
// rows through psql.
void TestCommandLine::restoresWithRealRowsSayHowEachLoadWasChecked()
{
    ORVEL_REQUIRE_PG_SERVER();
    QString error;
    // QVERIFY2 shows the error text that the call fills in on failure.
    QVERIFY2(PgTestServer::UsePrivateOdbcConfig(m_dir->filePath(QStringLiteral("odbc")), &error),
             qPrintable(error));
    PgTestServer::ScratchDatabase database(QStringLiteral("orvel_cli_rows"));
    QVERIFY2(database.ok(), qPrintable(database.error()));
    QString output;
    // orders references customers, so customers cannot be emptied while orders still holds rows.
    // The refused import below depends on this. The tables start with 3 and 2 rows.
    QVERIFY2(PgTestServer::RunSql(
                 database.name(),
                 QStringLiteral("create table customers (id int primary key, name text);"
                                "create table orders (id int primary key, customer int "
                                "references customers (id));"
                                "insert into customers values (1, 'a'), (2, 'b'), (3, 'c');"
                                "insert into orders values (10, 1), (11, 3);"),
                 &output),
             qPrintable(output));
    const QString config = m_dir->filePath(QStringLiteral("pg.config"));
    TestSupport::WriteFile(
        config,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><configuration>"
                       "<connection user=\"%1\" password=\"%2\" server=\"%3\" catalog=\"%4\">"
                       "%5</connection><tables path=\"%6/\">"
                       "<table tablename=\"customers\" filename=\"customers.dat\"/>"
                       "<table tablename=\"orders\" filename=\"orders.dat\"/>"
                       "</tables></configuration>")
            .arg(PgTestServer::User(), PgTestServer::Password(), PgTestServer::DataSource(),
                 database.name(), SqlLoginTemplate.toHtmlEscaped(), m_backup)
            .toUtf8());
    const QStringList pg = {
        QStringLiteral("FAKE_BCP_PG=host=%1 port=%2 user=%3")
            .arg(PgTestServer::Host(), PgTestServer::Port(), PgTestServer::User()),
        QStringLiteral("PGPASSWORD=") + PgTestServer::Password()};
    // Both tables as one ordered string, for example "(1,a);(2,b);(3,c) / (10,1);(11,3)". Any
    // changed, lost or extra row changes the string.
    auto rows = [&] {
        return PgTestServer::QueryValue(
            database.name(),
            QStringLiteral("select (select string_agg(c::text, ';' order by id) from customers "
                           "c) || ' / ' || (select string_agg(o::text, ';' order by id) from "
                           "orders o)"));
    };
    const QString exported = rows();
    QCOMPARE(exported, QStringLiteral("(1,a);(2,b);(3,c) / (10,1);(11,3)"));
    // The groups are state, table, rows and an optional verdict after the data file. A line
    // without a verdict gives an empty fourth group, so its entry ends in a space, as in "ok
    // customers 3 ".
    static const QRegularExpression verdict(QStringLiteral("^(\\S+) +(\\S+)  (\\d+) rows  "
                                                           "\\d+\\.\\d\\d s  \\S+(?:  (.*))?$"));
    // "state table rows verdict" of each printed table line.
    auto tableLines = [&](const Result &result) {
        QStringList found;
        for (const QString &line : lines(result.out)) {
            const QRegularExpressionMatch match = verdict.match(line);
            if (match.hasMatch())
                found << QStringLiteral("%1 %2 %3 %4")
                             .arg(match.captured(1), match.captured(2), match.captured(3),
                                  match.captured(4));
        }
        return found;
    };

    // --layout writes a ".fmt" layout file beside each data file and names it under "layoutFile"
    // in that file's manifest entry.
    const Result exportRun = run(
        {QStringLiteral("export"), QStringLiteral("--config"), config, QStringLiteral("--layout")},
        pg);
    QVERIFY2(exportRun.status == 0, exportRun.out + exportRun.err);
    QCOMPARE(tableLines(exportRun), (QStringList{"ok customers 3 ", "ok orders 2 "}));
    // Each table's layout beside its data file, and named in the manifest.
    const QByteArray manifest =
        TestSupport::ReadFile(m_backup + QLatin1Char('/') + cManifest::FileName);
    const QJsonObject files =
        QJsonDocument::fromJson(manifest).object().value(QStringLiteral("files")).toObject();
    for (const char *name : {"customers", "orders"}) {
        const QString layout = QLatin1String(name) + QStringLiteral(".dat.fmt");
        QVERIFY2(QFile::exists(m_backup + QLatin1Char('/') + layout), qPrintable(layout));
        QCOMPARE(files.value(QLatin1String(name) + QStringLiteral(".dat"))
                     .toObject()
                     .value(QStringLiteral("layoutFile"))
                     .toString(),
                 layout);
    }
    QVERIFY(!manifest.contains(PgTestServer::Password().toUtf8()));

    // These changes are undone only if the restore replaces both tables whole: order 11 comes
    // back, customer 1 gets its old name, and order 12 goes.
    QVERIFY(PgTestServer::RunSql(database.name(),
                                 QStringLiteral("delete from orders where id = 11;"
                                                "update customers set name = 'z' where id = 1;"
                                                "insert into orders values (12, 2);")));
    // Without --related, the referenced table cannot be emptied: the run stops there.
    const Result refused = run({QStringLiteral("import"), QStringLiteral("--config"), config,
                                QStringLiteral("--truncate")},
                               pg);
    QCOMPARE(refused.status, 1);
    QVERIFY2(lines(refused.out).value(0).startsWith(QStringLiteral("FAILED   customers")),
             refused.out.constData());

    const Result related = run({QStringLiteral("import"), QStringLiteral("--config"), config,
                                QStringLiteral("--truncate"), QStringLiteral("--related")},
                               pg);
    QVERIFY2(related.status == 0, related.out + related.err);
    QCOMPARE(tableLines(related), (QStringList{"ok customers 3 verified", "ok orders 2 verified"}));
    // Every load was checked against the manifest and the row counts, and the table contents match
    // the export exactly.
    QCOMPARE(rows(), exported);

    // A load that reports a row more than the table holds fails when there is nothing else to
    // judge it by: no manifest entry.
    QVERIFY(QFile::rename(m_backup + QLatin1Char('/') + cManifest::FileName,
                          m_backup + QStringLiteral("/kept.json")));
    const Result misreported = run({QStringLiteral("import"), QStringLiteral("--config"), config,
                                    QStringLiteral("--truncate"), QStringLiteral("--related")},
                                   pg + QStringList{QStringLiteral("FAKE_BCP_MODE=rows-off-by=1"),
                                                    QStringLiteral("FAKE_BCP_ONLY=orders")});
    QCOMPARE(misreported.status, 1);
    QCOMPARE(tableLines(misreported),
             (QStringList{"ok customers 3 not verified: the data file has no manifest entry "
                          "(the row count matches)",
                          "FAILED orders 3 The table holds 2 rows after the load, but bcp "
                          "reported 3 rows copied"}));
    // The rows loaded are still right; only bcp's report was off.
    QCOMPARE(rows(), exported);
}

void TestCommandLine::interruptStopsRunningCopiesAndLeavesNoChild_data()
{
    // Every row must end with status 130. Copies that hang or sleep end at the signal. Copies that
    // ignore SIGTERM must be killed after five seconds, so that row allows 4900 ms as the least
    // time.
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("leastMs");
    QTest::newRow("SIGINT, hanging copies") << int(SIGINT) << QStringLiteral("hang") << 2 << 0;
    QTest::newRow("SIGTERM, slow copies, one job")
        << int(SIGTERM) << QStringLiteral("sleep=30000") << 1 << 0;
    QTest::newRow("SIGTERM ignored by the copies: killed after 5 s")
        << int(SIGTERM) << QStringLiteral("hang,ignore-term") << 3 << 4900;
}

void TestCommandLine::interruptStopsRunningCopiesAndLeavesNoChild()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, mode);
    QFETCH(int, jobs);
    QFETCH(int, leastMs);
    m_config = writeConfiguration(6);
    const QString report = m_dir->filePath(QStringLiteral("report.txt"));
    QProcess program;
    // "-n" is on every copy's line and not on "bcp -v".
    start(program,
          {QStringLiteral("export"), QStringLiteral("--config"), m_config, QStringLiteral("--jobs"),
           QString::number(jobs), QStringLiteral("--report"), report},
          {QStringLiteral("FAKE_BCP_MODE=") + mode, QStringLiteral("FAKE_BCP_ONLY=-n")});
    // The guard kills and reaps the program if a check returns before it has ended.
    QVERIFY(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });
    // The wait polls the log every 20 ms for up to 20 seconds, until one copy per job has started.
    QDeadlineTimer deadline(20000);
    while (bcpRuns().size() < jobs && !deadline.hasExpired())
        QThread::msleep(20);
    QCOMPARE(bcpRuns().size(), jobs);
    // The copies have logged; give them a moment to be sleeping.
    QThread::msleep(200);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    const qint64 ms = clock.elapsed();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 130);
    // For example, the ignored-SIGTERM row must end between 4900 and 8900 ms; the others must end
    // within 4 seconds.
    QVERIFY2(ms >= leastMs, qPrintable(QString::number(ms)));
    QVERIFY2(ms < leastMs + 4000, qPrintable(QString::number(ms)));

    // No copy started after the signal, and none is left: not running, not waiting to be reaped
    // (this process is their subreaper, so a zombie would still answer).
    const QList<QJsonObject> runs = bcpRuns();
    // No further copy was logged after the signal.
    QCOMPARE(runs.size(), jobs);
    for (const QJsonObject &run : runs) {
        const pid_t pid = pid_t(run.value(QStringLiteral("pid")).toInteger());
        QVERIFY(pid > 0);
        errno = 0;
        // kill with signal 0 only checks existence: -1 with ESRCH means no process, running or
        // zombie, is left with that pid.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    const QStringList printed = lines(program.readAllStandardOutput());
    QCOMPARE(printed.size(), 7);
    // The interrupted rows end in any order; the rows never started follow in list order.
    QStringList interrupted;
    for (int i = 1; i <= 6; ++i) {
        const QString &line = printed.at(i - 1);
        // The first `jobs` lines are the copies that were stopped. Their table name starts after
        // the nine-character state column "FAILED   ", so mid(9, 11) takes, for example,
        // "dbo.Table02".
        if (i <= jobs) {
            QVERIFY2(line.startsWith(QStringLiteral("FAILED   dbo.Table")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("  interrupted (")), qPrintable(line));
            interrupted.append(line.mid(9, TableName(i).size()));
        } else {
            QVERIFY2(line.startsWith(QStringLiteral("not run  ") + TableName(i)), qPrintable(line));
        }
    }
    // Stopped copies end in any order, so their names are sorted and must be exactly the first
    // `jobs` tables.
    interrupted.sort();
    for (int i = 1; i <= jobs; ++i)
        QCOMPARE(interrupted.at(i - 1), TableName(i));
    // With two jobs, for example, the summary reads "6 tables, 0 ok, 2 failed (2 interrupted), 4
    // not run;".
    QVERIFY2(printed.constLast().startsWith(
                 QStringLiteral("Export interrupted: 6 tables, 0 ok, %1 failed (%1 interrupted), "
                                "%2 not run;")
                     .arg(jobs)
                     .arg(6 - jobs)),
             qPrintable(printed.constLast()));
    // The report holds the rows that ran.
    const QStringList titles =
        lines(TestSupport::ReadFile(report)).filter(QRegularExpression(QStringLiteral("^Table ")));
    // The report has one title per copy that ran, starting with dbo.Table01.
    QCOMPARE(titles.size(), jobs);
    QVERIFY(titles.constFirst().startsWith(QStringLiteral("Table ") + TableName(1)));
}

void TestCommandLine::runsWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::newRow("no DISPLAY, no QT_QPA_PLATFORM") << QStringList();
    // A program that made a window system connection would end at once on these.
    QTest::newRow("X11 asked for, no server")
        << QStringList{QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:4077")};
}

void TestCommandLine::runsWithoutADisplay()
{
    QFETCH(QStringList, extra);
    // With no display the export still succeeds: status 0, nothing on standard error, and a copy
    // for each of the three tables.
    const Result result =
        run({QStringLiteral("export"), QStringLiteral("--config"), m_config}, extra);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(bcpRuns().size(), 3);
}

void TestCommandLine::configurationFileStaysByteForByte_data()
{
    // The second row's import fails at truncation against the missing data source, which still
    // must not write the file. The third uses the file at the default location: under
    // XDG_DATA_HOME, "orvel-backup/system/orvel-backup.config", the layout InitApplicationFolders
    // gives for the name "orvel-backup".
    QTest::addColumn<bool>("defaultFile");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("given file, export") << false << QStringList{QStringLiteral("export")};
    QTest::newRow("given file, failed import")
        << false << QStringList{QStringLiteral("import"), QStringLiteral("--truncate")};
    QTest::newRow("the desktop program's file, export")
        << true << QStringList{QStringLiteral("export"), QStringLiteral("--jobs=2")};
}

void TestCommandLine::configurationFileStaysByteForByte()
{
    QFETCH(bool, defaultFile);
    QFETCH(QStringList, arguments);
    QString config = m_config;
    if (defaultFile) {
        const QString system = m_dir->filePath(QStringLiteral("data/orvel-backup/system"));
        QVERIFY(QDir().mkpath(system));
        config = writeConfiguration(3, system + QStringLiteral("/orvel-backup.config"));
    } else {
        arguments << QStringLiteral("--config") << config;
    }
    // Written in a way that the program's own writing would change: attributes out of its
    // order, blanks, a comment and an element of its own.
    QByteArray bytes = TestSupport::ReadFile(config);
    bytes.replace("<configuration>", "<configuration>\n  <!-- nightly -->\n  <extra a='1'/>\n");
    TestSupport::WriteFile(config, bytes);
    // The data files make the import rows find tables to work on.
    for (int i = 1; i <= 3; ++i)
        TestSupport::WriteFile(m_backup + QLatin1Char('/') + DataFileName(i), "FAKE-BCP-DATA:x\n");
    const QDateTime modified = QFileInfo(config).lastModified();

    const Result result = run(arguments);
    // Status 1 is allowed because of the failed-import row. Both the contents and the modification
    // time must be unchanged, so even a rewrite with the same bytes fails the test.
    QVERIFY2(result.status == 0 || result.status == 1, result.err.constData());
    QVERIFY(!bcpRuns().isEmpty() || arguments.contains(QStringLiteral("--truncate")));
    QCOMPARE(TestSupport::ReadFile(config), bytes);
    QCOMPARE(QFileInfo(config).lastModified(), modified);
}

void TestCommandLine::noBcpOnPathFailsEveryTable()
{
    QTemporaryDir emptyFolder;
    // PATH holds only an empty folder, so no bcp is found at all.
    const Result result = run({QStringLiteral("export"), QStringLiteral("--config"), m_config},
                              {QStringLiteral("PATH=") + emptyFolder.path()});
    // A missing bcp does not stop the run: every table is tried and fails with a line that
    // mentions bcp, and none is left "not run".
    QCOMPARE(result.status, 1);
    const QStringList printed = lines(result.out);
    QCOMPARE(printed.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(printed.at(i).startsWith(QStringLiteral("FAILED   ") + TableName(i + 1)),
                 qPrintable(printed.at(i)));
        QVERIFY2(printed.at(i).contains(QStringLiteral("bcp")), qPrintable(printed.at(i)));
    }
    QVERIFY2(printed.at(3).startsWith(QStringLiteral("Export: 3 tables, 0 ok, 3 failed")),
             qPrintable(printed.at(3)));
}

void TestCommandLine::unreadableConfigurationIsAConfigurationError_data()
{
    // Each kind must give status 2, a message on standard error starting "orvel-backup: ", nothing
    // on standard output, no bcp run and an unchanged file.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expectedErr");
    QTest::newRow("not XML") << QStringLiteral("broken") << QStringLiteral("orvel.config");
    QTest::newRow("no permission")
        << QStringLiteral("unreadable") << QStringLiteral("Cannot read the configuration file");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("is not a file");
    QTest::newRow("no tables") << QStringLiteral("empty")
                               << QStringLiteral("no table is configured in");
    QTest::newRow("the desktop program's file missing")
        << QStringLiteral("default") << QStringLiteral("(there is no such file)");
}

void TestCommandLine::unreadableConfigurationIsAConfigurationError()
{
    QFETCH(QString, kind);
    QFETCH(QString, expectedErr);
    QStringList arguments{QStringLiteral("export")};
    std::function<void()> inChild;
    if (kind == QLatin1String("broken")) {
        TestSupport::WriteFile(m_config, "<configuration><connection>");
    } else if (kind == QLatin1String("unreadable")) {
        // The owner may only write the file, so reading it fails unless the process can pass over
        // permissions.
        QVERIFY(QFile::setPermissions(m_config, QFileDevice::WriteOwner));
        // The superuser reads any file: run as one without the power to pass over permissions.
        inChild = [] {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        };
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFile::remove(m_config));
        QVERIFY(QDir().mkpath(m_config));
    } else if (kind == QLatin1String("empty")) {
        TestSupport::WriteFile(m_config, "<configuration/>");
    }
    // The "default" row passes no --config, so the program looks in the data folder, where no
    // configuration exists.
    if (kind != QLatin1String("default"))
        arguments << QStringLiteral("--config") << m_config;
    const QByteArray before = TestSupport::ReadFile(m_config);
    const Result result = run(arguments, {}, inChild);
    QCOMPARE(result.status, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(QString::fromUtf8(result.err).contains(expectedErr), result.err.constData());
    QVERIFY2(result.err.startsWith("orvel-backup: "), result.err.constData());
    QVERIFY(bcpRuns().isEmpty());
    QCOMPARE(TestSupport::ReadFile(m_config), before);
    // The command line must report the missing default file and not create it.
    if (kind == QLatin1String("default"))
        QVERIFY2(!QFileInfo::exists(m_dir->filePath(
                     QStringLiteral("data/orvel-backup/system/orvel-backup.config"))),
                 "the command line writes no configuration");
}

void TestCommandLine::passwordNeverShows()
{
    // A bcp that repeats its whole command line in its error message, as some tools do with an
    // argument they do not take.
    QTemporaryDir tools;
    const QString echoing = tools.filePath(QStringLiteral("bcp"));
    // The script fails every copy. It sends its whole argument list to standard error and, on
    // standard output, its fifth argument with the "-P" prefix removed, which is the password
    // value when the switch is fifth.
    TestSupport::WriteFile(echoing, "#!/bin/sh\n"
                                    "echo \"Error = unexpected argument in: bcp $*\" >&2\n"
                                    "echo \"password was ${5#-P}\"\n"
                                    "exit 1\n");
    // The file must be executable for the PATH search to find it.
    QVERIFY(QFile::setPermissions(echoing, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner));
    const QString report = m_dir->filePath(QStringLiteral("report.txt"));
    const QProcessEnvironment base = environment();
    // The tables list names one real table and the password itself, so the password reaches the
    // list of unknown names, which must show it masked.
    const Result result = run({QStringLiteral("export"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--report"), report, QStringLiteral("--tables"),
                               QStringLiteral("dbo.Table01,") + Password},
                              {QStringLiteral("PATH=") + tools.path() + QLatin1Char(':') +
                               base.value(QStringLiteral("PATH"))});
    // The unknown name is the password itself: even the list of unknown names hides it.
    QCOMPARE(result.status, 2);
    QVERIFY2(!result.err.contains(Password.toUtf8()), result.err.constData());
    QVERIFY2(result.err.contains("********"), result.err.constData());

    const Result failed = run({QStringLiteral("export"), QStringLiteral("--config"), m_config,
                               QStringLiteral("--report"), report},
                              {QStringLiteral("PATH=") + tools.path() + QLatin1Char(':') +
                               base.value(QStringLiteral("PATH"))});
    QCOMPARE(failed.status, 1);
    const QByteArray reportBytes = TestSupport::ReadFile(report);
    // The password must appear nowhere: not on standard output, not on standard error, and not in
    // the report.
    for (const QByteArray &text : {failed.out, failed.err, reportBytes}) {
        QVERIFY2(!text.contains(Password.toUtf8()), text.constData());
    }
    // bcp's standard error appears in the FAILED line on standard output, with the -P switch
    // masked. Its standard output goes to the report, with the password replaced.
    QVERIFY2(failed.out.contains("Error = unexpected argument in: bcp dbo.Table01 out"),
             failed.out.constData());
    QVERIFY2(failed.out.contains("-P********"), failed.out.constData());
    QVERIFY2(reportBytes.contains("password was ********"), reportBytes.constData());
}

void TestCommandLine::progressLineOnlyOnATerminal()
{
    // "script" gives the program a terminal; without it, standard error is a pipe.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // script comes from util-linux, and without it the test is skipped.
    if (script.isEmpty())
        QSKIP("script (util-linux) is not installed");
    m_config = writeConfiguration(4);
    QProcess program;
    program.setProcessEnvironment(environment(
        {QStringLiteral("FAKE_BCP_MODE=sleep=700"), QStringLiteral("FAKE_BCP_ONLY=-n")}));
    // script runs the command on a terminal: -q drops its own messages, -e passes on the command's
    // exit status, and /dev/null discards the typescript. The program's terminal output arrives on
    // script's standard output.
    program.start(script, {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-c"),
                           QStringLiteral(ORVEL_PROGRAM " export --jobs 2 --config ") + m_config,
                           QStringLiteral("/dev/null")});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray terminal = program.readAllStandardOutput();
    // The progress line starts with a carriage return and ends by erasing the rest of the line.
    // Before any table ends it shows 0/4 and "--:-- left"; after two tables it shows 2/4 and 2
    // rows.
    QVERIFY2(terminal.contains("\r0/4 tables, 0 rows, 00:00 elapsed, --:-- left\x1b[K"),
             terminal.constData());
    QVERIFY2(terminal.contains("\r2/4 tables, 2 rows, 00:0"), terminal.constData());
    // Each table's line starts on a cleared line and the summary comes last, on its own.
    QVERIFY2(terminal.contains("\r\x1b[Kok       dbo.Table01  1 rows  "), terminal.constData());
    // The summary is the last thing written. The terminal turns its newline into "\r\n".
    QVERIFY2(QRegularExpression(QStringLiteral("\r\x1b\\[KExport: 4 tables, 4 ok, 0 failed, 0 "
                                               "not run; 4 rows in \\d+\\.\\d\\d s\r\n$"))
                 .match(QString::fromUtf8(terminal))
                 .hasMatch(),
             terminal.constData());
}

// The program's tests need no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
