// SPDX-License-Identifier: GPL-3.0-or-later
// Turns SIGINT and SIGTERM into a Qt signal from the event loop: the handler only writes the
// signal's number into a pipe, which a socket notifier reads.
#pragma once

#include <QObject>

class QSocketNotifier;

class cSignalWatcher : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers of SIGINT and SIGTERM (and ignores SIGPIPE, so that a closed output
    // does not end the program while bcp children run). One watcher at a time.
    explicit cSignalWatcher(QObject *parent = nullptr);
    // Puts the previous handlers back.
    ~cSignalWatcher() override;
    cSignalWatcher(const cSignalWatcher &) = delete;
    cSignalWatcher &operator=(const cSignalWatcher &) = delete;

    // Whether a signal has arrived, set by the handler itself: true even before the event loop
    // has delivered Received.
    static bool Arrived();
    // How many signals have arrived.
    static int Count();

Q_SIGNALS:
    void Received(int signalNumber);

private:
    void OnReadable();

    QSocketNotifier *m_notifier = nullptr;
};
