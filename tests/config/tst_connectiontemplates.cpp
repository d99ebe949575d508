// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"

#include <QtTest>

// Data-driven tests of three things: looking up cParameters lines by name, filling templates, and
// choosing and saving a connection's template from the dialog fields.
class TestConnectionTemplates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupIgnoresCaseAndKeepsFurtherEquals_data();
    void lookupIgnoresCaseAndKeepsFurtherEquals();
    void fillingReplacesEachPlaceholderOfTheList_data();
    void fillingReplacesEachPlaceholderOfTheList();
    void checkPicksTheTemplateByTheUserField_data();
    void checkPicksTheTemplateByTheUserField();
    void savingRefillsTheConnectionsOwnList_data();
    void savingRefillsTheConnectionsOwnList();
};

// Adds the lines in the order given, which matters because a lookup returns the value of the first
// matching line.
static cParameters ListOf(const QStringList &lines)
{
    cParameters params;
    for (const QString &line : lines)
        params.Add(line);
    return params;
}

void TestConnectionTemplates::lookupIgnoresCaseAndKeepsFurtherEquals_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact") << QStringList{"server=alpha"} << "server"
                           << "alpha";
    QTest::newRow("other case") << QStringList{"Server=alpha"} << "server"
                                << "alpha";
    // Names are matched without regard to case, and the first match wins: "user=a" comes before
    // "USER=b", so the lookup gives "a".
    QTest::newRow("first of two") << QStringList{"user=a", "USER=b"} << "user"
                                  << "a";
    // The name ends at the first '=', so everything after it, "a=b=c" here, is kept as the value.
    QTest::newRow("value with equals") << QStringList{"password=a=b=c"} << "password"
                                       << "a=b=c";
    QTest::newRow("missing") << QStringList{"server=alpha"} << "user"
                             << "";
    // A line with no '=' has no name, so it matches neither "server" nor an empty name.
    QTest::newRow("line without equals") << QStringList{"server"} << "server"
                                         << "";
    QTest::newRow("nameless line not found by empty name") << QStringList{"server"} << ""
                                                           << "";
    QTest::newRow("empty value") << QStringList{"password="} << "password"
                                 << "";
}

void TestConnectionTemplates::lookupIgnoresCaseAndKeepsFurtherEquals()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(ListOf(lines).Value(name), expected);
}

void TestConnectionTemplates::fillingReplacesEachPlaceholderOfTheList_data()
{
    QTest::addColumn<QString>("templateText");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty list leaves the template")
        << SqlLoginTemplate << QStringList{} << SqlLoginTemplate;
    QTest::newRow("integrated security")
        << IntegratedSecurityTemplate << QStringList{"catalog=Stock", "server=.\\SQLEXPRESS"}
        << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
           "Initial Catalog=Stock;Data Source=.\\SQLEXPRESS";
    QTest::newRow("missing user stays")
        << SqlLoginTemplate << QStringList{"password=pw", "catalog=c", "server=s"}
        << "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=%user%;"
           "Initial Catalog=c;Data Source=s";
    QTest::newRow("empty password")
        << QString("Password=%password%;X") << QStringList{"password="} << "Password=;X";
    // Placeholders must match exactly: "%server%" is not filled by a line named "Server".
    QTest::newRow("placeholder case must match")
        << QString("Data Source=%server%") << QStringList{"Server=alpha"} << "Data Source=%server%";
    // Both placeholders look up their name without regard to case and so both find "a=1" first,
    // which gives "1|1".
    QTest::newRow("duplicate names both use the first value")
        << QString("%a%|%A%") << QStringList{"a=1", "A=2"} << "1|1";
    QTest::newRow("value with separators unchanged")
        << QString("Password=%password%;") << QStringList{"password=a;b=c"} << "Password=a;b=c;";
    // Substitution works on the text as it stands so far, in list order: "%first%" becomes
    // "<%second%>", and then "%second%" becomes "2", which leaves "<2>".
    QTest::newRow("later parameter fills an earlier value")
        << QString("%first%") << QStringList{"first=<%second%>", "second=2"} << "<2>";
    // Every occurrence is replaced, including ones that sit next to each other: "%x%-%x%%x%"
    // becomes "1-11".
    QTest::newRow("every occurrence") << QString("%x%-%x%%x%") << QStringList{"x=1"} << "1-11";
}

void TestConnectionTemplates::fillingReplacesEachPlaceholderOfTheList()
{
    QFETCH(QString, templateText);
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    const cParameters params = ListOf(lines);
    QCOMPARE(getConnectionString(templateText, params), expected);
    // Filling a template must leave the parameter list as it was.
    QCOMPARE(params.Lines(), lines);
}

void TestConnectionTemplates::checkPicksTheTemplateByTheUserField_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("expected");
    // A non-empty user picks the SQL login template; the fields fill Data Source, Initial Catalog,
    // User ID and Password in the order server, catalog, user, password.
    QTest::newRow("sql login") << "sa"
                               << "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;"
                                  "User ID=sa;Initial Catalog=Stock;Data Source=srv";
    // Only a truly empty user picks integrated security; a single space still counts as a user.
    QTest::newRow("blank user is a user")
        << " "
        << "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;"
           "User ID= ;Initial Catalog=Stock;Data Source=srv";
    QTest::newRow("integrated security") << ""
                                         << "Provider=SQLOLEDB.1;Integrated Security=SSPI;"
                                            "Persist Security Info=False;Initial Catalog=Stock;"
                                            "Data Source=srv";
}

void TestConnectionTemplates::checkPicksTheTemplateByTheUserField()
{
    QFETCH(QString, user);
    QFETCH(QString, expected);
    QCOMPARE(CheckConnectionString(
                 {QStringLiteral("srv"), QStringLiteral("Stock"), user, QStringLiteral("pw")}),
             expected);
}

void TestConnectionTemplates::savingRefillsTheConnectionsOwnList_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("templateText");
    QTest::newRow("sql login") << "sa"
                               << QStringList{"server=srv", "catalog=db", "user=sa", "password=pw"}
                               << SqlLoginTemplate;
    QTest::newRow("empty user") << "" << QStringList{"server=srv", "catalog=db"}
                                << IntegratedSecurityTemplate;
}

void TestConnectionTemplates::savingRefillsTheConnectionsOwnList()
{
    QFETCH(QString, user);
    QFETCH(QStringList, lines);
    QFETCH(QString, templateText);
    // The connection's own list starts with old entries, including "extra=1", none of which may
    // survive the save.
    cParameters own = ListOf({"password=old", "user=old", "extra=1"});
    rConnection connection{QStringLiteral("old template"), &own};
    // The copy points to the same list, so saving through the copy must rewrite own, keep the
    // pointer, and set connection_string to the unfilled template text.
    rConnection copy = connection;
    SaveConnectionFields(copy,
                         {QStringLiteral("srv"), QStringLiteral("db"), user, QStringLiteral("pw")});
    // After saving, the list holds only the lines the chosen template needs: four lines for a SQL
    // login, and only server and catalog when the user is empty.
    QCOMPARE(own.Lines(), lines);
    QCOMPARE(copy.parameters, &own);
    QCOMPARE(copy.connection_string, templateText);
}

QTEST_GUILESS_MAIN(TestConnectionTemplates)
#include "tst_connectiontemplates.moc"
