// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageBox.h"

#include "app/Tools.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

namespace
{
// Answers that a test queues ahead. While the list holds any, ask returns and removes the first
// one instead of showing a box. The list is a function-local static, so it is built on first use
// and shared by every call.
QList<MessageBox::Answer> &queuedAnswers()
{
    static QList<MessageBox::Answer> answers;
    return answers;
}

// Every request to ask is recorded here, whether it was answered from the queue or shown on
// screen, so a test can check which boxes the program asked for.
QList<MessageBox::Shown> &shownBoxes()
{
    static QList<MessageBox::Shown> boxes;
    return boxes;
}

// answerOfCaption maps a clicked button back to an answer by comparing its text with these
// captions. A caption given to errorWithButton that matches none of them therefore comes back as
// Close.
const QString OkCaption = QStringLiteral("OK");
const QString YesCaption = QStringLiteral("&Oui");
const QString NoCaption = QStringLiteral("&Non");

QMessageBox::Icon iconOf(MessageBox::Kind kind)
{
    switch (kind) {
    case MessageBox::Warning:
        return QMessageBox::Warning;
    case MessageBox::Error:
        return QMessageBox::Critical;
    case MessageBox::Information:
        return QMessageBox::Information;
    case MessageBox::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A message box fits its size to its text only as it is shown (a long text is wrapped then, and the
// box grows narrower or taller), so it is centred on the screen at that moment, with its final
// size.
class TCentredMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        CentreOnScreen(this);
    }
};

// For example, "&Oui" gives Yes, "OK" gives Ok, and any other text gives Close.
MessageBox::Answer answerOfCaption(const QString &caption)
{
    if (caption == YesCaption)
        return MessageBox::Yes;
    if (caption == NoCaption)
        return MessageBox::No;
    if (caption == OkCaption)
        return MessageBox::Ok;
    return MessageBox::Close;
}
} // namespace

QString MessageBox::titleOf(Kind kind)
{
    switch (kind) {
    case Warning:
        return QStringLiteral("Avertissement");
    case Error:
        return QStringLiteral("Erreur");
    case Information:
        return QStringLiteral("Informations");
    case Confirmation:
        return QStringLiteral("Confirmer");
    }
    return QString();
}

void MessageBox::warning(const QString &text)
{
    ask(Warning, text, {OkCaption});
}

void MessageBox::error(const QString &text)
{
    ask(Error, text, {OkCaption});
}

void MessageBox::information(const QString &text)
{
    ask(Information, text, {OkCaption});
}

bool MessageBox::confirm(const QString &text)
{
    return ask(Confirmation, text, {YesCaption, NoCaption}) == Yes;
}

void MessageBox::errorWithButton(const QString &text, const QString &buttonText)
{
    ask(Error, text, {buttonText});
}

// The request is recorded before the queue is consulted, so queued answers are recorded too. The
// code reads the first and last button, so it needs at least one caption; every caller shown
// passes one or two.
MessageBox::Answer MessageBox::ask(Kind kind, const QString &text, const QStringList &buttons)
{
    shownBoxes().append({kind, titleOf(kind), text, buttons});
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst();

    TCentredMessageBox box(iconOf(kind), titleOf(kind), text);
    QList<QPushButton *> pushButtons;
    for (const QString &caption : buttons) {
        // Only the No caption rejects, so Escape and the window's close button count as No in a
        // confirmation. Any other caption accepts.
        const auto role = caption == NoCaption ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        pushButtons.append(box.addButton(caption, role));
    }
    box.setDefaultButton(pushButtons.first());
    box.setEscapeButton(pushButtons.last());
    box.exec();
    const auto *clicked = qobject_cast<QPushButton *>(box.clickedButton());
    // When no push button was clicked, a confirmation counts as No, and any other kind counts as
    // its first button.
    if (!clicked)
        return kind == Confirmation ? No : answerOfCaption(buttons.first());
    return answerOfCaption(clicked->text());
}

// This replaces any answers still queued rather than adding to them.
void MessageBox::setNextAnswers(const QList<Answer> &answers)
{
    queuedAnswers() = answers;
}

int MessageBox::pendingAnswers()
{
    return int(queuedAnswers().size());
}

QList<MessageBox::Shown> MessageBox::shown()
{
    return shownBoxes();
}

void MessageBox::resetSeam()
{
    queuedAnswers().clear();
    shownBoxes().clear();
}
