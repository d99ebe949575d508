// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace TestSupport
{

// Relative luminance, from 0 for black to 1 for white. Each channel is linearised, dark values by
// a straight division and the rest by the 2.4 power, then weighted so that green counts most.
double Luminance(const QColor &colour)
{
    auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The lighter luminance over the darker, each with 0.05 added. It runs from 1 for equal colours to
// 21 for black on white (1.05 / 0.05), and swapping a and b gives the same result.
double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor DominantColour(const QImage &picture, const QRect &area)
{
    std::map<QRgb, int> counts;
    // Clipped to the picture, so no pixel is read outside it.
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto &a, auto &b) { return a.second < b.second; });
    // An area that misses the picture gives an invalid QColor. On a tie, max_element keeps the
    // map's first entry, which is the smallest QRgb.
    return most == counts.end() ? QColor() : QColor(most->first);
}

double InkContrast(const QImage &picture, const QRect &area, const QColor &background)
{
    // Starts at 1, the lowest possible contrast, so an empty area returns 1.
    double highest = 1.0;
    const QRect inside = area & picture.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            highest = std::max(highest, Contrast(picture.pixelColor(x, y), background));
    return highest;
}

double InkShare(const QImage &picture, const QRect &area, const QColor &background, double least)
{
    const QRect inside = area & picture.rect();
    if (inside.isEmpty())
        return 0.0;
    int ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (Contrast(picture.pixelColor(x, y), background) >= least)
                ++ink;
    // The share of pixels at or above the least contrast, from 0 to 1; for example, 50 such pixels
    // in a 10 by 20 area give 0.25.
    return double(ink) / (double(inside.width()) * inside.height());
}

int InkRuns(const QImage &picture, const QRect &area)
{
    const QRect inside = area & picture.rect();
    // The area's most common colour serves as background. A column is ink when any pixel in it
    // reaches contrast 3, and each stretch of adjacent ink columns counts once: ink, ink, blank,
    // ink gives 2.
    const QColor background = DominantColour(picture, inside);
    int runs = 0;
    bool inRun = false;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        bool ink = false;
        for (int y = inside.top(); y <= inside.bottom() && !ink; ++y)
            ink = Contrast(picture.pixelColor(x, y), background) >= 3.0;
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}

QString SaveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = OutputFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

void OnNextModal(std::function<void(QWidget *)> action, int timeoutMs)
{
    // Parented to the application so it outlives this call; it polls every 10 ms.
    auto *timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    // The lambda captures by value because it fires after this function has returned.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, deadline] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // The timer stops before the action runs, so a window that stays open is not handled a
            // second time.
            timer->stop();
            timer->deleteLater();
            // Showing a window activates it a little later; keys and focus need it active, and
            // on a busy machine the box can be seen before that has happened.
            if (!modal->isActiveWindow()) {
                QApplication::setActiveWindow(modal);
                if (!QTest::qWaitForWindowActive(modal))
                    qWarning("The window %s did not become active",
                             qPrintable(modal->windowTitle()));
            }
            action(modal);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

void ChooseFromFilesMenu(QWidget *window, Qt::Key entry)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Alt+F opens the window's menu, and the given key picks an entry once the popup is showing.
    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), entry);
}

// Hidden top-level widgets are not counted.
int VisibleTopLevelCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            ++count;
    return count;
}
} // namespace TestSupport
