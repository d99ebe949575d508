// SPDX-License-Identifier: GPL-3.0-or-later
// The small helpers that the windows share: the dialog button, placing a window, releasing a
// form.
#pragma once

#include <QWidget>

class QPushButton;

// The buttons of the dialogs' bars: 75 × 25 pixels, with the hand pointer.
QPushButton *MakeDialogButton(const QString &text, QWidget *parent = nullptr);

// Moves the window, frame and all, so that its centre is the centre of the area; the second form
// takes the primary screen's available area (nothing happens without a screen).
void CentreOn(QWidget *window, const QRect &area);
void CentreOnScreen(QWidget *window);

// Clears the variable first, then asks the window to be destroyed once control is back in the
// event loop.
template <typename Form> void ReleaseForm(Form *&form)
{
    QWidget *window = form;
    form = nullptr;
    if (window)
        window->deleteLater();
}
