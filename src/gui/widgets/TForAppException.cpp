// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/TForAppException.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"
#include "gui/widgets/WidgetTools.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVBoxLayout>

namespace
{
// The size is set in pixels, not points, so the text does not follow the screen's point scaling.
QFont PixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// No band button is auto-default. With no default button set, Enter in the window presses none of
// them.
QPushButton *BandButton(const QString &caption, const QString &name, QWidget *parent)
{
    auto *button = MakeDialogButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}
} // namespace

TForAppException::TForAppException(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("ForAppException"));
    setWindowTitle(QStringLiteral("Application Exception Informations"));
    setFont(PixelFont(QStringLiteral("Tahoma"), 11));
    setSizeGripEnabled(true);
    resize(497, 391);

    // With zero margins and spacing, the title band, the details and the button band stack edge to
    // edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnTitle = new QLabel(this);
    pnTitle->setObjectName(QStringLiteral("pnTitle"));
    pnTitle->setFixedHeight(41);
    pnTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnTitle->setFont(PixelFont(QStringLiteral("Arial Narrow"), 13, true));
    pnTitle->setFrameShape(QFrame::Panel);
    pnTitle->setFrameShadow(QFrame::Raised);
    pnTitle->setMargin(4);
    layout->addWidget(pnTitle);

    mmDetails = new QPlainTextEdit(this);
    mmDetails->setObjectName(QStringLiteral("mmDetails"));
    mmDetails->setReadOnly(true);
    mmDetails->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mmDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmDetails->setFont(PixelFont(QStringLiteral("Courier New"), 12));
    mmDetails->setFrameShape(QFrame::Panel);
    mmDetails->setFrameShadow(QFrame::Sunken);
    // A stretch of 1 gives the details all the height left by the two fixed 41-pixel bands.
    layout->addWidget(mmDetails, 1);

    auto *buttonBand = new QFrame(this);
    buttonBand->setObjectName(QStringLiteral("pnButtons"));
    buttonBand->setFixedHeight(41);
    auto *buttons = new QHBoxLayout(buttonBand);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(5);
    btnSend = BandButton(QStringLiteral("Send"), QStringLiteral("btnSend"), buttonBand);
    btnSave = BandButton(QStringLiteral("Save"), QStringLiteral("btnSave"), buttonBand);
    btnExit = BandButton(QStringLiteral("Exit"), QStringLiteral("btnExit"), buttonBand);
    buttons->addWidget(btnSend, 0, Qt::AlignTop);
    buttons->addWidget(btnSave, 0, Qt::AlignTop);
    buttons->addWidget(btnExit, 0, Qt::AlignTop);
    buttons->addStretch(1);
    layout->addWidget(buttonBand);

    // Each button ends the window with its own result value, and exec in Execute returns that
    // value.
    connect(btnSend, &QPushButton::clicked, this, [this] { done(SendResult); });
    // Save closes the window with SaveResult after the save attempt, even when no file was chosen
    // or the write failed, because btnSaveClick handles both cases itself.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        btnSaveClick();
        done(SaveResult);
    });
    connect(btnExit, &QPushButton::clicked, this, [this] { done(ExitResult); });
    // This runs after every control exists, so they all receive the form's 11-pixel Tahoma font in
    // spite of the style sheet.
    Styles::KeepFormFont(this);
}

// QDialog would return Rejected (0) here. Execute instead gets 2 for Esc and the close box, the
// same as for Exit.
void TForAppException::reject()
{
    done(ExitResult);
}

QStringList TForAppException::DetailsLines(const std::exception &E, const QString &context)
{
    // CR LF, a lone CR and a lone LF each end a line, so "a\r\nb\rc" gives the three lines "a",
    // "b" and "c".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines;
    lines << QStringLiteral("Exception class (") + ExceptionClassName(E) + QStringLiteral(") : ");
    lines << QString();
    // The program's exceptions carry no stack trace.
    lines << QStringLiteral("   stack [") + QStringLiteral("]");
    lines << QStringLiteral("   informations : ");
    lines << ExceptionMessage(E).split(lineBreak);
    if (!context.isEmpty()) {
        // A rule of 29 hyphens separates the message from the context line.
        lines << QString(29, QLatin1Char('-'));
        lines << QStringLiteral("context { ") + context + QStringLiteral("} : ");
    }
    return lines;
}

void TForAppException::SaveDetails(const QString &fileName, const QStringList &lines)
{
    // Each line is followed by CR LF, including the last one. toUtf8 adds no byte-order mark.
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    // QSaveFile writes to a temporary file, and only commit replaces the target. A failure
    // therefore leaves any existing file unchanged.
    QSaveFile file(fileName);
    // A short write counts as a failure, just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFileSystemError(file.errorString());
}

void TForAppException::btnSaveClick()
{
    const QString fileName = FileDialog::getSaveFileName(
        this, QStringLiteral("save exception from file"), BackupPath, QStringLiteral(".txt"));
    // An empty name ends the call without writing anything.
    if (fileName.isEmpty())
        return;
    try {
        // toPlainText separates the paragraphs with LF. Splitting on it lets SaveDetails write
        // each paragraph with CR LF.
        SaveDetails(fileName, mmDetails->toPlainText().split(QLatin1Char('\n')));
    } catch (const std::exception &error) {
        // The error is shown and not passed on, so the Save handler still goes on to close the
        // window.
        MessageBox::error(QStringLiteral("save file exception error: ") + ExceptionMessage(error));
    }
}

int TForAppException::Execute(const QString &Title, const std::exception &E, const QString &context)
{
    // The window has no parent, so it is a top-level window of its own, centred on the primary
    // screen.
    auto *form = new TForAppException();
    int result = 0;
    try {
        form->pnTitle->setText(Title);
        for (const QString &line : DetailsLines(E, context))
            form->mmDetails->appendPlainText(line);
        CentreOnScreen(form);
        result = form->exec();
    } catch (...) {
        ReleaseForm(form);
        throw;
    }
    // The result is already copied out, so the deferred deletion cannot affect it.
    ReleaseForm(form);
    return result;
}
