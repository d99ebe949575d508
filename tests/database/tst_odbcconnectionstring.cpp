// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ConnectionTemplates.h"
#include "config/cParameters.h"
#include "database/OdbcConnectionString.h"
#include "errors/Exceptions.h"

#include <QtTest>

// Checks the pure functions that pick a driver and turn OLE DB strings into ODBC ones. The
// installed drivers are passed in as lists, so every test except the last is independent of the
// machine's registry.
class TestOdbcConnectionString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picksNewestMicrosoftDriverElseFreeTds_data();
    void picksNewestMicrosoftDriverElseFreeTds();
    void translatesOleDbStringsForTheChosenDriver_data();
    void translatesOleDbStringsForTheChosenDriver();
    void encryptsAndChecksTheCertificateOnlyWhenAsked_data();
    void encryptsAndChecksTheCertificateOnlyWhenAsked();
    void letsOdbcAndProviderlessStringsThrough_data();
    void letsOdbcAndProviderlessStringsThrough();
    void refusesWhatItCannotServe_data();
    void refusesWhatItCannotServe();
    void translatesFilledTemplates();
    void bracesValuesThatOdbcWouldCut_data();
    void bracesValuesThatOdbcWouldCut();
    void listsTheDriversThatUnixOdbcRegistered();
};

// Registries given as lists of driver names. Position in the list does not decide the pick: the
// second list names FreeTDS first and still yields driver 18.
static const QStringList FreeTdsOnly{"PostgreSQL Unicode", "FreeTDS"};
static const QStringList Microsoft18{"FreeTDS", "ODBC Driver 18 for SQL Server",
                                     "ODBC Driver 17 for SQL Server"};
static const QStringList Microsoft17{"ODBC Driver 17 for SQL Server", "FreeTDS"};

// The rule the rows pin down: the highest-numbered SQL Server driver from 17 up, else FreeTDS,
// else an empty string. Worked: {17, 19} gives 19, while {13, FreeTDS} gives FreeTDS because 13 is
// too old.
void TestOdbcConnectionString::picksNewestMicrosoftDriverElseFreeTds_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("18 and 17 and FreeTDS") << Microsoft18 << "ODBC Driver 18 for SQL Server";
    QTest::newRow("17 and FreeTDS") << Microsoft17 << "ODBC Driver 17 for SQL Server";
    QTest::newRow("FreeTDS only") << FreeTdsOnly << "FreeTDS";
    QTest::newRow("older Microsoft driver is not taken")
        << QStringList{"ODBC Driver 13 for SQL Server", "FreeTDS"} << "FreeTDS";
    QTest::newRow("a later Microsoft driver")
        << QStringList{"ODBC Driver 17 for SQL Server", "ODBC Driver 19 for SQL Server"}
        << "ODBC Driver 19 for SQL Server";
    QTest::newRow("none") << QStringList{"PostgreSQL Unicode", "PostgreSQL ANSI"} << "";
    QTest::newRow("empty registry") << QStringList{} << "";
}

void TestOdbcConnectionString::picksNewestMicrosoftDriverElseFreeTds()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    QCOMPARE(PickSqlServerDriver(installed), expected);
}

// Each row's third value is the exact output, so key order and spelling matter as well.
void TestOdbcConnectionString::translatesOleDbStringsForTheChosenDriver_data()
{
    QTest::addColumn<QString>("oleDb");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("expected");

    const QString login = "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
                          "Initial Catalog=Stock;Data Source=%1";
    const QString integrated = "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                               "Info=False;Initial Catalog=Stock;Data Source=%1";

    // For FreeTDS, TDS_Version=7.4 is always added, and the port goes in its own PORT key, 1433
    // when none is given.
    QTest::newRow("FreeTDS host")
        << login.arg("alpha") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;DATABASE=Stock;UID=sa;PWD=pw";
    QTest::newRow("FreeTDS host,port")
        << login.arg("alpha,1433") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;DATABASE=Stock;UID=sa;PWD=pw";
    // With a named instance no PORT is written, since the instance is left to the server to
    // resolve.
    QTest::newRow("FreeTDS host\\instance")
        << login.arg("alpha\\SQLEXPRESS") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha\\SQLEXPRESS;DATABASE=Stock;UID=sa;PWD=pw";
    // A leading "." means this machine and becomes localhost; "(local)" and an empty Data Source
    // do the same below.
    QTest::newRow("FreeTDS .\\instance is this machine")
        << login.arg(".\\SQLEXPRESS") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=localhost\\SQLEXPRESS;DATABASE=Stock;UID=sa;"
           "PWD=pw";
    QTest::newRow("FreeTDS (local)")
        << login.arg("(local)") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=localhost;PORT=1433;DATABASE=Stock;UID=sa;"
           "PWD=pw";
    QTest::newRow("FreeTDS empty server is this machine")
        << login.arg("") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=localhost;PORT=1433;DATABASE=Stock;UID=sa;PWD="
           "pw";
    // A "tcp:" prefix and blanks around host and port are dropped: " tcp:alpha , 1500 " gives
    // SERVER=alpha and PORT=1500.
    QTest::newRow("FreeTDS tcp: prefix and blanks")
        << login.arg(" tcp:alpha , 1500 ") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1500;DATABASE=Stock;UID=sa;PWD=pw";
    // When both are given the port is kept and the instance dropped: "alpha\SQLEXPRESS,1500" gives
    // SERVER=alpha;PORT=1500.
    QTest::newRow("FreeTDS port wins over instance")
        << login.arg("alpha\\SQLEXPRESS,1500") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1500;DATABASE=Stock;UID=sa;PWD=pw";
    // Integrated security becomes Trusted_Connection=yes, with no UID or PWD.
    QTest::newRow("FreeTDS integrated security")
        << integrated.arg("alpha,1433") << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;DATABASE=Stock;Trusted_"
           "Connection=yes";

    // The numbered drivers keep "host,port" together in SERVER. Driver 18 adds encryption keys
    // that driver 17 does not.
    QTest::newRow("Microsoft 18 host,port")
        << login.arg("alpha,1433") << Microsoft18
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=alpha,1433;DATABASE=Stock;UID=sa;"
           "PWD=pw;Encrypt=yes;TrustServerCertificate=yes";
    QTest::newRow("Microsoft 18 .\\instance")
        << login.arg(".\\SQLEXPRESS") << Microsoft18
        << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=localhost\\SQLEXPRESS;DATABASE=Stock;"
           "UID=sa;PWD=pw;Encrypt=yes;TrustServerCertificate=yes";
    QTest::newRow("Microsoft 17 integrated")
        << integrated.arg("alpha") << Microsoft17
        << "DRIVER={ODBC Driver 17 for SQL Server};SERVER=alpha;DATABASE=Stock;"
           "Trusted_Connection=yes";

    // Keys match regardless of case and surrounding blanks, and their order in the input does not
    // change the output order.
    QTest::newRow("keys in any case, order and spacing")
        << " data source = alpha ; USER ID=sa;provider=sqloledb;initial catalog=Stock;PASSWORD=pw"
        << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;DATABASE=Stock;UID=sa;PWD=pw";
    // An empty password is still written as "PWD=", while an empty catalog leaves DATABASE out
    // entirely.
    QTest::newRow("empty password stays, empty catalog goes")
        << "Provider=SQLOLEDB.1;Password=;User ID=sa;Initial Catalog=;Data Source=alpha"
        << FreeTdsOnly << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;UID=sa;PWD=";
    // OLE DB quoting is undone first: "a;b""c" becomes a;b"c and 'o''neil' becomes o'neil. Each
    // value is then braced for ODBC only if it needs it, so the password is braced because of its
    // semicolon and the user is not.
    QTest::newRow("quoted OLE DB value may hold a semicolon")
        << "Provider=SQLOLEDB.1;Password=\"a;b\"\"c\";User ID='o''neil';Data Source=alpha"
        << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;UID=o'neil;PWD={a;b\"c}";
    // A closing brace forces braces and is doubled inside them: x}y gives {x}}y}.
    QTest::newRow("closing brace in a value")
        << "Provider=SQLOLEDB.1;Password=x}y;User ID=sa;Data Source=alpha" << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;UID=sa;PWD={x}}y}";
    // Server is read as another name for Data Source, and the later key wins.
    QTest::newRow("the last of a repeated key wins")
        << "Provider=SQLOLEDB.1;Data Source=alpha;Server=beta;UID=sa;PWD=pw" << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=beta;PORT=1433;UID=sa;PWD=pw";
    // SSPI drops the login even though it is given, while "False" below keeps it.
    QTest::newRow("integrated security drops login")
        << "Provider=SQLOLEDB.1;Integrated Security=SSPI;User ID=sa;Password=pw;Data Source=a"
        << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=a;PORT=1433;Trusted_Connection=yes";
    QTest::newRow("integrated security false keeps login")
        << "Provider=SQLOLEDB.1;Integrated Security=False;User ID=sa;Password=pw;Data Source=a"
        << FreeTdsOnly << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=a;PORT=1433;UID=sa;PWD=pw";
    QTest::newRow("native client provider")
        << "Provider=SQLNCLI11;Data Source=a;User ID=sa;Password=pw" << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=a;PORT=1433;UID=sa;PWD=pw";
    // A segment with no "=" is skipped, and so is an empty segment between two semicolons.
    QTest::newRow("segment without equals is ignored")
        << "Provider=SQLOLEDB.1;junk;Data Source=a;;User ID=sa;Password=pw" << FreeTdsOnly
        << "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=a;PORT=1433;UID=sa;PWD=pw";
}

void TestOdbcConnectionString::translatesOleDbStringsForTheChosenDriver()
{
    QFETCH(QString, oleDb);
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    QCOMPARE(OdbcConnectionString(oleDb, installed), expected);
}

void TestOdbcConnectionString::encryptsAndChecksTheCertificateOnlyWhenAsked_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("expected");
    const QString base = "DRIVER={%1};SERVER=alpha,1433;UID=sa;PWD=pw";
    // Carries no DATABASE key, because the input below names no catalog.
    const QString freeTds = "DRIVER={FreeTDS};TDS_Version=7.4;SERVER=alpha;PORT=1433;UID=sa;PWD=pw";
    // Only driver 18 gets Encrypt=yes. Leaving the check off also adds TrustServerCertificate=yes,
    // which matches what the two-argument calls in the other table give. Driver 17 and FreeTDS get
    // neither key either way.
    QTest::newRow("driver 18 trusts")
        << Microsoft18 << false
        << base.arg("ODBC Driver 18 for SQL Server") + ";Encrypt=yes;TrustServerCertificate=yes";
    QTest::newRow("driver 18 checks")
        << Microsoft18 << true << base.arg("ODBC Driver 18 for SQL Server") + ";Encrypt=yes";
    QTest::newRow("driver 17 as before")
        << Microsoft17 << false << base.arg("ODBC Driver 17 for SQL Server");
    QTest::newRow("driver 17 checking")
        << Microsoft17 << true << base.arg("ODBC Driver 17 for SQL Server");
    QTest::newRow("FreeTDS as before") << FreeTdsOnly << true << freeTds;
}

void TestOdbcConnectionString::encryptsAndChecksTheCertificateOnlyWhenAsked()
{
    QFETCH(QStringList, installed);
    QFETCH(bool, check);
    QFETCH(QString, expected);
    OdbcOptions options;
    options.checkServerCertificate = check;
    QCOMPARE(
        OdbcConnectionString("Provider=SQLOLEDB.1;Password=pw;User ID=sa;Data Source=alpha,1433",
                             installed, options),
        expected);
}

// Expected to pass through unchanged: a DRIVER, DSN or FILEDSN key in any case and at any
// position, even next to a Provider key; a Provider hidden inside a braced value; a string with no
// Provider; and the empty string.
void TestOdbcConnectionString::letsOdbcAndProviderlessStringsThrough_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("DRIVER") << "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5;DATABASE=d";
    QTest::newRow("driver in lower case, not first")
        << "SERVER=h;driver={FreeTDS};Provider=SQLOLEDB.1";
    QTest::newRow("DSN") << "DSN=Stock;UID=sa;PWD=pw";
    QTest::newRow("FILEDSN") << "FILEDSN=/tmp/stock.dsn";
    QTest::newRow("braced value holding a Provider")
        << "DRIVER={FreeTDS};PWD={x;Provider=SQLOLEDB.1;y};SERVER=h";
    QTest::newRow("no provider") << "Data Source=alpha;Initial Catalog=Stock";
    QTest::newRow("empty") << "";
}

void TestOdbcConnectionString::letsOdbcAndProviderlessStringsThrough()
{
    QFETCH(QString, text);
    QCOMPARE(OdbcConnectionString(text, FreeTdsOnly), text);
    // Repeated with no drivers registered, so passing through never needs a driver to be chosen.
    QCOMPARE(OdbcConnectionString(text, QStringList{}), text);
}

// Refused with an EDatabaseError: a provider that is not one of the SQL Server ones, with its name
// in the message, and a SQL Server provider when no suitable driver is installed.
void TestOdbcConnectionString::refusesWhatItCannotServe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("another provider") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c.mdb"
                                      << FreeTdsOnly << "Microsoft.Jet.OLEDB.4.0";
    QTest::newRow("no SQL Server driver")
        << "Provider=SQLOLEDB.1;Data Source=a" << QStringList{"PostgreSQL Unicode"}
        << "No SQL Server ODBC driver is registered";
}

void TestOdbcConnectionString::refusesWhatItCannotServe()
{
    QFETCH(QString, text);
    QFETCH(QStringList, installed);
    QFETCH(QString, messagePart);
    try {
        OdbcConnectionString(text, installed);
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        // Only part of the message is checked; the whole message is printed if it does not match.
        QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
    }
}

// Templates filled through getConnectionString must translate like hand-written OLE DB strings.
// With FreeTDS, ".\SQLEXPRESS" becomes localhost\SQLEXPRESS with no PORT, while "db1,1433" passes
// whole to driver 17.
void TestOdbcConnectionString::translatesFilledTemplates()
{
    cParameters login;
    for (const char *line : {"server=.\\SQLEXPRESS", "catalog=Stock", "user=sa", "password=pw"})
        login.Add(QString::fromLatin1(line));
    QCOMPARE(OdbcConnectionString(getConnectionString(SqlLoginTemplate, login), FreeTdsOnly),
             QString("DRIVER={FreeTDS};TDS_Version=7.4;SERVER=localhost\\SQLEXPRESS;DATABASE=Stock;"
                     "UID=sa;PWD=pw"));

    cParameters integrated;
    integrated.Add("server=db1,1433");
    integrated.Add("catalog=Stock");
    QCOMPARE(OdbcConnectionString(getConnectionString(IntegratedSecurityTemplate, integrated),
                                  Microsoft17),
             QString("DRIVER={ODBC Driver 17 for SQL Server};SERVER=db1,1433;DATABASE=Stock;"
                     "Trusted_Connection=yes"));
}

// OdbcValue braces a value only where ODBC would misread it: a semicolon, a closing brace (doubled
// inside), an opening brace at the start, or a blank at either end. An "=" or an empty value stays
// bare.
void TestOdbcConnectionString::bracesValuesThatOdbcWouldCut_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "secret"
                           << "secret";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("equals needs nothing") << "a=b"
                                          << "a=b";
    QTest::newRow("semicolon") << "a;b"
                               << "{a;b}";
    QTest::newRow("closing brace doubled") << "a}b"
                                           << "{a}}b}";
    QTest::newRow("opening brace first") << "{ab"
                                         << "{{ab}";
    QTest::newRow("leading blank") << " ab"
                                   << "{ ab}";
    QTest::newRow("trailing blank") << "ab "
                                    << "{ab }";
}

void TestOdbcConnectionString::bracesValuesThatOdbcWouldCut()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(OdbcValue(value), expected);
}

void TestOdbcConnectionString::listsTheDriversThatUnixOdbcRegistered()
{
    // The test machine has psqlODBC and FreeTDS registered (scripts/deps.sh).
    const QStringList drivers = InstalledOdbcDrivers();
    // Checks containment only, since the machine may have other drivers registered as well.
    QVERIFY2(drivers.contains("PostgreSQL Unicode"), qPrintable(drivers.join(", ")));
    QVERIFY2(drivers.contains("FreeTDS"), qPrintable(drivers.join(", ")));
}

QTEST_GUILESS_MAIN(TestOdbcConnectionString)
#include "tst_odbcconnectionstring.moc"
