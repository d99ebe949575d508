// SPDX-License-Identifier: GPL-3.0-or-later
// The main window end to end: its menu opens the transfer dialog, which runs the stand-in bcp
// for every row; the close question; the decorative picture.
#include "TestSupport.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"
#include "gui/app/TForAbout.h"
#include "gui/app/TForORVELMain.h"
#include "gui/config/TForConfiguration.h"
#include "gui/transfer/TForReporting.h"
#include "gui/transfer/TforBackup.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/TApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>

namespace
{
// One bcp invocation as recorded in the log: its argument list, the folder it was started in, and
// its process id. The hang test uses the pid to end a child that never returns.
struct BcpRun {
    QStringList args;
    QString cwd;
    qint64 pid = 0;
};

// Splits the log on newlines and parses each non-blank line as one JSON object, so each run of bcp
// must have written exactly one line. Tests that expect no run call this after init removed the
// log, and they expect an empty list.
QList<BcpRun> ReadLog(const QString &path)
{
    QList<BcpRun> runs;
    const QList<QByteArray> lines = TestSupport::ReadFile(path).split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        // A line that is not valid JSON gives an empty object, which becomes a run with no
        // arguments, an empty cwd and pid 0, rather than being skipped.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        BcpRun run;
        for (const QJsonValue &value : object.value(QStringLiteral("args")).toArray())
            run.args.append(value.toString());
        run.cwd = object.value(QStringLiteral("cwd")).toString();
        run.pid = object.value(QStringLiteral("pid")).toInteger();
        runs.append(run);
    }
    return runs;
}

QString XmlText(const QString &text)
{
    // Escapes &, <, > and the double quote. A table name, query or path can then sit inside a
    // double-quoted attribute or element text and read back unchanged. For example, the query
    // "\"select * from dbo.Lines\"" is written with &quot; and comes back with its quotes.
    return text.toHtmlEscaped();
}

// Sets variables for one test and gives every one its former value (or absence) back.
class ScopedEnvironment
{
public:
    // Records the current state before overwriting. If the same name is set twice, the second
    // record holds the value set by the first call. The destructor walks back last-first, so the
    // value from before the first call is the one that remains. Only the pointer is kept, so the
    // name must outlive this object; every caller passes a string literal.
    void Set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // Restores in reverse order of Set, so repeated names end with their earliest saved state.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    // One saved variable. wasSet separates "absent" from "set to an empty value", because qgetenv
    // returns an empty array in both cases.
    struct Saved {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};
} // namespace

// Drives a real main window with keyboard and mouse. Each modal dialog is handled by a callback
// registered with TestSupport::OnNextModalOf before the action that opens it. Answers to message
// boxes are queued with MessageBox::setNextAnswers.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests: it sets the global BackupPath and points FAKE_BCP_LOG at the log
    // file, before any window or child process exists.
    void initTestCase();
    // Runs before each test so every test starts with an empty backup folder and no log.
    void init();
    // Runs after each test. It clears queued message-box and file-dialog answers, destroys
    // deferred-deleted dialogs, and then checks that no visible top-level window is left over.
    void cleanup();
    void menuHoldsEveryItemWithItsMnemonic();
    void pictureStaysInTheLowerRightCorner();
    void closeQuestionComesOnEveryWayOfClosing();
    void configurationAndAboutOpenTheirWindows();
    void exportRunsEveryConfiguredTable();
    void importListsOnlyEntriesWhoseDataFileIsFound();
    void importWithABackupFolderWithoutFinalSlash();
    void importOfAnEmptyListOffersAnEmptyReport();
    void firstStartExportAndImportUseTheDefaultBackupFolder();
    void failuresOfBcpAreFlagged_data();
    void failuresOfBcpAreFlagged();
    void gaugeShowsTheTableWhileItsBcpRuns();
    void configuredJobsRunThatManyTablesAtOnce();

private:
    // Writes the configuration file with these table lines and reads it into AppConfiguration.
    void Configure(const QString &backupPath, const QList<rTableInformation> &tables);
    // Opens Files with Alt+F and presses the keys in its menu.
    void ChooseFromFiles(TForORVELMain &window, const QList<Qt::Key> &keys);
    // The window must be shown and active, because ChooseFromFiles sends Alt+F to it and the menu
    // bar only answers the active window.
    void ShowMainWindow(TForORVELMain &window);

    // Lives for the whole run and holds the backup folder, the bcp log and the configuration files
    // the tests write.
    QTemporaryDir m_folder;
    // Always ends with a slash, so tests build expected paths by plain concatenation, such as
    // m_backup + "orders.bak".
    QString m_backup;
    QString m_log;
    // Owns the configuration that the global AppConfiguration points to. cleanup clears the
    // pointer before resetting this.
    std::unique_ptr<cConfiguration> m_configuration;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The firstStart test expects the transfer dialog to offer this folder when the configuration
    // has no path of its own.
    m_backup = m_folder.path() + QStringLiteral("/backup/");
    BackupPath = m_backup;
    m_log = m_folder.path() + QStringLiteral("/bcp.log");
    // Every bcp child inherits this variable and appends its run to this file.
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
}

void TestMainWindow::init()
{
    // Removes the folder and creates it again, so files from an earlier test cannot show up in an
    // import list.
    QDir(m_backup).removeRecursively();
    QVERIFY(QDir().mkpath(m_backup));
    // Without this, ReadLog would also count runs from earlier tests.
    QFile::remove(m_log);
}

void TestMainWindow::cleanup()
{
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    // Dialogs destroyed with deleteLater would otherwise still exist, and could still be visible,
    // when the top-level count below is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The global pointer is cleared first so it never points at a destroyed configuration.
    AppConfiguration = nullptr;
    m_configuration.reset();
    // Every test must have closed its main window and dialogs. A window left open here fails the
    // test that left it.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// Call sites brace-initialise entries as {tablename, script, filename}. Each entry becomes a table
// element with tablename and filename attributes and the script as element text. The connection
// element supplies user, password, server and catalog, which become bcp's login arguments.
void TestMainWindow::Configure(const QString &backupPath, const QList<rTableInformation> &tables)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n"
                                 "  <connection password=\"pw\" user=\"sa\" catalog=\"shop\" "
                                 "server=\"SRV\">x</connection>\n"
                                 "  <tables path=\"%1\">\n")
                      .arg(XmlText(backupPath));
    for (const rTableInformation &table : tables)
        xml += QStringLiteral("    <table tablename=\"%1\" filename=\"%2\">%3</table>\n")
                   .arg(XmlText(table.tablename), XmlText(table.filename), XmlText(table.script));
    xml += QStringLiteral("  </tables>\n</configuration>\n");
    const QString file = m_folder.path() + QStringLiteral("/orvel.config");
    TestSupport::WriteFile(file, xml.toUtf8());
    // The configuration is read back from the file just written, so the tests exercise the real
    // parser rather than filling fields directly.
    m_configuration = std::make_unique<cConfiguration>(file);
    m_configuration->Read();
    AppConfiguration = m_configuration.get();
    // A table line that failed to parse would make this count differ from the list given.
    QCOMPARE(AppConfiguration->FTables.size(), tables.size());
}

void TestMainWindow::ShowMainWindow(TForORVELMain &window)
{
    window.show();
    // Activation is requested explicitly because show alone may leave another window active on
    // some platforms. The wait below then confirms it.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

void TestMainWindow::ChooseFromFiles(TForORVELMain &window, const QList<Qt::Key> &keys)
{
    // Alt+F opens the Files menu through its &Files mnemonic. The popup appears through events,
    // hence the QTRY wait.
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget *popup = QApplication::activePopupWidget();
    // Checks that the keys go to the Files menu and not to some other popup.
    QCOMPARE(popup->objectName(), QStringLiteral("Fichiers1"));
    // A key that triggers an item opening a modal dialog is handled by the callback registered
    // beforehand. Callers read their results right after this returns.
    for (const Qt::Key key : keys)
        QTest::keyClick(popup, key);
}

void TestMainWindow::menuHoldsEveryItemWithItsMnemonic()
{
    TForORVELMain window;
    ShowMainWindow(window);
    QCOMPARE(window.windowTitle(), QStringLiteral("ORVEL BACKUP"));
    QMenuBar *bar = window.findChild<QMenuBar *>(QStringLiteral("MainMenuApp"));
    QVERIFY(bar);
    QStringList top;
    for (QAction *action : bar->actions())
        top.append(action->menu()->objectName() + QLatin1Char('=') + action->text());
    QCOMPARE(top, (QStringList{"Fichiers1=&Files", "Aide1=&Help"}));
    // Separators have no text, so they are listed as "-" to keep their position in the order.
    const auto items = [&](const char *menu) {
        QStringList texts;
        for (QAction *action : window.findChild<QMenu *>(QLatin1String(menu))->actions())
            texts.append(action->objectName() + QLatin1Char('=') +
                         (action->isSeparator() ? QStringLiteral("-") : action->text()));
        return texts;
    };
    QCOMPARE(items("Fichiers1"),
             (QStringList{"Sauvegarder1=&Export", "Restaurer1=&Import", "N1=-",
                          "Configuration1=&Configuration", "N2=-", "Quitter1=&Close"}));
    QCOMPARE(items("Aide1"), QStringList{"Apropos1=&About..."});
    // The picture test depends on this size: its expected geometry places the picture flush with
    // this corner.
    QCOMPARE(window.centralWidget()->size(), QSize(1081, 688));
    TestSupport::SaveScreenshot(&window, QStringLiteral("main-window"));
    // Closing asks a Yes/No question. A queued Yes lets the close go through without a real box,
    // so cleanup finds no visible window.
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::configurationAndAboutOpenTheirWindows()
{
    Configure(m_backup, {{QStringLiteral("dbo.Orders"), QString(), QStringLiteral("orders.dat")}});
    TForORVELMain window;
    ShowMainWindow(window);

    bool configurationShown = false;
    TestSupport::OnNextModalOf<TForConfiguration>([&](TForConfiguration *dialog) {
        configurationShown = true;
        dialog->btnCancel->click();
    });
    // trigger runs the slot synchronously, so the dialog has been shown and closed before the next
    // line.
    window.findChild<QAction *>(QStringLiteral("Configuration1"))->trigger();
    QVERIFY(configurationShown);
    QCOMPARE(AppConfiguration->FTables.size(), 1);

    bool aboutShown = false;
    TestSupport::OnNextModalOf<TForAbout>([&](TForAbout *about) {
        aboutShown = true;
        about->Button1->click();
    });
    window.findChild<QAction *>(QStringLiteral("Apropos1"))->trigger();
    QVERIFY(aboutShown);

    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

// The picture keeps its size and follows the lower-right corner of the central widget whenever the
// window is resized.
void TestMainWindow::pictureStaysInTheLowerRightCorner()
{
    TForORVELMain window;
    ShowMainWindow(window);
    QWidget *picture = window.findChild<QWidget *>(QStringLiteral("Image1"));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(273, 136));
    // Worked example: 1081 − 273 = 808 and 688 − 136 = 552, so the picture's bottom-right corner
    // meets the 1081×688 central widget's corner exactly.
    QCOMPARE(picture->geometry(), QRect(808, 552, 273, 136));
    const QImage before = picture->grab().toImage();
    // Something is drawn: not every pixel has the window's colour.
    QVERIFY(before.pixelColor(136, 68) != window.palette().color(QPalette::Window) ||
            before.pixelColor(50, 70) != window.palette().color(QPalette::Window));
    // Resizing shrinks the central widget. The picture is moved through later events, so the next
    // comparison retries until it matches.
    window.resize(700, 500);
    QTRY_COMPARE(picture->geometry().bottomRight(), window.centralWidget()->rect().bottomRight());
    // The picture is moved, not scaled.
    QCOMPARE(picture->size(), QSize(273, 136));
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::closeQuestionComesOnEveryWayOfClosing()
{
    // "&Configuration" and "&Close" share their mnemonic: the first C selects Configuration,
    // the second Close, and Enter chooses it.
    const QList<Qt::Key> CloseKeys{Qt::Key_C, Qt::Key_C, Qt::Key_Return};
    TForORVELMain window;
    ShowMainWindow(window);
    // The No answer must cancel the close, whether it comes from the close call or from the Close
    // menu item.
    MessageBox::setNextAnswers({MessageBox::No});
    window.close();
    QVERIFY(window.isVisible());
    MessageBox::setNextAnswers({MessageBox::No});
    ChooseFromFiles(window, CloseKeys);
    QVERIFY(window.isVisible());
    // Each of the two attempts asked exactly once, and both questions used the same wording and
    // buttons.
    QCOMPARE(MessageBox::shown().size(), 2);
    for (const MessageBox::Shown &box : MessageBox::shown()) {
        QCOMPARE(box.kind, MessageBox::Confirmation);
        QCOMPARE(box.text, QStringLiteral("Do you want to leave ORVEL Backup ?"));
        QCOMPARE(box.buttons, (QStringList{"&Oui", "&Non"}));
    }
    // Only the third attempt, answered Yes, hides the window, and it adds a third question to the
    // record.
    MessageBox::setNextAnswers({MessageBox::Yes});
    ChooseFromFiles(window, CloseKeys);
    QVERIFY(!window.isVisible());
    QCOMPARE(MessageBox::shown().size(), 3);
}

void TestMainWindow::exportRunsEveryConfiguredTable()
{
    // Three cases: a plain table, a query wrapped in its own double quotes, and a file name
    // carrying a Windows folder.
    Configure(m_backup, {{"dbo.Orders", "", "orders.bak"},
                         {"dbo.Lines", "\"select * from dbo.Lines\"", "lines.bak"},
                         {"dbo.Customers", "", "C:\\old\\customers.bak"}});
    // Export lists every entry, whether a data file exists or not.
    TestSupport::WriteFile(m_backup + QStringLiteral("orders.bak"), "old");
    TForORVELMain window;
    ShowMainWindow(window);

    QStringList report;
    QList<bool> complete;
    QString gauge;
    QString reportText;
    bool opened = false;
    // The report-dialog callback is registered before the action is clicked, because that dialog
    // opens at the end of the run, inside the click.
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        opened = true;
        QCOMPARE(form->windowTitle(), QStringLiteral("Export"));
        QCOMPARE(form->sgTables->model()->rowCount(), 3);
        TestSupport::OnNextModalOf<TForReporting>([&](TForReporting *shown) {
            reportText = shown->mmReport->toPlainText();
            shown->btnSave->click();
        });
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes});
        // The click returns only after every bcp run has ended, since the rows and report are read
        // right after it.
        QTest::mouseClick(form->btnAction, Qt::LeftButton);
        // Rapport holds one entry per row, in row order, each with the captured bcp output.
        report = form->Rapport();
        for (const rInfoCheck &row : form->InfosCheck()) {
            complete.append(row.Complete);
            // On failure, QVERIFY2 prints the row's FailureLine, which names the first error line
            // found.
            QVERIFY2(!row.Failed, qPrintable(row.FailureLine));
        }
        gauge = form->ggTraitment->text();
    });
    ChooseFromFiles(window, {Qt::Key_E});
    QVERIFY(opened);

    const QList<BcpRun> runs = ReadLog(m_log);
    QCOMPARE(runs.size(), 3);
    // Login arguments in the order bcp receives them: user, password and server from the
    // connection element, -d with the catalog, and -n for native format.
    const QStringList login{"-Usa", "-Ppw", "-SSRV", "-d", "shop", "-n"};
    // The data file is the backup folder plus the configured name, and "out" copies the whole
    // table.
    QCOMPARE(runs.at(0).args, QStringList({"dbo.Orders", "out", m_backup + "orders.bak"}) + login);
    // A query carrying its own double quotes stays one argument.
    QCOMPARE(runs.at(1).args,
             QStringList({"select * from dbo.Lines", "queryout", m_backup + "lines.bak"}) + login);
    // Only the last part of "C:\old\customers.bak" is kept, so the file lands in the backup folder
    // as customers.bak.
    QCOMPARE(runs.at(2).args,
             QStringList({"dbo.Customers", "out", m_backup + "customers.bak"}) + login);
    // QDir comparison ignores the trailing slash, so every child's working directory must be the
    // backup folder itself.
    for (const BcpRun &run : runs)
        QCOMPARE(QDir(run.cwd), QDir(m_backup));
    // The earlier "old" content is replaced by what bcp wrote for this table: the marker line with
    // its first argument.
    QCOMPARE(TestSupport::ReadFile(m_backup + "orders.bak"),
             QByteArray("FAKE-BCP-DATA:dbo.Orders\n"));
    QCOMPARE(TestSupport::ReadFile(m_backup + "lines.bak"),
             QByteArray("FAKE-BCP-DATA:select * from dbo.Lines\n"));

    QCOMPARE(report.size(), 3);
    for (const QString &entry : report)
        QVERIFY2(entry.contains(QStringLiteral("\nStarting copy...\n\n1 rows copied.\n")),
                 qPrintable(entry));
    // Every row is ticked and the gauge reads 100% once the run ends.
    QCOMPARE(complete, (QList<bool>{true, true, true}));
    QCOMPARE(gauge, QStringLiteral("100%"));
    // The report dialog shows the output of all three runs, one "1 rows copied." each.
    QCOMPARE(reportText.count(QStringLiteral("1 rows copied.")), 3);
    QStringList asked;
    for (const MessageBox::Shown &box : MessageBox::shown())
        asked.append(box.text);
    QCOMPARE(asked, (QStringList{"Do you want to Export datas ?",
                                 "Traitement complete, do you want to consult repport ?"}));
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::importListsOnlyEntriesWhoseDataFileIsFound()
{
    // Seven entries, of which only the ones whose file exists are listed. orders.bak and lines.bak
    // are regular files. "ord*.bak" matches orders.bak as a pattern. archive is a folder.
    // .hidden.bak is a hidden file. missing.bak does not exist, and ORDERS.BAK differs only in
    // case, so the match is case-sensitive here.
    Configure(m_backup, {{"dbo.Orders", "", "orders.bak"},
                         {"dbo.Lines", "select * from dbo.Lines", "lines.bak"},
                         {"dbo.Missing", "", "missing.bak"},
                         {"dbo.Any", "", "ord*.bak"},
                         {"dbo.Folder", "", "archive"},
                         {"dbo.Hidden", "", ".hidden.bak"},
                         {"dbo.Case", "", "ORDERS.BAK"}});
    TestSupport::WriteFile(m_backup + "orders.bak", "FAKE-BCP-DATA:dbo.Orders\n");
    TestSupport::WriteFile(m_backup + "lines.bak", "one\ntwo\n");
    TestSupport::WriteFile(m_backup + ".hidden.bak", "h\n");
    QVERIFY(QDir(m_backup).mkpath("archive"));
    TForORVELMain window;
    ShowMainWindow(window);

    QStringList tables;
    QStringList report;
    bool opened = false;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        opened = true;
        QCOMPARE(form->windowTitle(), QStringLiteral("Import"));
        for (const rInfoCheck &row : form->InfosCheck())
            tables.append(row.tableName);
        // Three answers, in order: confirm the import, decline truncating tables, decline viewing
        // the report.
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No, MessageBox::No});
        QTest::mouseClick(form->btnAction, Qt::LeftButton);
        report = form->Rapport();
    });
    ChooseFromFiles(window, {Qt::Key_I});
    QVERIFY(opened);
    QCOMPARE(tables,
             (QStringList{"dbo.Orders", "dbo.Lines", "dbo.Any", "dbo.Folder", "dbo.Hidden"}));
    const QList<BcpRun> runs = ReadLog(m_log);
    QCOMPARE(runs.size(), 5);
    const QStringList login{"-Usa", "-Ppw", "-SSRV", "-d", "shop", "-n"};
    QCOMPARE(runs.at(0).args, QStringList({"dbo.Orders", "in", m_backup + "orders.bak"}) + login);
    // The query is never used on import.
    QCOMPARE(runs.at(1).args, QStringList({"dbo.Lines", "in", m_backup + "lines.bak"}) + login);
    // The pattern name goes to bcp unchanged, so that run fails inside bcp rather than at listing
    // time.
    QCOMPARE(runs.at(2).args, QStringList({"dbo.Any", "in", m_backup + "ord*.bak"}) + login);
    QCOMPARE(report.size(), 5);
    QVERIFY(report.at(0).contains(QStringLiteral("1 rows copied.")));
    // lines.bak has two lines, and the run reports two rows copied.
    QVERIFY(report.at(1).contains(QStringLiteral("2 rows copied.")));
    // bcp itself cannot open a name with a wildcard in it.
    QVERIFY(report.at(2).contains(QStringLiteral("Unable to open BCP host data-file")));
    QStringList asked;
    for (const MessageBox::Shown &box : MessageBox::shown())
        asked.append(box.text);
    // Import asks one question more than export: whether to truncate tables before restoring.
    QCOMPARE(asked, (QStringList{"Do you want to Import datas ?",
                                 "Do you want to truncate table before restoring datas ?",
                                 "Traitement complete, do you want to consult repport ?"}));
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::importWithABackupFolderWithoutFinalSlash()
{
    // The configured folder has no final slash, so files named next to it and files inside it are
    // treated differently.
    const QString folder = m_folder.path() + QStringLiteral("/bk");
    QVERIFY(QDir().mkpath(folder));
    TestSupport::WriteFile(folder + "orders.bak", "x\n"); // the folder text run into the name
    TestSupport::WriteFile(folder + "/lines.bak", "x\n"); // inside the folder: not searched
    Configure(folder, {{"dbo.Orders", "", "orders.bak"}, {"dbo.Lines", "", "lines.bak"}});
    TForORVELMain window;
    ShowMainWindow(window);
    QStringList files;
    // Only the listed file names are read. Cancelling closes the dialog without any run, so the
    // log stays empty.
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        for (const rInfoCheck &row : form->InfosCheck())
            files.append(row.FileName);
        form->btnCancel->click();
    });
    ChooseFromFiles(window, {Qt::Key_I});
    // The dialog puts the "/" between folder and file name itself.
    QCOMPARE(files, QStringList{folder + "/orders.bak"});
    QVERIFY(ReadLog(m_log).isEmpty());
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::importOfAnEmptyListOffersAnEmptyReport()
{
    Configure(m_backup, {{"dbo.Orders", "", "orders.bak"}});
    TForORVELMain window;
    ShowMainWindow(window);
    // -1 and "not shown" are starting values: 0 rows and an empty text can only come from the
    // dialog and the report actually appearing.
    int rows = -1;
    QString reportText = QStringLiteral("not shown");
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        rows = form->sgTables->model()->rowCount();
        // With no file found the list is empty, yet the action button stays enabled.
        QVERIFY(form->btnAction->isEnabled());
        TestSupport::OnNextModalOf<TForReporting>([&](TForReporting *shown) {
            reportText = shown->mmReport->toPlainText();
            // The report dialog is closed with close rather than one of its buttons.
            shown->close();
        });
        // A third Yes is queued. The checks below depend only on the report dialog opening with
        // empty text and on no bcp run.
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes, MessageBox::Yes});
        form->btnAction->click();
    });
    ChooseFromFiles(window, {Qt::Key_I});
    QCOMPARE(rows, 0);
    QCOMPARE(reportText, QString());
    QVERIFY(ReadLog(m_log).isEmpty());
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::firstStartExportAndImportUseTheDefaultBackupFolder()
{
    // A first start: a configuration file without a table list, so no backup folder; then
    // tables added and saved, all in the same run of the program.
    const QString file = m_folder.path() + QStringLiteral("/first.config");
    TestSupport::WriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n"
                                 "  <connection user=\"sa\" password=\"pw\" server=\"SRV\">x"
                                 "</connection>\n</configuration>\n");
    m_configuration = std::make_unique<cConfiguration>(file);
    m_configuration->Read();
    AppConfiguration = m_configuration.get();
    QVERIFY(AppConfiguration->Fbackup_path.isEmpty());
    // A multi-line query, used to check that newlines reach bcp inside a single argument.
    const QString query = QStringLiteral("SELECT *\nFROM dbo.Orders\nWHERE Year = 2024");
    AppConfiguration->FTables = {{"dbo.Orders", query, "orders.bak"},
                                 {"[dbo].[Order Lines]", "", "C:\\old\\lines.bak"}};
    AppConfiguration->Write();
    // Writing keeps the empty folder as an empty path attribute rather than filling in the
    // default.
    QVERIFY(TestSupport::ReadFile(file).contains("<tables path=\"\">"));
    QVERIFY(AppConfiguration->Fbackup_path.isEmpty());

    TForORVELMain window;
    ShowMainWindow(window);
    QString exportPath;
    bool exportEnabled = false;
    // If the action button is disabled, the dialog is rejected so the test does not block on it.
    // The assertions below then report the failure.
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        exportPath = form->edPath->text();
        exportEnabled = form->btnAction->isEnabled();
        if (!exportEnabled) {
            form->reject();
            return;
        }
        // Confirm the export, then decline viewing the report.
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        QTest::mouseClick(form->btnAction, Qt::LeftButton);
    });
    ChooseFromFiles(window, {Qt::Key_E});
    QCOMPARE(exportPath, m_backup);
    QVERIFY(exportEnabled);
    // The query bytes, newlines included, reach bcp unchanged as one argument.
    QCOMPARE(TestSupport::ReadFile(m_backup + "orders.bak"),
             QByteArray("FAKE-BCP-DATA:") + query.toUtf8() + "\n");
    QCOMPARE(TestSupport::ReadFile(m_backup + "lines.bak"),
             QByteArray("FAKE-BCP-DATA:[dbo].[Order Lines]\n"));

    // The export dialog, deleted later, is destroyed first. The window is then activated again so
    // Alt+F reaches it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShowMainWindow(window);
    QStringList imported;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        for (const rInfoCheck &row : form->InfosCheck())
            imported.append(row.FileName);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No, MessageBox::No});
        QTest::mouseClick(form->btnAction, Qt::LeftButton);
    });
    ChooseFromFiles(window, {Qt::Key_I});
    // Import looks for each configured file name in the default folder: "orders.bak" is
    // there, "C:\old\lines.bak" is not.
    QCOMPARE(imported, QStringList{m_backup + "orders.bak"});

    // The query and the table name reach bcp as one argument each.
    const QList<BcpRun> runs = ReadLog(m_log);
    QCOMPARE(runs.size(), 3);
    // No catalog is configured, so the login has no "-d" pair.
    const QStringList login{"-Usa", "-Ppw", "-SSRV", "-n"};
    QCOMPARE(runs.at(0).args, QStringList({query, "queryout", m_backup + "orders.bak"}) + login);
    QCOMPARE(runs.at(1).args,
             QStringList({"[dbo].[Order Lines]", "out", m_backup + "lines.bak"}) + login);
    // The import run uses the table name and "in" even though this entry has a query.
    QCOMPARE(runs.at(2).args, QStringList({"dbo.Orders", "in", m_backup + "orders.bak"}) + login);
    // The configuration keeps its empty folder.
    QVERIFY(AppConfiguration->Fbackup_path.isEmpty());
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

// mode is given to bcp for dbo.Second only, except "not-found", which hides bcp from every row. An
// empty firstErrorLine means no row may be flagged.
void TestMainWindow::failuresOfBcpAreFlagged_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("onlySecond");
    QTest::addColumn<QString>("firstErrorLine");
    QTest::newRow("every row works") << QByteArray() << true << "";
    // A non-zero exit status is flagged, with a line naming the status.
    QTest::newRow("exit status") << QByteArray("exit=3") << true << "bcp exited with status 3.";
    QTest::newRow("SQLState with status 0")
        << QByteArray("sqlstate") << true << "SQLState = 08001, NativeError = 2";
    QTest::newRow("message of level 16")
        << QByteArray("msg=16") << true << "Msg 4060, Level 16, State 1, Server FAKE, Line 1";
    // Level 10 is only a message, so only the level 16 case above is flagged.
    QTest::newRow("message of level 10") << QByteArray("msg=10") << true << "";
    QTest::newRow("rows unable to be copied")
        << QByteArray("unable=2") << true << "2 rows unable to be copied.";
    // "0 rows unable to be copied." must not count as a failure.
    QTest::newRow("no row unable to be copied") << QByteArray("unable=0") << true << "";
    QTest::newRow("long output") << QByteArray("big=70000") << true << "";
    QTest::newRow("interleaved streams") << QByteArray("interleave") << true << "";
    // With no bcp on PATH, all three rows fail with the shell-style message.
    QTest::newRow("bcp not found") << QByteArray("not-found") << false << "bcp: command not found";
}

void TestMainWindow::failuresOfBcpAreFlagged()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, onlySecond);
    QFETCH(QString, firstErrorLine);
    Configure(m_backup, {{"dbo.First", "", "first.bak"},
                         {"dbo.Second", "", "second.bak"},
                         {"dbo.Third", "", "third.bak"}});
    ScopedEnvironment environment;
    if (mode == "not-found") {
        // PATH points at a folder that does not exist, so no bcp can be found. The destructor
        // restores PATH when the test ends.
        environment.Set("PATH", QFile::encodeName(m_folder.path() + "/no-programs-here"));
    } else if (!mode.isEmpty()) {
        environment.Set("FAKE_BCP_MODE", mode);
        environment.Set("FAKE_BCP_ONLY", "dbo.Second");
    }
    TForORVELMain window;
    ShowMainWindow(window);
    QList<bool> failed;
    QList<bool> complete;
    QStringList hints;
    QStringList report;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        // row is 1-based but every lookup uses row - 1, so the loop covers each entry exactly
        // once.
        for (int row = 1; row <= form->InfosCheck().size(); ++row) {
            failed.append(form->InfosCheck().at(row - 1).Failed);
            complete.append(form->InfosCheck().at(row - 1).Complete);
            hints.append(form->sgTablesHint(form->sgTables->model()->index(row - 1, 1)));
            // The hint is read from columns 1 and 2 of each row, and both must give the same text.
            QCOMPARE(form->sgTablesHint(form->sgTables->model()->index(row - 1, 2)), hints.last());
        }
        report = form->Rapport();
        if (mode == "sqlstate")
            TestSupport::SaveScreenshot(form, QStringLiteral("transfer-with-a-flagged-row"));
    });
    ChooseFromFiles(window, {Qt::Key_E});
    // A failed row still counts as complete: the run goes on to the next table.
    QCOMPARE(complete, (QList<bool>{true, true, true}));
    const bool anyFailure = !firstErrorLine.isEmpty();
    // Worked example: "exit=3" gives anyFailure true and onlySecond true, so {false, true, false}.
    // "not-found" gives {true, true, true}. The "every row works" case gives {false, false,
    // false}.
    const QList<bool> expected{anyFailure && !onlySecond, anyFailure, anyFailure && !onlySecond};
    QCOMPARE(failed, expected);
    // The second row's hint is the first error line found in its output, or empty when the row did
    // not fail.
    QCOMPARE(hints.at(1), firstErrorLine);
    QCOMPARE(report.size(), 3);
    // The report keeps the output as it came.
    if (mode == "sqlstate")
        QVERIFY(report.at(1).startsWith(QStringLiteral("SQLState = 08001, NativeError = 2\n")));
    if (mode == "big=70000")
        QVERIFY(report.at(1).size() > 70000);
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestMainWindow::gaugeShowsTheTableWhileItsBcpRuns()
{
    Configure(m_backup, {{"dbo.First", "", "first.bak"},
                         {"dbo.Slow", "", "slow.bak"},
                         {"dbo.Third", "", "third.bak"}});
    ScopedEnvironment environment;
    // Only dbo.Slow hangs, so the first and third rows finish normally.
    environment.Set("FAKE_BCP_MODE", "hang");
    environment.Set("FAKE_BCP_ONLY", "dbo.Slow");
    TForORVELMain window;
    ShowMainWindow(window);
    QString gaugeWhileRunning;
    QList<bool> completeWhileRunning;
    QList<bool> failed;
    bool killed = false;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        // While the hanging child runs, timers and painting go on: look, then end the child.
        auto *watch = new QTimer(form);
        // form and watch are captured by value because the handler returns before the timer stops.
        connect(watch, &QTimer::timeout, form, [&, form, watch] {
            const QList<BcpRun> runs = ReadLog(m_log);
            // The gauge catches up within a moment, while the child still runs.
            if (runs.size() < 2 || killed || form->ggTraitment->value() != 1)
                return;
            watch->stop();
            gaugeWhileRunning = form->ggTraitment->text();
            for (const rInfoCheck &row : form->InfosCheck())
                completeWhileRunning.append(row.Complete);
            TestSupport::SaveScreenshot(form, QStringLiteral("transfer-while-bcp-runs"));
            // SIGKILL ends the hanging child. killed becomes true only if the signal was
            // delivered, and that row must then show as failed.
            killed = ::kill(pid_t(runs.at(1).pid), SIGKILL) == 0;
        });
        watch->start(20);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        for (const rInfoCheck &row : form->InfosCheck())
            failed.append(row.Failed);
    });
    ChooseFromFiles(window, {Qt::Key_E});
    QVERIFY(killed);
    // One of three rows done gives 33%, followed by the name of the table whose bcp is still
    // running.
    QCOMPARE(gaugeWhileRunning, QStringLiteral("33% - dbo.Slow"));
    QCOMPARE(completeWhileRunning, (QList<bool>{true, false, false}));
    QCOMPARE(failed, (QList<bool>{false, true, false}));
    // The third table still ran after dbo.Slow was killed.
    QCOMPARE(ReadLog(m_log).size(), 3);
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

int main(int argc, char *argv[])
{
    // The application object must exist before the test object creates any widget. qExec runs the
    // private slots in declaration order, with init and cleanup around each test.
    TApplication application(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

// The stand-in bcp processes that this test process runs now (other tests may run the same
// program meanwhile), by the program file they run.
int RunningStandIns(const QString &program)
{
    // Counts processes that are direct children of this process and whose executable is program.
    // Other test processes running the same program are left out.
    int count = 0;
    const QByteArray parent = "PPid:\t" + QByteArray::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        // Only numeric entries under /proc are processes.
        entry.toLongLong(&number);
        if (!number ||
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() != program)
            continue;
        const QByteArray status =
            TestSupport::ReadFile(QStringLiteral("/proc/%1/status").arg(entry));
        if (status.contains(parent + '\n'))
            ++count;
    }
    return count;
}

void TestMainWindow::configuredJobsRunThatManyTablesAtOnce()
{
    QList<rTableInformation> tables;
    for (int i = 1; i <= 7; ++i)
        tables.append(
            {QStringLiteral("dbo.T%1").arg(i), QString(), QStringLiteral("t%1.bak").arg(i)});
    Configure(m_backup, tables);
    // Set on the object AppConfiguration points to, after reading: at most three bcp children may
    // run at the same time.
    m_configuration->FSettings.jobs = 3;
    ScopedEnvironment environment;
    // Each run sleeps 400 ms, long enough for the 20 ms timer to see several children at once.
    environment.Set("FAKE_BCP_MODE", "sleep=400");
    // Resolved through PATH and made canonical, so it compares equal to the /proc exe link.
    const QString program = QFileInfo(QStandardPaths::findExecutable("bcp")).canonicalFilePath();
    QVERIFY(!program.isEmpty());

    TForORVELMain window;
    ShowMainWindow(window);
    int mostAtOnce = 0;
    QList<int> gaugeValues;
    QList<int> completeCounts;
    QStringList report;
    QList<bool> complete;
    QString gauge;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        // While the copies run, the window repaints, its gauge counts ended rows and the rows
        // are ticked one by one.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            mostAtOnce = std::max(mostAtOnce, RunningStandIns(program));
            // Only changes are recorded, so the lists show the steps the gauge and ticks went
            // through.
            if (gaugeValues.isEmpty() || gaugeValues.last() != form->ggTraitment->value())
                gaugeValues.append(form->ggTraitment->value());
            int ticked = 0;
            for (const rInfoCheck &row : form->InfosCheck())
                ticked += row.Complete ? 1 : 0;
            if (completeCounts.isEmpty() || completeCounts.last() != ticked)
                completeCounts.append(ticked);
        });
        watch.start(20);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        watch.stop();
        report = form->Rapport();
        for (const rInfoCheck &row : form->InfosCheck())
            complete.append(row.Complete);
        gauge = form->ggTraitment->text();
    });
    ChooseFromFiles(window, {Qt::Key_E});

    // The largest count seen must be exactly 3: never above the jobs setting, and reached at least
    // once.
    QCOMPARE(mostAtOnce, 3);
    QCOMPARE(complete, QList<bool>(7, true));
    QCOMPARE(gauge, QStringLiteral("100%"));
    // At least three distinct gauge values mean the gauge moved during the run and not only at the
    // end.
    QVERIFY2(gaugeValues.size() >= 3, "the gauge should have moved during the run");
    // is_sorted checks that values never went down. Equal neighbours cannot occur because only
    // changes were recorded.
    QVERIFY(std::is_sorted(gaugeValues.begin(), gaugeValues.end()));
    QVERIFY(std::is_sorted(completeCounts.begin(), completeCounts.end()));
    QVERIFY2(completeCounts.size() >= 3, "rows should have been ticked during the run");
    // Every table ran once (the copies that start together log in any order), and the report
    // keeps list order.
    QStringList ran;
    for (const BcpRun &run : ReadLog(m_log))
        ran.append(run.args.first());
    // Sorted because runs that start together write their log lines in any order.
    ran.sort();
    QStringList expected;
    for (int i = 1; i <= 7; ++i)
        expected.append(QStringLiteral("dbo.T%1").arg(i));
    QCOMPARE(ran, expected);
    QCOMPARE(report.size(), 7);
    // Report entry i belongs to table i, whatever order the runs ended in.
    for (int i = 0; i < 7; ++i)
        QVERIFY2(report.at(i).contains(QStringLiteral("1 rows copied.")), qPrintable(report.at(i)));
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

#include "tst_mainwindow.moc"
