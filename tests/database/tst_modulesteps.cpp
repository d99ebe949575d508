// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the data module's steps (close, open, command, close), watched through a QtSql
// driver that records what it is asked to do and can fail at each step.
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/core/Exceptions.h"
#include "engine/database/TModule.h"
#include "gui/app/Startup.h"
#include "gui/widgets/TApplication.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
enum class OpenMode { Opens, ReportsSuccessButStaysClosed, FailsWithoutError, Refuses };

// Shared by the fake driver, its results and the tests, because Qt builds the driver itself
// through the registered creator and the test never holds that instance. `steps` records each
// request in the order it arrives ("close", "open <string>", "exec <query>", "tables <type>"); the
// other fields decide how the next requests answer.
struct FakeState {
    QStringList steps;
    OpenMode openMode = OpenMode::Opens;
    // When not empty, every statement fails and this text becomes the driver's message.
    QString commandError;
    // Text of the connection error in Refuses mode; the time-out rows replace it per row.
    QString refusal = "login refused by the server";
    // What tables() hands back for QSql::Tables, while `views` answers QSql::Views.
    QStringList tables;
    QStringList views;
};

// One process-wide instance, built on first use; init() resets it to its defaults before each test
// function.
FakeState &State()
{
    static FakeState state;
    return state;
}

class FakeResult : public QSqlResult
{
public:
    explicit FakeResult(const QSqlDriver *driver) : QSqlResult(driver) {}

protected:
    // No statement ever yields rows, so there is never a column value to report.
    QVariant data(int) override { return QVariant(); }
    bool isNull(int) override { return true; }
    // Qt calls reset to run a statement. The statement is logged before the error check, so a
    // failing one still shows up as "exec <query>". On failure the text goes in the driver-text
    // slot (the second QSqlError argument), which the tests expect to see as the exception
    // message.
    bool reset(const QString &query) override
    {
        State().steps << "exec " + query;
        if (!State().commandError.isEmpty()) {
            setLastError(QSqlError(QString(), State().commandError, QSqlError::StatementError));
            return false;
        }
        // Active and not a select is how the result tells QSqlQuery that the statement ran and
        // there is nothing to fetch.
        setActive(true);
        setSelect(false);
        return true;
    }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    // -1 means the row count is unknown, in line with hasFeature claiming no query-size support.
    int size() override { return -1; }
    int numRowsAffected() override { return 0; }
};

class FakeDriver : public QSqlDriver
{
public:
    // Claiming no feature at all keeps Qt on its plainest path: no transactions, no prepared
    // statements, no sizes.
    bool hasFeature(DriverFeature) const override { return false; }
    // Only the database argument is used, logged as "open <db>"; with this module it carries the
    // whole connection string, as the expected steps show. The last error is cleared first, so a
    // refusal from an earlier opening cannot be read again after a later one.
    bool open(const QString &db, const QString &, const QString &, const QString &, int,
              const QString &) override
    {
        State().steps << "open " + db;
        setLastError(QSqlError());
        switch (State().openMode) {
        case OpenMode::Opens:
            setOpen(true);
            setOpenError(false);
            return true;
        // Returns true but never calls setOpen, so the connection still reports closed: the module
        // has to look at the open state, not just at the return value.
        case OpenMode::ReportsSuccessButStaysClosed:
            return true;
        case OpenMode::FailsWithoutError:
            return false;
        case OpenMode::Refuses:
            // The driver text is the message the module is expected to raise, unchanged or wrapped
            // when it reads as a time-out.
            setLastError(QSqlError(QString(), State().refusal, QSqlError::ConnectionError));
            setOpenError(true);
            return false;
        }
        // Reached only when openMode holds a value outside the enumeration.
        return false;
    }
    // Every close is logged, even on a connection that is already closed; the tests count on this,
    // since each operation is expected to start with "close".
    void close() override
    {
        State().steps << "close";
        setOpen(false);
    }
    QSqlResult *createResult() const override { return new FakeResult(this); }
    // The type is logged as its integer, so a test can see that listing asked the driver rather
    // than running a statement.
    QStringList tables(QSql::TableType type) const override
    {
        State().steps << QString("tables %1").arg(int(type));
        if (type == QSql::Tables)
            return State().tables;
        if (type == QSql::Views)
            return State().views;
        return QStringList();
    }
};

// The configured template "DRIVER={Fake};DATABASE=%catalog%" once the parameter "catalog=Stock"
// fills %catalog%; tests that use the configured connection expect to see exactly this string
// opened.
const QString Configured = "DRIVER={Fake};DATABASE=Stock";
} // namespace

class TestModuleSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void truncateSendsTheNameExactlyBetweenTwoCloses_data();
    void truncateSendsTheNameExactlyBetweenTwoCloses();
    void connectionNotOpenAfterOpeningSendsNothing_data();
    void connectionNotOpenAfterOpeningSendsNothing();
    void refusedOpeningRaisesTheClientsMessageAndStops();
    void failedCommandLeavesTheConnectionOpenUntilTheNextOperation();
    void checkConnectionOpensAndClosesAndKeepsTheString();
    void listUserTablesReopensWithTheHeldStringAndStaysOpen();
    void aTimeOutThatTheClientReportsIsNamed_data();
    void aTimeOutThatTheClientReportsIsNamed();
    void eachCallToTheServerIsAnnouncedAndEnded();
    void moduleInstallsTheHandlerAndClosesWhenDestroyed();

private:
    QTemporaryDir m_folder;
    cParameters m_parameters;
    std::unique_ptr<cConfiguration> m_configuration;
    std::unique_ptr<TModule> m_module;
};

void TestModuleSteps::initTestCase()
{
    // Registered once for the whole run, under the driver name that init() later passes to
    // CreateDataModule.
    QSqlDatabase::registerSqlDriver("ORVELFAKE", new QSqlDriverCreator<FakeDriver>);
}

// Each test function gets fresh fake state, parameters, configuration and module. AppConfiguration
// is set before the module is created, so it is in place if creation reads it. The steps are
// cleared afterwards, so whatever creation asked of the driver is not counted.
void TestModuleSteps::init()
{
    State() = FakeState();
    m_parameters.Clear();
    m_parameters.Add("catalog=Stock");
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("test.config"));
    m_configuration->FConnection.connection_string = "DRIVER={Fake};DATABASE=%catalog%";
    m_configuration->FConnection.parameters = &m_parameters;
    AppConfiguration = m_configuration.get();
    m_module = CreateDataModule(m_configuration.get(), "ORVELFAKE");
    State().steps.clear();
}

// The module goes first, while the configuration it points at still exists; the global is cleared
// before the configuration is destroyed so it never points at freed memory.
void TestModuleSteps::cleanup()
{
    m_module.reset();
    AppConfiguration = nullptr;
    m_configuration.reset();
}

// The name is expected to reach the statement exactly as given: no quoting, no trimming, no
// rejection. An empty name gives "truncate table " with its trailing blank.
void TestModuleSteps::truncateSendsTheNameExactlyBetweenTwoCloses_data()
{
    QTest::addColumn<QString>("tableName");
    QTest::newRow("schema and name") << "dbo.Orders";
    QTest::newRow("blank inside, no quoting") << "Order Lines";
    QTest::newRow("blanks around, no trimming") << " Orders ";
    QTest::newRow("empty") << "";
}

void TestModuleSteps::truncateSendsTheNameExactlyBetweenTwoCloses()
{
    QFETCH(QString, tableName);
    QVERIFY(m_module->TruncateTable(tableName));
    // Expected order: close whatever is open, open the configured string, run the statement, close
    // again. ConnectionString then shows that the filled string is the one the module holds.
    QCOMPARE(State().steps, QStringList({"close", "open " + Configured,
                                         "exec truncate table " + tableName, "close"}));
    QCOMPARE(m_module->ConnectionString(), Configured);
}

// In both modes the connection is still closed after the open call, once with a true and once with
// a false return.
void TestModuleSteps::connectionNotOpenAfterOpeningSendsNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("opening reports success") << int(OpenMode::ReportsSuccessButStaysClosed);
    QTest::newRow("opening fails without an error") << int(OpenMode::FailsWithoutError);
}

void TestModuleSteps::connectionNotOpenAfterOpeningSendsNothing()
{
    QFETCH(int, mode);
    // The mode travels through the data table as an int, since a QTest column needs a type the
    // meta-type system knows.
    State().openMode = OpenMode(mode);
    QVERIFY(!m_module->TruncateTable("dbo.Orders"));
    // No statement is sent and the connection is closed again. The call returns false instead of
    // throwing, because no error was reported.
    QCOMPARE(State().steps, QStringList({"close", "open " + Configured, "close"}));

    State().steps.clear();
    // CheckConnection follows the same close, open, close order, using the string it is given.
    QVERIFY(!m_module->CheckConnection("DRIVER={Fake};DATABASE=Other"));
    QCOMPARE(State().steps, QStringList({"close", "open DRIVER={Fake};DATABASE=Other", "close"}));

    // Listing needs an open connection; the list stays as it was.
    State().tables = QStringList{"Orders"};
    QStringList list{"left over"};
    // Opening again leaves the connection closed, so ListUserTables is expected to throw before it
    // writes into the caller's list.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_module->ListUserTables(list));
    QCOMPARE(list, QStringList{"left over"});
}

void TestModuleSteps::refusedOpeningRaisesTheClientsMessageAndStops()
{
    State().openMode = OpenMode::Refuses;
    try {
        m_module->TruncateTable("dbo.Orders");
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.message(), QString("login refused by the server"));
    }
    // A refused opening stops right there: no statement and no final close.
    QCOMPARE(State().steps, QStringList({"close", "open " + Configured}));

    State().steps.clear();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_module->CheckConnection("DRIVER={Fake};X=1"));
    QCOMPARE(State().steps, QStringList({"close", "open DRIVER={Fake};X=1"}));
    // The string given to CheckConnection is kept even though the opening was refused.
    QCOMPARE(m_module->ConnectionString(), QString("DRIVER={Fake};X=1"));
}

void TestModuleSteps::failedCommandLeavesTheConnectionOpenUntilTheNextOperation()
{
    State().commandError = "cannot truncate a table referenced in a foreign key constraint";
    try {
        m_module->TruncateTable("dbo.Orders");
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.message(), State().commandError);
    }
    // There is no close after the failed statement. The connection stays open until the next
    // operation, whose first step is the close checked below.
    QCOMPARE(State().steps,
             QStringList({"close", "open " + Configured, "exec truncate table dbo.Orders"}));
    QVERIFY(m_module->IsConnected());

    State().steps.clear();
    QVERIFY(m_module->CheckConnection("DRIVER={Fake};DATABASE=Other"));
    QCOMPARE(State().steps.value(0), QString("close"));
    QVERIFY(!m_module->IsConnected());
}

// A refusal that reads as a login time-out is expected to be wrapped in a message naming
// TModule::LoginTimeoutSeconds; any other refusal passes through unchanged.
void TestModuleSteps::aTimeOutThatTheClientReportsIsNamed_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("named");
    QTest::newRow("Microsoft's driver")
        << "[Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired" << true;
    QTest::newRow("SQLSTATE") << "HYT00 no answer" << true;
    QTest::newRow("timed out") << "Adaptive Server connection timed out" << true;
    QTest::newRow("a refusal") << "Login failed for user 'sa'." << false;
}

void TestModuleSteps::aTimeOutThatTheClientReportsIsNamed()
{
    QFETCH(QString, refusal);
    QFETCH(bool, named);
    State().openMode = OpenMode::Refuses;
    State().refusal = refusal;
    try {
        m_module->CheckConnection("DRIVER={Fake};X=1");
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        // The wrapped text puts the limit first and the driver's own message last.
        const QString expected =
            named ? QString("The server did not answer within the login time-out (%1 seconds): %2")
                        .arg(TModule::LoginTimeoutSeconds)
                        .arg(refusal)
                  : refusal;
        QCOMPARE(error.message(), expected);
    }
}

void TestModuleSteps::eachCallToTheServerIsAnnouncedAndEnded()
{
    // The handlers are shared by every TModule. They are removed right after the call and before
    // the comparison, so the logging lambdas do not stay installed for later test functions. The
    // expected steps wrap each server call (opening and statement) in "wait" and "done", while
    // closes go unannounced.
    TModule::SetWaitHandlers([] { State().steps << "wait"; }, [] { State().steps << "done"; });
    QVERIFY(m_module->TruncateTable("dbo.Orders"));
    TModule::SetWaitHandlers({}, {});
    QCOMPARE(State().steps, QStringList({"close", "wait", "open " + Configured, "done", "wait",
                                         "exec truncate table dbo.Orders", "done", "close"}));
}

void TestModuleSteps::checkConnectionOpensAndClosesAndKeepsTheString()
{
    QVERIFY(m_module->CheckConnection("DRIVER={Fake};DATABASE=Other"));
    QCOMPARE(State().steps, QStringList({"close", "open DRIVER={Fake};DATABASE=Other", "close"}));
    QCOMPARE(m_module->ConnectionString(), QString("DRIVER={Fake};DATABASE=Other"));
    // CheckConnection ends closed even though it succeeded.
    QVERIFY(!m_module->IsConnected());
}

// After CheckConnection the module holds the "DATABASE=Other" string, and listing is expected to
// reopen with that string rather than the configured one. The result is tables first, then views,
// replacing what the list held before. The connection is then left open.
void TestModuleSteps::listUserTablesReopensWithTheHeldStringAndStaysOpen()
{
    State().tables = QStringList{"Orders", "Customers"};
    State().views = QStringList{"OpenOrders"};
    QVERIFY(m_module->CheckConnection("DRIVER={Fake};DATABASE=Other"));
    State().steps.clear();
    QStringList list{"left over"};
    m_module->ListUserTables(list);
    QCOMPARE(list, QStringList({"Orders", "Customers", "OpenOrders"}));
    QCOMPARE(State().steps.mid(0, 2), QStringList({"close", "open DRIVER={Fake};DATABASE=Other"}));
    QVERIFY(!State().steps.contains("exec"));
    QVERIFY(State().steps.last() != "close");
    QVERIFY(m_module->IsConnected());
}

// Creating the module through CreateDataModule is expected to set the global Module and install
// the application's exception handler; destroying it clears both. The connection is left open by
// listing beforehand, so destruction must log at least one step, and every logged step must be a
// close.
void TestModuleSteps::moduleInstallsTheHandlerAndClosesWhenDestroyed()
{
    QCOMPARE(Module, m_module.get());
    QVERIFY(TApplication::hasExceptionHandler());
    QVERIFY(m_module->CheckConnection("DRIVER={Fake};DATABASE=Other"));
    // The list is a throwaway; the call is made only to leave the connection open.
    m_module->ListUserTables(*std::make_unique<QStringList>());
    State().steps.clear();
    m_module.reset();
    QVERIFY(!State().steps.isEmpty());
    QCOMPARE(State().steps.count("close"), State().steps.size());
    QCOMPARE(Module, nullptr);
    QVERIFY(!TApplication::hasExceptionHandler());
}

QTEST_GUILESS_MAIN(TestModuleSteps)
#include "tst_modulesteps.moc"
