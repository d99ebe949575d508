// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/WidgetTools.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>

bool DeleteGridRow(int index, QTableWidget *grid)
{
    const int rowCount = grid->rowCount() + 1; // the header row counts as row 0
    if (index < 1 || index >= rowCount)
        return false;
    grid->removeRow(index - 1);
    return true;
}

void CentreOn(QWidget *window, const QRect &area)
{
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void CentreOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        CentreOn(window, screen->availableGeometry());
}
