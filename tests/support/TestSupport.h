// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers that several tests share.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace TestSupport
{
// The whole content of a file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);
void WriteFile(const QString &path, const QByteArray &bytes);

// Where tests leave pictures and other output for a person to look at.
QString OutputFolder();
// Saves a picture of the widget as <OutputFolder>/<name>.png and returns its path.
QString SaveScreenshot(QWidget *widget, const QString &name);

// Runs `action` on the next modal window once it shows (from the event loop), so that a test can
// answer a real modal dialog that the code under test opens.
void OnNextModal(std::function<void(QWidget *)> action, int timeoutMs = 10000);

// Runs `action` on the next modal window of that class once it shows; other modal windows that
// are up meanwhile are left alone.
template <typename Window> void OnNextModalOf(std::function<void(Window *)> action)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
        if (window && window->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(window);
        }
    });
    timer->start(10);
}

// The runs that the stand-in bcp logged, one JSON object a run, and the arguments of one.
QList<QJsonObject> BcpLogLines(const QString &path);
QStringList BcpArguments(const QJsonObject &logLine);

// Legibility as it is measured on screen: the relative luminance of a colour and the contrast
// ratio of two colours (1 to 21; text wants 4.5, glyphs and borders 3).
double Luminance(const QColor &colour);
double Contrast(const QColor &a, const QColor &b);
// The colour that covers most of the area of the picture.
QColor DominantColour(const QImage &picture, const QRect &area);
// The highest contrast between any pixel of the area and `background`: for an area that holds
// text on that background, the contrast of the text.
double InkContrast(const QImage &picture, const QRect &area, const QColor &background);
// The share of the area's pixels that stand out from `background` by `least` or more.
double InkShare(const QImage &picture, const QRect &area, const QColor &background,
                double least = 3.0);
// The runs of adjacent pixel columns of the area that hold a pixel standing out from the area's
// dominant colour by 3 or more: the number of dots of "...", or of letters set apart.
int InkRuns(const QImage &picture, const QRect &area);

// Shows the main window, makes it active and picks the entry of its Files menu with that key,
// as a user does with Alt+F and the entry's letter. Fails the calling test when it cannot.
void ChooseFromFilesMenu(QWidget *window, Qt::Key entry);

// Top-level widgets that are visible; a window test's cleanup expects none.
int VisibleTopLevelCount();
} // namespace TestSupport
