// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/Tools.h"
#include "gui/config/TForTableInfo.h"
#include "gui/config/TableKeys.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"

#include "TestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(rTableInformation)

class TestTableInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs initTestCase once, then each other slot in declaration order, and calls cleanup
    // after every one; a slot that has a _data twin runs once for each row the twin adds, with
    // QFETCH reading that row's columns.
    void initTestCase();
    void cleanup();
    void fieldsShowTheEntry();
    void validNeedsTableNameAndFileName_data();
    void validNeedsTableNameAndFileName();
    void cancelLeavesTheEntry_data();
    void cancelLeavesTheEntry();
    void scriptLineBreaksComeBackAsCrLf_data();
    void scriptLineBreaksComeBackAsCrLf();
    void fileButtonKeepsOnlyTheNamePart_data();
    void fileButtonKeepsOnlyTheNamePart();
    void enterInTheScriptStartsANewLine();
    void keysFoldOnlyAToZ_data();
    void keysFoldOnlyAToZ();

private:
    // Runs Execute on the entry while `drive` acts on the open dialog.
    bool Run(rTableInformation &entry, std::function<void(TForTableInfo *)> drive);

    // Lives as long as the test object, so one temporary folder serves every test and is removed
    // with the object.
    QTemporaryDir m_folder;
};

void TestTableInfo::initTestCase()
{
    // Stops the whole run early if the temporary folder could not be created, since every later
    // test relies on it.
    QVERIFY(m_folder.isValid());
    // Called before any dialog exists; the second folder given is the temporary one.
    InitApplicationFolders(QStringLiteral("/opt/orvel/orvel-backup"), m_folder.path());
}

void TestTableInfo::cleanup()
{
    // Resetting both seams drops queued answers and recorded messages or requests, so one test's
    // leftovers cannot satisfy or fail the next test's checks.
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    // Fails the test that just ran if any top-level window is still visible, which would otherwise
    // block or confuse the next Execute.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// The callback is registered before Execute because Execute blocks in the dialog's own event loop;
// the callback runs inside that loop once the dialog is shown, and the dialog is rejected
// afterwards if still open so Execute can return.
bool TestTableInfo::Run(rTableInformation &entry, std::function<void(TForTableInfo *)> drive)
{
    bool driven = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TForTableInfo *>(modal);
        // A failed check returns from this lambda only, so drive is never called with a null
        // dialog.
        QVERIFY(dialog);
        // While Execute runs, the global ForTableInfo must point at the very dialog that is shown;
        // the check after Execute expects it to be null again.
        QCOMPARE(dialog, ForTableInfo);
        driven = true;
        drive(dialog);
        // Whatever the test did, the dialog must not stay open.
        if (dialog->isVisible())
            dialog->reject();
    });
    // Returns true only when the dialog was confirmed; on any other close it is false.
    const bool confirmed = TForTableInfo::Execute(entry);
    // QVERIFY and QCOMPARE end with a plain return on failure, which cannot compile in a function
    // returning bool, so they run inside an immediately called void lambda.
    [&] {
        QVERIFY2(driven, "the dialog never showed");
        QCOMPARE(ForTableInfo, nullptr);
    }();
    return confirmed;
}

void TestTableInfo::fieldsShowTheEntry()
{
    rTableInformation entry{"orders", "select *\r\nfrom orders", "orders.dat"};
    Run(entry, [](TForTableInfo *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Table Import Information"));
        QCOMPARE(dialog->size(), QSize(645, 309));
        QCOMPARE(dialog->edTableName->text(), QStringLiteral("orders"));
        // The script's single CR LF break splits the editor text into two blocks.
        QCOMPARE(dialog->mmScript->document()->blockCount(), 2);
        QCOMPARE(dialog->edFileName->text(), QStringLiteral("orders.dat"));
        QVERIFY(dialog->btnValid->isDefault());
        TestSupport::SaveScreenshot(dialog, QStringLiteral("table-info"));
        // Escape rejects the dialog itself, so the fallback reject in Run is not needed here.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
}

// An empty warning means Valid must accept; otherwise warning is the exact text of the one warning
// box and focused is the objectName of the field that must hold focus after it. The table name is
// checked first, so "all empty" warns about the table; "a blank is a name" shows a single space
// passes both checks, with no trimming.
void TestTableInfo::validNeedsTableNameAndFileName_data()
{
    QTest::addColumn<QString>("tablename");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("focused");
    QTest::newRow("all empty") << ""
                               << ""
                               << "The name of the table is mandatory"
                               << "edTableName";
    QTest::newRow("no table name") << ""
                                   << "orders.dat"
                                   << "The name of the table is mandatory"
                                   << "edTableName";
    QTest::newRow("no file name") << "orders"
                                  << ""
                                  << "The file name is mandatory"
                                  << "edFileName";
    QTest::newRow("both given, no script") << "orders"
                                           << "orders.dat"
                                           << ""
                                           << "";
    QTest::newRow("a blank is a name") << " "
                                       << " "
                                       << ""
                                       << "";
}

void TestTableInfo::validNeedsTableNameAndFileName()
{
    QFETCH(QString, tablename);
    QFETCH(QString, filename);
    QFETCH(QString, warning);
    QFETCH(QString, focused);
    // Queues Ok as the answer to the next message box, so a warning closes without waiting for a
    // person.
    MessageBox::setNextAnswers({MessageBox::Ok});
    rTableInformation entry{"old", "old script", "old.dat"};
    bool stayedOpen = false;
    QString focus;
    const bool confirmed = Run(entry, [&](TForTableInfo *dialog) {
        // Activates the window so the later setFocus calls and focusWidget refer to live keyboard
        // focus in this dialog.
        dialog->activateWindow();
        dialog->edTableName->setText(tablename);
        dialog->mmScript->clear();
        dialog->edFileName->setText(filename);
        dialog->edTableName->setFocus(); // away from the field the warning should choose
        // Focus is put on the field the warning should not choose, so the check of focus proves
        // the dialog moved it: edFileName when edTableName is expected, edTableName otherwise.
        if (focused == QLatin1String("edTableName"))
            dialog->edFileName->setFocus();
        QTest::mouseClick(dialog->btnValid, Qt::LeftButton);
        // Read right after the click: a refused entry leaves the dialog open, an accepted one has
        // closed it.
        stayedOpen = dialog->isVisible();
        // focusWidget can be null, in which case an empty name is recorded.
        focus = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
    });

    if (warning.isEmpty()) {
        QVERIFY(confirmed);
        QVERIFY(!stayedOpen);
        QVERIFY(MessageBox::shown().isEmpty());
        // On success the entry takes the dialog's fields, and the editor cleared earlier comes
        // back as an empty script.
        QCOMPARE(entry, (rTableInformation{tablename, QString(), filename}));
    } else {
        QVERIFY(!confirmed);
        QVERIFY(stayedOpen);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).kind, MessageBox::Warning);
        QCOMPARE(MessageBox::shown().at(0).text, warning);
        QCOMPARE(focus, focused);
        // On refusal the entry keeps every old value, although the fields were edited.
        QCOMPARE(entry, (rTableInformation{"old", "old script", "old.dat"}));
    }
}

void TestTableInfo::cancelLeavesTheEntry_data()
{
    // way picks how the dialog is left: 0 clicks Cancel, 1 presses Escape, 2 calls close, which
    // acts as the window's close box.
    QTest::addColumn<int>("way");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("close box") << 2;
}

void TestTableInfo::cancelLeavesTheEntry()
{
    QFETCH(int, way);
    rTableInformation entry{"orders", "select 1", "orders.dat"};
    const bool confirmed = Run(entry, [way](TForTableInfo *dialog) {
        // The fields are emptied and the script changed before leaving, so an unchanged entry
        // proves no edit is copied back on cancel.
        dialog->edTableName->clear();
        dialog->edFileName->clear();
        dialog->mmScript->setPlainText(QStringLiteral("changed"));
        if (way == 0)
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        // Each of the three ways must have hidden the dialog before Run's fallback reject.
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(!confirmed);
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(entry, (rTableInformation{"orders", "select 1", "orders.dat"}));
}

// lines is the editor's block count for the script and expected is what Valid hands back. For
// "a\r\nb\nc\rd" a CR LF counts as one break, giving the four blocks a, b, c and d, rejoined with
// CR LF between them; "a\r\n" gives two blocks, the second empty, so it comes back as "a\r\n" with
// no extra break.
void TestTableInfo::scriptLineBreaksComeBackAsCrLf_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("line feeds") << "select *\nfrom t\nwhere a = 1" << 3
                                << "select *\r\nfrom t\r\nwhere a = 1";
    QTest::newRow("carriage returns") << "select *\rfrom t" << 2 << "select *\r\nfrom t";
    QTest::newRow("both kinds") << "a\r\nb\nc\rd" << 4 << "a\r\nb\r\nc\r\nd";
    QTest::newRow("break at the end kept, none added") << "a\r\n" << 2 << "a\r\n";
    QTest::newRow("one line") << "select 1" << 1 << "select 1";
    // A no-break space must come back as the same character, not as a plain space.
    QTest::newRow("no-break space kept") << QString("a\u00a0b") << 1 << QString("a\u00a0b");
}

void TestTableInfo::scriptLineBreaksComeBackAsCrLf()
{
    QFETCH(QString, script);
    QFETCH(int, lines);
    QFETCH(QString, expected);
    rTableInformation entry{"orders", script, "orders.dat"};
    const bool confirmed = Run(entry, [&](TForTableInfo *dialog) {
        QCOMPARE(dialog->mmScript->document()->blockCount(), lines);
        // click() presses Valid without a mouse event; the table and file names are both filled,
        // so the entry is accepted.
        dialog->btnValid->click();
    });
    QVERIFY(confirmed);
    QCOMPARE(entry.script, expected);
}

// answer is the path the file dialog seam returns, an empty one standing for a cancelled dialog;
// expected is what the file-name field must then show. Only the last path part is kept, ".dat" is
// added when no suffix was typed, backslashes split parts too, and a cancel leaves "kept.dat".
void TestTableInfo::fileButtonKeepsOnlyTheNamePart_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("another folder") << "/srv/elsewhere/orders.dat"
                                    << "orders.dat";
    QTest::newRow("no extension typed") << "/srv/elsewhere/orders"
                                        << "orders.dat";
    QTest::newRow("backslashes") << "C:\\data\\stock.dat"
                                 << "stock.dat";
    QTest::newRow("cancelled") << ""
                               << "kept.dat";
}

void TestTableInfo::fileButtonKeepsOnlyTheNamePart()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    // Queues the one answer the file dialog will give when Button1 opens it.
    FileDialog::setNextAnswers({answer});
    rTableInformation entry{"orders", "", "kept.dat"};
    QString shown;
    Run(entry, [&](TForTableInfo *dialog) {
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        shown = dialog->edFileName->text();
        // Choosing a file only fills the field; the dialog stays open.
        QVERIFY(dialog->isVisible());
    });
    QCOMPARE(shown, expected);
    // Exactly one save request, with this title, the backup folder as start folder and ".dat" as
    // default suffix.
    const auto requests = FileDialog::requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).kind, QStringLiteral("save"));
    QCOMPARE(requests.at(0).title, QStringLiteral("Save your file dat"));
    QCOMPARE(requests.at(0).folder, BackupPath);
    QCOMPARE(requests.at(0).defaultSuffix, QStringLiteral(".dat"));
    // Picking a name must not create the data file in the backup folder.
    QVERIFY(!QFileInfo::exists(BackupPath + expected));
}

void TestTableInfo::enterInTheScriptStartsANewLine()
{
    rTableInformation entry{"orders", "", "orders.dat"};
    bool stayedOpen = false;
    const bool confirmed = Run(entry, [&](TForTableInfo *dialog) {
        dialog->activateWindow();
        dialog->mmScript->setFocus();
        QTest::keyClicks(dialog->mmScript, QStringLiteral("select *"));
        // Return in the multi-line script editor inserts a line break instead of pressing the
        // default button, which stayedOpen then confirms.
        QTest::keyClick(dialog->mmScript, Qt::Key_Return);
        QTest::keyClicks(dialog->mmScript, QStringLiteral("from orders"));
        stayedOpen = dialog->isVisible();
        // Enter in a one-line field presses the default button, Valid.
        dialog->edTableName->setFocus();
        QTest::keyClick(dialog->edTableName, Qt::Key_Return);
    });
    QVERIFY(stayedOpen);
    QVERIFY(confirmed);
    // The line break typed with Return comes back as CR LF.
    QCOMPARE(entry.script, QStringLiteral("select *\r\nfrom orders"));
}

// TableKeyExists compares the whole key with every entry's table name and script, folding only the
// ASCII letters A to Z to lower case. "ORDERS" becomes "orders" and matches; "Élan" keeps its
// capital É and misses "élan"; "Order" is only part of a name; an empty key equals the empty
// script of "orders".
void TestTableInfo::keysFoldOnlyAToZ_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("exists");
    QTest::newRow("same table name") << "Orders" << true;
    QTest::newRow("table name, other case") << "ORDERS" << true;
    QTest::newRow("equals a script, other case") << "SELECT * FROM STOCK" << true;
    QTest::newRow("accented capital is not folded") << "Élan" << false;
    QTest::newRow("accented, same case") << "élan" << true;
    QTest::newRow("part of a name") << "Order" << false;
    QTest::newRow("empty key equals an empty script") << "" << true;
}

void TestTableInfo::keysFoldOnlyAToZ()
{
    QFETCH(QString, key);
    QFETCH(bool, exists);
    const tTableNames entries = {{"orders", "", "orders.dat"},
                                 {"stock_query", "select * from stock", "stock.dat"},
                                 {"élan", "x", "elan.dat"}};
    QCOMPARE(TableKeyExists(entries, key), exists);
    // An empty list never holds a key, not even the empty one.
    QCOMPARE(TableKeyExists({}, key), false);
    // Only A to Z are lowered; punctuation and the accented letters stay as they are.
    QCOMPARE(FoldAsciiLetters(QStringLiteral("ABC-Éé-xyz")), QStringLiteral("abc-Éé-xyz"));
}

// QTEST_MAIN builds a full application object, which the widgets of the dialog need.
QTEST_MAIN(TestTableInfo)
#include "tst_tableinfo.moc"
