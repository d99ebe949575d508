// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the built program on a virtual X display and drives it with synthetic keys, as a person
// would with the keyboard.
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <pugixml.hpp>
#include <unistd.h>

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstRunCreatesFoldersAndWritesTheDefaultConfiguration();
    void unreadableConfigurationEndsTheProgramBeforeAnyWindow();
    void unknownSkinShowsTheStyleErrorBeforeTheMainWindow();
    void wholeRunByKeysAlone_data();
    void wholeRunByKeysAlone();
    void fileDialogsAnswerUnderAMaximisingWindowManager();

private:
    // Runs xdotool with the arguments on the virtual display; its standard output.
    QByteArray xdotool(const QStringList &arguments);
    // Waits until a window whose title matches the pattern exists; its id, empty on time-out or
    // when the given program has ended first.
    QByteArray waitForWindow(const QString &titlePattern, int timeoutMs = 60000,
                             QProcess *program = nullptr);
    // Starts the program and waits until a window whose title matches the pattern shows; its id,
    // empty when none came.
    QByteArray startProgram(QProcess &program, const QString &dataFolder,
                            const QString &titlePattern);
    // Files > Close from the keyboard; the id of the close question, empty when none came.
    QByteArray askToClose(const QByteArray &window);
    // Waits until no visible window bears the id; false on time-out.
    bool waitForWindowGone(const QByteArray &window, int timeoutMs = 20000);
    // Opens a menu item of Files from the keyboard, by its mnemonic; the id of the window whose
    // title matches the pattern, empty when none came.
    QByteArray openFromFilesMenu(const QByteArray &mainWindow, const QString &key,
                                 const QString &titlePattern);
    // Gives the window the keyboard focus, then presses the key there: a window that has just
    // shown may not have the focus yet, and a key pressed then goes elsewhere.
    void keyIn(const QByteArray &window, const QString &key);
    // Presses the key in the window until a window whose title matches the pattern shows; its
    // id, empty when none came.
    QByteArray keyInUntil(const QByteArray &window, const QString &key,
                          const QString &titlePattern);
    // Writes a configuration with two tables, whose data files go to the folder.
    static void writeConfiguration(const QString &dataFolder, const QString &backupFolder);
    // The processor time (ms) the process has used, and its resident memory (kB).
    static qint64 processorMs(qint64 pid);
    static qint64 residentKb(qint64 pid);
    // Checks that the program, showing a dialog, stays idle: a program caught in a loop uses the
    // processor and its memory grows.
    static void verifyIdle(qint64 pid, const char *what);

    QProcess m_xvfb;
    QString m_display;
};

void TestProgram::initTestCase()
{
    // Xvfb writes the number of the display it chose on the descriptor given by -displayfd.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY2(m_xvfb.waitForStarted(), "Xvfb does not start");
    QDeadlineTimer deadline(20000);
    while (!m_xvfb.canReadLine() && !deadline.hasExpired())
        m_xvfb.waitForReadyRead(200);
    const QByteArray number = m_xvfb.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
}

void TestProgram::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished(5000);
}

QByteArray TestProgram::xdotool(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
    return process.readAllStandardOutput();
}

QByteArray TestProgram::waitForWindow(const QString &titlePattern, int timeoutMs, QProcess *program)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), titlePattern})
                                     .trimmed();
        if (!found.isEmpty())
            return found.split('\n').constFirst();
        if (!program)
            QThread::msleep(100);
        else if (program->waitForFinished(100))
            break;
    }
    return QByteArray();
}

QByteArray TestProgram::askToClose(const QByteArray &window)
{
    // On a loaded machine the menu may not be open yet when the second key arrives; then the
    // key is lost and the whole sequence is tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        keyIn(window, QStringLiteral("alt+f"));
        QThread::msleep(500);
        // "&Configuration" comes first with the same mnemonic: C, C selects Close, Enter picks it.
        xdotool({QStringLiteral("key"), QStringLiteral("c"), QStringLiteral("c"),
                 QStringLiteral("Return")});
        const QByteArray question = waitForWindow(QStringLiteral("^Confirmer$"), 10000);
        if (!question.isEmpty())
            return question;
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    }
    return QByteArray();
}

QByteArray TestProgram::startProgram(QProcess &program, const QString &dataFolder,
                                     const QString &titlePattern)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder);
    // The stand-in bcp comes first.
    environment.insert(QStringLiteral("PATH"), QStringLiteral(ORVEL_FAKE_BCP_DIR ":") +
                                                   environment.value(QStringLiteral("PATH")));
    program.setProcessEnvironment(environment);
    // Now and then (about one start in twenty on our machines) the program cannot connect to
    // Xvfb and ends at once with "could not connect to display"; it is then started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        program.start(QStringLiteral(ORVEL_PROGRAM), {});
        if (!program.waitForStarted())
            return QByteArray();
        const QByteArray window = waitForWindow(titlePattern, 60000, &program);
        if (!window.isEmpty())
            return window;
        if (program.state() != QProcess::NotRunning)
            return QByteArray();
        const QByteArray errors = program.readAllStandardError();
        if (!errors.contains("could not connect to display")) {
            qWarning("The program ended without showing \"%s\": %s", qPrintable(titlePattern),
                     errors.constData());
            return QByteArray();
        }
    }
    return QByteArray();
}

void TestProgram::firstRunCreatesFoldersAndWritesTheDefaultConfiguration()
{
    QTemporaryDir data;
    QProcess program;
    const QByteArray window = startProgram(program, data.path(), QStringLiteral("^ORVEL BACKUP$"));
    QVERIFY2(!window.isEmpty(), "the main window does not show");
    const QString root = data.path() + QStringLiteral("/orvel-backup/");
    const QString config = root + QStringLiteral("system/orvel-backup.config");
    for (const char *folder : {"", "system", "system/style", "backup"})
        QVERIFY2(QFileInfo(root + QLatin1String(folder)).isDir(), folder);
    QVERIFY2(!QFileInfo::exists(config), "the start-up itself must write nothing");

    // Files > Close asks; No keeps the program running, Yes ends it.
    for (bool leave : {false, true}) {
        const QByteArray question = askToClose(window);
        QVERIFY2(!question.isEmpty(), "no close question");
        keyIn(question, leave ? QStringLiteral("Return") : QStringLiteral("Escape"));
        if (!leave) {
            QVERIFY(!program.waitForFinished(1000));
            QCOMPARE(program.state(), QProcess::Running);
        }
    }
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    pugi::xml_document document;
    QVERIFY(document.load_file(config.toUtf8().constData()));
    const pugi::xml_node connection = document.child("configuration").child("connection");
    QCOMPARE(QByteArray(connection.attribute("password").value()), QByteArray("WARPE7"));
    QCOMPARE(QByteArray(connection.attribute("user").value()), QByteArray("sa"));
    QCOMPARE(QByteArray(connection.attribute("catalog").value()), QByteArray("qolma"));
    QCOMPARE(QByteArray(connection.attribute("server").value()), QByteArray(".\\SQLEXPRESS"));
    QVERIFY(QByteArray(connection.text().get()).startsWith("Provider=SQLOLEDB.1;Password="));
    QCOMPARE(
        QByteArray(document.child("configuration").child("appearence").attribute("skin").value()),
        QByteArray("Amakrits"));
    QVERIFY(!document.child("configuration").child("tables"));
    QVERIFY(TestSupport::ReadFile(config).startsWith(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><configuration><connection"));
}

void TestProgram::unreadableConfigurationEndsTheProgramBeforeAnyWindow()
{
    QTemporaryDir data;
    const QString system = data.path() + QStringLiteral("/orvel-backup/system/");
    QVERIFY(QDir().mkpath(system));
    const QByteArray broken = "<configuration><connection>";
    TestSupport::WriteFile(system + QStringLiteral("orvel-backup.config"), broken);

    QProcess program;
    const QByteArray box = startProgram(program, data.path(), QStringLiteral("^Erreur$"));
    QVERIFY2(!box.isEmpty(), "no error box");
    QVERIFY(waitForWindow(QStringLiteral("^ORVEL BACKUP$"), 300).isEmpty());
    keyIn(box, QStringLiteral("Return"));
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    QCOMPARE(program.exitCode(), 1);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("orvel-backup.config"), errors.constData());
    QCOMPARE(TestSupport::ReadFile(system + QStringLiteral("orvel-backup.config")), broken);
}

void TestProgram::unknownSkinShowsTheStyleErrorBeforeTheMainWindow()
{
    QTemporaryDir data;
    const QString system = data.path() + QStringLiteral("/orvel-backup/system/");
    QVERIFY(QDir().mkpath(system));
    const QString config = system + QStringLiteral("orvel-backup.config");
    TestSupport::WriteFile(config, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><configuration>"
                                   "<appearence skin=\"Pearl\"/></configuration>");

    QProcess program;
    const QByteArray box = startProgram(program, data.path(), QStringLiteral("^Erreur$"));
    QVERIFY2(!box.isEmpty(), "no style error box");
    QVERIFY(waitForWindow(QStringLiteral("^ORVEL BACKUP$"), 300).isEmpty());
    keyIn(box, QStringLiteral("Return"));

    // Start-up goes on, in the system look.
    const QByteArray window = waitForWindow(QStringLiteral("^ORVEL BACKUP$"));
    QVERIFY2(!window.isEmpty(), "the main window does not show after the style error");
    const QByteArray question = askToClose(window);
    QVERIFY2(!question.isEmpty(), "no close question");
    keyIn(question, QStringLiteral("Return"));
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    QCOMPARE(program.exitCode(), 0);

    // The configured name stays until the user saves the Configuration dialog.
    pugi::xml_document document;
    QVERIFY(document.load_file(config.toUtf8().constData()));
    QCOMPARE(
        QByteArray(document.child("configuration").child("appearence").attribute("skin").value()),
        QByteArray("Pearl"));
}

bool TestProgram::waitForWindowGone(const QByteArray &window, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<QByteArray> visible =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral(".")})
                .trimmed()
                .split('\n');
        if (!visible.contains(window))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void TestProgram::keyIn(const QByteArray &window, const QString &key)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    xdotool({QStringLiteral("key"), key});
}

QByteArray TestProgram::keyInUntil(const QByteArray &window, const QString &key,
                                   const QString &titlePattern)
{
    // A second press comes only when no such window came in ten seconds: the first key was lost.
    for (int attempt = 0; attempt < 3; ++attempt) {
        keyIn(window, key);
        const QByteArray found = waitForWindow(titlePattern, 10000);
        if (!found.isEmpty())
            return found;
    }
    return QByteArray();
}

QByteArray TestProgram::openFromFilesMenu(const QByteArray &mainWindow, const QString &key,
                                          const QString &titlePattern)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        keyIn(mainWindow, QStringLiteral("alt+f"));
        QThread::msleep(500);
        xdotool({QStringLiteral("key"), key});
        const QByteArray window = waitForWindow(titlePattern, 10000);
        if (!window.isEmpty())
            return window;
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    }
    return QByteArray();
}

void TestProgram::writeConfiguration(const QString &dataFolder, const QString &backupFolder)
{
    const QString system = dataFolder + QStringLiteral("/orvel-backup/system/");
    QVERIFY(QDir().mkpath(system));
    QVERIFY(QDir().mkpath(backupFolder));
    // An ODBC data source that does not exist: emptying a table fails at once.
    TestSupport::WriteFile(
        system + QStringLiteral("orvel-backup.config"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><configuration>"
                       "<connection>DSN=orvel-no-such-source;</connection>"
                       "<appearence skin=\"Windows\"/><tables path=\"%1/\">"
                       "<table tablename=\"Orders\" filename=\"orders.dat\"/>"
                       "<table tablename=\"Customers\" filename=\"customers.dat\"/>"
                       "</tables></configuration>")
            .arg(backupFolder)
            .toUtf8());
}

qint64 TestProgram::processorMs(qint64 pid)
{
    // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
    const QByteArray stat = TestSupport::ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

qint64 TestProgram::residentKb(qint64 pid)
{
    for (const QByteArray &line :
         TestSupport::ReadFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    return -1;
}

void TestProgram::verifyIdle(qint64 pid, const char *what)
{
    // The dialog settles first (its folder is read by a thread of its own).
    QThread::msleep(1500);
    const qint64 processorBefore = processorMs(pid);
    const qint64 memoryBefore = residentKb(pid);
    QThread::msleep(3000);
    const qint64 processor = processorMs(pid) - processorBefore;
    const qint64 growth = residentKb(pid) - memoryBefore;
    QVERIFY2(processorBefore >= 0 && memoryBefore >= 0, what);
    qInfo("%s: %lld ms of processor time and %lld kB more memory in 3 s", what, processor, growth);
    // Idle, the program uses a few milliseconds in three seconds and no memory; caught in the
    // focus loop, it used about 800 ms and grew by some 7 MB.
    QVERIFY2(processor < 500, qPrintable(QStringLiteral("%1: %2 ms of processor time in 3 s")
                                             .arg(QLatin1String(what))
                                             .arg(processor)));
    QVERIFY2(growth < 2000, qPrintable(QStringLiteral("%1: memory grew by %2 kB in 3 s")
                                           .arg(QLatin1String(what))
                                           .arg(growth)));
}

void TestProgram::wholeRunByKeysAlone_data()
{
    QTest::addColumn<bool>("exportation");
    QTest::addColumn<QString>("reportAnswer");
    QTest::newRow("export, no report") << true << QStringLiteral("alt+n");
    QTest::newRow("export, report") << true << QStringLiteral("alt+o");
    QTest::newRow("import, no report") << false << QStringLiteral("alt+n");
}

void TestProgram::wholeRunByKeysAlone()
{
    QFETCH(bool, exportation);
    QFETCH(QString, reportAnswer);

    QTemporaryDir data;
    const QString backup = data.path() + QStringLiteral("/backup");
    writeConfiguration(data.path(), backup);
    if (!exportation) {
        TestSupport::WriteFile(backup + QStringLiteral("/orders.dat"), "FAKE-BCP-DATA:Orders\n");
        TestSupport::WriteFile(backup + QStringLiteral("/customers.dat"),
                               "FAKE-BCP-DATA:Customers\n");
    }
    const QString log = data.path() + QStringLiteral("/bcp.log");
    qputenv("FAKE_BCP_LOG", log.toUtf8());
    const auto unsetLog = qScopeGuard([] { qunsetenv("FAKE_BCP_LOG"); });

    QProcess program;
    const QByteArray window = startProgram(program, data.path(), QStringLiteral("^ORVEL BACKUP$"));
    QVERIFY2(!window.isEmpty(), "the main window does not show");

    // Files > Export (or Import), Enter on Action, Alt+O to the first question.
    const QString title = exportation ? QStringLiteral("Export") : QStringLiteral("Import");
    const QByteArray dialog =
        openFromFilesMenu(window, exportation ? QStringLiteral("e") : QStringLiteral("i"),
                          QLatin1Char('^') + title + QLatin1Char('$'));
    QVERIFY2(!dialog.isEmpty(), "the transfer dialog does not show");
    const QByteArray first =
        keyInUntil(dialog, QStringLiteral("Return"), QStringLiteral("^Confirmer$"));
    QVERIFY2(!first.isEmpty(), "no first question");
    keyIn(first, QStringLiteral("alt+o"));
    QVERIFY2(waitForWindowGone(first), "Alt+O does not answer the first question");

    if (!exportation) {
        // Emptying the tables first: Alt+N, no.
        const QByteArray truncate = waitForWindow(QStringLiteral("^Confirmer$"), 20000);
        QVERIFY2(!truncate.isEmpty(), "no truncate question");
        keyIn(truncate, QStringLiteral("alt+n"));
        QVERIFY2(waitForWindowGone(truncate), "Alt+N does not answer the truncate question");
    }

    const QByteArray last = waitForWindow(QStringLiteral("^Confirmer$"), 60000);
    QVERIFY2(!last.isEmpty(), "no question at the end of the run");
    keyIn(last, reportAnswer);
    QVERIFY2(waitForWindowGone(last),
             qPrintable(reportAnswer + QStringLiteral(" does not answer the last question")));
    if (reportAnswer == QLatin1String("alt+o")) {
        const QByteArray report = waitForWindow(QStringLiteral("^Report$"), 20000);
        QVERIFY2(!report.isEmpty(), "the report does not show");
        keyIn(report, QStringLiteral("Escape"));
        QVERIFY2(waitForWindowGone(report), "Escape does not close the report");
    }
    QVERIFY2(waitForWindowGone(dialog), "the transfer dialog stays after the run");

    const QList<QJsonObject> runs = TestSupport::BcpLogLines(log);
    QCOMPARE(runs.size(), 2);
    const QString direction = exportation ? QStringLiteral("out") : QStringLiteral("in");
    QCOMPARE(TestSupport::BcpArguments(runs.at(0)).mid(0, 2),
             (QStringList{QStringLiteral("Orders"), direction}));
    QCOMPARE(TestSupport::BcpArguments(runs.at(1)).mid(0, 2),
             (QStringList{QStringLiteral("Customers"), direction}));

    const QByteArray question = askToClose(window);
    QVERIFY2(!question.isEmpty(), "no close question");
    keyIn(question, QStringLiteral("alt+o"));
    QVERIFY2(program.waitForFinished(60000), "the program did not end");
    QCOMPARE(program.exitCode(), 0);
}

void TestProgram::fileDialogsAnswerUnderAMaximisingWindowManager()
{
    // matchbox keeps the focus on a modal dialog of its own accord; a file dialog shown as the
    // transient child of one made it and the program pass the focus to and fro without end.
    const QString windowManager =
        QStandardPaths::findExecutable(QStringLiteral("matchbox-window-manager"));
    if (windowManager.isEmpty())
        QSKIP("matchbox-window-manager is not installed");
    QProcess manager;
    QProcessEnvironment managerEnvironment = QProcessEnvironment::systemEnvironment();
    managerEnvironment.insert(QStringLiteral("DISPLAY"), m_display);
    manager.setProcessEnvironment(managerEnvironment);
    manager.start(windowManager, {});
    QVERIFY2(manager.waitForStarted(), "matchbox does not start");
    const auto stopManager = qScopeGuard([&manager] {
        manager.terminate();
        manager.waitForFinished(5000);
    });
    QThread::msleep(1000);

    QTemporaryDir data;
    const QString backup = data.path() + QStringLiteral("/backup");
    writeConfiguration(data.path(), backup);
    TestSupport::WriteFile(backup + QStringLiteral("/orders.dat"), "FAKE-BCP-DATA:Orders\n");
    QProcess program;
    const QByteArray window = startProgram(program, data.path(), QStringLiteral("^ORVEL BACKUP$"));
    QVERIFY2(!window.isEmpty(), "the main window does not show");
    const auto stopProgram = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(5000);
    });

    // The transfer dialog's folder chooser: "..." at the right end of the path band.
    const QByteArray dialog =
        openFromFilesMenu(window, QStringLiteral("e"), QStringLiteral("^Export$"));
    QVERIFY2(!dialog.isEmpty(), "the transfer dialog does not show");
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(dialog),
             QStringLiteral("767"), QStringLiteral("19"), QStringLiteral("click"),
             QStringLiteral("1")});
    const QByteArray chooser = waitForWindow(QStringLiteral("^Path$"), 20000);
    QVERIFY2(!chooser.isEmpty(), "the folder chooser does not show");
    verifyIdle(program.processId(), "folder chooser");
    if (QTest::currentTestFailed())
        return;
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitForWindowGone(chooser, 10000), "the folder chooser does not answer Escape");
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(waitForWindowGone(dialog, 10000), "the transfer dialog does not close");

    // The exception window's Save: an import that empties its table fails on the connection.
    const QByteArray import =
        openFromFilesMenu(window, QStringLiteral("i"), QStringLiteral("^Import$"));
    QVERIFY2(!import.isEmpty(), "the import dialog does not show");
    const QByteArray firstBox =
        keyInUntil(import, QStringLiteral("Return"), QStringLiteral("^Confirmer$"));
    QVERIFY2(!firstBox.isEmpty(), "first question");
    keyIn(firstBox, QStringLiteral("alt+o"));
    QVERIFY2(waitForWindowGone(firstBox), "first question");
    const QByteArray truncateBox = waitForWindow(QStringLiteral("^Confirmer$"), 20000);
    QVERIFY2(!truncateBox.isEmpty(), "truncate question");
    keyIn(truncateBox, QStringLiteral("alt+o"));
    QVERIFY2(waitForWindowGone(truncateBox), "truncate question");
    const QByteArray exception =
        waitForWindow(QStringLiteral("^Application Exception Informations$"), 60000);
    QVERIFY2(!exception.isEmpty(), "no exception window");
    // Save, the second button of the bottom band.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
             QString::fromLatin1(exception), QStringLiteral("125"), QStringLiteral("370"),
             QStringLiteral("click"), QStringLiteral("1")});
    const QByteArray save = waitForWindow(QStringLiteral("^save exception from file$"), 20000);
    QVERIFY2(!save.isEmpty(), "the save dialog does not show");
    verifyIdle(program.processId(), "save dialog");
    if (QTest::currentTestFailed())
        return;
    const QString details = data.path() + QStringLiteral("/details");
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), details});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QVERIFY2(waitForWindowGone(save, 10000), "the save dialog does not answer");
    QVERIFY2(waitForWindowGone(exception, 10000), "the exception window stays after Save");
    QVERIFY(
        TestSupport::ReadFile(details + QStringLiteral(".txt")).startsWith("Exception class ("));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
