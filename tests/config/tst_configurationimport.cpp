// SPDX-License-Identifier: GPL-3.0-or-later
// Check and the import of all user tables against the PostgreSQL test server. The dialog always
// builds SQL Server connection strings; a private unixODBC configuration has the SQL Server
// driver's name served by psqlODBC, which reads the same connection keywords.
#include "ConfigurationDialogFixture.h"

#include "PgTestServer.h"

#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"

#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

using namespace ConfigurationDialogFixture;
using PgTestServer::ScratchDatabase;

// Runs the configuration dialog through the fixture's RunDialog against the PostgreSQL test
// server. initTestCase prepares the ODBC setup and both databases once for the whole run, while
// init and cleanup give each test its own configuration and clear the message-box and file-dialog
// seams.
class TestConfigurationImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void checkThenImportListsTablesThenViews();
    void importUsesTheDatabaseOfTheLastCheck();
    void importAnsweredNoChangesNothing();
    void importFromAnEmptyDatabaseLeavesTheHeaderAlone();
    void aWrongPasswordKeepsImportDisabled();

private:
    // Types the server's values into the connection fields, with the given database.
    static void FillConnection(TForConfiguration *dialog, const QString &database,
                               const QString &password = PgTestServer::Password());

    // Holds the private ODBC configuration and test.config, and stays alive for the whole run.
    QTemporaryDir m_folder;
    // Created once in initTestCase with the tables zeta, alpha and mid and the view aview.
    std::unique_ptr<ScratchDatabase> m_tables;
    // Created once with no user tables, for the empty-import case and as the ignored catalog in
    // the last-check test.
    std::unique_ptr<ScratchDatabase> m_empty;
    std::unique_ptr<TModule> m_module;
    std::unique_ptr<cConfiguration> m_configuration;
};

void TestConfigurationImport::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    QString error;
    // The ODBC files go into a subfolder of the temporary folder, which keeps them apart from
    // test.config.
    const QString odbcFolder = m_folder.filePath(QStringLiteral("odbc"));
    QVERIFY2(PgTestServer::WritePrivateOdbcConfig(odbcFolder, &error), qPrintable(error));
    // Before the first ODBC call of the process, so that the driver manager reads only these.
    qputenv("ODBCSYSINI", odbcFolder.toLocal8Bit());
    InitApplicationFolders(QStringLiteral("/opt/orvel/orvel-backup"), m_folder.path());

    m_tables = std::make_unique<ScratchDatabase>(QStringLiteral("orvel_dialog"));
    QVERIFY2(m_tables->ok(), qPrintable(m_tables->error()));
    m_empty = std::make_unique<ScratchDatabase>(QStringLiteral("orvel_dialog_empty"));
    QVERIFY2(m_empty->ok(), qPrintable(m_empty->error()));
    QString output;
    // Three tables and one view, so a test can see both how many rows an import makes and that the
    // view comes last.
    QVERIFY2(PgTestServer::RunSql(m_tables->name(),
                                  "create table zeta (id int primary key);"
                                  "create table alpha (id int);"
                                  "create table mid (x int);"
                                  "create view aview as select x from mid;",
                                  &output),
             qPrintable(output));
    m_module = std::make_unique<TModule>();
}

// Runs before every test so each one starts from a fresh configuration that holds the same single
// row.
void TestConfigurationImport::init()
{
    AppConfiguration = nullptr;
    m_configuration =
        std::make_unique<cConfiguration>(m_folder.filePath(QStringLiteral("test.config")));
    m_configuration->Read();
    // One row from before the import, so a test can tell whether the import replaced the grid or
    // left it as it was.
    m_configuration->FTables = {{"old_table", "select * from old_table", "old.dat"}};
    // Set only once reading and presetting are done, so the dialog always sees the finished
    // configuration.
    AppConfiguration = m_configuration.get();
}

void TestConfigurationImport::cleanup()
{
    // Answers queued in one test, or boxes recorded in it, must not carry over into the next test.
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    AppConfiguration = nullptr;
    m_configuration.reset();
    // Every dialog that a test opened must be closed again by the time the test ends.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

void TestConfigurationImport::FillConnection(TForConfiguration *dialog, const QString &database,
                                             const QString &password)
{
    dialog->edServer->setText(PgTestServer::DataSource());
    dialog->edCatalog->setText(database);
    dialog->edUser->setText(PgTestServer::User());
    dialog->edPassword->setText(password);
}

void TestConfigurationImport::checkThenImportListsTablesThenViews()
{
    // The answers are used in the order the boxes appear: Ok goes to the "Connection successfull"
    // notice after Check, and Yes goes to the import confirmation.
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::Yes});
    bool driven = false;
    bool enabled = false;
    // Starts as a non-empty text, so the comparison with an empty QString below shows the tooltip
    // really was empty after a successful Check.
    QString hint = QStringLiteral("unchanged");
    tTableNames imported;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, m_tables->name());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            enabled = dialog->spbImport->isEnabled();
            hint = dialog->spbImport->toolTip();
            // Brings up the tables page before pressing import, so the grid read afterwards is the
            // one the import fills.
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            QTest::mouseClick(dialog->spbImport, Qt::LeftButton);
            imported = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown().at(0).kind, MessageBox::Information);
    QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Connection successfull"));
    QCOMPARE(MessageBox::shown().at(1).kind, MessageBox::Confirmation);
    QCOMPARE(MessageBox::shown().at(1).text,
             QStringLiteral("Do you Want to import all user tables ?"));
    QVERIFY(enabled);
    QCOMPARE(hint, QString());

    // Three tables, then the view; every earlier row and script is gone.
    QCOMPARE(imported.size(), 4);
    // The order of the three tables is not fixed, so they are sorted before they are compared;
    // only the view's place, the fourth and last, is checked directly.
    QStringList tables;
    for (int i = 0; i < 3; ++i)
        tables << imported.at(i).tablename;
    tables.sort();
    QCOMPARE(tables, (QStringList{"alpha", "mid", "zeta"}));
    QCOMPARE(imported.at(3).tablename, QStringLiteral("aview"));
    for (const rTableInformation &entry : imported) {
        QCOMPARE(entry.script, QString());
        // Each file name is the table name with ".dat" added, for example "alpha" gives
        // "alpha.dat".
        QCOMPARE(entry.filename, entry.tablename + QStringLiteral(".dat"));
    }
}

void TestConfigurationImport::importUsesTheDatabaseOfTheLastCheck()
{
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::Yes});
    bool driven = false;
    QStringList names;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, m_tables->name());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            // Changed fields do not count until the next Check.
            dialog->edCatalog->setText(m_empty->name());
            dialog->edPassword->setText(QStringLiteral("not-the-password"));
            QTest::mouseClick(dialog->spbImport, Qt::LeftButton);
            names = ColumnTexts(dialog->sgTables, 0);
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.last(), QStringLiteral("aview"));
}

void TestConfigurationImport::importAnsweredNoChangesNothing()
{
    // No refuses the confirmation, so the grid must still hold exactly the row preset in init.
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::No});
    bool driven = false;
    tTableNames after;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, m_tables->name());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            QTest::mouseClick(dialog->spbImport, Qt::LeftButton);
            after = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(after, (tTableNames{{"old_table", "select * from old_table", "old.dat"}}));
}

void TestConfigurationImport::importFromAnEmptyDatabaseLeavesTheHeaderAlone()
{
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::Yes});
    bool driven = false;
    // Both values start at -1, so a result of 0 shows they were actually read inside the dialog.
    int rows = -1;
    int current = -1;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, m_empty->name());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            QTest::mouseClick(dialog->spbImport, Qt::LeftButton);
            rows = dialog->sgTables->model()->rowCount();
            current = dialog->CurrentDataRow();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Connection successfull"));
    QCOMPARE(rows, 0);
    // An import from a database with no user tables leaves zero rows, and the current data row
    // reads as 0.
    QCOMPARE(current, 0);
}

void TestConfigurationImport::aWrongPasswordKeepsImportDisabled()
{
    // The first Ok closes the error box from the failed Check, and the second closes the success
    // notice.
    MessageBox::setNextAnswers({MessageBox::Ok, MessageBox::Ok});
    bool driven = false;
    bool enabledAfterFailure = true;
    bool enabledAfterSuccess = false;
    RunDialog(
        [&](TForConfiguration *dialog) {
            FillConnection(dialog, m_tables->name(), QStringLiteral("not-the-password"));
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            enabledAfterFailure = dialog->spbImport->isEnabled();
            dialog->edPassword->setText(PgTestServer::Password());
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            enabledAfterSuccess = dialog->spbImport->isEnabled();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 2);
    const MessageBox::Shown failure = MessageBox::shown().at(0);
    QCOMPARE(failure.kind, MessageBox::Error);
    // Only the fixed prefix and one phrase are checked; the rest of the message depends on what
    // the driver reports.
    QVERIFY2(failure.text.startsWith(QStringLiteral("Connection error : ")) &&
                 failure.text.contains(QStringLiteral("password authentication failed")),
             qPrintable(failure.text));
    QVERIFY(!enabledAfterFailure);
    QCOMPARE(MessageBox::shown().at(1).text, QStringLiteral("Connection successfull"));
    QVERIFY(enabledAfterSuccess);
}

QTEST_MAIN(TestConfigurationImport)
#include "tst_configurationimport.moc"
