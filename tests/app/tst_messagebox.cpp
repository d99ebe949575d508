// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageBox.h"

#include "TestSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

class TestMessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void queuedAnswersAreTakenInOrder();
    void confirmIsTrueOnlyForYes_data();
    void confirmIsTrueOnlyForYes();
    void realBoxesHaveTheFrenchTitlesAndButtons_data();
    void realBoxesHaveTheFrenchTitlesAndButtons();
    void escapeOnAConfirmationAnswersNo();
    void errorWithButtonShowsOnlyThatButton();
    void everyKindIsCentredOnTheScreen_data();
    void everyKindIsCentredOnTheScreen();
};

// Runs after every test function and every data row: it clears whatever the previous test queued
// or recorded, then checks that no box was left open on screen.
void TestMessageBox::cleanup()
{
    MessageBox::resetSeam();
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

// Each call takes the next queued answer in the order given, so the first confirm gets Yes (true)
// and the second gets No (false); the warning uses up Ok, which leaves nothing pending.
void TestMessageBox::queuedAnswersAreTakenInOrder()
{
    MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No, MessageBox::Ok});
    QVERIFY(MessageBox::confirm(QStringLiteral("first")));
    QVERIFY(!MessageBox::confirm(QStringLiteral("second")));
    MessageBox::warning(QStringLiteral("third"));
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    // shown() records every box in the order it was asked for, with its title, text and button
    // labels, even when a queued answer stood in for it.
    const auto shown = MessageBox::shown();
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown.at(0).title, QStringLiteral("Confirmer"));
    QCOMPARE(shown.at(0).text, QStringLiteral("first"));
    QCOMPARE(shown.at(0).buttons, (QStringList{"&Oui", "&Non"}));
    QCOMPARE(shown.at(2).title, QStringLiteral("Avertissement"));
    QCOMPARE(shown.at(2).buttons, QStringList{"OK"});
}

// Answers travel as int because the column is declared int; the test function casts them back to
// MessageBox::Answer.
void TestMessageBox::confirmIsTrueOnlyForYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << int(MessageBox::Yes) << true;
    QTest::newRow("no") << int(MessageBox::No) << false;
    QTest::newRow("ok") << int(MessageBox::Ok) << false;
    // Close, like Ok, is not Yes, so confirm reports false.
    QTest::newRow("close") << int(MessageBox::Close) << false;
}

void TestMessageBox::confirmIsTrueOnlyForYes()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    MessageBox::setNextAnswers({MessageBox::Answer(answer)});
    QCOMPARE(MessageBox::confirm(QStringLiteral("go on ?")), expected);
}

void TestMessageBox::realBoxesHaveTheFrenchTitlesAndButtons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("warning") << int(MessageBox::Warning) << "Avertissement" << QStringList{"OK"}
                             << "OK" << false;
    QTest::newRow("error") << int(MessageBox::Error) << "Erreur" << QStringList{"OK"} << "OK"
                           << false;
    QTest::newRow("information") << int(MessageBox::Information) << "Informations"
                                 << QStringList{"OK"} << "OK" << false;
    QTest::newRow("confirmation, yes") << int(MessageBox::Confirmation) << "Confirmer"
                                       << QStringList{"&Oui", "&Non"} << "&Oui" << true;
    QTest::newRow("confirmation, no") << int(MessageBox::Confirmation) << "Confirmer"
                                      << QStringList{"&Oui", "&Non"} << "&Non" << false;
}

// Here no answers are queued, so each call shows a real QMessageBox; the callback registered below
// inspects it and ends it.
void TestMessageBox::realBoxesHaveTheFrenchTitlesAndButtons()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    QFETCH(QString, click);
    QFETCH(bool, confirmed);

    QString seenTitle;
    QStringList seenButtons;
    // The callback gets the modal box once it is showing. A failing QVERIFY inside it returns only
    // from the lambda, and the comparisons after the switch then report the failure.
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seenTitle = box->windowTitle();
        QPushButton *target = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seenButtons.append(button->text());
            // Only the button whose label matches the row's click text is pressed; the "&"
            // mnemonic is part of the label, so "&Oui" must match exactly.
            if (button->text() == click)
                target = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(target);
        target->click();
    });

    // This stays false for the three kinds that return nothing, which is what their rows expect.
    bool answer = false;
    switch (MessageBox::Kind(kind)) {
    case MessageBox::Warning:
        MessageBox::warning(QStringLiteral("text"));
        break;
    case MessageBox::Error:
        MessageBox::error(QStringLiteral("text"));
        break;
    case MessageBox::Information:
        MessageBox::information(QStringLiteral("text"));
        break;
    case MessageBox::Confirmation:
        answer = MessageBox::confirm(QStringLiteral("text"));
        break;
    }
    QCOMPARE(seenTitle, title);
    // Both lists are sorted so that the check does not depend on the order in which the box lays
    // out its buttons.
    seenButtons.sort();
    buttons.sort();
    QCOMPARE(seenButtons, buttons);
    QCOMPARE(answer, confirmed);
}

void TestMessageBox::escapeOnAConfirmationAnswersNo()
{
    // Escape on a two-button confirmation ends the box the way No does, so confirm returns false.
    TestSupport::OnNextModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QVERIFY(!MessageBox::confirm(QStringLiteral("leave ?")));
}

void TestMessageBox::errorWithButtonShowsOnlyThatButton()
{
    QStringList seenButtons;
    TestSupport::OnNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        for (QAbstractButton *button : box->buttons())
            seenButtons.append(button->text());
        // The box has exactly one button, so pressing the first one closes it.
        box->buttons().constFirst()->click();
    });
    MessageBox::errorWithButton(QStringLiteral("Style 'x' non trouvé"), QStringLiteral("Close"));
    QCOMPARE(seenButtons, QStringList{"Close"});
    // The box has a custom button, yet it is still recorded with the usual error title.
    QCOMPARE(MessageBox::shown().constFirst().title, QStringLiteral("Erreur"));
}

void TestMessageBox::everyKindIsCentredOnTheScreen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // A long text is wrapped when the box shows, which changes the box's size after it was
    // placed; the error at start-up names a whole path, the exception window's error its message.
    const QString longText =
        QStringLiteral("Start-end tags mismatch (line 1, column 28) in ") +
        QStringLiteral("/home/someone/.local/share/orvel-backup/system/orvel-backup.config ") +
        QString(8, QLatin1Char('x')).repeated(12);
    const QString shortText = QStringLiteral("Do you want to leave ORVEL Backup ?");
    // This gives eight rows, one for each kind with each length, named for example "error, long".
    for (const QString &text : {shortText, longText}) {
        const char *length = text == shortText ? "short" : "long";
        QTest::addRow("warning, %s", length) << int(MessageBox::Warning) << text;
        QTest::addRow("error, %s", length) << int(MessageBox::Error) << text;
        QTest::addRow("information, %s", length) << int(MessageBox::Information) << text;
        QTest::addRow("confirmation, %s", length) << int(MessageBox::Confirmation) << text;
    }
}

void TestMessageBox::everyKindIsCentredOnTheScreen()
{
    QFETCH(int, kind);
    QFETCH(QString, text);

    QRect shownAt;
    TestSupport::OnNextModal([&](QWidget *modal) {
        // The geometry is read while the box is showing, after it has been placed and sized, and
        // before Escape closes it.
        shownAt = modal->frameGeometry();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    switch (MessageBox::Kind(kind)) {
    case MessageBox::Warning:
        MessageBox::warning(text);
        break;
    case MessageBox::Error:
        MessageBox::error(text);
        break;
    case MessageBox::Information:
        MessageBox::information(text);
        break;
    case MessageBox::Confirmation:
        MessageBox::confirm(text);
        break;
    }
    // If no box ever showed, shownAt stays a null QRect and this fails, rather than comparing a
    // meaningless centre.
    QVERIFY(shownAt.isValid());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // QRect::center() divides left+right by two, rounding down, with right = left+width-1. For
    // example, a 1280-wide screen from x=0 has centre 639, and a 401-wide box at x=440 has centre
    // (440+840)/2 = 640, which is an offset of 1 and still passes.
    const QPoint offset = shownAt.center() - screenCentre;
    // A rectangle of even width has no pixel at its exact centre.
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4, off the centre by %5,%6")
                            .arg(shownAt.x())
                            .arg(shownAt.y())
                            .arg(shownAt.width())
                            .arg(shownAt.height())
                            .arg(offset.x())
                            .arg(offset.y())));
}

// Creates the application object and runs each private slot as a test; slots with a _data
// companion run once per row.
QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
