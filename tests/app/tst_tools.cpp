// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Tools.h"

#include "TestSupport.h"
#include "app/FileDialog.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table of
// rows that the slot of the same name without the suffix reads with QFETCH, running once per row.
class TestTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickTextChoosesByFlag_data();
    void pickTextChoosesByFlag();
    void includeTrailingTextAddsOnlyAMissingSuffix_data();
    void includeTrailingTextAddsOnlyAMissingSuffix();
    void applicationNameCutsAtTheFirstExtension_data();
    void applicationNameCutsAtTheFirstExtension();
    void fileNamePartTakesTheTextAfterTheLastSeparator_data();
    void fileNamePartTakesTheTextAfterTheLastSeparator();
    void specialFolderIsTheUserDataFolderOnlyFor35();
    void foldersAreCreatedUnderTheDataFolder();
    void foldersGoUnderTheCurrentFolderWithoutADataFolder();
    void existingFoldersAreNoError();
    void deleteGridRowShiftsRowsUp_data();
    void deleteGridRowShiftsRowsUp();
    void releaseFormClearsTheVariableAndDestroysLater();
    void fileDialogsAreOwnWindowsThatAnswer_data();
    void fileDialogsAreOwnWindowsThatAnswer();
};

// The rows with an empty text expect the empty text itself back, not the other choice, so PickText
// chooses by the flag alone.
void TestTools::pickTextChoosesByFlag_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("whenTrue");
    QTest::addColumn<QString>("whenFalse");
    QTest::addColumn<QString>("expected");
    QTest::newRow("true") << true << "a"
                          << "b"
                          << "a";
    QTest::newRow("false") << false << "a"
                           << "b"
                           << "b";
    QTest::newRow("false, empty text for false") << false << "a"
                                                 << ""
                                                 << "";
    QTest::newRow("true, empty text for true") << true << ""
                                               << "b"
                                               << "";
}

void TestTools::pickTextChoosesByFlag()
{
    QFETCH(bool, flag);
    QFETCH(QString, whenTrue);
    QFETCH(QString, whenFalse);
    QFETCH(QString, expected);
    QCOMPARE(PickText(flag, whenTrue, whenFalse), expected);
}

// The rows set the rules IncludeTrailingText must keep: empty text stays empty, a suffix already
// at the end is not doubled, and the match is exact and case-sensitive. A backslash is not read as
// a separator. With the two-character suffix, "abXY" and "XY" give "abXYXY", so only a
// one-character suffix is checked before it is appended.
void TestTools::includeTrailingTextAddsOnlyAMissingSuffix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty text") << ""
                                << "/"
                                << "";
    QTest::newRow("missing") << "/data/app"
                             << "/"
                             << "/data/app/";
    QTest::newRow("present") << "/data/app/"
                             << "/"
                             << "/data/app/";
    QTest::newRow("backslash kept as any character") << "C:\\data\\"
                                                     << "/"
                                                     << "C:\\data\\/";
    QTest::newRow("two-character suffix always appended") << "abXY"
                                                          << "XY"
                                                          << "abXYXY";
    QTest::newRow("case-sensitive") << "abx"
                                    << "X"
                                    << "abxX";
}

void TestTools::includeTrailingTextAddsOnlyAMissingSuffix()
{
    QFETCH(QString, text);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(IncludeTrailingText(text, suffix), expected);
}

// The name is the text after the last slash, backslash or drive colon, cut at the first ".exe"
// that occurs. That search is case-sensitive, so "Saver.EXE.exe" cuts at the lower-case one and
// keeps "Saver.EXE". Any other dot is kept: "Saver.old.exe" gives "Saver.old". A name without
// ".exe" is returned whole.
void TestTools::applicationNameCutsAtTheFirstExtension_data()
{
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Saver.exe") << "/usr/bin/Saver.exe"
                               << "Saver";
    QTest::newRow("no extension") << "/usr/bin/Saver"
                                  << "Saver";
    QTest::newRow("Saver.old.exe") << "/opt/Saver.old.exe"
                                   << "Saver.old";
    QTest::newRow("Saver.exe.exe") << "/opt/Saver.exe.exe"
                                   << "Saver";
    QTest::newRow("my.exe.tool.exe") << "/opt/my.exe.tool.exe"
                                     << "my";
    QTest::newRow("case-sensitive search") << "/opt/Saver.EXE.exe"
                                           << "Saver.EXE";
    QTest::newRow("the program") << "/usr/local/bin/orvel-backup"
                                 << "orvel-backup";
    QTest::newRow("windows path") << "C:\\Program Files\\Saver.exe"
                                  << "Saver";
    QTest::newRow("drive only") << "C:Saver.exe"
                                << "Saver";
}

void TestTools::applicationNameCutsAtTheFirstExtension()
{
    QFETCH(QString, programFile);
    QFETCH(QString, expected);
    QCOMPARE(ApplicationNameOf(programFile), expected);
}

// Slash, backslash and colon all count as separators and the last one wins: in "D:\a/b\c.dat" that
// is the backslash before "c.dat". A path that ends in a separator gives an empty name.
void TestTools::fileNamePartTakesTheTextAfterTheLastSeparator_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare") << "orders.dat"
                          << "orders.dat";
    QTest::newRow("slash") << "/backup/orders.dat"
                           << "orders.dat";
    QTest::newRow("backslash") << "sub\\orders.dat"
                               << "orders.dat";
    QTest::newRow("drive") << "D:orders.dat"
                           << "orders.dat";
    QTest::newRow("mixed, last wins") << "D:\\a/b\\c.dat"
                                      << "c.dat";
    QTest::newRow("ends with separator") << "folder/"
                                         << "";
}

void TestTools::fileNamePartTakesTheTextAfterTheLastSeparator()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(FileNamePart(path), expected);
}

// XDG_DATA_HOME points the user data location at a fresh folder, so the expected path is known.
// Only 35 gives that folder; 26 and -1 give an empty string. The variable is removed afterwards so
// later tests see the default location.
void TestTools::specialFolderIsTheUserDataFolderOnlyFor35()
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCOMPARE(GetSpecialFolderPath(35), data.path());
    QCOMPARE(GetSpecialFolderPath(26), QString());
    QCOMPARE(GetSpecialFolderPath(-1), QString());
    qunsetenv("XDG_DATA_HOME");
}

void TestTools::foldersAreCreatedUnderTheDataFolder()
{
    QTemporaryDir data;
    // The data folder is passed with a trailing slash, and the application folder is named after
    // ApplicationNameOf of the program file. For example, "/tmp/x/" and "Saver.exe" give the root
    // "/tmp/x/Saver/" and SystemPath "/tmp/x/Saver/system/".
    InitApplicationFolders(QStringLiteral("/opt/bin/Saver.exe"), data.path() + QLatin1Char('/'));
    const QString root = data.path() + QStringLiteral("/Saver/");
    QCOMPARE(AppName, QStringLiteral("Saver"));
    QCOMPARE(SystemPath, root + QStringLiteral("system/"));
    QCOMPARE(StylePath, root + QStringLiteral("system/style/"));
    QCOMPARE(BackupPath, root + QStringLiteral("backup/"));
    for (const QString &folder : {root, SystemPath, StylePath, BackupPath})
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    // The configuration file's path is built from SystemPath and AppName, so both must carry the
    // separators shown.
    QCOMPARE(SystemPath + AppName + QStringLiteral(".config"),
             root + QStringLiteral("system/Saver.config"));
}

void TestTools::foldersGoUnderTheCurrentFolderWithoutADataFolder()
{
    // With no data folder the paths are relative to the current folder. The current folder is
    // restored straight after the call, before any check can return, so a failure does not leave
    // the process inside a folder that QTemporaryDir removes.
    QTemporaryDir here;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(here.path());
    InitApplicationFolders(QStringLiteral("/opt/bin/Saver"), QString());
    QDir::setCurrent(previous);
    QCOMPARE(SystemPath, QStringLiteral("Saver/system/"));
    QCOMPARE(BackupPath, QStringLiteral("Saver/backup/"));
    for (const char *folder : {"Saver", "Saver/system", "Saver/system/style", "Saver/backup"})
        QVERIFY2(QFileInfo(here.path() + QLatin1Char('/') + QLatin1String(folder)).isDir(), folder);
}

void TestTools::existingFoldersAreNoError()
{
    QTemporaryDir data;
    const QString marker = data.path() + QStringLiteral("/Saver/backup/kept.dat");
    // The data folder is given here without a trailing slash, and BackupPath still has exactly one
    // separator before "Saver". The second call must leave existing folders and their files alone:
    // the marker file made between the two calls has to survive.
    InitApplicationFolders(QStringLiteral("Saver"), data.path());
    QFile file(marker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    InitApplicationFolders(QStringLiteral("Saver"), data.path());
    QVERIFY(QFileInfo::exists(marker));
    QCOMPARE(BackupPath, data.path() + QStringLiteral("/Saver/backup/"));
}

void TestTools::deleteGridRowShiftsRowsUp_data()
{
    // Index 1 is the first data row, so index i removes grid row i-1; 0 is the header. With three
    // data rows, 4 is the count including the header and is refused like 9 and -1, returning false
    // and leaving every row in place.
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("first of three") << 3 << 1 << true << QStringList{"r2", "r3"};
    QTest::newRow("middle") << 3 << 2 << true << QStringList{"r1", "r3"};
    QTest::newRow("last") << 3 << 3 << true << QStringList{"r1", "r2"};
    QTest::newRow("the only row") << 1 << 1 << true << QStringList{};
    QTest::newRow("header") << 3 << 0 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("row count") << 3 << 4 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("past the end") << 3 << 9 << false << QStringList{"r1", "r2", "r3"};
    QTest::newRow("negative") << 3 << -1 << false << QStringList{"r1", "r2", "r3"};
}

void TestTools::deleteGridRowShiftsRowsUp()
{
    QFETCH(int, dataRows);
    QFETCH(int, index);
    QFETCH(bool, removed);
    QFETCH(QStringList, remaining);

    QTableWidget grid(dataRows, 2);
    grid.setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("File")});
    // Each row holds "rN" and "fN", so the expected file cell can be derived from the table cell,
    // and a pair that came apart shows up.
    for (int row = 0; row < dataRows; ++row) {
        grid.setItem(row, 0, new QTableWidgetItem(QStringLiteral("r%1").arg(row + 1)));
        grid.setItem(row, 1, new QTableWidgetItem(QStringLiteral("f%1").arg(row + 1)));
    }

    QCOMPARE(DeleteGridRow(index, &grid), removed);
    QCOMPARE(grid.rowCount(), int(remaining.size()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        QCOMPARE(grid.item(row, 0)->text(), remaining.at(row));
        // "r3" becomes "f3": the two cells of a row must move up together.
        QCOMPARE(grid.item(row, 1)->text(), QString(remaining.at(row)).replace('r', 'f'));
    }
    // The header label and the header's visibility are checked after the deletion, so
    // DeleteGridRow must not disturb them, whatever the row.
    QCOMPARE(grid.horizontalHeaderItem(0)->text(), QStringLiteral("Table"));
    QVERIFY(grid.horizontalHeader()->isVisibleTo(&grid));
}

void TestTools::releaseFormClearsTheVariableAndDestroysLater()
{
    // The QPointer tracks the widget after ReleaseForm has set the variable itself to null.
    auto *form = new QWidget;
    QPointer<QWidget> watch(form);
    ReleaseForm(form);
    QCOMPARE(form, nullptr);
    // The widget still exists after the call, so the deletion is deferred, as deleteLater does,
    // and not immediate.
    QVERIFY(!watch.isNull());
    // Delivering the posted DeferredDelete events without running an event loop is what destroys
    // the widget here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
}

void TestTools::fileDialogsAreOwnWindowsThatAnswer_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("folder chooser, chosen") << true << true;
    QTest::newRow("folder chooser, cancelled") << true << false;
    QTest::newRow("save dialog, chosen") << false << true;
    QTest::newRow("save dialog, cancelled") << false << false;
}

void TestTools::fileDialogsAreOwnWindowsThatAnswer()
{
    // The flow is as follows: asking.exec() runs a modal loop; the zero-time timer calls
    // FileDialog from inside that loop; and OnNextModalOf receives the QFileDialog once it runs
    // modally, checks it, and answers it.
    QFETCH(bool, folder);
    QFETCH(bool, confirm);
    QTemporaryDir root;
    const QString chosenFolder = root.path() + QStringLiteral("/chosen");
    // The folder must exist, so that the dialog accepts it as an existing directory.
    QVERIFY(QDir().mkpath(chosenFolder));

    // The asking window is a modal dialog, as every window that asks for a file is.
    QDialog asking;
    asking.resize(400, 300);
    // The callback only records what it sees; the checks run after exec returns. A QVERIFY inside
    // the lambda would only leave the lambda.
    QWidget *seen = nullptr;
    bool ownWindow = false;
    bool applicationModal = false;
    bool qtDialog = false;
    TestSupport::OnNextModalOf<QFileDialog>([&](QFileDialog *dialog) {
        seen = dialog;
        // Not the transient child of the asking dialog: a window manager that keeps the focus on
        // a modal dialog then fought Qt over the focus without end.
        ownWindow = dialog->parentWidget() == nullptr;
        applicationModal = dialog->windowModality() == Qt::ApplicationModal;
        // Only Qt's own dialog has the "fileNameEdit" child that the callback types into.
        qtDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        if (!confirm) {
            dialog->reject();
            return;
        }
        // Typed as a whole path into the name field, as a person may: the dialog's list of the
        // folder fills in from a thread of its own and is not waited for.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The save case types "details" without an extension. The expected answer is
        // "details.txt", so getSaveFileName adds the ".txt" it was given.
        name->setText(folder ? chosenFolder : chosenFolder + QStringLiteral("/details"));
        static_cast<QDialog *>(dialog)->accept();
    });

    QString answer;
    QElapsedTimer clock;
    // The timer belongs to the asking dialog, so its lambda runs inside asking.exec(). Accepting
    // the asking dialog afterwards ends that exec, whatever the answer was.
    QTimer::singleShot(0, &asking, [&] {
        clock.start();
        answer =
            folder
                ? FileDialog::getExistingDirectory(&asking, QStringLiteral("Path"), root.path())
                : FileDialog::getSaveFileName(&asking, QStringLiteral("save exception from file"),
                                              root.path(), QStringLiteral(".txt"));
        asking.accept();
    });
    asking.exec();

    QVERIFY2(seen, "no file dialog showed");
    QVERIFY(ownWindow);
    QVERIFY(applicationModal);
    QVERIFY(qtDialog);
    // The clock starts just before the FileDialog call. The time is checked against ten seconds,
    // so a dialog that waits on something else fails the test rather than passing late.
    QVERIFY2(clock.elapsed() < 10000, "the dialog took too long to answer");
    const QString expected =
        !confirm ? QString()
                 : (folder ? chosenFolder : chosenFolder + QStringLiteral("/details.txt"));
    QCOMPARE(answer, expected);
}

// QTEST_MAIN builds a QApplication, which the widgets and dialogs of these tests need.
QTEST_MAIN(TestTools)
#include "tst_tools.moc"
