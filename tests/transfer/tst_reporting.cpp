// SPDX-License-Identifier: GPL-3.0-or-later
// The report window: the joined text, the read-only wrapping text area and the ways to close it.
#include "TestSupport.h"
#include "app/MessageBox.h"
#include "transfer/TForReporting.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

// Covers the static ReportText function and the modal window Execute opens. Each window test
// answers it from an OnNextModal callback, which must close it for Execute to return.
class TestReporting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void reportTextEndsEveryEntryWithCrLf_data();
    void reportTextEndsEveryEntryWithCrLf();
    void reportTextPutsEachTitleBeforeItsEntry_data();
    void reportTextPutsEachTitleBeforeItsEntry();
    void windowShowsTheReportReadOnly();
    void windowShowsEachEntryAfterItsTitle();
    void everyWayOfClosingEndsExecute_data();
    void everyWayOfClosingEndsExecute();
};

// Deferred deletions are flushed before counting, so a report window a test closed is gone. One
// still visible fails that test.
void TestReporting::cleanup()
{
    MessageBox::resetSeam();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// Every entry ends with CR LF. A lone CR or a lone LF each becomes CR LF, and LF followed by CR
// counts as two breaks. An entry already ending in a break still gets one more, as in {"x\r", "y"}
// giving "x\r\n\r\ny\r\n". An empty list gives an empty string, but one empty entry gives a single
// CR LF.
void TestReporting::reportTextEndsEveryEntryWithCrLf_data()
{
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty report") << QStringList() << "";
    QTest::newRow("one empty entry") << QStringList{""} << "\r\n";
    QTest::newRow("truncation line")
        << QStringList{"truncate table dbo.Orders"} << "truncate table dbo.Orders\r\n";
    QTest::newRow("several entries") << QStringList{"a", "b"} << "a\r\nb\r\n";
    QTest::newRow("lone CR and lone LF") << QStringList{"a\rb\nc\r\nd"} << "a\r\nb\r\nc\r\nd\r\n";
    QTest::newRow("LF then CR is two breaks") << QStringList{"a\n\rb"} << "a\r\n\r\nb\r\n";
    QTest::newRow("entry ending with CR LF") << QStringList{"x\r\n", "y"} << "x\r\n\r\ny\r\n";
    QTest::newRow("entry ending with a lone CR") << QStringList{"x\r", "y"} << "x\r\n\r\ny\r\n";
}

void TestReporting::reportTextEndsEveryEntryWithCrLf()
{
    QFETCH(QStringList, report);
    QFETCH(QString, expected);
    QCOMPARE(TForReporting::ReportText(report), expected);
}

// Each title is a line of its own ahead of its entry. For example, T1 with "\nStarting copy...\n"
// gives "T1\r\n" + "\r\nStarting copy...\r\n" + "\r\n". With no titles, the text is the same as
// without the titles argument.
void TestReporting::reportTextPutsEachTitleBeforeItsEntry_data()
{
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty report") << QStringList() << QStringList() << "";
    QTest::newRow("one entry") << QStringList{"\nStarting copy...\n"} << QStringList{"T1"}
                               << "T1\r\n\r\nStarting copy...\r\n\r\n";
    QTest::newRow("several entries, one empty")
        << QStringList{"a", "", "truncate table t3"} << QStringList{"T1", "T2", "T3"}
        << "T1\r\na\r\nT2\r\n\r\nT3\r\ntruncate table t3\r\n";
    QTest::newRow("no titles") << QStringList{"a", "b"} << QStringList() << "a\r\nb\r\n";
}

void TestReporting::reportTextPutsEachTitleBeforeItsEntry()
{
    QFETCH(QStringList, report);
    QFETCH(QStringList, titles);
    QFETCH(QString, expected);
    QCOMPARE(TForReporting::ReportText(report, titles), expected);
}

// In the text area the CR LF breaks read back as plain newlines, so splitting on \n gives one item
// per line. The last break leaves a final empty item.
void TestReporting::windowShowsEachEntryAfterItsTitle()
{
    const QStringList report{QStringLiteral("\nStarting copy...\n\n1 rows copied.\n"),
                             QStringLiteral("truncate table dbo.Lines")};
    const QStringList titles{QStringLiteral("Table dbo.Orders, data file /b/orders.bak"),
                             QStringLiteral("Table dbo.Lines, data file /b/lines.bak")};
    QString shownText;
    // The callback runs once Execute has opened the window. Clicking btnSave closes it and lets
    // Execute return.
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TForReporting *>(modal);
        QVERIFY(form);
        shownText = form->mmReport->toPlainText();
        TestSupport::SaveScreenshot(form, QStringLiteral("report-window-with-titles"));
        form->btnSave->click();
    });
    TForReporting::Execute(report, titles);
    QCOMPARE(shownText.split(QLatin1Char('\n')),
             (QStringList{titles.at(0), "", "Starting copy...", "", "1 rows copied.", "",
                          titles.at(1), "truncate table dbo.Lines", ""}));
}

// Checks the window's fixed look: the title, the Tool flag, the 594 by 546 size, and a read-only,
// selectable, wrapping text area without scroll bars. Also the Close button's text, size and hand
// cursor, and that it is the default button.
void TestReporting::windowShowsTheReportReadOnly()
{
    const QStringList report{
        QStringLiteral("\nStarting copy...\r\n1 rows copied.\rNetwork packet size (bytes): 4096\n"),
        QStringLiteral("truncate table dbo.Lines"), QString(),
        QStringLiteral("A long line that must wrap at the width of the window rather than make "
                       "the text area scroll sideways, because the report window has no scroll "
                       "bars at all.")};
    // Kept to show that Execute leaves the caller's list unchanged.
    const QStringList before = report;
    QString shownText;
    bool checked = false;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *form = qobject_cast<TForReporting *>(modal);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Report"));
        QVERIFY(form->windowFlags().testFlag(Qt::Tool));
        QCOMPARE(form->size(), QSize(594, 546));
        auto *memo = form->findChild<QPlainTextEdit *>(QStringLiteral("mmReport"));
        QVERIFY(memo);
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
        shownText = memo->toPlainText();
        // Typing changes nothing.
        memo->setFocus();
        // Keys typed into the read-only text area leave its text as it was.
        QTest::keyClicks(memo, QStringLiteral("typed"));
        QCOMPARE(memo->toPlainText(), shownText);
        auto *close = form->findChild<QPushButton *>(QStringLiteral("btnSave"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        // Being the default button is what lets the Return key close the window in
        // everyWayOfClosingEndsExecute.
        QVERIFY(close->isDefault());
        QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(close->size(), QSize(75, 25));
        TestSupport::SaveScreenshot(form, QStringLiteral("report-window"));
        checked = true;
        QTest::mouseClick(close, Qt::LeftButton);
    });
    // The \r in the middle of the first entry becomes a break of its own. The empty entry shows as
    // an empty line. The long entry stays one line of text, because wrapping only changes how it
    // is drawn.
    TForReporting::Execute(report);
    QVERIFY(checked);
    // Every line break shows as a line of its own; each entry starts on a new line.
    QCOMPARE(
        shownText.split(QLatin1Char('\n')),
        (QStringList{"", "Starting copy...", "1 rows copied.", "Network packet size (bytes): 4096",
                     "", "truncate table dbo.Lines", "", report.at(3), ""}));
    QCOMPARE(report, before);

    // The same list shows the same text again.
    QString again;
    // A second Execute with the same list shows the same text, so nothing from the first window
    // carries over.
    TestSupport::OnNextModal([&](QWidget *modal) {
        again = modal->findChild<QPlainTextEdit *>(QStringLiteral("mmReport"))->toPlainText();
        modal->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    TForReporting::Execute(report);
    QCOMPARE(again, shownText);
}

// The three ways are the Close button, the Return key (through the default button) and the
// window's own close.
void TestReporting::everyWayOfClosingEndsExecute_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Close button") << "button";
    QTest::newRow("Enter key") << "enter";
    QTest::newRow("close box") << "close";
}

void TestReporting::everyWayOfClosingEndsExecute()
{
    QFETCH(QString, way);
    QPointer<QWidget> window;
    // Starting from a non-empty value, so that the empty text checked below proves the window's
    // text was actually read.
    QString text = QStringLiteral("unset");
    TestSupport::OnNextModal([&](QWidget *modal) {
        window = modal;
        text = modal->findChild<QPlainTextEdit *>(QStringLiteral("mmReport"))->toPlainText();
        if (way == QStringLiteral("button"))
            QTest::mouseClick(modal->findChild<QPushButton *>(QStringLiteral("btnSave")),
                              Qt::LeftButton);
        else if (way == QStringLiteral("enter"))
            QTest::keyClick(modal, Qt::Key_Return);
        else
            modal->close();
    });
    // An empty list shows an empty text area.
    TForReporting::Execute({});
    QVERIFY(text.isEmpty());
    // QPointer drops to null when its widget is deleted. The window is only hidden when Execute
    // returns, and it is deleted once deferred deletions are processed.
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
}

QTEST_MAIN(TestReporting)
#include "tst_reporting.moc"
