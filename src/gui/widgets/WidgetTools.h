// SPDX-License-Identifier: GPL-3.0-or-later
// The small helpers that the windows share: grid rows, placing a window, releasing a form.
#pragma once

#include <QWidget>

class QTableWidget;

// Grid rows are numbered as in a string grid whose row 0 is the fixed header: on a QTableWidget
// the header is the horizontal header, and data row r (r >= 1) is the widget's row r - 1.
// Removes data row `index`; false (and nothing changed) when index is 0 or past the last row.
bool DeleteGridRow(int index, QTableWidget *grid);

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
