// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one command line as a child process, with no shell, and captures what it writes.
#pragma once

#include "engine/core/cOutputDecoder.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QProcess;
class QSocketNotifier;

struct CommandResult {
    // Standard output and standard error, merged in the order written, decoded as UTF-8.
    QString output;
    // The child's exit status; meaningful only when it started and exited normally.
    int exitCode = -1;
    // False when the program could not be found or started.
    bool started = false;
    // True when the child ended normally (not killed by a signal).
    bool exitedNormally = false;
};

// Splits a command line into arguments by the Windows command-line rules: blanks separate,
// double quotes group and are removed, backslashes before a double quote as those rules say.
QStringList SplitCommandLine(const QString &commandLine);

// One argument of a command line and where its text lies on the line: [start, end).
struct CommandArgument {
    QString value;
    qsizetype start = 0;
    qsizetype end = 0;
};
QList<CommandArgument> ParseCommandLine(const QString &commandLine);

// The inverse for one value: wrapped in double quotes, with inner quotes and the backslashes
// before them escaped, when it is empty or holds a blank, a tab, a line break or a double quote
// (or always, when asked), so that SplitCommandLine gives the value back whole. Otherwise the
// value unchanged.
QString QuoteArgument(const QString &value, bool always = false);

// The arguments written as one command line, for showing a command to a person: each through
// QuoteArgument, separated by one blank. SplitCommandLine gives the same arguments back.
QString JoinCommandLine(const QStringList &arguments);

// The executable that a command's first word names: a name with a "/" is taken relative to the
// working folder; a bare name is looked for on PATH, then in the further folders, in order.
// Empty when there is none.
QString FindProgram(const QString &program, const QString &workingFolder = QString(),
                    const QStringList &furtherFolders = QStringList());

// One child process run in the background: its output and its end arrive as signals, from the
// event loop of the thread that owns it. Several can run at once, each with its own pipe and its
// own decoding; no child inherits another run's pipe. A receiver of its signals that wants it gone
// uses deleteLater().
class CommandRun : public QObject
{
    Q_OBJECT

public:
    explicit CommandRun(QObject *parent = nullptr);
    // A child still running is asked to end (SIGTERM, then SIGKILL after the grace time of a Stop
    // under way, or the default grace time) and waited for; no signal comes afterwards.
    ~CommandRun() override;

    // Starts the program that the first argument names, found by FindProgram, in the working
    // folder, with an empty standard input, its standard output and standard error merged into
    // one pipe of its own. Returns at once. Finished follows exactly once, always from the event
    // loop, never during Start: also when the program cannot be found or started, then with
    // `started` false and the one-line message of RunCommandEx as the output. False, with no
    // Finished, while a run is still under way (until its Finished has been emitted).
    bool Start(const QStringList &arguments, const QString &workingFolder);
    // Asks the child to end: SIGTERM now, SIGKILL when it is still there after graceMs. Finished
    // follows as usual, with `exitedNormally` false when a signal ended the child. Once the child
    // has ended, the run no longer waits for processes it left behind to close the pipe.
    void Stop(int graceMs = DefaultGraceMs);
    // From Start until Finished has been emitted.
    bool IsRunning() const;
    // The child's process id while it runs; 0 when there is none.
    qint64 ProcessId() const;
    // Complete once Finished has been emitted.
    const CommandResult &Result() const;

    static constexpr int DefaultGraceMs = 5000;

Q_SIGNALS:
    // Decoded text as it arrives; all the pieces of one run joined give its result's output
    // (the message too, when the program could not start).
    void OutputReceived(const QString &text);
    void Finished(const CommandResult &result);

private:
    void Fail(const QString &message);
    void OnReadable();
    void OnProcessEnded();
    void Drain();
    void EndPipe();
    void ConcludeWhenDone();
    void Conclude();
    void ReportOutput(const QString &text);
    void ReportDecodedOutput();

    QProcess *m_process = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    int m_readEnd = -1;
    QString m_name;
    cOutputDecoder m_decoder;
    qsizetype m_reported = 0;
    CommandResult m_result;
    QString m_failure;
    qint64 m_processId = 0;
    QTimer m_killTimer;
    QDeadlineTimer m_killDeadline;
    bool m_running = false;
    bool m_pipeEnded = false;
    bool m_processEnded = false;
    bool m_stopping = false;
    bool m_concluding = false;
};

// Runs a program in the working folder and waits for the child, keeping the windows painted.
// The first argument names the program: looked for on PATH (and, for "bcp", in Microsoft's tools
// folders); every other argument reaches the child whole, blanks, quotes and line breaks and all.
// The child's standard input is empty. A program that cannot be found or started gives one
// output line that names it and says why, and `started` false.
CommandResult RunCommandEx(const QStringList &arguments, const QString &workingFolder);
// The same for a command line, split into arguments by SplitCommandLine.
CommandResult RunCommandEx(const QString &command, const QString &workingFolder);
// The captured output alone.
QString RunCommand(const QString &command, const QString &workingFolder);
