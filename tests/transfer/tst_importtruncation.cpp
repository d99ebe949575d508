// SPDX-License-Identifier: GPL-3.0-or-later
// Import with the tables emptied first, through the main window, the data module and a real
// database server: a table that can be emptied, and one whose emptying the server rejects.
#include "PgTestServer.h"
#include "TestSupport.h"
#include "app/MessageBox.h"
#include "app/TApplication.h"
#include "app/TForORVELMain.h"
#include "app/Tools.h"
#include "config/cConfiguration.h"
#include "config/cParameters.h"
#include "database/TModule.h"
#include "errors/TForAppException.h"
#include "transfer/TforBackup.h"

#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using PgTestServer::ScratchDatabase;

namespace
{
// An ODBC template, so that the configured connection reaches the test server's driver directly.
const QString PgTemplate = QStringLiteral(
    "DRIVER={PostgreSQL Unicode};SERVER=%host%;PORT=%port%;DATABASE=%catalog%;UID=%user%;"
    "PWD=%password%");

} // namespace

// Each test runs an import through the main window's Files menu against a scratch database. Before
// every test, init rebuilds the tables to the same rows: parent 2, child 1, plain 3, other 1.
// child references parent, so only parent is a table whose emptying the server refuses.
class TestImportTruncation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once for the whole case. It points the ODBC configuration at a private folder, creates
    // the scratch database, makes the backup folder and names the log file the loads write to. The
    // QVERIFY failures here end the case before any test runs.
    void initTestCase();
    void init();
    void cleanup();
    void truncationEmptiesEachTableBeforeItsImport();
    void rejectedTruncationEndsTheRunInTheExceptionWindow();
    void noToTruncationLeavesTheTablesAlone();

private:
    int RowCount(const QString &table);

    QTemporaryDir m_folder;
    std::unique_ptr<ScratchDatabase> m_database;
    cParameters m_parameters;
    std::unique_ptr<cConfiguration> m_configuration;
    std::unique_ptr<TModule> m_module;
    QString m_log;
};

void TestImportTruncation::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QString error;
    QVERIFY2(PgTestServer::UsePrivateOdbcConfig(m_folder.filePath("odbc"), &error),
             qPrintable(error));
    m_database = std::make_unique<ScratchDatabase>(QStringLiteral("orvel_import"));
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    // BackupPath is a global that init joins directly to file names, as in BackupPath +
    // "plain.bak", so it must end with a slash.
    BackupPath = m_folder.path() + QStringLiteral("/backup/");
    QVERIFY(QDir().mkpath(BackupPath));
    m_log = m_folder.filePath("bcp.log");
    // The log path is passed through the environment. The tests read this file and count one line
    // for each table load.
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
}

void TestImportTruncation::init()
{
    QString output;
    // child is dropped before parent because its key references parent; dropping parent first
    // would fail while that key exists. The same key later makes the server reject emptying
    // parent.
    QVERIFY2(PgTestServer::RunSql(m_database->name(),
                                  "drop table if exists child; drop table if exists parent;"
                                  "drop table if exists plain; drop table if exists other;"
                                  "create table parent (id int primary key);"
                                  "create table child (id int references parent (id));"
                                  "create table plain (x int); create table other (x int);"
                                  "insert into parent values (1), (2);"
                                  "insert into child values (1);"
                                  "insert into plain values (1), (2), (3);"
                                  "insert into other values (7);",
                                  &output),
             qPrintable(output));
    // The log is removed so that each test counts only its own loads.
    QFile::remove(m_log);
    // Each configured table gets a one-line data file. child has none because it is never in the
    // list.
    for (const char *name : {"plain.bak", "parent.bak", "other.bak"})
        TestSupport::WriteFile(BackupPath + QLatin1String(name), "a row\n");

    // m_parameters outlives each test, so it is cleared before refilling. The host, port, catalog,
    // user and password keys match the placeholders of PgTemplate.
    m_parameters.Clear();
    for (const QString &line :
         {"host=" + PgTestServer::Host(), "port=" + PgTestServer::Port(),
          "catalog=" + m_database->name(), "user=" + PgTestServer::User(),
          "password=" + PgTestServer::Password(), QStringLiteral("server=SRV")})
        m_parameters.Add(line);
    // A new configuration for each test, so that the first test's removal from FTables does not
    // carry over into the next.
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("test.config"));
    m_configuration->FConnection.connection_string = PgTemplate;
    m_configuration->FConnection.parameters = &m_parameters;
    m_configuration->Fbackup_path = BackupPath;
    // Entries are table, query and data file, in the order of the run: plain, parent, other. Only
    // other has a query, and the first test shows that the load goes by the table name anyway.
    m_configuration->FTables = {{"plain", "", "plain.bak"},
                                {"parent", "", "parent.bak"},
                                {"other", "select x from other", "other.bak"}};
    // AppConfiguration must be set before TModule is built. The QCOMPARE checks that the new
    // module registered itself as the global Module.
    AppConfiguration = m_configuration.get();
    m_module = std::make_unique<TModule>();
    QCOMPARE(Module, m_module.get());
}

// Undoes init in reverse: the module goes before AppConfiguration is cleared. Deferred deletions
// are flushed first so that closed windows are really gone. A window still visible at this point
// fails the test that left it.
void TestImportTruncation::cleanup()
{
    MessageBox::resetSeam();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_module.reset();
    AppConfiguration = nullptr;
    m_configuration.reset();
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// A value that does not convert to an int gives -1, so a failed query can never pass as an empty
// table.
int TestImportTruncation::RowCount(const QString &table)
{
    bool ok = false;
    const int count =
        PgTestServer::QueryValue(m_database->name(), "select count(*) from " + table).toInt(&ok);
    return ok ? count : -1;
}

void TestImportTruncation::truncationEmptiesEachTableBeforeItsImport()
{
    // Only the tables that can be emptied take part.
    m_configuration->FTables.removeAt(1);
    // The main window lives on the stack for this test only; closing it at the end is answered by
    // the last queued Yes.
    TForORVELMain window;
    QStringList report;
    QList<bool> complete;
    // The callback runs while the backup form is modal. The click runs the import, and the reads
    // after it see the finished run. Of the three answers, the second is the emptying question,
    // and the third, final question gets No.
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        report = form->Rapport();
        for (const rInfoCheck &row : form->InfosCheck())
            complete.append(row.Complete);
    });
    // Choosing Import (key I) from the Files menu opens the backup form, which triggers the
    // callback above.
    TestSupport::ChooseFromFilesMenu(&window, Qt::Key_I);
    // plain went from 3 to 0 and other from 1 to 0. parent, taken out of the list, keeps its two
    // rows.
    QCOMPARE(RowCount("plain"), 0);
    QCOMPARE(RowCount("other"), 0);
    QCOMPARE(RowCount("parent"), 2);
    // One Complete flag and one report entry per table in the run: plain and other.
    QCOMPARE(complete, (QList<bool>{true, true}));
    QCOMPARE(report.size(), 2);
    for (const QString &entry : report)
        QVERIFY2(entry.contains(QStringLiteral("1 rows copied.")), qPrintable(entry));
    // Imported by table name; the query is not used.
    const QByteArray log = TestSupport::ReadFile(m_log);
    // Two loads, one log line each. The other table's line carries its name with "in", not its
    // query.
    QCOMPARE(log.count('\n'), 2);
    QVERIFY(log.contains("\"args\":[\"other\",\"in\""));
    // Queued for the question that closing the main window asks.
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

// All three tables run. plain empties and loads, parent's emptying is rejected because child
// references it, and other is never reached.
void TestImportTruncation::rejectedTruncationEndsTheRunInTheExceptionWindow()
{
    TForORVELMain window;
    QString details;
    bool dialogOpenDuringException = false;
    QStringList report;
    QList<bool> complete;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        // Set up inside the backup callback, because the exception window opens while the backup
        // form is still modal. Rejecting it lets the run unwind.
        TestSupport::OnNextModalOf<TForAppException>([&](TForAppException *shown) {
            details = shown->mmDetails->toPlainText();
            dialogOpenDuringException = form->isVisible();
            shown->reject();
        });
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes, MessageBox::Yes});
        form->btnAction->click();
        report = form->Rapport();
        for (const rInfoCheck &row : form->InfosCheck())
            complete.append(row.Complete);
    });
    TestSupport::ChooseFromFilesMenu(&window, Qt::Key_I);
    // The exception window's details name the error class and the truncate statement the server
    // refused.
    QVERIFY2(details.contains(QStringLiteral("EDatabaseError")), qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("truncate"), Qt::CaseInsensitive),
             qPrintable(details));
    QVERIFY(dialogOpenDuringException);
    // The first table was emptied and imported; the run ended at the second.
    QCOMPARE(RowCount("plain"), 0);
    QCOMPARE(RowCount("parent"), 2);
    QCOMPARE(RowCount("other"), 1);
    // plain done; parent failed at its emptying; other not reached. Hence one report entry and one
    // log line.
    QCOMPARE(complete, (QList<bool>{true, false, false}));
    QCOMPARE(report.size(), 1);
    QCOMPARE(TestSupport::ReadFile(m_log).count('\n'), 1);
    // The final question never came.
    QCOMPARE(MessageBox::shown().size(), 2);
    // The main window survives the exception and is still open for the close below.
    QVERIFY(window.isVisible());
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

// Answering No to the emptying question loads every table without emptying any: three log lines,
// and every count stays as init left it.
void TestImportTruncation::noToTruncationLeavesTheTablesAlone()
{
    TForORVELMain window;
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No, MessageBox::No});
        form->btnAction->click();
    });
    TestSupport::ChooseFromFilesMenu(&window, Qt::Key_I);
    QCOMPARE(RowCount("plain"), 3);
    QCOMPARE(RowCount("parent"), 2);
    QCOMPARE(RowCount("other"), 1);
    QCOMPARE(TestSupport::ReadFile(m_log).count('\n'), 3);
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

// The tests run under the program's own application class rather than the plain one QTEST_MAIN
// would make.
int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TestImportTruncation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_importtruncation.moc"
