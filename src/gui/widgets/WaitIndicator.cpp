// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/WaitIndicator.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace WaitIndicator
{
void Begin()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The closing of the last box and the cursor change reach the display first; what the box
    // uncovered is then painted at once rather than after the call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible())
            window->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void End()
{
    QApplication::restoreOverrideCursor();
}
} // namespace WaitIndicator
