// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/RelatedTables.h"

#include <QtTest>

// Lets these list types be QTest data columns in the rows below.
Q_DECLARE_METATYPE(QList<rForeignKey>)
Q_DECLARE_METATYPE(QList<rEmptyingStep>)

class TestRelatedTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tableKeysCompareAsTheServerDoes_data();
    void tableKeysCompareAsTheServerDoes();
    void referencingTablesAreEmptiedFirst_data();
    void referencingTablesAreEmptiedFirst();
    void aTableOutsideTheRunBlocksEverything();
};

// Keys are lower-cased with brackets and quotes removed. A bare name takes the given default
// schema, a three-part name keeps only its last two parts, and an empty schema part, as in
// shop..Orders, also takes the default.
void TestRelatedTables::tableKeysCompareAsTheServerDoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare name gets the default schema") << "Orders"
                                                       << "dbo.orders";
    QTest::newRow("schema kept") << "Sales.Orders"
                                 << "sales.orders";
    QTest::newRow("brackets") << "[dbo].[Order Lines]"
                              << "dbo.order lines";
    // A dot inside quotes is part of the name, not a separator: "dbo"."a.b" gives dbo.a.b.
    QTest::newRow("double quotes with a dot inside") << "\"dbo\".\"a.b\""
                                                     << "dbo.a.b";
    QTest::newRow("three parts keep the last two") << "shop.dbo.Orders"
                                                   << "dbo.orders";
    QTest::newRow("database and default schema") << "shop..Orders"
                                                 << "dbo.orders";
}

void TestRelatedTables::tableKeysCompareAsTheServerDoes()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(TableKey(name, QStringLiteral("dbo")), expected);
}

// Each step is a table as it was listed plus a flag. The flag is true for a table that another
// table in the list references; the row names call these deleted, and the others truncated.
// Referencing tables come first.
void TestRelatedTables::referencingTablesAreEmptiedFirst_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QList<rForeignKey>>("keys");
    QTest::addColumn<QList<rEmptyingStep>>("expected");
    QTest::newRow("no keys: list order, truncate")
        << QStringList{"b", "a"} << QList<rForeignKey>{}
        << QList<rEmptyingStep>{{"b", false}, {"a", false}};
    // orders references customers, so orders is emptied first and customers is flagged.
    QTest::newRow("orders reference customers")
        << QStringList{"customers", "orders"} << QList<rForeignKey>{{"dbo.orders", "dbo.customers"}}
        << QList<rEmptyingStep>{{"orders", false}, {"customers", true}};
    // lines references orders, which references customers, so the order reverses the list. Each
    // name keeps its original spelling, brackets included.
    QTest::newRow("a chain of three, listed backwards")
        << QStringList{"dbo.Customers", "[dbo].[Orders]", "Lines"}
        << QList<rForeignKey>{{"dbo.lines", "dbo.orders"}, {"dbo.orders", "dbo.customers"}}
        << QList<rEmptyingStep>{
               {"Lines", false}, {"[dbo].[Orders]", true}, {"dbo.Customers", true}};
    // customers is not in the list, so orders is emptied alone and still unflagged.
    QTest::newRow("a key to a table outside the run's emptying does not matter")
        << QStringList{"orders"} << QList<rForeignKey>{{"dbo.orders", "dbo.customers"}}
        << QList<rEmptyingStep>{{"orders", false}};
    QTest::newRow("a table referencing itself is deleted")
        << QStringList{"tree"} << QList<rForeignKey>{{"dbo.tree", "dbo.tree"}}
        << QList<rEmptyingStep>{{"tree", true}};
    // c, outside the loop, goes first. a and b, which reference each other, follow in list order,
    // both flagged.
    QTest::newRow("a loop goes last, deleted")
        << QStringList{"a", "b", "c"} << QList<rForeignKey>{{"dbo.a", "dbo.b"}, {"dbo.b", "dbo.a"}}
        << QList<rEmptyingStep>{{"c", false}, {"a", true}, {"b", true}};
    // Duplicates are compared by key, so Orders matches orders. The first spelling is the one
    // kept.
    QTest::newRow("the same table twice is emptied once")
        << QStringList{"orders", "Orders"} << QList<rForeignKey>{}
        << QList<rEmptyingStep>{{"orders", false}};
}

void TestRelatedTables::referencingTablesAreEmptiedFirst()
{
    QFETCH(QStringList, tables);
    QFETCH(QList<rForeignKey>, keys);
    QFETCH(QList<rEmptyingStep>, expected);
    // Every row above must plan without blockers.
    const rEmptyingPlan plan = PlanEmptying(tables, keys, QStringLiteral("dbo"));
    QVERIFY2(plan.blockers.isEmpty(), qPrintable(plan.blockers.join('\n')));
    QCOMPARE(plan.steps, expected);
}

// invoices references customers but is not in the list. The whole plan then has no steps at all,
// and one blocker names the referencing table's key and the referenced table as listed.
void TestRelatedTables::aTableOutsideTheRunBlocksEverything()
{
    const rEmptyingPlan plan =
        PlanEmptying({"customers", "orders"},
                     {{"dbo.orders", "dbo.customers"}, {"dbo.invoices", "dbo.customers"}},
                     QStringLiteral("dbo"));
    QVERIFY(plan.steps.isEmpty());
    QCOMPARE(plan.blockers,
             QStringList{"dbo.invoices references customers, and is not in the list"});
}

QTEST_GUILESS_MAIN(TestRelatedTables)
#include "tst_relatedtables.moc"
