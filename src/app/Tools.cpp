// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>

// These folder texts are set by InitApplicationFolders and emptied by ReleaseApplicationTexts.
QString AppName;
QString SystemPath;
QString StylePath;
QString BackupPath;
// Its starting text is lost once ReleaseApplicationTexts runs.
QString ExceptionTitle = QStringLiteral("ORVEL BACKUP General");
QString ExceptionContext;

QString PickText(bool flag, const QString &whenTrue, const QString &whenFalse)
{
    return flag ? whenTrue : whenFalse;
}

bool DeleteGridRow(int index, QTableWidget *grid)
{
    // The index is 1-based. With 3 grid rows, index 3 removes grid row 2, while index 0 or 4
    // returns false and removes nothing.
    const int rowCount = grid->rowCount() + 1; // the header row counts as row 0
    if (index < 1 || index >= rowCount)
        return false;
    grid->removeRow(index - 1);
    return true;
}

void CentreOn(QWidget *window, const QRect &area)
{
    // This uses the frame geometry, so the window's decorations count in the centring.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void CentreOnScreen(QWidget *window)
{
    // With no primary screen, the window is left where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        CentreOn(window, screen->availableGeometry());
}

// Empty text stays empty and gets no suffix. The test looks only at the last character, so the
// suffix is expected to be one character.
QString IncludeTrailingText(const QString &text, const QString &suffix)
{
    if (text.isEmpty())
        return text;
    if (text.right(1) == suffix)
        return text;
    return text + suffix;
}

QString GetSpecialFolderPath(int number)
{
    // Only CSIDL_COMMON_APPDATA maps to a folder; any other number gives an empty path.
    if (number != CSIDL_COMMON_APPDATA)
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString FileNamePart(const QString &path)
{
    // The cut is made after the last "/", "\" or ":". For example, "C:\x\backup.exe" gives
    // "backup.exe", and a path with none of these is returned whole.
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')})
        cut = std::max(cut, path.lastIndexOf(separator));
    return path.mid(cut + 1);
}

QString ApplicationNameOf(const QString &programFile)
{
    const QString name = FileNamePart(programFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name;
    // The extension runs from the last dot. The name is then cut where that text first appears, so
    // "backup.exe" gives "backup".
    const QString extension = name.mid(dot);
    return name.left(name.indexOf(extension));
}

void InitApplicationFolders(const QString &programFile, const QString &commonDataFolder)
{
    const QString separator = QStringLiteral("/");
    AppName = ApplicationNameOf(programFile);
    // For example, "/data" and "app" give "/data/app/". An empty commonDataFolder stays empty, so
    // the result is "app/", relative to the current folder.
    const QString dataFolder =
        IncludeTrailingText(IncludeTrailingText(commonDataFolder, separator) + AppName, separator);
    QDir here;
    // mkpath also creates missing parents and succeeds when the folder exists. Its result is not
    // checked.
    here.mkpath(dataFolder);
    SystemPath = dataFolder + QStringLiteral("system/");
    here.mkpath(SystemPath);
    StylePath = SystemPath + QStringLiteral("style/");
    here.mkpath(StylePath);
    BackupPath = dataFolder + QStringLiteral("backup/");
    here.mkpath(BackupPath);
}

void InitApplicationFolders()
{
    InitApplicationFolders(QCoreApplication::applicationFilePath(),
                           GetSpecialFolderPath(CSIDL_COMMON_APPDATA));
}

// ExceptionTitle is emptied too, not reset to its starting text.
void ReleaseApplicationTexts()
{
    AppName.clear();
    SystemPath.clear();
    StylePath.clear();
    BackupPath.clear();
    ExceptionTitle.clear();
    ExceptionContext.clear();
}
