// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/config/TableListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// Fields are table name, script and file name; r1 and r3 have empty scripts, and each file name fN
// matches the table name rN, which deleteRowShiftsRowsUp relies on.
tTableNames ThreeEntries()
{
    return {{"r1", "", "f1"}, {"r2", "select 2", "f2"}, {"r3", "", "f3"}};
}

// Collects the display text of column 0 for every row, in row order.
QStringList TableNames(const TableListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data().toString());
    return names;
}
} // namespace

class TestTableListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headersNameTheThreeColumns();
    void cellsGiveTheEntrysTextAsDisplayAndTooltip_data();
    void cellsGiveTheEntrysTextAsDisplayAndTooltip();
    void deleteRowShiftsRowsUp_data();
    void deleteRowShiftsRowsUp();
    void rowsFollowEveryChange();
};

void TestTableListModel::headersNameTheThreeColumns()
{
    TableListModel model;
    // The tester checks the model's consistency now and after every later change; QtTest mode
    // turns each broken rule into a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.columnCount(), 3);
    QStringList names;
    for (int column = 0; column < model.columnCount(); ++column)
        names.append(model.headerData(column, Qt::Horizontal).toString());
    QCOMPARE(names, (QStringList{"Table Name", "Script", "File Name"}));
    // Asking for a header past the three columns gives an invalid variant.
    QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
    QCOMPARE(model.rowCount(), 0);
}

// text is expected for both the display and the tooltip role. An empty script is a valid variant
// holding an empty string, while an index outside the rows or columns gives an invalid variant.
void TestTableListModel::cellsGiveTheEntrysTextAsDisplayAndTooltip_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("text");
    QTest::newRow("table name") << 1 << 0 << QVariant(QStringLiteral("r2"));
    QTest::newRow("script") << 1 << 1 << QVariant(QStringLiteral("select 2"));
    QTest::newRow("file name") << 1 << 2 << QVariant(QStringLiteral("f2"));
    QTest::newRow("empty script") << 0 << 1 << QVariant(QString());
    QTest::newRow("past the last column") << 0 << 3 << QVariant();
    QTest::newRow("past the last row") << 3 << 0 << QVariant();
}

void TestTableListModel::cellsGiveTheEntrysTextAsDisplayAndTooltip()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, text);
    TableListModel model;
    model.SetEntries(ThreeEntries());
    // For row 3 or column 3 this index is invalid, as ThreeEntries has three rows and the model
    // three columns.
    const QModelIndex cell = model.index(row, column);
    QCOMPARE(model.data(cell, Qt::DisplayRole), text);
    QCOMPARE(model.data(cell, Qt::ToolTipRole), text);
    // No check box, no colour of its own, nothing to edit in place.
    QVERIFY(!model.data(cell, Qt::CheckStateRole).isValid());
    QVERIFY(!model.data(cell, Qt::ForegroundRole).isValid());
    const Qt::ItemFlags flags = model.flags(cell);
    // Valid cells are enabled and selectable but not editable; an invalid index has no flags at
    // all.
    QCOMPARE(flags, cell.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
}

// dataRows is how many of ThreeEntries are loaded and removed is DeleteRow's expected result. The
// row count itself, rows past it, negative rows and any row of an empty list all give false and
// leave the rows as they were.
void TestTableListModel::deleteRowShiftsRowsUp_data()
{
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("first of three") << 3 << 0 << true << QStringList{"r2", "r3"};
    QTest::newRow("middle") << 3 << 1 << true << QStringList{"r1", "r3"};
    QTest::newRow("last") << 3 << 2 << true << QStringList{"r1", "r2"};
    QTest::newRow("the only row") << 1 << 0 << true << QStringList{};
    QTest::newRow("row count") << 3 << 3 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("past the end") << 3 << 8 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("negative") << 3 << -1 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("empty list") << 0 << 0 << false << QStringList{};
}

void TestTableListModel::deleteRowShiftsRowsUp()
{
    QFETCH(int, dataRows);
    QFETCH(int, row);
    QFETCH(bool, removed);
    QFETCH(QStringList, remaining);
    TableListModel model;
    model.SetEntries(ThreeEntries().mid(0, dataRows));
    // The tester is attached after SetEntries, so it watches the removal itself.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy gone(&model, &QAbstractItemModel::rowsRemoved);
    QCOMPARE(model.DeleteRow(row), removed);
    // A successful delete emits rowsRemoved exactly once; a refused one emits nothing.
    QCOMPARE(gone.size(), removed ? 1 : 0);
    QCOMPARE(TableNames(model), remaining);
    // The row count must always equal the number of stored entries.
    QCOMPARE(model.rowCount(), int(model.Entries().size()));
    for (int r = 0; r < model.rowCount(); ++r)
        QCOMPARE(model.index(r, 2).data().toString(), QString(remaining.at(r)).replace('r', 'f'));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Table Name"));
}

void TestTableListModel::rowsFollowEveryChange()
{
    TableListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.SetEntries(ThreeEntries());
    // SetEntries replaces the rows with one model reset, not with row insertions.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.Entries(), ThreeEntries());

    model.Append({"r4", "", "f4"});
    QCOMPARE(inserted.size(), 1);
    // The second argument of rowsInserted is the first new row: three rows existed, so the
    // appended entry is row 3.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(TableNames(model), (QStringList{"r1", "r2", "r3", "r4"}));

    // An entry with an empty table name is still stored; one dataChanged covers columns 0 to 2 of
    // row 1.
    QVERIFY(model.SetEntry(1, {"", "select 9", "f9"}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 2));
    QCOMPARE(model.index(1, 0).data().toString(), QString());
    QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("select 9"));
    QCOMPARE(model.Entries().at(1), (rTableInformation{"", "select 9", "f9"}));

    // With four rows, 4 is one past the end and -1 is below the start; both are refused without
    // emitting dataChanged.
    QVERIFY(!model.SetEntry(4, {"x", "", "x"}));
    QVERIFY(!model.SetEntry(-1, {"x", "", "x"}));
    QCOMPARE(changed.size(), 1);

    // Rows 2 to 4 reach past the last row 3, so the whole removal is refused and no row goes;
    // removing rows 1 and 2 then leaves r1 and r4.
    QVERIFY(!model.removeRows(2, 3));
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(TableNames(model), (QStringList{"r1", "r4"}));

    model.SetEntries({});
    QCOMPARE(model.rowCount(), 0);
    // Clearing with an empty list is a second reset.
    QCOMPARE(reset.size(), 2);
}

QTEST_MAIN(TestTableListModel)
#include "tst_tablelistmodel.moc"
