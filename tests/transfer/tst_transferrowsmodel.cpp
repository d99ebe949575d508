// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/transfer/TransferRowsModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QSignalSpy>
#include <QtTest>

// Tests TransferRowsModel, a four-column item model (Select, Table Name, File Name, Complete) over
// the InfosCheck records of a cTransfer. Each test builds its own cTransfer around the stub steps,
// fills or loads InfosCheck, and wraps it in the model, usually with a QAbstractItemModelTester
// attached. The tests cover headers, the data of each role per column, item flags, toggling Select
// by FlipSelected or setData, the choice of ErrorColour against a background, and the signals sent
// after Load or in-place record changes. The metatype declaration lets rInfoCheck be a QTest data
// column.
Q_DECLARE_METATYPE(rInfoCheck)

namespace
{
// No bulk copy runs here: the model only reads and flips the records.
class NoSteps : public cTransferSteps
{
public:
    // Each command returns a default CommandResult and TruncateTable reports success, so a
    // cTransfer can be built without running any command.
    CommandResult ExportTable(const QString &, const QString &) override { return {}; }
    CommandResult ExportQuery(const QString &, const QString &) override { return {}; }
    CommandResult ImportTable(const QString &, const QString &) override { return {}; }
    bool TruncateTable(const QString &) override { return true; }
};

// Builds one record with a fixed table and file name; FailureLine is filled only when failed is
// true, so non-failed rows carry a null line.
rInfoCheck Record(bool selected, bool complete, bool failed)
{
    rInfoCheck row;
    row.selected = selected;
    row.tableName = QStringLiteral("dbo.Orders");
    row.FileName = QStringLiteral("/backup/orders.bak");
    row.Complete = complete;
    row.Failed = failed;
    row.FailureLine = failed ? QStringLiteral("SQLState = 42S02, NativeError = 208") : QString();
    return row;
}

// Derives the expected failure foreground from the running palette's Base colour, so expectations
// follow whatever palette the test runs under.
QColor PlainErrorColour()
{
    return TransferRowsModel::ErrorColour(QGuiApplication::palette().color(QPalette::Base));
}
} // namespace

class TestTransferRowsModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headersNameTheFourColumns();
    void cellsGiveTheirRecordsFields_data();
    void cellsGiveTheirRecordsFields();
    void onlySelectIsCheckable();
    void selectFlipsByCheckStateOrByFlip_data();
    void selectFlipsByCheckStateOrByFlip();
    void errorColourStandsOutFromTheBackground_data();
    void errorColourStandsOutFromTheBackground();
    void rowsFollowTheRecordsAfterAChange();

private:
    // Holds no state, so every test can share it; each cTransfer built in a test refers to it for
    // its whole life.
    NoSteps m_steps;
};

void TestTransferRowsModel::headersNameTheFourColumns()
{
    cTransfer transfer(m_steps);
    TransferRowsModel model(transfer);
    // Attached before any query so every later call is checked against the item-model rules;
    // QtTest mode turns a violation into a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.columnCount(), 4);
    QStringList names;
    for (int column = 0; column < model.columnCount(); ++column)
        names.append(model.headerData(column, Qt::Horizontal).toString());
    QCOMPARE(names, (QStringList{"Select", "Table Name", "File Name", "Complete"}));
    // Column 4 is one past the last column, and on an empty model row 0 does not exist; both must
    // give an invalid QVariant.
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 1)).isValid());
}

void TestTransferRowsModel::cellsGiveTheirRecordsFields_data()
{
    QTest::addColumn<rInfoCheck>("record");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("check");
    QTest::addColumn<QVariant>("foreground");
    QTest::addColumn<QVariant>("tooltip");
    // An invalid QVariant in an expected column means the model must not supply that role for the
    // cell.
    const QVariant none;
    const QVariant checked = QVariant::fromValue(Qt::Checked);
    const QVariant unchecked = QVariant::fromValue(Qt::Unchecked);
    const QVariant table = QStringLiteral("dbo.Orders");
    const QVariant file = QStringLiteral("/backup/orders.bak");
    const QVariant red = QBrush(PlainErrorColour());
    const QVariant line = QStringLiteral("SQLState = 42S02, NativeError = 208");
    const rInfoCheck fresh = Record(true, false, false);
    const rInfoCheck leftOut = Record(false, false, false);
    const rInfoCheck done = Record(true, true, false);
    const rInfoCheck failed = Record(true, true, true);
    QTest::newRow("selected row, Select") << fresh << 0 << none << checked << none << none;
    QTest::newRow("left-out row, Select") << leftOut << 0 << none << unchecked << none << none;
    // Column 3 reads Complete, not selected, so a selected but unfinished record shows unchecked.
    QTest::newRow("new row, Complete") << fresh << 3 << none << unchecked << none << none;
    QTest::newRow("done row, Complete") << done << 3 << none << checked << none << none;
    QTest::newRow("plain row, Table Name") << fresh << 1 << table << none << none << none;
    QTest::newRow("plain row, File Name") << done << 2 << file << none << none << none;
    QTest::newRow("failed row, Table Name") << failed << 1 << table << none << red << line;
    QTest::newRow("failed row, File Name") << failed << 2 << file << none << red << line;
    // Failure colours and tooltips only the two text columns; the check columns of a failed row
    // look like those of any row.
    QTest::newRow("failed row, Select") << failed << 0 << none << checked << none << none;
    QTest::newRow("failed row, Complete") << failed << 3 << none << checked << none << none;
    rInfoCheck noLine = failed;
    noLine.FailureLine.clear();
    // The foreground is still red, but the tooltip is a QVariant holding an empty QString, which
    // is valid and so differs from none.
    QTest::newRow("failed row without a line, File Name")
        << noLine << 2 << file << none << red << QVariant(QString());
    // The checks of an import: a failed one is a failed row; the others say what they found.
    rInfoCheck refused = failed;
    // A CheckFailed verdict with the same text in FailureLine and VerdictText must show red with
    // that text as the tooltip.
    refused.verdict = rInfoCheck::Verdict::CheckFailed;
    refused.FailureLine = refused.VerdictText =
        QStringLiteral("Not loaded: data file orders.bak differs from the one exported on "
                       "2024-05-01T10:00:00.000Z: same size (20 bytes)");
    QTest::newRow("refused load, Table Name")
        << refused << 1 << table << none << red << QVariant(refused.FailureLine);
    rInfoCheck unverified = done;
    // A NotVerified verdict on a non-failed record gives no colour, yet its VerdictText becomes
    // the tooltip.
    unverified.verdict = rInfoCheck::Verdict::NotVerified;
    unverified.VerdictText = QStringLiteral("not verified: the data file has no manifest entry");
    QTest::newRow("not verified, File Name")
        << unverified << 2 << file << none << none << QVariant(unverified.VerdictText);
    rInfoCheck verified = done;
    verified.verdict = rInfoCheck::Verdict::Verified;
    verified.VerdictText = QStringLiteral("verified");
    QTest::newRow("verified, Table Name")
        << verified << 1 << table << none << none << QVariant(QStringLiteral("verified"));
    // The verdict does not change the Complete check state.
    QTest::newRow("verified, Complete") << verified << 3 << none << checked << none << none;
}

void TestTransferRowsModel::cellsGiveTheirRecordsFields()
{
    QFETCH(rInfoCheck, record);
    QFETCH(int, column);
    QFETCH(QVariant, display);
    QFETCH(QVariant, check);
    QFETCH(QVariant, foreground);
    QFETCH(QVariant, tooltip);
    cTransfer transfer(m_steps);
    // The record under test sits at row 1 behind a plain record, so the model must read by row
    // rather than always the first record.
    transfer.InfosCheck = {Record(true, false, false), record};
    TransferRowsModel model(transfer);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex cell = model.index(1, column);
    QCOMPARE(model.data(cell, Qt::DisplayRole), display);
    // Validity is compared first, then the value through toInt, so a check state given as
    // Qt::CheckState or as int both pass.
    QCOMPARE(model.data(cell, Qt::CheckStateRole).isValid(), check.isValid());
    if (check.isValid())
        QCOMPARE(model.data(cell, Qt::CheckStateRole).toInt(), check.toInt());
    QCOMPARE(model.data(cell, Qt::ForegroundRole), foreground);
    QCOMPARE(model.data(cell, Qt::ToolTipRole), tooltip);
    // EditRole may be answered only for the text columns 1 and 2; the check columns must give
    // nothing for it.
    QVERIFY(!model.data(cell, Qt::EditRole).isValid() || column == 1 || column == 2);
}

void TestTransferRowsModel::onlySelectIsCheckable()
{
    cTransfer transfer(m_steps);
    transfer.InfosCheck = {Record(true, false, false)};
    TransferRowsModel model(transfer);
    for (int column = 0; column < 4; ++column) {
        const Qt::ItemFlags flags = model.flags(model.index(0, column));
        QVERIFY(flags.testFlag(Qt::ItemIsEnabled));
        QVERIFY(flags.testFlag(Qt::ItemIsSelectable));
        QVERIFY(!flags.testFlag(Qt::ItemIsEditable));
        QCOMPARE(flags.testFlag(Qt::ItemIsUserCheckable), column == 0);
    }
    // The invalid root index must carry no flags at all.
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
}

void TestTransferRowsModel::selectFlipsByCheckStateOrByFlip_data()
{
    // Each row starts from records selected as {true, true, false}; selected lists the flags
    // expected after the one call.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // -1: FlipSelected; else setData with that check state.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<bool>>("selected");
    QTest::addColumn<bool>("signalled");
    QTest::newRow("flip the first")
        << 0 << 0 << -1 << true << QList<bool>{false, true, false} << true;
    QTest::newRow("flip a left-out row")
        << 2 << 0 << -1 << true << QList<bool>{true, true, true} << true;
    QTest::newRow("untick") << 1 << 0 << int(Qt::Unchecked) << true
                            << QList<bool>{true, false, false} << true;
    QTest::newRow("tick a left-out row")
        << 2 << 0 << int(Qt::Checked) << true << QList<bool>{true, true, true} << true;
    // Setting the state a row already has is accepted but must not emit dataChanged.
    QTest::newRow("tick a ticked row")
        << 0 << 0 << int(Qt::Checked) << true << QList<bool>{true, true, false} << false;
    // Only column 0 toggles; any other column is refused and leaves the records as they were.
    QTest::newRow("flip a Table Name cell")
        << 0 << 1 << -1 << false << QList<bool>{true, true, false} << false;
    QTest::newRow("untick a Complete cell")
        << 0 << 3 << int(Qt::Unchecked) << false << QList<bool>{true, true, false} << false;
    // Row 3 is past the three records, so the index is invalid and the call is refused.
    QTest::newRow("flip past the last row")
        << 3 << 0 << -1 << false << QList<bool>{true, true, false} << false;
}

void TestTransferRowsModel::selectFlipsByCheckStateOrByFlip()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, state);
    QFETCH(bool, accepted);
    QFETCH(QList<bool>, selected);
    QFETCH(bool, signalled);
    cTransfer transfer(m_steps);
    transfer.InfosCheck = {Record(true, false, false), Record(true, false, false),
                           Record(false, false, false)};
    TransferRowsModel model(transfer);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex cell = model.index(row, column);
    // A state of -1 selects FlipSelected; otherwise the state goes to setData as a Qt::CheckState
    // under CheckStateRole.
    const bool result = state < 0 ? model.FlipSelected(cell)
                                  : model.setData(cell, Qt::CheckState(state), Qt::CheckStateRole);
    QCOMPARE(result, accepted);
    QList<bool> flags;
    for (const rInfoCheck &record : transfer.InfosCheck)
        flags.append(record.selected);
    QCOMPARE(flags, selected);
    QCOMPARE(changed.size(), signalled ? 1 : 0);
    if (signalled) {
        // When a change is made, one dataChanged names the single toggled cell as both its first
        // and last index.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), cell);
        QCOMPARE(changed.at(0).at(1).toModelIndex(), cell);
        QCOMPARE(model.data(cell, Qt::CheckStateRole).toInt(),
                 int(selected.at(row) ? Qt::Checked : Qt::Unchecked));
    }
    // Text is not a way to select.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
}

void TestTransferRowsModel::errorColourStandsOutFromTheBackground_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");
    // Light backgrounds (white, grey 200) expect the dark red 190,0,0; dark ones, including the
    // blue 0,120,215, expect the light red 255,120,120.
    QTest::newRow("white") << QColor(Qt::white) << QColor(190, 0, 0);
    QTest::newRow("light grey") << QColor(200, 200, 200) << QColor(190, 0, 0);
    QTest::newRow("dark highlight") << QColor(0, 120, 215) << QColor(255, 120, 120);
    QTest::newRow("black") << QColor(Qt::black) << QColor(255, 120, 120);
    QTest::newRow("dark grey") << QColor(45, 45, 48) << QColor(255, 120, 120);
}

void TestTransferRowsModel::errorColourStandsOutFromTheBackground()
{
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    QCOMPARE(TransferRowsModel::ErrorColour(background), expected);
}

void TestTransferRowsModel::rowsFollowTheRecordsAfterAChange()
{
    cTransfer transfer(m_steps);
    TransferRowsModel model(transfer);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // BeginReset before Load and EndReset after it bracket the record replacement, so views see
    // exactly one modelReset.
    model.BeginReset();
    transfer.Load({{"dbo.A", "", "a.bak"}, {"dbo.B", "select 1", "sub/b.bak"}}, true,
                  QStringLiteral("/first"));
    model.EndReset();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("dbo.A"));
    // With folder /first the file "sub/b.bak" is shown as "/first/b.bak": only its file name is
    // joined to the folder.
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("/first/b.bak"));

    // The folder changes the paths in place: every cell is announced.
    transfer.SetFolder(QStringLiteral("/second/"));
    // Paths change in place without a reset, so RecordsChanged must announce the whole table,
    // (0,0) to (last row, 3), in one signal.
    model.RecordsChanged();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 3));
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("/second/a.bak"));

    // A row marked failed and complete by the run.
    transfer.InfosCheck[1].Complete = true;
    transfer.InfosCheck[1].Failed = true;
    transfer.InfosCheck[1].FailureLine = QStringLiteral("Error = [Microsoft]");
    model.RecordsChanged();
    QCOMPARE(model.index(1, 3).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.index(1, 1).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Error = [Microsoft]"));
    QCOMPARE(model.index(1, 1).data(Qt::ForegroundRole), QVariant(QBrush(PlainErrorColour())));
    // Row 0 is not failed, so it must still have no foreground.
    QVERIFY(!model.index(0, 1).data(Qt::ForegroundRole).isValid());

    // Fewer records: fewer rows.
    model.BeginReset();
    // Load replaces the records rather than appending, so the table shrinks from two rows to one.
    transfer.Load({{"dbo.C", "", "c.bak"}}, false, QStringLiteral("/third"));
    model.EndReset();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("dbo.C"));
    QVERIFY(!model.index(1, 1).isValid());

    // No records: nothing announced.
    changed.clear();
    model.BeginReset();
    transfer.Load({}, true, QStringLiteral("/third"));
    model.EndReset();
    model.RecordsChanged();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(changed.size(), 0);
}

// The generated main creates the application object that PlainErrorColour reads the palette from.
QTEST_MAIN(TestTransferRowsModel)
#include "tst_transferrowsmodel.moc"
