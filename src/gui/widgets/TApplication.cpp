// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/TApplication.h"

#include <QDebug>

namespace
{
// A function-local static holds the single handler, so the static members can install, test and
// call it before any application object exists. An empty std::function means no handler is
// installed.
TApplication::ExceptionHandler &installedHandler()
{
    static TApplication::ExceptionHandler handler;
    return handler;
}
} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

void TApplication::setExceptionHandler(ExceptionHandler handler)
{
    installedHandler() = std::move(handler);
}

bool TApplication::hasExceptionHandler()
{
    return bool(installedHandler());
}

bool TApplication::handleException(QObject *sender, const std::exception &error)
{
    if (!installedHandler())
        return false;
    installedHandler()(sender, error);
    return true;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        if (!handleException(receiver, error))
            qCritical("Unhandled exception: %s", error.what());
    }
    // This is reached only after a std::exception was caught: the event counts as not handled, and
    // the event loop goes on. Other exception types are not caught here.
    return false;
}
