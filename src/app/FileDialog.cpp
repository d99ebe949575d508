// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileDialog.h"

#include "app/Tools.h"

#include <QFileDialog>
#include <QFileInfo>

namespace
{
QList<QString> &queuedAnswers()
{
    static QList<QString> answers;
    return answers;
}

QList<FileDialog::Request> &madeRequests()
{
    static QList<FileDialog::Request> requests;
    return requests;
}

// The dialogs are Qt's own, shown as windows of their own (application-modal) rather than as
// children of the window that asks. Every window that asks for one is itself a modal dialog, and a
// modal file dialog shown as its transient child made matchbox hand the focus back to that dialog
// each time Qt passed it on to the file dialog: thousands of focus changes a second, the file
// dialog never painted, the program did not answer, and its memory grew. Qt's own dialog waits for
// no desktop service.
void PrepareDialog(QFileDialog &dialog, QWidget *asking)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Placed over the window that asks, as a child dialog would be.
    if (asking)
        CentreOn(&dialog, asking->window()->frameGeometry());
}

QString bareSuffix(const QString &suffix)
{
    return suffix.startsWith(QLatin1Char('.')) ? suffix.mid(1) : suffix;
}
} // namespace

QString FileDialog::withDefaultSuffix(const QString &fileName, const QString &defaultSuffix)
{
    if (fileName.isEmpty() || defaultSuffix.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QLatin1Char('.') + bareSuffix(defaultSuffix);
}

QString FileDialog::getSaveFileName(QWidget *parent, const QString &title, const QString &folder,
                                    const QString &defaultSuffix)
{
    madeRequests().append({QStringLiteral("save"), title, folder, defaultSuffix});
    if (!queuedAnswers().isEmpty())
        return withDefaultSuffix(queuedAnswers().takeFirst(), defaultSuffix);

    QFileDialog dialog(nullptr, title, folder);
    PrepareDialog(dialog, parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(bareSuffix(defaultSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString FileDialog::getExistingDirectory(QWidget *parent, const QString &title,
                                         const QString &folder)
{
    madeRequests().append({QStringLiteral("folder"), title, folder, QString()});
    if (!queuedAnswers().isEmpty())
        return queuedAnswers().takeFirst();
    QFileDialog dialog(nullptr, title, folder);
    PrepareDialog(dialog, parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setNextAnswers(const QList<QString> &answers)
{
    queuedAnswers() = answers;
}

QList<FileDialog::Request> FileDialog::requests()
{
    return madeRequests();
}

void FileDialog::resetSeam()
{
    queuedAnswers().clear();
    madeRequests().clear();
}
