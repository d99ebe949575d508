// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/bulkcopy/BulkCopy.h"

#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
// Chooses which of the three static command builders a data row is checked against.
enum class Builder { TableExport, QueryExport, TableImport };

// Forwards every argument unchanged to the chosen builder; the final empty list is reached only
// for a value outside the enum.
QStringList Build(Builder builder, const QString &first, const QString &file, const QString &user,
                  const QString &password, const QString &server, const QString &catalog)
{
    switch (builder) {
    case Builder::TableExport:
        return cBulkCopy::BuildTableExportCommand(first, file, user, password, server, catalog);
    case Builder::QueryExport:
        return cBulkCopy::BuildQueryExportCommand(first, file, user, password, server, catalog);
    case Builder::TableImport:
        return cBulkCopy::BuildTableImportCommand(first, file, user, password, server, catalog);
    }
    return QStringList();
}

} // namespace

// Registers Builder with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Builder)

class TestDBTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // init runs before every test, so each one starts with an empty log, no failure modes, an
    // existing backup folder and a fresh configuration holding the default login.
    void init();
    void cleanup();

    void templatesAreTheExactTexts();
    void buildersFillEveryToken_data();
    void buildersFillEveryToken();
    void unwrapQueryTakesAwayOneWrappingPair_data();
    void unwrapQueryTakesAwayOneWrappingPair();
    void tableNameNamesItsDatabase_data();
    void tableNameNamesItsDatabase();
    void maskPasswordHidesOnlyThePasswordValue_data();
    void maskPasswordHidesOnlyThePasswordValue();

    void operationsRunBcpInTheBackupFolder_data();
    void operationsRunBcpInTheBackupFolder();
    void exportThenImportReadsTheDataFileBack();
    void importOfAMissingFileReportsBcpsError();
    void onlyTheNamedTableFails();
    void missingParametersGiveEmptyValues();
    void passwordIsInNoOutput_data();
    void passwordIsInNoOutput();
    void certificatePolicyFollowsTheVersion_data();
    void certificatePolicyFollowsTheVersion();
    void versionIsReadFromBcpsOwnWords_data();
    void versionIsReadFromBcpsOwnWords();
    void bcpIsLookedForInTheToolsFolders();
    void runsAgainstASelfSignedServer_data();
    void runsAgainstASelfSignedServer();
    void layoutLineCarriesTheExportsConnection_data();
    void layoutLineCarriesTheExportsConnection();
    void layoutLineWithoutAFormatFileFails();

private:
    void SetParameters(const QStringList &lines);
    // The bulk copy with the test configuration's values, in the backup folder.
    cBulkCopy BulkCopy() const { return cBulkCopy(m_configuration.get(), BackupPath); }

    // Kept across tests; the backup folder and log inside it are reused, which is why init removes
    // the log each time.
    QTemporaryDir m_folder;
    // Path of the log in which each bcp run leaves one JSON line, read back with BcpLogLines.
    QString m_log;
    // Owned here; AppConfiguration points at it during a test, and cleanup clears that global
    // before destroying the object, so the global never points at freed memory.
    std::unique_ptr<cConfiguration> m_configuration;
};

void TestDBTools::init()
{
    QVERIFY(m_folder.isValid());
    m_log = m_folder.filePath(QStringLiteral("bcp.log"));
    // Removing the old log makes every count of runs refer to the current test only.
    QFile::remove(m_log);
    // The bcp the tests run writes its log where FAKE_BCP_LOG points.
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
    // Failure modes set by an earlier test must not reach this one.
    qunsetenv("FAKE_BCP_MODE");
    qunsetenv("FAKE_BCP_ONLY");
    QDir(m_folder.path()).mkpath(QStringLiteral("backup"));
    // BackupPath ends with a slash, so tests build paths by plain concatenation and compare the
    // logged working folder with a slash appended.
    BackupPath = m_folder.filePath(QStringLiteral("backup/"));
    // The configuration file named here is never written by the tests, so Read starts without one.
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("none.config"));
    m_configuration->Read();
    AppConfiguration = m_configuration.get();
    // The default login: four name=value lines that give -Usa, -Psecret, -Ssrv and the catalog
    // Sales.
    SetParameters({"server=srv", "catalog=Sales", "user=sa", "password=secret"});
}

void TestDBTools::cleanup()
{
    AppConfiguration = nullptr;
    m_configuration.reset();
    BackupPath.clear();
    qunsetenv("FAKE_BCP_MODE");
    qunsetenv("FAKE_BCP_ONLY");
}

void TestDBTools::SetParameters(const QStringList &lines)
{
    // The parameters belong to the configuration; they are cleared and refilled in the given
    // order, which matters because the first line matching a name wins.
    cParameters *parameters = m_configuration->FConnection.parameters;
    parameters->Clear();
    for (const QString &line : lines)
        parameters->Add(line);
}

void TestDBTools::templatesAreTheExactTexts()
{
    // The four templates must keep these exact texts; each builder fills their %NAME% tokens.
    QCOMPARE(cBulkCopy::TableExportTemplate,
             "bcp %TABLENAME% out %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
    QCOMPARE(cBulkCopy::QueryExportTemplate,
             "bcp %QUERY% queryout %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
    QCOMPARE(cBulkCopy::TableImportTemplate,
             "bcp %TABLENAME% in %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
    QCOMPARE(cBulkCopy::TableFormatTemplate,
             "bcp %TABLENAME% format nul -f %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
}

// Every expected list leaves out the leading "bcp" and writes "@" for the file path;
// buildersFillEveryToken puts both in. An empty user replaces the -U and -P pair with -T, while an
// empty password or server leaves -P or -S bare. A catalog adds "-d" and its value as two
// arguments before "-n", unless a table name names its own database; queries always get it.
void TestDBTools::buildersFillEveryToken_data()
{
    QTest::addColumn<Builder>("builder");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QStringList>("expected");
    const auto T = Builder::TableExport;
    const auto Q = Builder::QueryExport;
    const auto I = Builder::TableImport;
    // The file path is "/b/my T.dat" in every row ("@" below), and "bcp" comes first.
    const auto row = [](const char *name, Builder builder, const QString &first,
                        const QString &user, const QString &password, const QString &server,
                        const QString &catalog, const QStringList &expected) {
        QTest::newRow(name) << builder << first << user << password << server << catalog
                            << expected;
    };
    row("table export", T, "dbo.T", "sa", "secret", "srv", "",
        {"dbo.T", "out", "@", "-Usa", "-Psecret", "-Ssrv", "-n"});
    row("query export", Q, "select * from dbo.T", "sa", "secret", "srv", "",
        {"select * from dbo.T", "queryout", "@", "-Usa", "-Psecret", "-Ssrv", "-n"});
    row("table import", I, "dbo.T", "sa", "secret", "srv", "",
        {"dbo.T", "in", "@", "-Usa", "-Psecret", "-Ssrv", "-n"});
    row("empty password leaves -P alone", T, "dbo.T", "sa", "", "srv", "",
        {"dbo.T", "out", "@", "-Usa", "-P", "-Ssrv", "-n"});
    row("empty user gives a trusted connection", T, "dbo.T", "", "secret", "srv", "",
        {"dbo.T", "out", "@", "-T", "-Ssrv", "-n"});
    row("empty user on a query line", Q, "q", "", "", "srv", "",
        {"q", "queryout", "@", "-T", "-Ssrv", "-n"});
    row("empty server", I, "dbo.T", "sa", "secret", "", "",
        {"dbo.T", "in", "@", "-Usa", "-Psecret", "-S", "-n"});
    // Even an empty table name stays an argument of its own, the empty string.
    row("everything empty: an empty table argument", T, "", "", "", "", "",
        {"", "out", "@", "-T", "-S", "-n"});
    // The table name and the query are one argument each, whatever they hold.
    row("table name with a blank", T, "dbo.My Table", "sa", "p", "s", "",
        {"dbo.My Table", "out", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("bracketed table name with blanks", I, "[dbo].[Order Lines]", "sa", "p", "s", "",
        {"[dbo].[Order Lines]", "in", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("query over several lines", Q, "SELECT * FROM Orders\nWHERE Year = 2024", "sa", "p", "s",
        "",
        {"SELECT * FROM Orders\nWHERE Year = 2024", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("query keeps its final line break", Q, "select 1\n", "sa", "p", "s", "",
        {"select 1\n", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("query with CR LF line breaks and tabs", Q, "select a,\r\n\tb\r\nfrom t", "sa", "p", "s",
        "", {"select a,\r\n\tb\r\nfrom t", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("query with quoted identifiers", Q, "select \"a b\" from \"my t\"", "sa", "p", "s", "",
        {"select \"a b\" from \"my t\"", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    // One pair of double quotes around the whole query goes.
    row("query wrapped in double quotes", Q, "\"select * from dbo.T\"", "sa", "p", "s", "",
        {"select * from dbo.T", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    // The blanks and line breaks around the pair are dropped with it, and those inside stay.
    row("wrapped query over several lines", Q, "\n  \"select *\nfrom t\n\"\n  ", "sa", "p", "s", "",
        {"select *\nfrom t\n", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("only the outer pair goes", Q, "\"select 'a' \"\"x\"\" from t\"", "sa", "p", "s", "",
        {"select 'a' \"\"x\"\" from t", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("a table name keeps its double quotes", T, "\"dbo\".\"T\"", "sa", "p", "s", "",
        {"\"dbo\".\"T\"", "out", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("shell characters pass unchanged", Q, "select '$HOME' & 1; `x` *", "sa", "p$;&", "s", "",
        {"select '$HOME' & 1; `x` *", "queryout", "@", "-Usa", "-Pp$;&", "-Ss", "-n"});
    // Replacement order: a later placeholder inside an earlier value is replaced, an earlier
    // one inside a later value is not; matching is case-sensitive.
    row("query holding %USER%", Q, "where u = '%USER%'", "sa", "p", "s", "",
        {"where u = 'sa'", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    row("user holding %QUERY%", Q, "q", "a%QUERY%", "p", "s", "",
        {"q", "queryout", "@", "-Ua%QUERY%", "-Pp", "-Ss", "-n"});
    row("lower-case placeholder kept", Q, "x %user%", "sa", "p", "s", "",
        {"x %user%", "queryout", "@", "-Usa", "-Pp", "-Ss", "-n"});
    // Traced: the table value "%FILENAME%.%SERVER%" goes in first, the file path then replaces its
    // %FILENAME% and the server "srv" its %SERVER%, giving "@.srv".
    row("table name holding %FILENAME% and %SERVER%", T, "%FILENAME%.%SERVER%", "sa", "p", "srv",
        "", {"@.srv", "out", "@", "-Usa", "-Pp", "-Ssrv", "-n"});
    row("password holding %SERVER%", T, "t", "sa", "x%SERVER%", "srv", "",
        {"t", "out", "@", "-Usa", "-Pxsrv", "-Ssrv", "-n"});
    row("server holding %PASSWORD%", T, "t", "sa", "p", "s%PASSWORD%", "",
        {"t", "out", "@", "-Usa", "-Pp", "-Ss%PASSWORD%", "-n"});
    row("table name holding %TABLENAME% is not searched again", T, "%TABLENAME%", "sa", "p", "s",
        "", {"%TABLENAME%", "out", "@", "-Usa", "-Pp", "-Ss", "-n"});
    // The query text still has its %USER% replaced by the empty user and %PASSWORD% by "p", giving
    // "-U -Pp", while the switches themselves become -T.
    row("query holding the login switches with an empty user", Q, "-U%USER% -P%PASSWORD%", "", "p",
        "s", "", {"-U -Pp", "queryout", "@", "-T", "-Ss", "-n"});
    // The catalog.
    row("catalog before -n", T, "dbo.T", "sa", "p", "srv", "Sales",
        {"dbo.T", "out", "@", "-Usa", "-Pp", "-Ssrv", "-d", "Sales", "-n"});
    row("catalog on an import", I, "T", "sa", "p", "srv", "Sales",
        {"T", "in", "@", "-Usa", "-Pp", "-Ssrv", "-d", "Sales", "-n"});
    row("catalog on a query naming its database", Q, "select * from Other.dbo.T", "sa", "p", "srv",
        "Sales",
        {"select * from Other.dbo.T", "queryout", "@", "-Usa", "-Pp", "-Ssrv", "-d", "Sales",
         "-n"});
    row("catalog with a trusted connection", T, "dbo.T", "", "", "srv", "Sales",
        {"dbo.T", "out", "@", "-T", "-Ssrv", "-d", "Sales", "-n"});
    // A three-part name carries its own database, so no -d is added; a query naming another
    // database still gets one.
    row("three-part name keeps its database", T, "Other.dbo.T", "sa", "p", "srv", "Sales",
        {"Other.dbo.T", "out", "@", "-Usa", "-Pp", "-Ssrv", "-n"});
    row("database with the default schema", I, "Other..T", "sa", "p", "srv", "Sales",
        {"Other..T", "in", "@", "-Usa", "-Pp", "-Ssrv", "-n"});
    row("dots inside brackets do not count", T, "[a.b.c].T", "sa", "p", "srv", "Sales",
        {"[a.b.c].T", "out", "@", "-Usa", "-Pp", "-Ssrv", "-d", "Sales", "-n"});
    row("catalog holding a placeholder is not searched", T, "t", "sa", "p", "srv", "%SERVER%",
        {"t", "out", "@", "-Usa", "-Pp", "-Ssrv", "-d", "%SERVER%", "-n"});
    // Values with blanks, quotes or backslashes are one argument each, as they are.
    row("user with a blank", T, "t", "John Doe", "p", "s", "",
        {"t", "out", "@", "-UJohn Doe", "-Pp", "-Ss", "-n"});
    row("password with a blank and a quote", T, "t", "sa", "a \"b", "s", "",
        {"t", "out", "@", "-Usa", "-Pa \"b", "-Ss", "-n"});
    row("password ending in a backslash", T, "t", "sa", "a b\\", "s", "",
        {"t", "out", "@", "-Usa", "-Pa b\\", "-Ss", "-n"});
    row("server with a blank", T, "t", "sa", "p", "my host", "",
        {"t", "out", "@", "-Usa", "-Pp", "-Smy host", "-n"});
    row("catalog with a blank", T, "t", "sa", "p", "s", "My Sales",
        {"t", "out", "@", "-Usa", "-Pp", "-Ss", "-d", "My Sales", "-n"});
}

void TestDBTools::buildersFillEveryToken()
{
    QFETCH(Builder, builder);
    QFETCH(QString, first);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(QString, catalog);
    QFETCH(QStringList, expected);
    const QString file = QStringLiteral("/b/my T.dat");
    // Replaces "@" inside every argument, which also turns "@.srv" into the full path with ".srv"
    // after it.
    for (QString &argument : expected)
        argument.replace(QLatin1Char('@'), file);
    expected.prepend(QStringLiteral("bcp"));
    const QStringList arguments = Build(builder, first, file, user, password, server, catalog);
    QCOMPARE(arguments, expected);
    // Without a catalog, the five-argument calls must build the same list as the six-argument
    // ones.
    if (catalog.isEmpty())
        QCOMPARE(arguments,
                 builder == Builder::QueryExport
                     ? cBulkCopy::BuildQueryExportCommand(first, file, user, password, server)
                 : builder == Builder::TableExport
                     ? cBulkCopy::BuildTableExportCommand(first, file, user, password, server)
                     : cBulkCopy::BuildTableImportCommand(first, file, user, password, server));
    // The line shown to a person splits back into the same arguments, password masked.
    QStringList masked = expected;
    // Only a -P argument carrying a value is masked, to exactly eight asterisks; a bare -P stays
    // as it is.
    for (QString &argument : masked)
        if (argument.startsWith(QLatin1String("-P")) && argument.size() > 2)
            argument = QStringLiteral("-P********");
    // Joining into one line, masking and splitting again must give the masked arguments back, so
    // the joined line quotes blanks, quotes and backslashes in a way SplitCommandLine undoes.
    QCOMPARE(SplitCommandLine(cBulkCopy::MaskPassword(JoinCommandLine(arguments))), masked);
}

// A pair is removed only when the text, after dropping surrounding whitespace, both starts and
// ends with a double quote; the surrounding whitespace goes with it. A single quote after trimming
// is no pair, "\"\"" leaves an empty query, and text without a pair is returned whole, blanks
// included.
void TestDBTools::unwrapQueryTakesAwayOneWrappingPair_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain query") << "select 1"
                                 << "select 1";
    QTest::newRow("wrapped") << "\"select 1\""
                             << "select 1";
    QTest::newRow("blanks and line breaks around the pair") << " \r\n\t\"select 1\" \n"
                                                            << "select 1";
    QTest::newRow("blanks inside the pair stay") << "\" select 1\n\""
                                                 << " select 1\n";
    QTest::newRow("only the outer pair") << "\"\"select 1\"\""
                                         << "\"select 1\"";
    QTest::newRow("quote at the start only") << "\"a\" = b"
                                             << "\"a\" = b";
    QTest::newRow("quote at the end only") << "select * from \"T\""
                                           << "select * from \"T\"";
    QTest::newRow("a lone quote") << " \" "
                                  << " \" ";
    QTest::newRow("two quotes") << "\"\""
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unwrapped query keeps its blanks") << "\nselect 1\n"
                                                      << "\nselect 1\n";
}

void TestDBTools::unwrapQueryTakesAwayOneWrappingPair()
{
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QCOMPARE(cBulkCopy::UnwrapQuery(query), expected);
}

// The expected result is true when the name has three or more dot-separated parts, counting only
// dots outside brackets and double quotes; "db..T" counts its empty schema part. "]]" inside
// brackets and a doubled quote inside quotes do not close the part, so "[a]].b].T" has just two
// parts.
void TestDBTools::tableNameNamesItsDatabase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("namesDatabase");
    QTest::newRow("one part") << "T" << false;
    QTest::newRow("two parts") << "dbo.T" << false;
    QTest::newRow("three parts") << "db.dbo.T" << true;
    QTest::newRow("database and default schema") << "db..T" << true;
    QTest::newRow("four parts") << "srv.db.dbo.T" << true;
    QTest::newRow("bracketed three parts") << "[db].[dbo].[T]" << true;
    QTest::newRow("dots inside brackets") << "[a.b].[c.d]" << false;
    QTest::newRow("dots inside double quotes") << "\"a.b\".\"c.d\"" << false;
    QTest::newRow("escaped bracket inside brackets") << "[a]].b].T" << false;
    QTest::newRow("escaped quote inside quotes") << "\"a\"\".b\".T" << false;
    QTest::newRow("bracketed database with dots") << "[my.db].dbo.T" << true;
    QTest::newRow("empty") << "" << false;
}

void TestDBTools::tableNameNamesItsDatabase()
{
    QFETCH(QString, name);
    QFETCH(bool, namesDatabase);
    QCOMPARE(cBulkCopy::TableNameNamesDatabase(name), namesDatabase);
}

// The value after -P runs to the next blank outside quotes and becomes eight asterisks, a quoted
// value with escaped quotes included. A -P followed by a blank is left as it is, all spacing
// stays, and each -P on the line is masked. In "-P-Sx" the value is "-Sx", so the real -Ss after
// it survives.
void TestDBTools::maskPasswordHidesOnlyThePasswordValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain password") << "bcp dbo.T out \"/b/T.dat\" -Usa -Psecret -Ssrv -n"
                                    << "bcp dbo.T out \"/b/T.dat\" -Usa -P******** -Ssrv -n";
    QTest::newRow("quoted password") << "bcp t out \"/b/T.dat\" -Usa -P\"a \\\"b c\" -Ss -n"
                                     << "bcp t out \"/b/T.dat\" -Usa -P******** -Ss -n";
    QTest::newRow("password with a placeholder-like text") << "bcp t out f -Usa -P-Sx -Ss -n"
                                                           << "bcp t out f -Usa -P******** -Ss -n";
    QTest::newRow("empty password stays empty") << "bcp t out f -Usa -P -Ss -n"
                                                << "bcp t out f -Usa -P -Ss -n";
    QTest::newRow("trusted connection unchanged") << "bcp t out f -T -Ss -n"
                                                  << "bcp t out f -T -Ss -n";
    QTest::newRow("blanks kept as they were") << "bcp  t\tout f   -Pone  -n"
                                              << "bcp  t\tout f   -P********  -n";
    QTest::newRow("two password switches") << "x -Pa -Pb"
                                           << "x -P******** -P********";
}

void TestDBTools::maskPasswordHidesOnlyThePasswordValue()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(cBulkCopy::MaskPassword(line), expected);
}

// operation names the cBulkCopy method, first is the table or query, parameters are the
// configuration lines and expected uses "@" for the data file. The lookup rows show names match in
// any case, an empty catalog adds no -d, a missing password gives a bare -P, and a value with a
// blank or shell characters stays one argument.
void TestDBTools::operationsRunBcpInTheBackupFolder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QStringList>("expected");
    const QStringList login = {"server=srv", "catalog=Sales", "user=sa", "password=secret"};
    QTest::newRow("export a table")
        << "ExportTable"
        << "dbo.T" << login
        << QStringList{"dbo.T", "out", "@", "-Usa", "-Psecret", "-Ssrv", "-d", "Sales", "-n"};
    QTest::newRow("export a query") << "ExportQuery"
                                    << "\"select * from dbo.T where n > 1\"" << login
                                    << QStringList{"select * from dbo.T where n > 1",
                                                   "queryout",
                                                   "@",
                                                   "-Usa",
                                                   "-Psecret",
                                                   "-Ssrv",
                                                   "-d",
                                                   "Sales",
                                                   "-n"};
    QTest::newRow("export a query of twelve lines, not wrapped")
        << "ExportQuery"
        << "SELECT o.Id,\n       o.Customer,\n       o.Total\nFROM dbo.Orders AS o\n"
           "JOIN dbo.Customers AS c\n  ON c.Id = o.Customer\nWHERE o.Year = 2024\n"
           "  AND c.Name <> 'x y'\n  AND o.Total > 0\nGROUP BY o.Id, o.Customer, o.Total\n"
           "HAVING COUNT(*) > 0\nORDER BY o.Id\n"
        << login
        << QStringList{"SELECT o.Id,\n       o.Customer,\n       o.Total\nFROM dbo.Orders AS o\n"
                       "JOIN dbo.Customers AS c\n  ON c.Id = o.Customer\nWHERE o.Year = 2024\n"
                       "  AND c.Name <> 'x y'\n  AND o.Total > 0\n"
                       "GROUP BY o.Id, o.Customer, o.Total\nHAVING COUNT(*) > 0\nORDER BY o.Id\n",
                       "queryout",
                       "@",
                       "-Usa",
                       "-Psecret",
                       "-Ssrv",
                       "-d",
                       "Sales",
                       "-n"};
    QTest::newRow("export a table whose name holds a blank")
        << "ExportTable"
        << "[dbo].[Order Lines]" << login
        << QStringList{
               "[dbo].[Order Lines]", "out", "@", "-Usa", "-Psecret", "-Ssrv", "-d", "Sales", "-n"};
    QTest::newRow("import a three-part table")
        << "ImportTable"
        << "Other.dbo.T" << login
        << QStringList{"Other.dbo.T", "in", "@", "-Usa", "-Psecret", "-Ssrv", "-n"};
    QTest::newRow("names looked up regardless of case")
        << "ExportTable"
        << "T" << QStringList{"SERVER=a", "User=u", "PassWord=p w", "Catalog="}
        << QStringList{"T", "out", "@", "-Uu", "-Pp w", "-Sa", "-n"};
    QTest::newRow("first match wins")
        << "ExportTable"
        << "T" << QStringList{"server=a", "server=b", "user=u", "user=v"}
        << QStringList{"T", "out", "@", "-Uu", "-P", "-Sa", "-n"};
    QTest::newRow("no user: trusted connection")
        << "ExportTable"
        << "T" << QStringList{"server=srv", "catalog=Sales"}
        << QStringList{"T", "out", "@", "-T", "-Ssrv", "-d", "Sales", "-n"};
    QTest::newRow("shell characters in the password")
        << "ExportTable"
        << "T" << QStringList{"server=s", "user=u", "password=$(id);`x`&*"}
        << QStringList{"T", "out", "@", "-Uu", "-P$(id);`x`&*", "-Ss", "-n"};
}

void TestDBTools::operationsRunBcpInTheBackupFolder()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, expected);
    SetParameters(parameters);
    // The file name holds a blank, so the logged arguments show it reaching bcp as a single
    // argument.
    const QString file = BackupPath + QStringLiteral("My T.dat");
    // The data file exists first so that the import rows have something to read.
    TestSupport::WriteFile(file, "FAKE-BCP-DATA:x\n");
    const CommandResult result = operation == "ExportTable"   ? BulkCopy().ExportTable(first, file)
                                 : operation == "ExportQuery" ? BulkCopy().ExportQuery(first, file)
                                                              : BulkCopy().ImportTable(first, file);
    // started is false when the program could not be launched; the output then explains why.
    QVERIFY2(result.started, qPrintable(result.output));
    QVERIFY(result.exitedNormally);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.output.contains("\n1 rows copied.\n"), qPrintable(result.output));
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 1);
    // Replaces the list element that is "@" with the full data file path.
    expected.replace(expected.indexOf("@"), file);
    QCOMPARE(TestSupport::BcpArguments(runs.first()), expected);
    // The logged working folder has no trailing slash, so one is appended before comparing with
    // BackupPath.
    QCOMPARE(runs.first().value("cwd").toString() + "/", BackupPath);
}

void TestDBTools::exportThenImportReadsTheDataFileBack()
{
    const QString file = BackupPath + QStringLiteral("T.dat");
    const CommandResult exported = BulkCopy().ExportTable(QStringLiteral("dbo.T"), file);
    QVERIFY(exported.started);
    // The exported data file records what was copied: here the table name.
    QCOMPARE(TestSupport::ReadFile(file), QByteArray("FAKE-BCP-DATA:dbo.T\n"));
    const CommandResult query = BulkCopy().ExportQuery(QStringLiteral("\"select 1\""), file);
    // The query reached bcp without its wrapping quotes, as the data file shows.
    QCOMPARE(TestSupport::ReadFile(file), QByteArray("FAKE-BCP-DATA:select 1\n"));
    QVERIFY(query.output.startsWith("\nStarting copy...\n"));
    const CommandResult imported = BulkCopy().ImportTable(QStringLiteral("dbo.T"), file);
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.output.contains("\n1 rows copied.\n"), qPrintable(imported.output));
    // Every run, the two exports and the import, leaves one log line.
    QCOMPARE(TestSupport::BcpLogLines(m_log).size(), 3);
}

void TestDBTools::importOfAMissingFileReportsBcpsError()
{
    const CommandResult result =
        BulkCopy().ImportTable(QStringLiteral("dbo.T"), BackupPath + "none.dat");
    QVERIFY(result.started);
    // bcp starts but exits with status 1, and its own error text reaches the result's output.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.output.contains("Unable to open BCP host data-file"),
             qPrintable(result.output));
}

void TestDBTools::onlyTheNamedTableFails()
{
    // The failure mode applies only to the table named in FAKE_BCP_ONLY, so the same settings give
    // one good and one failed export.
    qputenv("FAKE_BCP_MODE", "sqlstate,exit=1");
    qputenv("FAKE_BCP_ONLY", "dbo.Bad");
    const CommandResult good =
        BulkCopy().ExportTable(QStringLiteral("dbo.Good"), BackupPath + "Good.dat");
    const CommandResult bad =
        BulkCopy().ExportTable(QStringLiteral("dbo.Bad"), BackupPath + "Bad.dat");
    QCOMPARE(good.exitCode, 0);
    QVERIFY(good.output.contains("1 rows copied."));
    QCOMPARE(bad.exitCode, 1);
    QVERIFY(bad.output.contains("SQLState = 08001, NativeError = 2"));
    // The failed export leaves no data file behind.
    QVERIFY(!QFile::exists(BackupPath + "Bad.dat"));
}

void TestDBTools::missingParametersGiveEmptyValues()
{
    SetParameters({});
    QVERIFY(BulkCopy().ExportTable(QStringLiteral("T"), BackupPath + "T.dat").started);
    // BulkCopy() still hands the object in m_configuration to cBulkCopy, so clearing the global
    // changes nothing and the import gets the same empty-parameter switches.
    AppConfiguration = nullptr;
    QVERIFY(BulkCopy().ImportTable(QStringLiteral("T"), BackupPath + "T.dat").started);
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 2);
    // With no parameters, both lines use a trusted connection, a bare -S and no -d.
    QCOMPARE(TestSupport::BcpArguments(runs[0]),
             (QStringList{"T", "out", BackupPath + "T.dat", "-T", "-S", "-n"}));
    QCOMPARE(TestSupport::BcpArguments(runs[1]),
             (QStringList{"T", "in", BackupPath + "T.dat", "-T", "-S", "-n"}));
}

// mode is put into FAKE_BCP_MODE; a non-empty backupFolder replaces BackupPath with a folder that
// does not exist, where the program is expected not to start at all.
void TestDBTools::passwordIsInNoOutput_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("backupFolder");
    QTest::newRow("success") << ""
                             << "";
    QTest::newRow("connection failure") << "sqlstate,exit=1"
                                        << "";
    QTest::newRow("server message") << "msg=16"
                                    << "";
    QTest::newRow("backup folder missing") << ""
                                           << "/nonexistent/orvel/";
}

void TestDBTools::passwordIsInNoOutput()
{
    QFETCH(QString, mode);
    QFETCH(QString, backupFolder);
    qputenv("FAKE_BCP_MODE", mode.toUtf8());
    if (!backupFolder.isEmpty())
        BackupPath = backupFolder;
    SetParameters({"server=srv", "user=sa", "password=Xy7-secret"});
    const CommandResult result = BulkCopy().ExportTable(QStringLiteral("T"), BackupPath + "T.dat");
    // Every case, including the one that never starts bcp, produces some output, and none of it
    // may hold the password.
    QVERIFY(!result.output.isEmpty());
    QVERIFY2(!result.output.contains("Xy7-secret"), qPrintable(result.output));
    // bcp starts only when the backup folder exists.
    QCOMPARE(result.started, backupFolder.isEmpty());
}

// version is bcp's major version, 0 standing for unknown. The trust switch -u is expected only
// from version 18 on and only when the certificate is not being checked.
void TestDBTools::certificatePolicyFollowsTheVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("trustSwitch");
    QTest::newRow("17") << 17 << false << false;
    QTest::newRow("unknown") << 0 << false << false;
    QTest::newRow("18") << 18 << false << true;
    QTest::newRow("19") << 19 << false << true;
    QTest::newRow("18 checking") << 18 << true << false;
}

void TestDBTools::certificatePolicyFollowsTheVersion()
{
    QFETCH(int, version);
    QFETCH(bool, check);
    QFETCH(bool, trustSwitch);
    const QStringList line =
        cBulkCopy::BuildTableExportCommand("t", "/f", "sa", "pw", "srv", "Sales");
    QStringList expected = line;
    if (trustSwitch)
        expected.insert(expected.size() - 1, "-u");
    QCOMPARE(cBulkCopy::WithCertificatePolicy(line, version, check), expected);
}

// MajorVersionIn takes the number between "Version: " and the first dot, so "18.2.0001.1" gives
// 18; output without a version line, or none at all, gives 0.
void TestDBTools::versionIsReadFromBcpsOwnWords_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("version");
    const QString head = "BCP - Bulk Copy Program for Microsoft SQL Server.\nCopyright (C) "
                         "Microsoft Corporation. All Rights Reserved.\n";
    QTest::newRow("18") << head + "Version: 18.2.0001.1\n" << 18;
    QTest::newRow("17") << head + "Version: 17.10.0001.1\n" << 17;
    QTest::newRow("no version") << QString("bcp: command not found\n") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestDBTools::versionIsReadFromBcpsOwnWords()
{
    QFETCH(QString, output);
    QFETCH(int, version);
    QCOMPARE(cBulkCopy::MajorVersionIn(output), version);
}

void TestDBTools::bcpIsLookedForInTheToolsFolders()
{
    // The tools18 folder is searched before the older one.
    QCOMPARE(cBulkCopy::ToolFolders,
             (QStringList{"/opt/mssql-tools18/bin", "/opt/mssql-tools/bin"}));
    const QByteArray path = qgetenv("PATH");
    // The guard puts PATH back even when a failed check leaves the test early.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    // With no arguments, Program finds the bcp on PATH, here the one in the tests' fakebin folder.
    const QString onPath = cBulkCopy::Program();
    QVERIFY(onPath.endsWith(QLatin1String("/fakebin/bcp")));

    // Without a bcp on PATH the tools folders are next, in order.
    QTemporaryDir tools;
    QDir(tools.path()).mkpath(QStringLiteral("18"));
    QDir(tools.path()).mkpath(QStringLiteral("17"));
    for (const char *name : {"18/bcp", "17/bcp"})
        QVERIFY(QFile::copy(onPath, tools.filePath(name)));
    const QString empty = m_folder.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    // A PATH holding only an empty folder forces the search into the folders given.
    qputenv("PATH", empty.toLocal8Bit());
    const QStringList folders = {tools.filePath("18"), tools.filePath("17")};
    // The first folder that holds a bcp wins; removing it moves the choice to the next, and with
    // none left the result is an empty string.
    QCOMPARE(cBulkCopy::Program(QString(), folders), tools.filePath("18/bcp"));
    QFile::remove(tools.filePath("18/bcp"));
    QCOMPARE(cBulkCopy::Program(QString(), folders), tools.filePath("17/bcp"));
    QFile::remove(tools.filePath("17/bcp"));
    QCOMPARE(cBulkCopy::Program(QString(), folders), QString());
}

// version is what the copied bcp reports, check is the certificate setting, succeeds says whether
// both runs against a self-signed server work, and trustSwitch whether -u must be on both lines.
// bcp 17 works without -u, bcp 18 works only with it and refuses when checking.
void TestDBTools::runsAgainstASelfSignedServer_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("trustSwitch");
    QTest::newRow("bcp 17") << QByteArray("17.10.0001.1") << false << true << false;
    QTest::newRow("bcp 18 trusts") << QByteArray("18.2.0001.1") << false << true << true;
    QTest::newRow("bcp 18 checking refuses") << QByteArray("18.2.0001.1") << true << false << false;
}

void TestDBTools::runsAgainstASelfSignedServer()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, check);
    QFETCH(bool, succeeds);
    QFETCH(bool, trustSwitch);
    // A bcp of its own in a folder of its own: the version is asked once for each program file.
    QTemporaryDir tools;
    QVERIFY(QFile::copy(FindProgram("bcp"), tools.filePath("bcp")));
    // Read and execute for the owner, so the copy can be run from the new folder.
    QVERIFY(QFile::setPermissions(tools.filePath("bcp"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // Putting the new folder first makes this copy the bcp that is found, a program file whose
    // version has not been asked yet.
    qputenv("PATH", tools.path().toLocal8Bit() + ":" + path);
    qputenv("FAKE_BCP_VERSION", version);
    qputenv("FAKE_BCP_SELF_SIGNED", "1");
    const QString versionLog = tools.filePath("version.log");
    qputenv("FAKE_BCP_VERSION_LOG", versionLog.toLocal8Bit());
    // The certificate choice comes from the configuration's settings, not from the connection
    // parameters.
    m_configuration->FSettings.checkServerCertificate = check;
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qunsetenv("FAKE_BCP_VERSION");
        qunsetenv("FAKE_BCP_SELF_SIGNED");
        qunsetenv("FAKE_BCP_VERSION_LOG");
    });

    const QString file = BackupPath + QStringLiteral("T.dat");
    const CommandResult exported = BulkCopy().ExportTable(QStringLiteral("dbo.T"), file);
    const CommandResult imported = BulkCopy().ImportTable(QStringLiteral("dbo.T"), file);
    // The export and the import must share the same outcome: rows copied on success, a certificate
    // failure otherwise.
    for (const CommandResult &result : {exported, imported}) {
        QCOMPARE(result.exitCode == 0, succeeds);
        QCOMPARE(result.output.contains("rows copied."), succeeds);
        QCOMPARE(result.output.contains("certificate verify failed"), !succeeds);
    }
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 2);
    for (const QJsonObject &run : runs)
        QCOMPARE(TestSupport::BcpArguments(run).contains("-u"), trustSwitch);
    // Two runs, but one version query: the answer is reused for the same program file.
    QCOMPARE(TestSupport::BcpLogLines(versionLog).size(), 1);
}

// The layout line is "format nul -f" with the layout file, then the same connection switches an
// export would use: no -d for a three-part name, and -u before "-n" for bcp 18 when not checking.
void TestDBTools::layoutLineCarriesTheExportsConnection_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QStringList>("expected");
    const QStringList login = {"server=srv", "catalog=Sales", "user=sa", "password=secret"};
    QTest::newRow("login and catalog")
        << "dbo.T" << login << QByteArray("17.10.0001.1") << false
        << QStringList{"dbo.T",    "format", "nul", "-f",    "@", "-Usa",
                       "-Psecret", "-Ssrv",  "-d",  "Sales", "-n"};
    QTest::newRow("trusted connection")
        << "[dbo].[Order Lines]" << QStringList{"server=srv", "catalog=Sales"}
        << QByteArray("17.10.0001.1") << false << QStringList{"[dbo].[Order Lines]",
                                                              "format",
                                                              "nul",
                                                              "-f",
                                                              "@",
                                                              "-T",
                                                              "-Ssrv",
                                                              "-d",
                                                              "Sales",
                                                              "-n"};
    QTest::newRow("a three-part name keeps its own database")
        << "Other.dbo.T" << login << QByteArray("17.10.0001.1") << false
        << QStringList{"Other.dbo.T", "format",   "nul",   "-f", "@",
                       "-Usa",        "-Psecret", "-Ssrv", "-n"};
    QTest::newRow("bcp 18 trusts the certificate")
        << "dbo.T" << login << QByteArray("18.2.0001.1") << false
        << QStringList{"dbo.T",    "format", "nul", "-f",    "@",  "-Usa",
                       "-Psecret", "-Ssrv",  "-d",  "Sales", "-u", "-n"};
    QTest::newRow("bcp 18 checking the certificate")
        << "dbo.T" << login << QByteArray("18.2.0001.1") << true
        << QStringList{"dbo.T",    "format", "nul", "-f",    "@", "-Usa",
                       "-Psecret", "-Ssrv",  "-d",  "Sales", "-n"};
}

// The layout line has the export's connection switches and certificate policy, runs in the
// backup folder and leaves a format file beside the data file.
void TestDBTools::layoutLineCarriesTheExportsConnection()
{
    QFETCH(QString, table);
    QFETCH(QStringList, parameters);
    QFETCH(QByteArray, version);
    QFETCH(bool, check);
    QFETCH(QStringList, expected);
    // A bcp of its own, as the version is asked once for each program file.
    QTemporaryDir tools;
    QVERIFY(QFile::copy(FindProgram("bcp"), tools.filePath("bcp")));
    QVERIFY(QFile::setPermissions(tools.filePath("bcp"), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toLocal8Bit() + ":" + path);
    qputenv("FAKE_BCP_VERSION", version);
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qunsetenv("FAKE_BCP_VERSION");
    });
    SetParameters(parameters);
    m_configuration->FSettings.checkServerCertificate = check;

    const QString dataFile = BackupPath + QStringLiteral("My T.dat");
    const QString layoutFile = BackupPath + QStringLiteral("My T.dat.fmt");
    // The layout file is the full data file name with ".fmt" appended: "My T.dat" gives "My
    // T.dat.fmt".
    QCOMPARE(cBulkCopy::LayoutFileOf(dataFile), layoutFile);
    expected.replace(expected.indexOf("@"), layoutFile);
    // TableFormatArguments returns the whole line, "bcp" first, without running anything.
    QCOMPARE(BulkCopy().TableFormatArguments(table, dataFile), QStringList{"bcp"} + expected);

    TestSupport::WriteFile(dataFile, "exported rows\n");
    // Removing any old layout file means the one read afterwards was written by this SaveLayout.
    QFile::remove(layoutFile);
    const CommandResult result = BulkCopy().SaveLayout(table, dataFile);
    QVERIFY2(result.started, qPrintable(result.output));
    // FailureOf gives an empty text for a successful run.
    QCOMPARE(cBulkCopy::FailureOf(result), QString());
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 1);
    QCOMPARE(TestSupport::BcpArguments(runs.first()), expected);
    QCOMPARE(runs.first().value("cwd").toString() + "/", BackupPath);
    QVERIFY(TestSupport::ReadFile(layoutFile).startsWith("14.0\n1\n1       SQLNCHAR"));
    // The data file is left as the export wrote it.
    QCOMPARE(TestSupport::ReadFile(dataFile), QByteArray("exported rows\n"));
}

// The stand-in refuses a format line without a format file, as a usage error that the failure
// rules see.
void TestDBTools::layoutLineWithoutAFormatFileFails()
{
    const CommandResult result =
        BulkCopy().Run({"bcp", "dbo.T", "format", "nul", "-T", "-Ssrv", "-n"});
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 1);
    // A non-zero exit status becomes this failure text.
    QCOMPARE(cBulkCopy::FailureOf(result), QStringLiteral("bcp exited with status 1."));
}

// A non-GUI application object is enough, since these tests open no windows.
QTEST_GUILESS_MAIN(TestDBTools)
#include "tst_dbtools.moc"
