// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer dialog as a window, over steps that the test controls: loading, the path field,
// the folder chooser, the Select cells, the drawing of rows, closing, and exceptions.
#include "TestSupport.h"
#include "engine/core/Tools.h"
#include "gui/transfer/TForReporting.h"
#include "gui/transfer/TforBackup.h"
#include "gui/transfer/TransferRowsModel.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"
#include "gui/widgets/TApplication.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace
{
class ScriptedSteps : public cTransferSteps
{
public:
    CommandResult ExportTable(const QString &tableName, const QString &filePath) override
    {
        return Answer(QStringLiteral("out ") + tableName + QLatin1Char(' ') + filePath);
    }
    CommandResult ExportQuery(const QString &query, const QString &filePath) override
    {
        return Answer(QStringLiteral("queryout ") + query + QLatin1Char(' ') + filePath);
    }
    CommandResult ImportTable(const QString &tableName, const QString &filePath) override
    {
        return Answer(QStringLiteral("in ") + tableName + QLatin1Char(' ') + filePath);
    }
    bool TruncateTable(const QString &tableName) override
    {
        calls.append(QStringLiteral("truncate ") + tableName);
        if (tableName == throwingTable)
            throw std::runtime_error("truncation rejected");
        return true;
    }

    CommandResult Answer(const QString &call)
    {
        calls.append(call);
        if (onCall)
            onCall(int(calls.size()));
        CommandResult result;
        result.started = true;
        result.exitedNormally = true;
        result.exitCode = failingCalls.contains(call) ? 1 : 0;
        result.output = failingCalls.contains(call)
                            ? QStringLiteral("SQLState = 42S02, NativeError = 208\nError = bad\n")
                            : QStringLiteral("copied by ") + call;
        return result;
    }

    QStringList calls;
    QStringList failingCalls;
    QString throwingTable;
    std::function<void(int)> onCall;
};

rTableInformation Entry(const QString &table, const QString &file, const QString &script = {})
{
    return rTableInformation{table, script, file};
}

// Rows are numbered from 1, as the dialog's first row is row 1 in its list.
QModelIndex Cell(const TforBackup *form, int ARow, int ACol)
{
    return form->sgTables->model()->index(ARow - 1, ACol);
}

QRect CellRect(QTableView *grid, int ARow, int ACol)
{
    return grid->visualRect(grid->model()->index(ARow - 1, ACol));
}

void ClickCell(QTableView *grid, int ARow, int ACol)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      CellRect(grid, ARow, ACol).center());
}

QImage CellImage(QTableView *grid, int ARow, int ACol)
{
    grid->clearSelection();
    grid->viewport()->repaint();
    return grid->viewport()->grab(CellRect(grid, ARow, ACol)).toImage();
}

int ReddishPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 140 && c.green() < 100 && c.blue() < 100)
                ++count;
        }
    return count;
}

// Closes the dialog when the checks of a modal action stop early, so that a failing test ends at
// once instead of waiting for its time limit.
auto CloseWhenLeft(QDialog *form)
{
    return qScopeGuard([form] {
        if (form->isVisible())
            form->reject();
    });
}

struct Caught {
    QStringList messages;
};
Caught caught;
} // namespace

// The dialog over the test's own steps, with the data files in the configured folder.
bool Execute(const tTableNames &tablist, bool exportation, cTransferSteps &steps)
{
    return TforBackup::Execute(tablist, exportation, steps, AppConfiguration->Fbackup_path);
}

class TestBackupDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loadShowsOneRowPerEntry();
    void actionIsEnabledExactlyForAnExistingFolder_data();
    void actionIsEnabledExactlyForAnExistingFolder();
    void pathFieldDecidesWhereTheDataFilesGo();
    void pathFieldCannotChangeDuringARun();
    void folderChooserStartsAtThePathField();
    void selectCellFlipsOnClickAndSpaceButNotOnMoves_data();
    void selectCellFlipsOnClickAndSpaceButNotOnMoves();
    void glyphsShowSelectAndComplete();
    void noToTheFirstQuestionClosesWithOk();
    void cancelDuringARunDoesNotStopIt();
    void secondActionDuringARunDoesNothing();
    void gaugeShowsTheTableInProgress();
    void gaugeElidesALongTableNameAfterThePercentage_data();
    void gaugeElidesALongTableNameAfterThePercentage();
    void reportNamesTheTableAndDataFileOfEachEntry();
    void failedRowsAreDrawnInTheErrorColourWithTheirErrorLine();
    void exceptionEndsTheRunAndClosesWithOk();
    void narrowButtonAndHeadersShowTheirWholeCaption_data();
    void narrowButtonAndHeadersShowTheirWholeCaption();
    void checkBoxesStandOutOnPlainAndHighlightedRows_data();
    void checkBoxesStandOutOnPlainAndHighlightedRows();
    void filePathsTakeTheWidthTheWindowGains();
    void longPathsLoseTheirMiddleAndShowWholeAsTooltip();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<cConfiguration> m_configuration;
};

void TestBackupDialog::initTestCase()
{
    QVERIFY(m_folder.isValid());
    TApplication::setExceptionHandler(
        [](QObject *, const std::exception &error) { caught.messages.append(error.what()); });
}

void TestBackupDialog::init()
{
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("test.config"));
    m_configuration->Fbackup_path = m_folder.path() + QLatin1Char('/');
    AppConfiguration = m_configuration.get();
    BackupPath = m_folder.path() + QStringLiteral("/default backup/");
    QVERIFY(QDir().mkpath(BackupPath));
    // Each test starts without the manifest that an export of an earlier one wrote.
    QFile::remove(m_folder.filePath(cManifest::FileName));
    caught.messages.clear();
}

void TestBackupDialog::cleanup()
{
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Windows")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppConfiguration = nullptr;
    m_configuration.reset();
    BackupPath.clear();
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

void TestBackupDialog::loadShowsOneRowPerEntry()
{
    ScriptedSteps steps;
    const QString folder = m_folder.path() + QLatin1Char('/');
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Import"));
        QCOMPARE(form->fTitle(), QStringLiteral("Import"));
        QVERIFY(!form->FExportation());
        QTableView *grid = form->sgTables;
        QCOMPARE(grid->model()->columnCount(), 4);
        QCOMPARE(grid->model()->rowCount(), 2);
        QStringList header;
        for (int column = 0; column < 4; ++column)
            header.append(grid->model()->headerData(column, Qt::Horizontal).toString());
        QCOMPARE(header, (QStringList{"Select", "Table Name", "File Name", "Complete"}));
        QCOMPARE(grid->columnWidth(1), 274);
        QVERIFY(grid->editTriggers() == QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        // The rows hold no texts of their own: everything shown comes from the records.
        QVERIFY(qobject_cast<const TransferRowsModel *>(grid->model()));
        QCOMPARE(form->edPath->text(), folder);
        QVERIFY(form->btnAction->isEnabled());
        QVERIFY(form->btnAction->isDefault());
        QCOMPARE(form->btnAction->text(), QStringLiteral("Action"));
        QCOMPARE(form->btnCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(form->btnAction->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form->ggTraitment->text(), QStringLiteral("0%"));
        QCOMPARE(form->InfosCheck().size(), 2);
        QCOMPARE(form->InfosCheck().at(0).FileName, folder + QStringLiteral("orders.bak"));
        QCOMPARE(form->InfosCheck().at(1).FileName, folder + QStringLiteral("lines.bak"));
        QCOMPARE(form->InfosCheck().at(1).script, QStringLiteral("select 1"));
        QVERIFY(form->Rapport().isEmpty());
        checked = true;
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    const bool result = Execute(
        {Entry("dbo.Orders", "C:\\old\\orders.bak"), Entry("dbo.Lines", "lines.bak", "select 1")},
        false, steps);
    QVERIFY(checked);
    QVERIFY(!result);
    QVERIFY(steps.calls.isEmpty());
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestBackupDialog::actionIsEnabledExactlyForAnExistingFolder_data()
{
    QTest::addColumn<QString>("backupPath");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("existing folder") << "."
                                     << "." << true;
    QTest::newRow("missing folder") << "/nonexistent/orvel/backup/"
                                    << "/nonexistent/orvel/backup/" << false;
    // No configured folder (a first start) means the default backup folder.
    QTest::newRow("empty backup folder") << ""
                                         << "default" << true;
}

void TestBackupDialog::actionIsEnabledExactlyForAnExistingFolder()
{
    QFETCH(QString, backupPath);
    QFETCH(QString, shown);
    QFETCH(bool, enabled);
    if (backupPath == QStringLiteral("."))
        backupPath = shown = m_folder.path();
    if (shown == QStringLiteral("default"))
        shown = BackupPath;
    m_configuration->Fbackup_path = backupPath;
    ScriptedSteps steps;
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        QCOMPARE(form->edPath->text(), shown);
        QCOMPARE(form->btnAction->isEnabled(), enabled);
        QCOMPARE(form->InfosCheck().at(0).FileName, IncludeTrailingText(shown, "/") + "t.bak");
        checked = true;
        form->btnCancel->click();
    });
    QVERIFY(!Execute({Entry("t", "t.bak")}, true, steps));
    QVERIFY(checked);
    // The configuration keeps what it held.
    QCOMPARE(m_configuration->Fbackup_path, backupPath);
}

void TestBackupDialog::pathFieldDecidesWhereTheDataFilesGo()
{
    ScriptedSteps steps;
    const QString first = m_folder.path() + QLatin1Char('/');
    const QString other = m_folder.path() + QStringLiteral("/other folder");
    QVERIFY(QDir().mkpath(other));
    QStringList pathsSeen;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        QTableView *grid = form->sgTables;
        const auto paths = [form] {
            QStringList list;
            for (const rInfoCheck &row : form->InfosCheck())
                list.append(row.FileName);
            return list.join(QLatin1Char('|'));
        };
        const QImage before = CellImage(grid, 1, 2);
        pathsSeen.append(paths());
        // Typing: every change rebuilds the paths; a folder that does not exist disables Action.
        form->edPath->selectAll();
        QTest::keyClicks(form->edPath, QStringLiteral("/no/such/folder"));
        QVERIFY(!form->btnAction->isEnabled());
        pathsSeen.append(paths());
        form->edPath->clear();
        QVERIFY(!form->btnAction->isEnabled());
        pathsSeen.append(paths());
        form->edPath->setText(other);
        QVERIFY(form->btnAction->isEnabled());
        pathsSeen.append(paths());
        // The File Name column shows the new paths at once.
        const QImage changed = CellImage(grid, 1, 2);
        QVERIFY(changed != before);
        form->edPath->setText(first);
        QCOMPARE(CellImage(grid, 1, 2), before);
        form->edPath->setText(other + QLatin1Char('/'));
        QCOMPARE(CellImage(grid, 1, 2), changed);
        TestSupport::SaveScreenshot(form, QStringLiteral("transfer-path-changed"));
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        QTest::mouseClick(form->btnAction, Qt::LeftButton);
    });
    QVERIFY(Execute({Entry("t", "t.bak"), Entry("u", "C:\\old\\u.bak", "select 1")}, true, steps));
    QCOMPARE(pathsSeen, (QStringList{first + "t.bak|" + first + "u.bak",
                                     "/no/such/folder/t.bak|/no/such/folder/u.bak", "t.bak|u.bak",
                                     other + "/t.bak|" + other + "/u.bak"}));
    QCOMPARE(steps.calls,
             (QStringList{"out t " + other + "/t.bak", "queryout select 1 " + other + "/u.bak"}));
}

void TestBackupDialog::pathFieldCannotChangeDuringARun()
{
    ScriptedSteps steps;
    const QString other = m_folder.path() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(other));
    QList<bool> editable;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        steps.onCall = [&](int call) {
            if (call != 1)
                return;
            editable.append(!form->edPath->isReadOnly());
            editable.append(form->Button1->isEnabled());
            form->edPath->setFocus();
            form->edPath->selectAll();
            QTest::keyClicks(form->edPath, other);
        };
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        editable.append(!form->edPath->isReadOnly());
        editable.append(form->Button1->isEnabled());
    });
    QVERIFY(Execute({Entry("t1", "f1"), Entry("t2", "f2")}, true, steps));
    // Both rows go to the folder that the run started with.
    QCOMPARE(steps.calls, (QStringList{"out t1 " + m_folder.path() + "/f1",
                                       "out t2 " + m_folder.path() + "/f2"}));
    QCOMPARE(editable, (QList<bool>{false, false, true, true}));
}

void TestBackupDialog::folderChooserStartsAtThePathField()
{
    ScriptedSteps steps;
    const QString chosen = m_folder.path() + QStringLiteral("/chosen");
    QVERIFY(QDir().mkpath(chosen));
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        QVERIFY(form->btnAction->isEnabled());
        form->edPath->setText(QStringLiteral("/start/here"));
        QVERIFY(!form->btnAction->isEnabled());
        FileDialog::setNextAnswers({QString()});
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(form->edPath->text(), QStringLiteral("/start/here"));
        FileDialog::setNextAnswers({chosen});
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QCOMPARE(form->edPath->text(), chosen);
        QVERIFY(form->btnAction->isEnabled());
        QCOMPARE(form->InfosCheck().at(0).FileName, chosen + QStringLiteral("/t.bak"));
        form->reject();
    });
    Execute({Entry("t", "t.bak")}, true, steps);
    const QList<FileDialog::Request> requests = FileDialog::requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).kind, QStringLiteral("folder"));
    QCOMPARE(requests.at(0).folder, QStringLiteral("/start/here"));
}

void TestBackupDialog::selectCellFlipsOnClickAndSpaceButNotOnMoves_data()
{
    // Keys pressed after a click on row 2's Table Name cell, and the Select flags afterwards.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<bool>>("expected");
    const int Down = Qt::Key_Down;
    const int Up = Qt::Key_Up;
    const int Space = Qt::Key_Space;
    QTest::newRow("down then up") << QList<int>{Down, Up} << QList<bool>{true, true, true, true};
    QTest::newRow("every move key") << QList<int>{Down,         Down,           Down,
                                                  Up,           Qt::Key_PageUp, Qt::Key_PageDown,
                                                  Qt::Key_Home, Qt::Key_End,    Qt::Key_Left,
                                                  Qt::Key_Right}
                                    << QList<bool>{true, true, true, true};
    QTest::newRow("space on the current row")
        << QList<int>{Space} << QList<bool>{true, false, true, true};
    QTest::newRow("space twice") << QList<int>{Space, Space} << QList<bool>{true, true, true, true};
    QTest::newRow("move, then space") << QList<int>{Down, Down, Space, Up, Up, Up, Space}
                                      << QList<bool>{false, true, true, false};
}

void TestBackupDialog::selectCellFlipsOnClickAndSpaceButNotOnMoves()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<bool>, expected);
    ScriptedSteps steps;
    QList<bool> afterClicks;
    QList<bool> afterKeys;
    int currentRow = -1;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        QTableView *grid = form->sgTables;
        const auto selected = [form] {
            QList<bool> flags;
            for (const rInfoCheck &row : form->InfosCheck())
                flags.append(row.selected);
            return flags;
        };
        ClickCell(grid, 1, 0); // row 1 off
        ClickCell(grid, 2, 0); // row 2 off
        ClickCell(grid, 2, 0); // row 2 on again
        ClickCell(grid, 3, 1); // another column: nothing
        ClickCell(grid, 3, 2);
        afterClicks = selected();
        ClickCell(grid, 1, 0); // row 1 on again
        ClickCell(grid, 2, 1); // row 2 current, unchanged
        QVERIFY(grid->hasFocus());
        for (const int key : keys)
            QTest::keyClick(grid, Qt::Key(key));
        // Held down, Space flips once.
        QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                           true);
        QApplication::sendEvent(grid, &repeated);
        afterKeys = selected();
        currentRow = grid->currentIndex().row();
        form->reject();
    });
    Execute({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3"), Entry("t4", "f4")}, true,
            steps);
    QCOMPARE(afterClicks, (QList<bool>{false, true, true, true}));
    QCOMPARE(afterKeys, expected);
    QVERIFY(currentRow >= 0);
}

void TestBackupDialog::glyphsShowSelectAndComplete()
{
    ScriptedSteps steps;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        QTableView *grid = form->sgTables;
        const QImage ticked = CellImage(grid, 1, 0);
        form->sgTablesSelectCell(Cell(form, 1, 0));
        const QImage empty = CellImage(grid, 1, 0);
        QVERIFY(ticked != empty);
        form->sgTablesSelectCell(Cell(form, 1, 0));
        QCOMPARE(CellImage(grid, 1, 0), ticked);
        // Row 2 left out: after the run only row 1 is complete.
        form->sgTablesSelectCell(Cell(form, 2, 0));
        const QImage notComplete = CellImage(grid, 1, 3);
        QCOMPARE(CellImage(grid, 2, 3), notComplete);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        steps.onCall = [&](int) {
            // Still running: not yet complete.
            QCOMPARE(CellImage(grid, 1, 3), notComplete);
        };
        form->btnAction->click();
        QVERIFY(CellImage(grid, 1, 3) != notComplete);
        QCOMPARE(CellImage(grid, 2, 3), notComplete);
        QCOMPARE(form->ggTraitment->text(), QStringLiteral("50%"));
    });
    QVERIFY(Execute({Entry("t1", "f1"), Entry("t2", "f2")}, true, steps));
    QCOMPARE(steps.calls.size(), 1);
}

void TestBackupDialog::noToTheFirstQuestionClosesWithOk()
{
    ScriptedSteps steps;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        MessageBox::setNextAnswers({MessageBox::No});
        QTest::keyClick(form->sgTables, Qt::Key_Return); // Enter presses the default button
    });
    QVERIFY(Execute({Entry("t1", "f1")}, true, steps));
    QVERIFY(steps.calls.isEmpty());
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().at(0).text, QStringLiteral("Do you want to Export datas ?"));
    QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Confirmer"));
}

void TestBackupDialog::cancelDuringARunDoesNotStopIt()
{
    ScriptedSteps steps;
    bool stillVisible = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        steps.onCall = [&](int call) {
            if (call == 1) {
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
                QTest::keyClick(form, Qt::Key_Escape);
                form->close();
                stillVisible = form->isVisible();
            }
        };
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
    });
    QVERIFY(!Execute({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, true, steps));
    QVERIFY(stillVisible);
    QCOMPARE(steps.calls.size(), 3);
    QCOMPARE(MessageBox::shown().size(), 2);
}

void TestBackupDialog::secondActionDuringARunDoesNothing()
{
    ScriptedSteps steps;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        steps.onCall = [&](int) {
            QVERIFY(form->Running());
            QVERIFY(form->btnAction->isEnabled());
            form->btnAction->click();
        };
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
    });
    QVERIFY(Execute({Entry("t1", "f1"), Entry("t2", "f2")}, true, steps));
    QCOMPARE(steps.calls.size(), 2);
    QCOMPARE(MessageBox::shown().size(), 2);
}

void TestBackupDialog::gaugeShowsTheTableInProgress()
{
    ScriptedSteps steps;
    QStringList during;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        steps.onCall = [&](int call) {
            during.append(form->ggTraitment->text());
            if (call == 2)
                TestSupport::SaveScreenshot(form, QStringLiteral("transfer-during-run"));
        };
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No, MessageBox::No});
        form->btnAction->click();
        QCOMPARE(form->ggTraitment->text(), QStringLiteral("100%"));
        QCOMPARE(form->ggTraitment->value(), 3);
        QCOMPARE(form->ggTraitment->maximum(), 3);
    });
    QVERIFY(Execute({Entry("dbo.Orders", "orders.bak"), Entry("", "query.bak", "select 1"),
                     Entry("dbo.Customers", "customers.bak")},
                    false, steps));
    QCOMPARE(during, (QStringList{"0% - dbo.Orders", "33% - query.bak", "66% - dbo.Customers"}));
}

void TestBackupDialog::gaugeElidesALongTableNameAfterThePercentage_data()
{
    QTest::addColumn<int>("dialogWidth");
    QTest::addColumn<QString>("skin");
    QTest::newRow("usual width") << 793 << "Windows";
    QTest::newRow("wide dialog") << 1400 << "Windows";
    QTest::newRow("narrow dialog") << 420 << "Windows";
    QTest::newRow("carried look") << 793 << "Amakrits";
}

void TestBackupDialog::gaugeElidesALongTableNameAfterThePercentage()
{
    QFETCH(int, dialogWidth);
    QFETCH(QString, skin);
    QVERIFY(Styles::TrySetStyle(skin, false));
    const auto restore = qScopeGuard([] { Styles::TrySetStyle(Styles::SystemStyleName, false); });
    ScriptedSteps steps;
    const QString longName =
        QStringLiteral("dbo.") + QString(40, QLatin1Char('X')) +
        QStringLiteral("_A_Very_Long_Table_Name_That_Cannot_Fit_In_The_Gauge_Of_The_Dialog_") +
        QString(60, QLatin1Char('Y'));
    struct Seen {
        QString text;
        int textWidth = 0;
        int gaugeWidth = 0;
    };
    QList<Seen> seen;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        form->resize(dialogWidth, form->height());
        QCoreApplication::processEvents();
        steps.onCall = [&](int call) {
            QProgressBar *gauge = form->ggTraitment;
            const QString text = gauge->text();
            seen.append({text, gauge->fontMetrics().horizontalAdvance(text), gauge->width()});
            if (call == 1)
                TestSupport::SaveScreenshot(
                    form,
                    QStringLiteral("transfer-gauge-long-name-%1-%2").arg(skin).arg(dialogWidth));
        };
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
    });
    QVERIFY(Execute({Entry(longName, "long.bak"), Entry("dbo.Short", "short.bak"),
                     Entry("dbo.Multi\nLine", "multi.bak")},
                    true, steps));
    QCOMPARE(seen.size(), 3);
    // The long name: the percentage first, then as much of the name as fits, on one line.
    QVERIFY2(seen.at(0).text.startsWith(QStringLiteral("0% - dbo.")), qPrintable(seen.at(0).text));
    QVERIFY2(seen.at(0).text.endsWith(QChar(0x2026)), qPrintable(seen.at(0).text));
    QVERIFY2(
        seen.at(0).textWidth <= seen.at(0).gaugeWidth - 8,
        qPrintable(QStringLiteral("%1 > %2").arg(seen.at(0).textWidth).arg(seen.at(0).gaugeWidth)));
    // More room shows more of the name.
    if (dialogWidth >= 793)
        QVERIFY(seen.at(0).text.size() > 30);
    // A short name shows whole; a line break in a name becomes a blank.
    QCOMPARE(seen.at(1).text, QStringLiteral("33% - dbo.Short"));
    QCOMPARE(seen.at(2).text, QStringLiteral("66% - dbo.Multi Line"));
    for (const Seen &one : seen)
        QVERIFY(!one.text.contains(QLatin1Char('\n')));
}

void TestBackupDialog::reportNamesTheTableAndDataFileOfEachEntry()
{
    ScriptedSteps steps;
    const QString folder = m_folder.path() + QLatin1Char('/');
    QString shownText;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        const auto closing = CloseWhenLeft(form);
        TestSupport::OnNextModalOf<TForReporting>([&](TForReporting *report) {
            shownText = report->mmReport->toPlainText();
            TestSupport::SaveScreenshot(report, QStringLiteral("report-after-a-run"));
            report->btnSave->click();
        });
        form->sgTablesSelectCell(Cell(form, 2, 0)); // row 2 left out: no entry
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes});
        form->btnAction->click();
    });
    QVERIFY(Execute({Entry("dbo.Orders", "orders.bak"), Entry("dbo.Skip", "skip.bak"),
                     Entry("dbo.Lines", "lines.bak", "select *\nfrom dbo.Lines")},
                    true, steps));
    // Each entry, as the step gave it, follows the line that names its table and data file.
    const QString orders = folder + "orders.bak";
    const QString lines = folder + "lines.bak";
    QCOMPARE(
        shownText.split(QLatin1Char('\n')),
        (QStringList{"Table dbo.Orders, data file " + orders, "copied by out dbo.Orders " + orders,
                     "Table dbo.Lines, data file " + lines, "copied by queryout select *",
                     "from dbo.Lines " + lines, ""}));
}

void TestBackupDialog::failedRowsAreDrawnInTheErrorColourWithTheirErrorLine()
{
    ScriptedSteps steps;
    const QString folder = m_folder.path() + QLatin1Char('/');
    steps.failingCalls = {QStringLiteral("out t2 ") + folder + QStringLiteral("f2.bak")};
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        QTableView *grid = form->sgTables;
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 2; ++column)
                QCOMPARE(ReddishPixels(CellImage(grid, row, column)), 0);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        for (int row = 1; row <= 3; ++row) {
            for (int column = 1; column <= 2; ++column) {
                const bool failed = row == 2;
                QCOMPARE(ReddishPixels(CellImage(grid, row, column)) > 0, failed);
                QCOMPARE(form->sgTablesHint(Cell(form, row, column)),
                         failed ? QStringLiteral("SQLState = 42S02, NativeError = 208")
                                : QString());
            }
            QVERIFY(form->InfosCheck().at(row - 1).Complete);
        }
        // Hovering the cell shows the line as its tooltip.
        const QPoint inside = CellRect(grid, 2, 1).center();
        QHelpEvent hover(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(grid->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("SQLState = 42S02, NativeError = 208"));
        QToolTip::hideText();
        QVERIFY(form->sgTablesHint(Cell(form, 2, 0)).isEmpty());
        QVERIFY(form->sgTablesHint(Cell(form, 2, 3)).isEmpty());
        TestSupport::SaveScreenshot(form, QStringLiteral("transfer-with-a-failed-row"));
    });
    QVERIFY(Execute({Entry("t1", "f1.bak"), Entry("t2", "f2.bak"), Entry("t3", "f3.bak")}, true,
                    steps));
    QCOMPARE(steps.calls.size(), 3);
}

void TestBackupDialog::exceptionEndsTheRunAndClosesWithOk()
{
    ScriptedSteps steps;
    steps.throwingTable = QStringLiteral("t2");
    QStringList reportAtTheEnd;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::Yes, MessageBox::Yes});
        form->btnAction->click();
        reportAtTheEnd = form->Rapport();
        QVERIFY(!form->InfosCheck().at(1).Complete);
        QVERIFY(!form->InfosCheck().at(2).Complete);
    });
    QVERIFY(Execute({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, false, steps));
    QCOMPARE(caught.messages, QStringList{"truncation rejected"});
    QCOMPARE(steps.calls.size(), 3); // truncate t1, in t1, truncate t2
    QCOMPARE(reportAtTheEnd.size(), 1);
    // The final question was never asked.
    QCOMPARE(MessageBox::shown().size(), 2);
    QCOMPARE(MessageBox::pendingAnswers(), 1);
}

void TestBackupDialog::narrowButtonAndHeadersShowTheirWholeCaption_data()
{
    QTest::addColumn<QString>("look");
    for (const QString &look : Styles::StyleNames())
        QTest::newRow(qPrintable(look)) << look;
}

// The "..." button shows its three dots and every header its whole caption, whatever the look.
void TestBackupDialog::narrowButtonAndHeadersShowTheirWholeCaption()
{
    QFETCH(QString, look);
    QVERIFY(Styles::TrySetStyle(look));
    ScriptedSteps steps;
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        // A failed check leaves the lambda early; the dialog closes all the same.
        const auto close = qScopeGuard([form] {
            if (form->isVisible())
                form->reject();
        });
        QCOMPARE(form->Button1->text(), QStringLiteral("..."));
        const QImage button = form->Button1->grab().toImage();
        QCOMPARE(TestSupport::InkRuns(button, button.rect().adjusted(3, 3, -3, -3)), 3);
        QHeaderView *header = form->sgTables->horizontalHeader();
        for (int column = 0; column < 4; ++column)
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(QStringLiteral("column %1: %2 < %3")
                                    .arg(column)
                                    .arg(header->sectionSize(column))
                                    .arg(header->sectionSizeHint(column))));
        checked = true;
        form->reject();
    });
    Execute({Entry("t1", "f1")}, true, steps);
    QVERIFY(checked);
}

void TestBackupDialog::checkBoxesStandOutOnPlainAndHighlightedRows_data()
{
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("highlighted");
    // Carried looks, dark and light; "Windows" keeps the system's own glyphs.
    for (const char *look : {"Amakrits", "Obsidian", "Metropolis UI Black", "Luna", "Silver"}) {
        QTest::addRow("%s, plain row", look) << QString::fromLatin1(look) << false;
        QTest::addRow("%s, highlighted row", look) << QString::fromLatin1(look) << true;
    }
}

// An empty Select box shows its outline and nothing inside; a ticked one its tick.
void TestBackupDialog::checkBoxesStandOutOnPlainAndHighlightedRows()
{
    QFETCH(QString, look);
    QFETCH(bool, highlighted);
    QVERIFY(Styles::TrySetStyle(look));
    ScriptedSteps steps;
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        // A failed check leaves the lambda early; the dialog closes all the same.
        const auto close = qScopeGuard([form] {
            if (form->isVisible())
                form->reject();
        });
        QTableView *grid = form->sgTables;
        form->sgTablesSelectCell(Cell(form, 1, 0)); // row 1 left out
        grid->setFocus();
        grid->clearSelection();
        if (highlighted)
            grid->selectAll();
        grid->viewport()->repaint();
        const QImage picture = grid->viewport()->grab().toImage();
        const int side = grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid);
        auto glyphIn = [&](int ARow) {
            QRect box(0, 0, side, side);
            box.moveCenter(CellRect(grid, ARow, 0).center());
            return box;
        };
        // The cell's colour beside the glyph.
        const QColor background =
            TestSupport::DominantColour(picture, CellRect(grid, 1, 1).adjusted(0, 0, 0, -2));
        const QPalette palette = grid->palette();
        QCOMPARE(background, palette.color(highlighted ? QPalette::Highlight : QPalette::Base));
        const QRect empty = glyphIn(1);
        const QRect ticked = glyphIn(2);
        const double outline = TestSupport::InkContrast(picture, empty, background);
        QVERIFY2(outline >= 3.0, qPrintable(QStringLiteral("outline %1").arg(outline)));
        const double emptyInk =
            TestSupport::InkShare(picture, empty.adjusted(3, 3, -3, -3), background);
        const double tickInk =
            TestSupport::InkShare(picture, ticked.adjusted(3, 3, -3, -3), background);
        QVERIFY2(emptyInk < 0.1, qPrintable(QStringLiteral("empty box %1").arg(emptyInk)));
        QVERIFY2(tickInk >= emptyInk + 0.1, qPrintable(QStringLiteral("tick %1").arg(tickInk)));
        checked = true;
        form->reject();
    });
    Execute({Entry("t1", "f1"), Entry("t2", "f2")}, true, steps);
    QVERIFY(checked);
}

void TestBackupDialog::filePathsTakeTheWidthTheWindowGains()
{
    ScriptedSteps steps;
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        // A failed check leaves the lambda early; the dialog closes all the same.
        const auto close = qScopeGuard([form] {
            if (form->isVisible())
                form->reject();
        });
        QTableView *grid = form->sgTables;
        QHeaderView *header = grid->horizontalHeader();
        auto widths = [grid] {
            QList<int> list;
            for (int column = 0; column < 4; ++column)
                list.append(grid->columnWidth(column));
            return list;
        };
        const QList<int> before = widths();
        QVERIFY(before.at(0) >= 51);
        QVERIFY(before.at(1) >= 274);
        QVERIFY(before.at(2) >= 304);
        form->resize(form->width() + 300, form->height());
        QApplication::processEvents();
        const QList<int> after = widths();
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(1), before.at(1));
        QCOMPARE(after.at(2), before.at(2) + 300);
        QCOMPARE(after.at(3), before.at(3));
        // The columns end at the grid's right edge, Complete the last of them.
        QCOMPARE(header->sectionViewportPosition(3) + after.at(3), grid->viewport()->width());
        checked = true;
        form->reject();
    });
    Execute({Entry("t1", "f1")}, true, steps);
    QVERIFY(checked);
}

void TestBackupDialog::longPathsLoseTheirMiddleAndShowWholeAsTooltip()
{
    ScriptedSteps steps;
    const QString folder = m_folder.path() + QStringLiteral("/backups/sqlserver/production/"
                                                            "accounting/archive/2024/quarter-four/"
                                                            "december/nightly/");
    QVERIFY(QDir().mkpath(folder));
    m_configuration->Fbackup_path = folder;
    const QString longTable =
        QStringLiteral("dbo.CustomerInvoiceLinesWithDiscountsAndTaxesAndShippingAddresses");
    const QString path = folder + QStringLiteral("invoices.bak");
    const QString failure = QStringLiteral("SQLState = 42S02, NativeError = 208");
    steps.failingCalls = {QStringLiteral("out t2 ") + folder + QStringLiteral("short.bak")};
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TforBackup *>(modal);
        // A failed check leaves the lambda early; the dialog closes all the same.
        const auto close = qScopeGuard([form] {
            if (form->isVisible())
                form->reject();
        });
        QTableView *grid = form->sgTables;
        QCOMPARE(form->InfosCheck().at(0).FileName, path);

        // The cell shows the path with its middle left out, so that the file name stays.
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.rect = QRect(0, 0, grid->columnWidth(2), 24);
        option.font = grid->font();
        option.fontMetrics = QFontMetrics(grid->font());
        option.state &= ~QStyle::State_Selected;
        QImage drawn(option.rect.size(), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            form->sgTablesDrawCell(&painter, option, Cell(form, 1, 2));
        }
        const QRect area = option.rect.adjusted(2, 2, -2, -2);
        const QString shown = option.fontMetrics.elidedText(path, Qt::ElideMiddle, area.width());
        QVERIFY(shown != path);
        QVERIFY(shown.endsWith(QStringLiteral("invoices.bak")));
        QImage expected(option.rect.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.setPen(option.palette.color(QPalette::Text));
            painter.setFont(option.font);
            painter.drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), shown);
        }
        const QRect textBand(0, 0, option.rect.width(), option.rect.height() - 2);
        QCOMPARE(drawn.copy(textBand), expected.copy(textBand));

        // A cut cell shows its whole text as its tooltip; a cell that shows all shows none.
        QCOMPARE(form->sgTablesHint(Cell(form, 1, 2)), path);
        QCOMPARE(form->sgTablesHint(Cell(form, 1, 1)), longTable);
        QCOMPARE(form->sgTablesHint(Cell(form, 2, 1)), QString());
        const QPoint inside = CellRect(grid, 1, 2).center();
        QHelpEvent hover(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(grid->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), path);
        QToolTip::hideText();

        // A failed row keeps its error line, after the whole text when the cell cuts it.
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        form->btnAction->click();
        QCOMPARE(form->sgTablesHint(Cell(form, 2, 1)), failure);
        QCOMPARE(form->sgTablesHint(Cell(form, 2, 2)),
                 folder + QStringLiteral("short.bak") + QLatin1Char('\n') + failure);
        checked = true;
    });
    Execute({Entry(longTable, "invoices.bak"), Entry("t2", "short.bak")}, true, steps);
    QVERIFY(checked);
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TestBackupDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backupdialog.moc"
