// SPDX-License-Identifier: GPL-3.0-or-later
// The exception window, its saved details, and the application-wide handler that the data
// module installs.
#include "TestSupport.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "gui/app/Startup.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/TApplication.h"
#include "gui/widgets/TForAppException.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace
{
// Builds the exception a test row names, so one data table covers the three engine exception
// classes; any other name falls back to a std::runtime_error carrying the same message.
std::unique_ptr<std::exception> MakeException(const QString &kind, const QString &message)
{
    if (kind == "EDatabaseError")
        return std::make_unique<EDatabaseError>(message);
    if (kind == "EXmlFileError")
        return std::make_unique<EXmlFileError>(message);
    if (kind == "EFileSystemError")
        return std::make_unique<EFileSystemError>(message);
    return std::make_unique<std::runtime_error>(message.toStdString());
}

// Joins lines the way the saved file must hold them: every line ends with CR LF, the last one
// included. For example {"a","b"} gives "a\r\nb\r\n", and an empty list gives empty bytes.
QByteArray CrLfLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// qobject_cast yields null when the modal widget is some other window, so the QVERIFY(form) checks
// fail plainly instead of using a wrong type.
TForAppException *AsExceptionWindow(QWidget *modal)
{
    return qobject_cast<TForAppException *>(modal);
}
} // namespace

class TestAppException : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void detailsLines_data();
    void detailsLines();
    void windowShowsTitleAndDetailsInItsLayout();
    void everyWayOutGivesItsResult_data();
    void everyWayOutGivesItsResult();
    void saveWritesEveryLineWithCrLf_data();
    void saveWritesEveryLineWithCrLf();
    void saveCancelledWritesNothing();
    void saveIntoAFolderThatCannotBeWrittenShowsTheErrorBox_data();
    void saveIntoAFolderThatCannotBeWrittenShowsTheErrorBox();
    void handlerShowsEveryExceptionOfAnEventAndTheLoopGoesOn();

private:
    // Replaced in init for every test function, so each one starts from an empty folder; the
    // unique_ptr lets init drop the previous folder before making the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Dereferences m_dir, so it is only usable after init has run.
    QTemporaryDir &Folder() { return *m_dir; }
};

void TestAppException::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // BackupPath is shared state that the save dialog request reads; the save test checks the
    // dialog opens in this folder, so it must be set before any Execute.
    BackupPath = m_dir->path() + "/";
}

void TestAppException::cleanup()
{
    // Clears the scripted answers and recorded calls of the message box and file dialog, so
    // leftovers from one test cannot answer the dialogs of the next.
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    // Processes pending deleteLater calls so released windows are destroyed before counting; the
    // count then proves that each test closed every window it opened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

void TestAppException::detailsLines_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QStringList>("expected");
    const QString stack = "   stack []";
    const QString informations = "   informations : ";
    // An empty message still yields a fifth, empty line, so the list has five entries even with
    // nothing to say.
    QTest::newRow("empty message keeps the fifth line")
        << "EDatabaseError"
        << ""
        << "" << QStringList{"Exception class (EDatabaseError) : ", "", stack, informations, ""};
    // Both "\n" and "\r\n" split the message: "first\nsecond\r\nthird" gives three lines with no
    // stray carriage return.
    QTest::newRow("message of several lines")
        << "EXmlFileError"
        << "first\nsecond\r\nthird"
        << "" << QStringList{"Exception class (EXmlFileError) : ",
                             "",
                             stack,
                             informations,
                             "first",
                             "second",
                             "third"};
    // A non-empty context adds a rule of hyphens and then "context { while saving} : " after the
    // message lines; rows without context have neither.
    QTest::newRow("context adds the hyphen and context lines")
        << "EFileSystemError"
        << "disk full"
        << "while saving"
        << QStringList{"Exception class (EFileSystemError) : ",
                       "",
                       stack,
                       informations,
                       "disk full",
                       "-----------------------------",
                       "context { while saving} : "};
    // Any other std::exception is expected to print the class name the row gives, here
    // std::runtime_error, in the first line.
    QTest::newRow("exception of the standard library")
        << "std::runtime_error"
        << "boom"
        << ""
        << QStringList{"Exception class (std::runtime_error) : ", "", stack, informations, "boom"};
}

void TestAppException::detailsLines()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, context);
    QFETCH(QStringList, expected);
    // Every row passes the same std::exception reference type, so only the object MakeException
    // built differs from row to row.
    const auto error = MakeException(kind, message);
    QCOMPARE(TForAppException::DetailsLines(*error, context), expected);
}

void TestAppException::windowShowsTitleAndDetailsInItsLayout()
{
    const EDatabaseError error("Login failed for user 'sa'.\nSecond line");
    bool inspected = false;
    // OnNextModal polls until the window Execute opens is showing, and runs these checks while
    // Execute waits; the final click on Exit is what lets Execute return.
    TestSupport::OnNextModal([&](QWidget *modal) {
        TForAppException *form = AsExceptionWindow(modal);
        QVERIFY(form);
        inspected = true;
        QCOMPARE(form->windowTitle(), QString("Application Exception Informations"));
        QVERIFY(form->windowFlags().testFlag(Qt::Tool));
        // Size and font values are compared exactly, so any change to the window's layout must be
        // matched here.
        QCOMPARE(form->size(), QSize(497, 391));
        QCOMPARE(form->font().family(), QString("Tahoma"));
        QCOMPARE(form->font().pixelSize(), 11);

        QCOMPARE(form->pnTitle->text(), QString("The title"));
        QCOMPARE(form->pnTitle->height(), 41);
        QCOMPARE(form->pnTitle->geometry().top(), 0);
        QCOMPARE(form->pnTitle->width(), form->width());
        QVERIFY(form->pnTitle->alignment().testFlag(Qt::AlignLeft));
        QCOMPARE(form->pnTitle->font().family(), QString("Arial Narrow"));
        QVERIFY(form->pnTitle->font().bold());
        QCOMPARE(form->pnTitle->font().pixelSize(), 13);

        QCOMPARE(form->mmDetails->toPlainText(),
                 TForAppException::DetailsLines(error, "ctx").join('\n'));
        QVERIFY(form->mmDetails->isReadOnly());
        QCOMPARE(form->mmDetails->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form->mmDetails->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form->mmDetails->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form->mmDetails->frameShadow(), QFrame::Sunken);
        QCOMPARE(form->mmDetails->font().family(), QString("Courier New"));
        QCOMPARE(form->mmDetails->font().pixelSize(), 12);
        // The details fill the space between the 41-pixel title at the top and a 41-pixel button
        // bar at the bottom. At height 391 the memo spans rows 41 to 349.
        QCOMPARE(form->mmDetails->geometry().top(), 41);
        QCOMPARE(form->mmDetails->geometry().bottom(), form->height() - 41 - 1);

        const QList<QPushButton *> buttons{form->btnSend, form->btnSave, form->btnExit};
        const QStringList captions{"Send", "Save", "Exit"};
        // Buttons 75 wide are placed 80 apart starting at x 8, giving 8, 88 and 168. Each sits 8
        // pixels down inside the bottom bar, so its window y is height - 33, that is 358 at height
        // 391.
        const int lefts[] = {8, 88, 168};
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton *button = buttons.at(i);
            QCOMPARE(button->text(), captions.at(i));
            QCOMPARE(button->size(), QSize(75, 25));
            QCOMPARE(button->pos(), QPoint(lefts[i], 8));
            QCOMPARE(button->parentWidget()->height(), 41);
            QCOMPARE(button->mapTo(form, QPoint(0, 0)).y(), form->height() - 41 + 8);
            QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        }
        // Leaves a picture in the output folder for a person to look at; it does not affect the
        // test's result.
        TestSupport::SaveScreenshot(form, "exception-window");
        QTest::mouseClick(form->btnExit, Qt::LeftButton);
    });
    // Execute returns only once the window has closed; a click on Exit gives 2.
    const int result = TForAppException::Execute("The title", error, "ctx");
    // Fails if the window never appeared, since OnNextModal gives up silently at its deadline and
    // the checks above would not have run.
    QVERIFY(inspected);
    QCOMPARE(result, 2);
}

void TestAppException::everyWayOutGivesItsResult_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("expected");
    QTest::newRow("Send") << "Send" << 4;
    QTest::newRow("Save, then Cancel") << "Save" << 1;
    QTest::newRow("Exit") << "Exit" << 2;
    QTest::newRow("Esc") << "Esc" << 2;
    QTest::newRow("close box") << "close" << 2;
}

void TestAppException::everyWayOutGivesItsResult()
{
    QFETCH(QString, way);
    QFETCH(int, expected);
    // One empty answer is queued so that the Save row sees a cancelled dialog; the other rows
    // never open the dialog, and cleanup clears the unused answer.
    FileDialog::setNextAnswers({QString()});
    // QPointer turns null when the window is destroyed, which is how the test sees its release
    // after Execute.
    QPointer<TForAppException> shown;
    TestSupport::OnNextModal([&](QWidget *modal) {
        shown = AsExceptionWindow(modal);
        QVERIFY(shown);
        if (way == "Send")
            QTest::mouseClick(shown->btnSend, Qt::LeftButton);
        else if (way == "Save")
            QTest::mouseClick(shown->btnSave, Qt::LeftButton);
        else if (way == "Exit")
            QTest::mouseClick(shown->btnExit, Qt::LeftButton);
        else if (way == "Esc")
            QTest::keyClick(shown, Qt::Key_Escape);
        else
            shown->close();
    });
    // Send returns 4, Save followed by a cancel returns 1, and Exit, Esc and the close box all
    // return 2.
    QCOMPARE(TForAppException::Execute("Title", EDatabaseError("boom"), QString()), expected);
    QVERIFY(shown);
    // After Execute returns, the window still exists but is hidden, because its destruction is
    // deferred to the event loop.
    QVERIFY(!shown->isVisible());
    // Released: gone once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!shown);
}

void TestAppException::saveWritesEveryLineWithCrLf_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    // A bare name is saved with .txt added, while a name that already has an extension keeps it.
    QTest::newRow("name without extension gets .txt") << "details"
                                                      << "details.txt";
    QTest::newRow("another extension is kept") << "details.log"
                                               << "details.log";
    QTest::newRow("an existing file is replaced") << "existing.txt"
                                                  << "existing.txt";
}

void TestAppException::saveWritesEveryLineWithCrLf()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    // The existing file is written first so the third row proves replacement: the whole file is
    // compared, so any leftover old bytes would fail.
    TestSupport::WriteFile(Folder().filePath("existing.txt"), "old content that is longer\r\n");
    // A 400-character line must appear whole between two CR LF in the file, even though the
    // details widget wraps to its width on screen.
    const QString longLine = QString("x").repeated(400);
    const EFileSystemError error("first line\n" + longLine + "\nlast line");
    FileDialog::setNextAnswers({Folder().filePath(answer)});
    TestSupport::OnNextModal([](QWidget *modal) {
        QTest::mouseClick(AsExceptionWindow(modal)->btnSave, Qt::LeftButton);
    });
    // Save returns 1, whether or not a file was written.
    QCOMPARE(TForAppException::Execute("Title", error, "ctx"), 1);

    const QByteArray expected = CrLfLines(TForAppException::DetailsLines(error, "ctx"));
    QCOMPARE(TestSupport::ReadFile(Folder().filePath(written)), expected);
    QVERIFY(expected.contains("\r\n" + longLine.toUtf8() + "\r\n"));
    QVERIFY(expected.endsWith("context { ctx} : \r\n"));
    // A successful save shows no message box.
    QVERIFY(MessageBox::shown().isEmpty());

    // Exactly one save dialog was requested, titled as shown, opening in BackupPath and suggesting
    // the ".txt" suffix.
    const QList<FileDialog::Request> requests = FileDialog::requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).kind, QString("save"));
    QCOMPARE(requests.at(0).title, QString("save exception from file"));
    QCOMPARE(requests.at(0).folder, BackupPath);
    QCOMPARE(requests.at(0).defaultSuffix, QString(".txt"));
}

void TestAppException::saveCancelledWritesNothing()
{
    // An empty answer stands for a cancelled dialog. The window still returns 1, and no file
    // appears in the folder, not even an empty one.
    FileDialog::setNextAnswers({QString()});
    TestSupport::OnNextModal([](QWidget *modal) {
        QTest::mouseClick(AsExceptionWindow(modal)->btnSave, Qt::LeftButton);
    });
    QCOMPARE(TForAppException::Execute("Title", EDatabaseError("boom"), QString()), 1);
    QCOMPARE(QDir(Folder().path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(MessageBox::shown().isEmpty());
    QCOMPARE(FileDialog::requests().size(), 1);
}

void TestAppException::saveIntoAFolderThatCannotBeWrittenShowsTheErrorBox_data()
{
    QTest::addColumn<QString>("fileName");
    // The process id keeps this folder name distinct between test processes that run at once. The
    // folder is never created, so opening a file inside it fails.
    QTest::newRow("missing folder") << QDir::temp().filePath(
        QString("orvel-missing-%1/details.txt").arg(QCoreApplication::applicationPid()));
    // A second way for the open to fail: a file cannot be created in this folder.
    QTest::newRow("folder of the kernel") << "/proc/orvel-details.txt";
}

void TestAppException::saveIntoAFolderThatCannotBeWrittenShowsTheErrorBox()
{
    QFETCH(QString, fileName);
    FileDialog::setNextAnswers({fileName});
    // One OK answer is queued so the error box gets answered.
    MessageBox::setNextAnswers({MessageBox::Ok});
    TestSupport::OnNextModal([](QWidget *modal) {
        QTest::mouseClick(AsExceptionWindow(modal)->btnSave, Qt::LeftButton);
    });
    QCOMPARE(TForAppException::Execute("Title", EDatabaseError("boom"), QString()), 1);
    QVERIFY(!QFileInfo::exists(fileName));
    const QList<MessageBox::Shown> boxes = MessageBox::shown();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).kind, MessageBox::Error);
    QCOMPARE(boxes.at(0).title, QString("Erreur"));
    QCOMPARE(boxes.at(0).buttons, QStringList{"OK"});
    const QString prefix = "save file exception error: ";
    // The text must begin with the prefix, and the actual text is printed when this check fails.
    QVERIFY2(boxes.at(0).text.startsWith(prefix), qPrintable(boxes.at(0).text));
    // Only a non-empty reason after the prefix is required, not its wording, which differs between
    // the two rows and between systems.
    QVERIFY2(boxes.at(0).text.size() > prefix.size(), "the system's message is missing");
}

void TestAppException::handlerShowsEveryExceptionOfAnEventAndTheLoopGoesOn()
{
    // Kept alive for the whole test, because the handler under test comes with the data module.
    const std::unique_ptr<TModule> module = CreateDataModule(nullptr);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *failing = new QPushButton("Fail", &window);
    auto *working = new QPushButton("Work", &window);
    layout->addWidget(failing);
    layout->addWidget(working);
    int clicks = 0;
    // A slot that throws: the exception leaves the click's event, and the handler must show it and
    // let the loop go on.
    connect(failing, &QPushButton::clicked, &window,
            [] { throw EDatabaseError("cannot truncate\nthe table"); });
    connect(working, &QPushButton::clicked, &window, [&clicks] { ++clicks; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList titles;
    QStringList details;
    // Queues the reaction to the next exception window: record its title and details, then press
    // Send, Save or Exit by index. Save is given an empty dialog answer, so it ends as cancelled.
    const auto answerWith = [&](int button) {
        TestSupport::OnNextModal([&, button](QWidget *modal) {
            TForAppException *form = AsExceptionWindow(modal);
            QVERIFY(form);
            titles << form->pnTitle->text();
            details << form->mmDetails->toPlainText();
            // Index 0 is Send, 1 is Save and 2 is Exit, matching the loop counter below.
            QPushButton *buttons[] = {form->btnSend, form->btnSave, form->btnExit};
            if (buttons[button] == form->btnSave)
                FileDialog::setNextAnswers({QString()});
            QTest::mouseClick(buttons[button], Qt::LeftButton);
        });
    };

    // Each button of the window ends the same way: nothing further happens.
    for (int button = 0; button < 3; ++button) {
        answerWith(button);
        QTest::mouseClick(failing, Qt::LeftButton);
        // One window per failing click. The working button's count afterwards proves the loop
        // still delivers events after the exception.
        QCOMPARE(titles.size(), button + 1);
        QTest::mouseClick(working, Qt::LeftButton);
        QCOMPARE(clicks, button + 1);
    }
    // The handler gives every exception window this same title.
    QCOMPARE(titles, QStringList(3, "ORVEL BACKUP General"));
    const QString expected =
        TForAppException::DetailsLines(EDatabaseError("cannot truncate\nthe table"), QString())
            .join('\n');
    QCOMPARE(details, QStringList(3, expected));
    // The handler passes no context, so no hyphen rule appears in the details.
    QVERIFY(!expected.contains("-----"));

    // An exception raised by a timer, from the event loop itself.
    answerWith(2);
    // Thrown from a zero-delay timer rather than a click, so the exception reaches the handler
    // from the loop itself; QTRY_COMPARE waits until the window has been seen.
    QTimer::singleShot(0, &window, [] { throw std::runtime_error("from a timer"); });
    QTRY_COMPARE(titles.size(), 4);
    QVERIFY(details.last().startsWith("Exception class (std::runtime_error) : "));
    QTest::mouseClick(working, Qt::LeftButton);
    QCOMPARE(clicks, 4);
    // Closed here so that cleanup finds no visible top-level window.
    window.close();
}

int main(int argc, char **argv)
{
    // The test runs under the program's own application class rather than a plain QApplication.
    TApplication application(argc, argv);
    TestAppException test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appexception.moc"
