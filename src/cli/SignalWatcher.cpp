// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Read end [0] for the notifier, write end [1] for the handler; -1 while no watcher exists.
int pipeEnds[2] = {-1, -1};
// Counts signals from inside the handler, so Arrived is true before the event loop has run.
std::atomic<int> arrived{0};
// Handlers saved by the constructor and restored by the destructor.
struct sigaction previousInt {
};
struct sigaction previousTerm {
};
struct sigaction previousPipe {
};

// Does only an atomic increment and one write, and puts errno back so the interrupted code never
// sees the write's error.
extern "C" void OnSignal(int number)
{
    const int saved = errno;
    arrived.fetch_add(1);
    const char byte = char(number);
    // A full pipe already holds enough to wake the reader.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
} // namespace

cSignalWatcher::cSignalWatcher(QObject *parent) : QObject(parent)
{
    arrived = 0;
    // Non-blocking, so the handler never blocks on a full pipe and OnReadable's loop ends;
    // close-on-exec, so bcp children do not inherit the pipe.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("cannot create the signal pipe");
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });

    struct sigaction action {
    };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
}

// Handlers are restored before the pipe is closed, so no handler writes to a closed descriptor.
cSignalWatcher::~cSignalWatcher()
{
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

bool cSignalWatcher::Arrived()
{
    return arrived.load() > 0;
}

int cSignalWatcher::Count()
{
    return arrived.load();
}

// Reads until the non-blocking pipe is empty and emits Received once per byte, so two quick
// signals give two emissions.
void cSignalWatcher::OnReadable()
{
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT Received(int(bytes[i]));
}
