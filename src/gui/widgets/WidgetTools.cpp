// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/WidgetTools.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

QPushButton *MakeDialogButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // The fixed size gives every dialog button the same 75 × 25 footprint, whatever its caption.
    button->setFixedSize(75, 25);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void CentreOn(QWidget *window, const QRect &area)
{
    // frameGeometry includes the title bar and borders, so the whole window is centred, not only
    // its client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void CentreOnScreen(QWidget *window)
{
    // primaryScreen can be null. In that case the window stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        CentreOn(window, screen->availableGeometry());
}
