// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/TForReporting.h"

#include "app/Tools.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

TForReporting::TForReporting(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ForReporting"));
    setWindowTitle(QStringLiteral("Report"));
    // setWindowFlag adds Tool and keeps the flags QDialog already set.
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);

    mmReport = new QPlainTextEdit(this);
    mmReport->setObjectName(QStringLiteral("mmReport"));
    mmReport->setReadOnly(true);
    mmReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The report is read-only, but its text can still be selected with the mouse or the keyboard
    // and then copied.
    mmReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *pn = new QWidget(this);
    pn->setObjectName(QStringLiteral("pn"));
    pn->setFixedHeight(41);
    btnSave = new QPushButton(QStringLiteral("Close"), pn);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setFixedSize(75, 25);
    btnSave->setCursor(Qt::PointingHandCursor);
    // As default and auto-default button, Close is pressed by Enter.
    btnSave->setDefault(true);
    btnSave->setAutoDefault(true);
    // The button closes the window with CloseResult (8). Esc still gives QDialog's Rejected.
    connect(btnSave, &QPushButton::clicked, this, [this] { done(CloseResult); });
    auto *pnLayout = new QHBoxLayout(pn);
    pnLayout->setContentsMargins(8, 8, 8, 8);
    pnLayout->addWidget(btnSave);
    pnLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mmReport, 1);
    layout->addWidget(pn);

    // The window is resized before it is centred, because centring uses the current frame size.
    resize(594, 546);
    CentreOnScreen(this);
}

QString TForReporting::ReportText(const QStringList &value, const QStringList &titles)
{
    QString joined;
    // An entry past the end of titles gets no title line, and titles past the end of value are
    // ignored.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i < titles.size())
            joined += titles.at(i) + QStringLiteral("\r\n");
        joined += value.at(i) + QStringLiteral("\r\n");
    }

    QString text;
    // The extra eighth is room for the CRs that the loop below inserts.
    text.reserve(joined.size() + joined.size() / 8);
    for (qsizetype i = 0; i < joined.size(); ++i) {
        const QChar c = joined.at(i);
        // Each line break becomes CR LF, so "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n".
        if (c == QLatin1Char('\r')) {
            text += QStringLiteral("\r\n");
            // The LF of a CR LF pair is skipped so the break is not doubled.
            if (i + 1 < joined.size() && joined.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\n')) {
            text += QStringLiteral("\r\n");
        } else {
            text += c;
        }
    }
    return text;
}

void TForReporting::Execute(const QStringList &value, const QStringList &titles)
{
    auto *form = new TForReporting();
    // The guard releases the form on a normal return and when setPlainText or exec throws.
    const auto release = qScopeGuard([&form] { ReleaseForm(form); });
    form->mmReport->setPlainText(ReportText(value, titles));
    // The modal result is ignored, because Close and Esc both just end the report.
    form->exec();
}
