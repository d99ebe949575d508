// SPDX-License-Identifier: GPL-3.0-or-later
// The database side against a real server of SQL Server's protocol, through the program's own
// SQL-login template, its translation for FreeTDS, the data module and the real windows.
#include "ConfigurationDialogFixture.h"
#include "ScriptedView.h"
#include "TdsTestServer.h"
#include "TestSupport.h"

#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "engine/transfer/RelatedTables.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"
#include "gui/app/Startup.h"
#include "gui/app/TForORVELMain.h"
#include "gui/transfer/TforBackup.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/TApplication.h"
#include "gui/widgets/TForAppException.h"
#include "gui/widgets/WaitIndicator.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ConfigurationDialogFixture;
using TdsTestServer::ScratchDatabase;

// Qt Test runs these private slots in declaration order: initTestCase once, init before and
// cleanup after each test function, and each _data function supplies the rows that the slot of the
// same name without the suffix runs once per row.
class TestTdsServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkReportsWhatTheServerSaid_data();
    void checkReportsWhatTheServerSaid();
    void aServerWithoutAPortIsReachedOnTheDefaultPort_data();
    void aServerWithoutAPortIsReachedOnTheDefaultPort();
    void importOfAllUserTablesKeepsSchemasAndSkipsTheCatalog();
    void truncateTableEmptiesAPlainTable();
    void truncateTableOfAReferencedTableRaisesTheServersRefusal();
    void relatedTablesAreEmptiedInDependencyOrder();
    void constraintsAreCheckedWhereTheServerCan();
    void importWithTruncationStopsAtTheReferencedTable();
    void eachDatabaseCallShowsTheBusyCursor();
    void theStandInBcpMovesRealRowsOfATable();
    void relatedTablesAreRestoredByTheRun_data();
    void relatedTablesAreRestoredByTheRun();

private:
    void UseConfiguration(const QString &server, const QString &password);
    // Types the server's values into the Configuration dialog's connection fields.
    void FillConnection(TForConfiguration *dialog, const QString &password) const;

    // The temporary folder's path is handed to InitApplicationFolders, and it holds test.config
    // and bcp.log; all of it is deleted together with the test object.
    QTemporaryDir m_folder;
    // Created once in initTestCase and shared by every test; its name is the catalog of every
    // connection the tests make.
    std::unique_ptr<ScratchDatabase> m_database;
    // Rebuilt by UseConfiguration for each test. AppConfiguration points at it, so cleanup clears
    // that global before this object is destroyed.
    std::unique_ptr<cConfiguration> m_configuration;
    // Created in init from the current configuration and reset in cleanup, before the
    // configuration it was built from.
    std::unique_ptr<TModule> m_module;
    // Path that FAKE_BCP_LOG names; init deletes the file so each test reads only the bcp runs it
    // started itself.
    QString m_log;
};

void TestTdsServer::initTestCase()
{
    ORVEL_REQUIRE_TDS_SERVER();
    QVERIFY(m_folder.isValid());
    InitApplicationFolders(QStringLiteral("/opt/orvel/orvel-backup"), m_folder.path());
    // BackupPath must exist before the tests write .bak files into it and before bcp exports land
    // there.
    QVERIFY(QDir().mkpath(BackupPath));
    m_log = m_folder.filePath(QStringLiteral("bcp.log"));
    // Set before any bcp run, so every run started in this process writes to the same log, which
    // TestSupport::BcpLogLines reads back.
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
    m_database = std::make_unique<ScratchDatabase>(QStringLiteral("orvel_tds"));
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    QString error;
    // The sales schema is created before sales.regions, which needs it. orders references
    // customers, the key that the truncation and emptying tests rely on, plain has no key at all,
    // and the two views bring the objects to six: four tables and two views.
    QVERIFY2(
        TdsTestServer::Run(m_database->name(),
                           {"create schema sales",
                            "create table dbo.customers (id int primary key, name varchar(20))",
                            "create table dbo.orders (id int primary key, customer int references "
                            "dbo.customers (id))",
                            "create table dbo.plain (x int)", "create table sales.regions (id int)",
                            "create view dbo.customer_names as select name from dbo.customers",
                            "create view sales.region_ids as select id from sales.regions"},
                           &error),
        qPrintable(error));
}

void TestTdsServer::init()
{
    QString error;
    // Restores the same rows before each test. orders is emptied before customers because its key
    // would refuse the deletion of a referenced customer. The result is 2 customers, 1 order for
    // customer 1 and 3 rows in plain, the counts the tests compare against.
    QVERIFY2(TdsTestServer::Run(m_database->name(),
                                {"delete from dbo.orders", "delete from dbo.customers",
                                 "delete from dbo.plain",
                                 "insert into dbo.customers values (1, 'a'), (2, 'b')",
                                 "insert into dbo.orders values (10, 1)",
                                 "insert into dbo.plain values (1), (2), (3)"},
                                &error),
             qPrintable(error));
    // Deletes the previous test's log, so the count of bcp runs starts from zero.
    QFile::remove(m_log);
    UseConfiguration(TdsTestServer::DataSource(), TdsTestServer::Password());
    // A new module for each test, so a test that changes FTables or the password leaves nothing
    // behind for the next one.
    m_module = CreateDataModule(m_configuration.get());
}

void TestTdsServer::cleanup()
{
    // Drops any scripted answers and recorded boxes that a test left unused.
    MessageBox::resetSeam();
    // Removes the handlers that eachDatabaseCallShowsTheBusyCursor installs, so no later database
    // call runs them.
    TModule::SetWaitHandlers({}, {});
    // Widgets queued with deleteLater are destroyed here, before the count of visible windows is
    // taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Module first, then the global pointer, then the configuration: nothing is left pointing at a
    // destroyed configuration.
    m_module.reset();
    AppConfiguration = nullptr;
    m_configuration.reset();
    // Any window that a test left open fails the test here.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// The configuration as the Configuration dialog saves it: the SQL-login template and its values.
void TestTdsServer::UseConfiguration(const QString &server, const QString &password)
{
    // Cleared before the assignment below destroys the old configuration, so the global never
    // points at a freed object.
    AppConfiguration = nullptr;
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("test.config"));
    // The file is read before the connection fields are saved, so the saved values overwrite
    // whatever it held.
    m_configuration->Read();
    // The four values go in the order server, catalog, login, password; CheckConnectionString
    // below takes the same order.
    SaveConnectionFields(m_configuration->FConnection,
                         {server, m_database->name(), TdsTestServer::Login(), password});
    m_configuration->Fbackup_path = BackupPath;
    AppConfiguration = m_configuration.get();
    // In init the module was already reset by cleanup, so this branch matters only when a
    // configuration is replaced while a module is alive.
    if (m_module)
        m_module->SetConfiguration(m_configuration.get());
}

void TestTdsServer::FillConnection(TForConfiguration *dialog, const QString &password) const
{
    // The same values UseConfiguration saves; the callers vary only the password.
    dialog->edServer->setText(TdsTestServer::DataSource());
    dialog->edCatalog->setText(m_database->name());
    dialog->edUser->setText(TdsTestServer::Login());
    dialog->edPassword->setText(password);
}

void TestTdsServer::checkReportsWhatTheServerSaid_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

void TestTdsServer::checkReportsWhatTheServerSaid()
{
    QFETCH(bool, rightPassword);
    // A single Ok answers the one box that the check shows, whether it reports success or an
    // error.
    MessageBox::setNextAnswers({MessageBox::Ok});
    bool driven = false;
    bool importEnabled = false;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, rightPassword ? TdsTestServer::Password()
                                                 : QStringLiteral("not-the-password"));
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            importEnabled = dialog->spbImport->isEnabled();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown box = MessageBox::shown().first();
    if (rightPassword) {
        QCOMPARE(box.kind, MessageBox::Information);
        // Compared verbatim, spelling included, as the program shows it.
        QCOMPARE(box.text, QStringLiteral("Connection successfull"));
        QVERIFY(importEnabled);
    } else {
        // Logged so that the server's wording appears in the test output.
        qInfo("The box said: %s", qPrintable(box.text));
        QCOMPARE(box.kind, MessageBox::Error);
        QVERIFY2(box.text.startsWith(QStringLiteral("Connection error : ")), qPrintable(box.text));
        // The server's own words follow, not only the program's.
        QVERIFY2(box.text.size() > QStringLiteral("Connection error : ").size() + 10,
                 qPrintable(box.text));
        // The password that was typed must not be echoed back in the message.
        QVERIFY(!box.text.contains(QStringLiteral("not-the-password")));
        QVERIFY(!importEnabled);
    }
}

void TestTdsServer::aServerWithoutAPortIsReachedOnTheDefaultPort_data()
{
    // Three spellings of the server, none with a port: the configured address, "." and "(local)".
    QTest::addColumn<QString>("server");
    QTest::newRow("address") << TdsTestServer::Server();
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("(local)") << QStringLiteral("(local)");
}

void TestTdsServer::aServerWithoutAPortIsReachedOnTheDefaultPort()
{
    QFETCH(QString, server);
    // None of the names carries a port, so the test only makes sense when the server listens on
    // 1433.
    if (TdsTestServer::Port() != QLatin1String("1433"))
        QSKIP("The server does not listen on the default port 1433.");
    const bool local = TdsTestServer::Server() == QLatin1String("127.0.0.1") ||
                       TdsTestServer::Server() == QLatin1String("localhost");
    if (server != TdsTestServer::Server() && !local)
        QSKIP("The server is not on this machine.");
    // Checks the connection string alone, without the dialog.
    QVERIFY(m_module->CheckConnection(CheckConnectionString(
        {server, m_database->name(), TdsTestServer::Login(), TdsTestServer::Password()})));
}

void TestTdsServer::importOfAllUserTablesKeepsSchemasAndSkipsTheCatalog()
{
    // Ok for the box that reports the connection, Yes for the second box that the import shows.
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::Yes});
    bool driven = false;
    tTableNames imported;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, TdsTestServer::Password());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            // The import button sits on the tables page, which is brought forward before the
            // click.
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            QTest::mouseClick(dialog->spbImport, Qt::LeftButton);
            imported = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Connection successfull"));
    QStringList names;
    // Each entry's file is its table name plus ".dat", so that sales.regions gives
    // sales.regions.dat.
    for (const rTableInformation &entry : imported) {
        names << entry.tablename;
        QCOMPARE(entry.filename, entry.tablename + QStringLiteral(".dat"));
    }
    QCOMPARE(names.size(), 6);
    // The first four entries are the tables and the last two the views. Each group is sorted, so
    // the order within a group does not matter. Names in dbo come back bare, the others keep their
    // schema, and none carries the catalog.
    QStringList tables = names.mid(0, 4);
    QStringList views = names.mid(4);
    tables.sort();
    views.sort();
    QCOMPARE(tables, (QStringList{"customers", "orders", "plain", "sales.regions"}));
    QCOMPARE(views, (QStringList{"customer_names", "sales.region_ids"}));
}

void TestTdsServer::truncateTableEmptiesAPlainTable()
{
    // The name carries no schema. Afterwards the table is empty and the module holds no open
    // connection.
    QVERIFY(m_module->TruncateTable(QStringLiteral("plain")));
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.plain"), 0);
    QVERIFY(!m_module->IsConnected());
}

void TestTdsServer::truncateTableOfAReferencedTableRaisesTheServersRefusal()
{
    // TruncateTable must throw EDatabaseError here; if it returns, the test fails.
    try {
        m_module->TruncateTable(QStringLiteral("customers"));
        QFAIL("The server emptied a table that a foreign key references.");
    } catch (const EDatabaseError &error) {
        qInfo("The server said: %s", error.what());
        // The server's message must mention the foreign key, in any letter case.
        QVERIFY2(QString::fromUtf8(error.what())
                     .contains(QStringLiteral("foreign key"), Qt::CaseInsensitive),
                 error.what());
    }
    // Both customers are still there: the refusal left the table untouched.
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.customers"), 2);
}

void TestTdsServer::relatedTablesAreEmptiedInDependencyOrder()
{
    // Reads the foreign keys as referencing and referenced table, together with the server's
    // default schema.
    const rForeignKeys found = m_module->ForeignKeys();
    QVERIFY2(found.keys.contains(rForeignKey{"dbo.orders", "dbo.customers"}),
             qPrintable(QStringLiteral("%1 keys").arg(found.keys.size())));
    QCOMPARE(found.defaultSchema.toLower(), QStringLiteral("dbo"));
    // With orders referencing customers, orders comes first and is truncated, customers follows
    // with delete because a key still points at it, and plain, which has no keys, is truncated.
    const rEmptyingPlan plan =
        PlanEmptying({"customers", "orders", "plain"}, found.keys, found.defaultSchema);
    QVERIFY(plan.blockers.isEmpty());
    QCOMPARE(plan.steps,
             (QList<rEmptyingStep>{{"orders", false}, {"customers", true}, {"plain", false}}));
    // Run in plan order; emptying customers before orders would break the key.
    for (const rEmptyingStep &step : plan.steps)
        m_module->EmptyTable(step.table, step.useDelete);
    for (const char *table : {"dbo.customers", "dbo.orders", "dbo.plain"})
        QCOMPARE(TdsTestServer::RowCount(m_database->name(), table), 0);

    // Without the referencing table in the list, nothing may be emptied.
    const rEmptyingPlan blocked = PlanEmptying({"customers"}, found.keys, found.defaultSchema);
    // The blocker names the referencing table with its schema and the referenced table as the list
    // spelled it.
    QCOMPARE(blocked.blockers,
             QStringList{"dbo.orders references customers, and is not in the list"});
}

void TestTdsServer::constraintsAreCheckedWhereTheServerCan()
{
    // On rows that keep their keys the check passes, or says that the server has none; it never
    // fails them.
    const bool serverChecks = m_module->CheckConstraints(QStringLiteral("dbo.orders"));
    // Either answer passes; the log only records which kind of server ran the test.
    qInfo("The server %s the constraints of loaded rows.",
          serverChecks ? "checks" : "has no check of");
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.orders"), 1);
    QString error;
    // A row that breaks the key, loaded as bcp loads: with the key not checked.
    const bool loaded = TdsTestServer::Run(
        m_database->name(),
        {"alter table dbo.orders nocheck constraint all", "insert into dbo.orders values (11, 99)"},
        &error);
    // A server that refuses to turn the key off cannot take the broken row, so there is nothing to
    // check.
    if (!loaded)
        QSKIP(qPrintable("The server cannot leave a key unchecked: " + error));
    try {
        // On the row with customer 99, which does not exist, a false result means the server
        // cannot check and the test is skipped; a throw is the expected outcome; true fails the
        // test.
        const bool checked = m_module->CheckConstraints(QStringLiteral("dbo.orders"));
        if (!checked)
            QSKIP("The server has no check of the constraints of loaded rows.");
        QFAIL("The check let a row through that breaks the key.");
    } catch (const EDatabaseError &failure) {
        qInfo("The server said: %s", failure.what());
    }
    // Once row 11 is gone, the same check must pass again.
    QVERIFY(
        TdsTestServer::Run(m_database->name(), {"delete from dbo.orders where id = 11"}, &error));
    QVERIFY(m_module->CheckConstraints(QStringLiteral("dbo.orders")));
}

void TestTdsServer::importWithTruncationStopsAtTheReferencedTable()
{
    // A one-line backup file for each table, so the import has something to load for all three.
    for (const char *name : {"plain.bak", "customers.bak", "orders.bak"})
        TestSupport::WriteFile(BackupPath + QLatin1String(name), "a row\n");
    // Listed as plain, customers, orders: plain is emptied and loaded first, and customers then
    // meets the key from orders.
    m_configuration->FTables = {{"plain", "", "plain.bak"},
                                {"customers", "", "customers.bak"},
                                {"orders", "", "orders.bak"}};

    TForORVELMain window;
    QString details;
    QList<bool> complete;
    // When the backup form opens modally, it arms a handler for the exception form shown during
    // the action; that handler copies the details and rejects the form.
    TestSupport::OnNextModalOf<TforBackup>([&](TforBackup *form) {
        TestSupport::OnNextModalOf<TForAppException>([&](TForAppException *shown) {
            details = shown->mmDetails->toPlainText();
            shown->reject();
        });
        // Three Yes answers for the questions the import asks before and during its work.
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes, MessageBox::Yes});
        form->btnAction->click();
        for (const rInfoCheck &row : form->InfosCheck())
            complete.append(row.Complete);
    });
    // Key_I chooses the import entry of the Files menu, which opens the backup form handled above.
    TestSupport::ChooseFromFilesMenu(&window, Qt::Key_I);

    // The details must carry either the server's error number or the words foreign key.
    QVERIFY2(details.contains(QStringLiteral("4712")) ||
                 details.contains(QStringLiteral("foreign key"), Qt::CaseInsensitive),
             qPrintable(details));
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.plain"), 0);
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.customers"), 2);
    QCOMPARE(TdsTestServer::RowCount(m_database->name(), "dbo.orders"), 1);
    // Completion in the configured order: only plain finished, and the tables after the refusal
    // were not reached.
    QCOMPARE(complete, (QList<bool>{true, false, false}));
    // Only the first table reached bcp.
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 1);
    // The single bcp run names plain as its first argument.
    QCOMPARE(TestSupport::BcpArguments(runs.first()).value(0), QStringLiteral("plain"));
    // One Yes is queued for any question that closing the window asks.
    MessageBox::setNextAnswers({MessageBox::Yes});
    window.close();
}

void TestTdsServer::eachDatabaseCallShowsTheBusyCursor()
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<Qt::CursorShape> shapes;
    // The begin handler starts the wait indicator and records the cursor it set; if no override
    // cursor is set, Arrow is recorded and the comparison fails.
    TModule::SetWaitHandlers(
        [&shapes] {
            WaitIndicator::Begin();
            shapes << (QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                      : Qt::ArrowCursor);
        },
        [] { WaitIndicator::End(); });
    QVERIFY(m_module->TruncateTable(QStringLiteral("plain")));
    QStringList names;
    m_module->ListUserTables(names);
    QVERIFY(!names.isEmpty());
    // Opening and the command; opening and the listing.
    QCOMPARE(shapes, (QList<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor,
                                             Qt::WaitCursor}));
    // Every begin was matched by an end, so no override cursor remains.
    QVERIFY(!QApplication::overrideCursor());
}

namespace
{
// Babelfish keeps the rows of each T-SQL table in an ordinary PostgreSQL table, which the
// stand-in bcp copies through the server's PostgreSQL port (ORVEL_TDS_PG_PORT and
// ORVEL_TDS_PG_DATABASE, which the Babelfish test server's start exports). While an object of
// this class lives, the stand-in moves those real rows.
class BabelfishStandIn
{
public:
    // True only when both variables are non-empty.
    static bool Possible() { return !PgPort().isEmpty() && !PgDatabase().isEmpty(); }

    // The current PGPASSWORD is kept so that the destructor can put it back.
    BabelfishStandIn() : m_password(qgetenv("PGPASSWORD"))
    {
        // A key=value connection string built from the test server's address and login and the two
        // exported variables.
        qputenv("FAKE_BCP_PG",
                QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                    .arg(TdsTestServer::Server(), PgPort(), TdsTestServer::Login(), PgDatabase())
                    .toUtf8());
        qputenv("FAKE_BCP_BABELFISH", "1");
        // The TDS login's password serves for the same login on the second port.
        qputenv("PGPASSWORD", TdsTestServer::Password().toUtf8());
    }
    ~BabelfishStandIn()
    {
        // Removes both variables the constructor set and restores the saved password.
        qunsetenv("FAKE_BCP_PG");
        qunsetenv("FAKE_BCP_BABELFISH");
        qputenv("PGPASSWORD", m_password);
    }
    // Not copyable, so exactly one object restores the environment.
    BabelfishStandIn(const BabelfishStandIn &) = delete;
    BabelfishStandIn &operator=(const BabelfishStandIn &) = delete;

private:
    static QString PgPort() { return qEnvironmentVariable("ORVEL_TDS_PG_PORT"); }
    static QString PgDatabase() { return qEnvironmentVariable("ORVEL_TDS_PG_DATABASE"); }

    QByteArray m_password;
};
} // namespace

// Real rows of a table, copied out and back by the stand-in bcp.
void TestTdsServer::theStandInBcpMovesRealRowsOfATable()
{
    // Without both variables, bcp here has no way to reach the rows.
    if (!BabelfishStandIn::Possible())
        QSKIP("The TDS server is not Babelfish (ORVEL_TDS_PG_PORT or ORVEL_TDS_PG_DATABASE not "
              "set).");
    const QString database = m_database->name();
    QString error;
    // A table name with a space, an accented letter, nulls in both columns and a tab inside a
    // value: each must pass through a bcp data file unchanged.
    QVERIFY2(TdsTestServer::Run(database,
                                {"create table dbo.[Order Notes] (id int primary key, "
                                 "note nvarchar(40), amount decimal(10,2))",
                                 "insert into dbo.[Order Notes] values (1, N'caf\u00e9', 1.50), "
                                 "(2, null, 2.25), (3, N'tab\there', null)"},
                                &error),
             qPrintable(error));
    // The variables hold from here to the end of this function.
    const BabelfishStandIn standIn;
    const QString table = QStringLiteral("[dbo].[Order Notes]");
    // concat turns nulls into empty text, so row 2 reads "|2.25" and row 3 reads "tab", a tab,
    // "here|".
    auto rowText = [&](int id) {
        return TdsTestServer::QueryValue(
            database, QStringLiteral("select concat(note, '|', amount) from dbo.[Order Notes] "
                                     "where id = %1")
                          .arg(id));
    };
    const QStringList before = {rowText(1), rowText(2), rowText(3)};
    QCOMPARE(before.first(), QStringLiteral("caf\u00e9|1.50"));

    // Data files go into BackupPath.
    const cBulkCopy bulkCopy(m_configuration.get(), BackupPath);
    const QString file = BackupPath + QStringLiteral("Order Notes.dat");
    const CommandResult exported = bulkCopy.ExportTable(table, file);
    // An empty failure text means the run succeeded.
    QCOMPARE(cBulkCopy::FailureOf(exported), QString());
    QVERIFY2(exported.output.contains(QStringLiteral("\n3 rows copied.\n")),
             qPrintable(exported.output));

    // The table is emptied, so the row count can only come back through the import.
    QVERIFY(TdsTestServer::Run(database, {"delete from dbo.[Order Notes]"}));
    QCOMPARE(TdsTestServer::RowCount(database, table), 0);
    const CommandResult imported = bulkCopy.ImportTable(table, file);
    QCOMPARE(cBulkCopy::FailureOf(imported), QString());
    QVERIFY2(imported.output.contains(QStringLiteral("\n3 rows copied.\n")),
             qPrintable(imported.output));
    QCOMPARE(TdsTestServer::RowCount(database, table), 3);
    // After the round trip the three rows read exactly as before.
    QCOMPARE((QStringList{rowText(1), rowText(2), rowText(3)}), before);

    // A query names the database's tables as its own schema's.
    const QString queryFile = BackupPath + QStringLiteral("query.dat");
    // The name is lowercase and quoted, without schema; row 3 has a null amount, so only ids 1 and
    // 2 come out, one per line.
    const CommandResult query = bulkCopy.ExportQuery(
        QStringLiteral("select id from \"order notes\" where amount is not null order by id"),
        queryFile);
    QCOMPARE(cBulkCopy::FailureOf(query), QString());
    QCOMPARE(TestSupport::ReadFile(queryFile), QByteArray("1\n2\n"));

    const CommandResult missing = bulkCopy.ExportTable(QStringLiteral("dbo.none"), file);
    // The failure text for a missing table is compared verbatim.
    QCOMPARE(cBulkCopy::FailureOf(missing), QStringLiteral("SQLState = S0002, NativeError = 208"));
}

void TestTdsServer::relatedTablesAreRestoredByTheRun_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("blocked");
    // Loads go in list order, and the server checks each key as its rows arrive.
    QTest::newRow("all three") << QStringList{"customers", "orders", "plain"} << 1 << false;
    QTest::newRow("all three, two jobs")
        << QStringList{"plain", "dbo.customers", "[dbo].[orders]"} << 2 << false;
    QTest::newRow("customers without orders") << QStringList{"customers", "plain"} << 1 << true;
}

// An import with the related tables emptied in dependency order, with the real rows of the
// tables copied out and back by the stand-in bcp on the server's PostgreSQL side.
void TestTdsServer::relatedTablesAreRestoredByTheRun()
{
    QFETCH(QStringList, tables);
    QFETCH(int, jobs);
    QFETCH(bool, blocked);
    if (!BabelfishStandIn::Possible())
        QSKIP("The TDS server is not Babelfish (ORVEL_TDS_PG_PORT or ORVEL_TDS_PG_DATABASE not "
              "set).");
    const BabelfishStandIn standIn;
    const QString database = m_database->name();
    // The rows of a table as "key|value;" in key order.
    auto rows = [&](const char *table) {
        // Key and value columns per table: x twice for plain, id and customer for orders, id and
        // name for customers.
        const bool plain = QByteArrayView(table) == QByteArrayView("dbo.plain");
        const bool orders = QByteArrayView(table) == QByteArrayView("dbo.orders");
        const QString key = plain ? QStringLiteral("x") : QStringLiteral("id");
        const QString value = plain    ? QStringLiteral("x")
                              : orders ? QStringLiteral("customer")
                                       : QStringLiteral("name");
        // The for xml path('') query joins all rows into a single string, and the expression
        // strips any element tags that remain, so customers gives "1|a;2|b;".
        return TdsTestServer::QueryValue(
                   database, QStringLiteral("select (select concat(%2, '|', %3, ';') from %1 "
                                            "order by %2 for xml path(''))")
                                 .arg(QLatin1String(table), key, value))
            .remove(QRegularExpression(QStringLiteral("</?[a-z]+>")));
    };
    const QStringList before = {rows("dbo.customers"), rows("dbo.orders"), rows("dbo.plain")};
    // The rows that init restores.
    QCOMPARE(before, (QStringList{"1|a;2|b;", "10|1;", "1|1;2|2;3|3;"}));

    // A folder for each data row, cleared first, so rows and reruns share no files.
    const QString folder =
        m_folder.filePath(QStringLiteral("related%1/").arg(QTest::currentDataTag()));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    m_configuration->FTables.clear();
    // The file name is the last dot-separated part with every character except a to z removed:
    // "[dbo].[orders]" becomes "orders.dat" and "dbo.customers" becomes "customers.dat", the keys
    // read from the manifest below.
    for (const QString &table : tables)
        m_configuration->FTables.append(
            {table, QString(),
             table.section(QLatin1Char('.'), -1).remove(QRegularExpression("[^a-z]")) + ".dat"});
    auto run = [&](bool exportation) {
        // Built afresh for each call; only an import asks for related tables to be emptied.
        cBulkCopySteps steps(cBulkCopy(m_configuration.get(), folder), m_module.get());
        cTransfer transfer(steps);
        transfer.Load(m_configuration->FTables, exportation, folder);
        transfer.SetJobs(jobs);
        transfer.SetEmptyRelated(!exportation);
        // A user who wants the tables emptied.
        ScriptedView view;
        // The view does not consult the report after the run.
        view.consultReport = false;
        transfer.Run(view);
        return transfer;
    };
    // The export saves the rows as init left them.
    const cTransfer exported = run(true);
    QCOMPARE(exported.InfosCheck.size(), tables.size());
    for (const rInfoCheck &row : exported.InfosCheck)
        QVERIFY2(!row.Failed, qPrintable(row.tableName + ": " + row.FailureLine));

    QString error;
    // Every table changes after the export: customer 1 is renamed, customer 3 is added before
    // order 11 that references it, and row 2 of plain is deleted; a correct import undoes all of
    // it.
    QVERIFY2(TdsTestServer::Run(database,
                                {"update dbo.customers set name = 'z' where id = 1",
                                 "insert into dbo.customers values (3, 'c')",
                                 "insert into dbo.orders values (11, 3)",
                                 "delete from dbo.plain where x = 2"},
                                &error),
             qPrintable(error));
    // Kept for the blocked row, where the import must leave these rows alone.
    const QStringList changed = {rows("dbo.customers"), rows("dbo.orders"), rows("dbo.plain")};

    const cTransfer imported = run(false);
    QCOMPARE(imported.InfosCheck.size(), tables.size());
    for (const rInfoCheck &row : imported.InfosCheck) {
        // When blocked, every table fails the check and the text names the blocking key.
        if (blocked) {
            QVERIFY(row.Failed);
            QCOMPARE(row.verdict, rInfoCheck::Verdict::CheckFailed);
            QVERIFY2(row.FailureLine.startsWith(QStringLiteral("Nothing was emptied or loaded: ")),
                     qPrintable(row.FailureLine));
            QVERIFY2(row.FailureLine.contains(QStringLiteral("dbo.orders references customers"),
                                              Qt::CaseInsensitive),
                     qPrintable(row.FailureLine));
        } else {
            // When not blocked, every table ends verified.
            QVERIFY2(!row.Failed, qPrintable(row.tableName + ": " + row.FailureLine));
            QCOMPARE(row.verdict, rInfoCheck::Verdict::Verified);
            QCOMPARE(row.VerdictText, QStringLiteral("verified"));
        }
    }
    if (blocked) {
        // Nothing emptied, nothing loaded: the rows are as they were changed.
        QCOMPARE((QStringList{rows("dbo.customers"), rows("dbo.orders"), rows("dbo.plain")}),
                 changed);
    } else {
        // The counts are the exported ones, and so are the rows.
        const QJsonObject files =
            QJsonDocument::fromJson(TestSupport::ReadFile(folder + cManifest::FileName))
                .object()
                .value(QStringLiteral("files"))
                .toObject();
        QCOMPARE(files.value(QStringLiteral("customers.dat"))
                     .toObject()
                     .value("rowsCopied")
                     .toInteger(-1),
                 2);
        QCOMPARE(
            files.value(QStringLiteral("orders.dat")).toObject().value("rowsCopied").toInteger(-1),
            1);
        QCOMPARE(
            files.value(QStringLiteral("plain.dat")).toObject().value("rowsCopied").toInteger(-1),
            3);
        QCOMPARE(TdsTestServer::RowCount(database, "dbo.customers"), 2);
        QCOMPARE(TdsTestServer::RowCount(database, "dbo.orders"), 1);
        QCOMPARE(TdsTestServer::RowCount(database, "dbo.plain"), 3);
        // The restored rows match the exported ones exactly.
        QCOMPARE((QStringList{rows("dbo.customers"), rows("dbo.orders"), rows("dbo.plain")}),
                 before);
    }
}

int main(int argc, char *argv[])
{
    // The application object is created before the test object, because the tests open widgets.
    TApplication application(argc, argv);
    TestTdsServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tdsserver.moc"
