// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/config/TForTableInfo.h"

#include "engine/core/Tools.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"
#include "gui/widgets/WidgetTools.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

// Set by Execute before the dialog is filled, and handed to ReleaseForm on every way out of
// Execute, whether it returns or throws.
TForTableInfo *ForTableInfo = nullptr;

namespace
{
// The line break that ScriptFromMemo writes between lines, and that ScriptToMemoText turns back
// into a single line feed.
const QString CrLf = QStringLiteral("\r\n");

// The label starts from the dialog's own font with bold added, so its family and size follow the
// Tahoma 8 set on the form.
QLabel *BoldLabel(const QString &text, const QWidget *form)
{
    auto *label = new QLabel(text);
    QFont font = form->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

TForTableInfo::TForTableInfo(QWidget *parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("ForTableInfo"));
    setWindowTitle(QStringLiteral("Table Import Information"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(645, 309);

    edTableName = new QLineEdit;
    edTableName->setObjectName(QStringLiteral("edTableName"));
    edTableName->setFixedWidth(265);
    mmScript = new QPlainTextEdit;
    mmScript->setObjectName(QStringLiteral("mmScript"));
    QFont scriptFont(QStringLiteral("Courier New"), 9);
    scriptFont.setStyleHint(QFont::Monospace);
    mmScript->setFont(scriptFont);
    mmScript->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves focus out of the script instead of typing a tab character, so the tab order set
    // below can reach the file name field.
    mmScript->setTabChangesFocus(true);
    mmScript->setFixedSize(465, 129);
    edFileName = new QLineEdit;
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setFixedWidth(465);
    Button1 = new QPushButton(QStringLiteral("..."));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(26, 25);
    Button1->setCursor(Qt::PointingHandCursor);
    // With auto-default off, Enter while "..." or Cancel has focus still triggers Valid, the
    // default button, and not the focused one.
    Button1->setAutoDefault(false);
    btnValid = MakeDialogButton(QStringLiteral("Valid"));
    btnValid->setObjectName(QStringLiteral("btnValid"));
    // Valid alone keeps the arrow pointer.
    btnValid->unsetCursor();
    btnValid->setDefault(true);
    btnCancel = MakeDialogButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto *fields = new QGridLayout;
    fields->setContentsMargins(39, 30, 20, 10);
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(10);
    fields->addWidget(BoldLabel(QStringLiteral("Table Name"), this), 0, 0);
    fields->addWidget(edTableName, 0, 1, Qt::AlignLeft);
    auto *scriptLabel = BoldLabel(QStringLiteral("Script"), this);
    fields->addWidget(scriptLabel, 1, 0, Qt::AlignTop);
    fields->addWidget(mmScript, 1, 1, Qt::AlignLeft);
    fields->addWidget(BoldLabel(QStringLiteral("File Name"), this), 2, 0);
    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(0);
    fileRow->addWidget(edFileName);
    fileRow->addWidget(Button1);
    fileRow->addStretch();
    fields->addLayout(fileRow, 2, 1);
    // The empty third column and fourth row take up all spare space, so the fields stay packed at
    // the top left of the fixed-size form.
    fields->setColumnStretch(2, 1);
    fields->setRowStretch(3, 1);

    auto *bottomBar = new QWidget;
    bottomBar->setObjectName(QStringLiteral("pnBottom"));
    bottomBar->setFixedHeight(41);
    auto *buttons = new QHBoxLayout(bottomBar);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(5);
    buttons->addWidget(btnValid);
    buttons->addWidget(btnCancel);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(fields, 1);
    layout->addWidget(bottomBar);

    // The tab cycle starts at Valid and Cancel and then runs through the fields in screen order.
    setTabOrder(btnValid, btnCancel);
    setTabOrder(btnCancel, edTableName);
    setTabOrder(edTableName, mmScript);
    setTabOrder(mmScript, edFileName);
    setTabOrder(edFileName, Button1);

    connect(btnValid, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, &TForTableInfo::Button1Click);
    edTableName->setFocus();
    Styles::KeepFormFont(this);
}

// Carriage return plus line feed must be replaced before the lone carriage return: in the other
// order "a\r\nb" would become "a\n\nb", two breaks. In this order "a\r\nb\rc" becomes "a\nb\nc".
QString TForTableInfo::ScriptToMemoText(const QString &script)
{
    QString text = script;
    text.replace(CrLf, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString TForTableInfo::ScriptFromMemo(const QPlainTextEdit *memo)
{
    // Block by block rather than toPlainText(), which would turn non-breaking spaces into blanks.
    QStringList lines;
    // Each block is one paragraph of the memo. A line separator inside a block is also written as
    // a break, so blocks "a" and "b" give "a\r\nb". An empty memo has one empty block and gives an
    // empty script.
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        QString line = block.text();
        line.replace(QChar::LineSeparator, CrLf);
        lines.append(line);
    }
    return lines.join(CrLf);
}

// Only an Accepted result is checked. The table name is tested before the file name, so only the
// first empty field is reported and focused. False keeps the dialog open, and the script may stay
// empty.
bool TForTableInfo::FormCloseQuery(int result)
{
    if (result != QDialog::Accepted)
        return true;
    if (edTableName->text().isEmpty()) {
        MessageBox::warning(QStringLiteral("The name of the table is mandatory"));
        edTableName->setFocus();
        return false;
    }
    if (edFileName->text().isEmpty()) {
        MessageBox::warning(QStringLiteral("The file name is mandatory"));
        edFileName->setFocus();
        return false;
    }
    return true;
}

// Accept, reject, Escape and the window's close button all come through here; skipping
// QDialog::done leaves exec running with the user's input intact.
void TForTableInfo::done(int result)
{
    if (FormCloseQuery(result))
        QDialog::done(result);
}

void TForTableInfo::Button1Click()
{
    const QString chosen = FileDialog::getSaveFileName(this, QStringLiteral("Save your file dat"),
                                                       BackupPath, QStringLiteral(".dat"));
    // A cancelled file dialog returns an empty name and leaves the field as it was.
    if (!chosen.isEmpty())
        edFileName->setText(FileNamePart(chosen));
}

// The script is converted for the memo on the way in and back on the way out, so line breaks are
// normalised: a script "a\rb" comes back as "a\r\nb" when confirmed.
bool TForTableInfo::Execute(rTableInformation &TableInfo)
{
    ForTableInfo = new TForTableInfo;
    try {
        ForTableInfo->edTableName->setText(TableInfo.tablename);
        ForTableInfo->mmScript->setPlainText(ScriptToMemoText(TableInfo.script));
        ForTableInfo->edFileName->setText(TableInfo.filename);
        const bool confirmed = ForTableInfo->exec() == QDialog::Accepted;
        // The new entry is fully built before it is assigned, so an exception while building it
        // leaves TableInfo unchanged.
        if (confirmed)
            TableInfo = {ForTableInfo->edTableName->text(), ScriptFromMemo(ForTableInfo->mmScript),
                         ForTableInfo->edFileName->text()};
        ReleaseForm(ForTableInfo);
        return confirmed;
    } catch (...) {
        ReleaseForm(ForTableInfo);
        throw;
    }
}
