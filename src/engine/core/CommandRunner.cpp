// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/CommandRunner.h"

#include "engine/core/cOutputDecoder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaMethod>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace
{
// Bytes that one read of the pipe takes at most, and the size asked for the pipe.
constexpr int ReadBytes = 256 * 1024;
constexpr int PipeBytes = 1024 * 1024;
// How long the runner goes on reading a child's output before the event loop takes a turn.
constexpr int DrainSliceMs = 10;

// A file descriptor that is closed when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int Get() const { return m_descriptor; }
    void Close()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor;
};

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

QList<CommandArgument> ParseCommandLine(const QString &commandLine)
{
    const QChar quote = QLatin1Char('"');
    const QChar backslash = QLatin1Char('\\');
    QList<CommandArgument> arguments;
    CommandArgument current;
    bool inArgument = false;
    bool inQuotes = false;
    const qsizetype length = commandLine.size();
    qsizetype i = 0;
    while (i < length) {
        const QChar c = commandLine.at(i);
        if (IsBlank(c) && !inQuotes) {
            if (inArgument) {
                current.end = i;
                arguments.append(current);
                current = CommandArgument();
                inArgument = false;
            }
            ++i;
            continue;
        }
        if (!inArgument) {
            current.start = i;
            inArgument = true;
        }
        if (c == backslash) {
            qsizetype count = 0;
            while (i + count < length && commandLine.at(i + count) == backslash)
                ++count;
            i += count;
            if (i < length && commandLine.at(i) == quote) {
                // 2n backslashes and a quote: n backslashes, and the quote groups;
                // 2n+1: n backslashes and a literal quote.
                current.value.append(QString(count / 2, backslash));
                if (count % 2) {
                    current.value.append(quote);
                    ++i;
                }
            } else {
                current.value.append(QString(count, backslash));
            }
            continue;
        }
        if (c == quote) {
            if (inQuotes && i + 1 < length && commandLine.at(i + 1) == quote) {
                // Two quotes inside a quoted part stand for one, and the part goes on.
                current.value.append(quote);
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        current.value.append(c);
        ++i;
    }
    if (inArgument) {
        current.end = length;
        arguments.append(current);
    }
    return arguments;
}

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList values;
    for (const CommandArgument &argument : ParseCommandLine(commandLine))
        values.append(argument.value);
    return values;
}

QString QuoteArgument(const QString &value, bool always)
{
    const QChar quote = QLatin1Char('"');
    const QChar backslash = QLatin1Char('\\');
    const bool needed = value.isEmpty() || value.contains(QLatin1Char(' ')) ||
                        value.contains(QLatin1Char('\t')) || value.contains(QLatin1Char('\n')) ||
                        value.contains(QLatin1Char('\r')) || value.contains(quote);
    if (!needed && !always)
        return value;
    QString result = quote;
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == backslash) {
            ++backslashes;
            continue;
        }
        if (c == quote) {
            result.append(QString(backslashes * 2 + 1, backslash));
            result.append(quote);
        } else {
            result.append(QString(backslashes, backslash));
            result.append(c);
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled, so that the quote still closes.
    result.append(QString(backslashes * 2, backslash));
    result.append(quote);
    return result;
}

QString JoinCommandLine(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(QuoteArgument(argument));
    return quoted.join(QLatin1Char(' '));
}

QString FindProgram(const QString &program, const QString &workingFolder,
                    const QStringList &furtherFolders)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(QDir(workingFolder).absoluteFilePath(program));
        return file.isFile() ? file.absoluteFilePath() : QString();
    }
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty() && !furtherFolders.isEmpty())
        found = QStandardPaths::findExecutable(program, furtherFolders);
    return found;
}

CommandResult RunCommandEx(const QString &command, const QString &workingFolder)
{
    return RunCommandEx(SplitCommandLine(command), workingFolder);
}

namespace
{
// Why the program that the arguments name cannot run, as one line that names it; empty when it
// can, and then `program` is the executable found.
QString StartFailure(const QStringList &arguments, const QString &workingFolder, QString &program)
{
    if (arguments.isEmpty())
        return QStringLiteral("No program to run: the command line is empty.\n");
    const QString &name = arguments.first();
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir()) {
        return QStringLiteral("%1: could not start: the working folder \"%2\" does not "
                              "exist.\n")
            .arg(name, workingFolder);
    }
    program = FindProgram(name, workingFolder);
    if (program.isEmpty())
        return QStringLiteral("%1: command not found\n").arg(name);
    // Checked here rather than left to the start: Qt 6.4's QProcess keeps a pipe open after
    // every start that fails in exec.
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0) {
        return QStringLiteral("%1: could not start: %2\n")
            .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return QString();
}
} // namespace

CommandRun::CommandRun(QObject *parent) : QObject(parent)
{
    m_killTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early: the child gets its whole grace time before SIGKILL.
    m_killTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->kill();
    });
}

CommandRun::~CommandRun()
{
    blockSignals(true);
    m_killTimer.stop();
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            if (!m_stopping) {
                m_process->terminate();
                m_killDeadline = QDeadlineTimer(DefaultGraceMs);
            }
            if (!m_process->waitForFinished(
                    int(std::max<qint64>(0, m_killDeadline.remainingTime())))) {
                m_process->kill();
                m_process->waitForFinished(-1);
            }
        }
    }
    EndPipe();
}

bool CommandRun::IsRunning() const
{
    return m_running;
}

qint64 CommandRun::ProcessId() const
{
    return m_processId;
}

const CommandResult &CommandRun::Result() const
{
    return m_result;
}

bool CommandRun::Start(const QStringList &commandArguments, const QString &workingFolder)
{
    if (m_running)
        return false;
    // What the previous run left: its process has ended and its pipe is closed.
    delete m_process;
    m_process = nullptr;
    m_decoder = cOutputDecoder();
    m_reported = 0;
    m_result = CommandResult();
    m_failure.clear();
    m_processId = 0;
    m_pipeEnded = false;
    m_processEnded = false;
    m_stopping = false;
    m_concluding = false;
    m_running = true;

    QString program;
    const QString failure = StartFailure(commandArguments, workingFolder, program);
    if (!failure.isEmpty()) {
        Fail(failure);
        return true;
    }
    QStringList arguments = commandArguments;
    m_name = arguments.takeFirst();

    // The child writes both its streams into one pipe of ours, so that they arrive in the order
    // written; the pipe ends when every holder of its write end has ended. Both ends are closed
    // on exec, so that no other child, of this run or of another started meanwhile, holds them:
    // a sibling holding this run's write end would keep its pipe open after its child ended.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        Fail(QStringLiteral("%1: could not start: %2\n")
                 .arg(m_name, QString::fromLocal8Bit(std::strerror(errno))));
        return true;
    }
    m_readEnd = ends[0];
    FileDescriptor writeEnd(ends[1]);
    ::fcntl(m_readEnd, F_SETFL, ::fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
    // A larger pipe lets a talkative child run on longer between two turns of the event loop;
    // where the system refuses, the pipe keeps its size.
    ::fcntl(writeEnd.Get(), F_SETPIPE_SZ, PipeBytes);

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    if (!workingFolder.isEmpty())
        m_process->setWorkingDirectory(workingFolder);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A tool that asks for a password reads end-of-file instead of waiting for an answer that
    // no one can type.
    m_process->setStandardInputFile(QProcess::nullDevice());
    const int childOutput = writeEnd.Get();
    m_process->setChildProcessModifier([childOutput] {
        ::dup2(childOutput, STDOUT_FILENO);
        ::dup2(childOutput, STDERR_FILENO);
    });
    connect(m_process, &QProcess::finished, this, &CommandRun::OnProcessEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !m_processEnded) {
            m_processId = 0;
            m_processEnded = true;
            Fail(QStringLiteral("%1: could not start: %2\n").arg(m_name, m_process->errorString()));
        }
    });

    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommandRun::OnReadable);

    m_process->start(QIODevice::ReadOnly);
    // The child has its copy from the fork: ours goes at once, so that the pipe ends with it.
    writeEnd.Close();
    if (!m_processEnded)
        m_processId = m_process->processId();
    return true;
}

void CommandRun::Stop(int graceMs)
{
    if (!m_running || m_concluding)
        return;
    const bool wasStopping = m_stopping;
    m_stopping = true;
    if (m_process && !m_processEnded && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!wasStopping || graceMs < m_killDeadline.remainingTime()) {
            m_killDeadline = QDeadlineTimer(std::max(0, graceMs));
            m_killTimer.start(std::max(0, graceMs));
        }
    } else if (m_processEnded && !m_pipeEnded) {
        // Only what the child left behind still holds the pipe: what it has written is taken,
        // and the run ends without waiting for it.
        Drain();
        EndPipe();
        ConcludeWhenDone();
    }
}

void CommandRun::Fail(const QString &message)
{
    m_failure = message;
    EndPipe();
    ConcludeWhenDone();
}

void CommandRun::OnReadable()
{
    Drain();
    if (m_pipeEnded) {
        EndPipe();
        ConcludeWhenDone();
    }
    // Last: a receiver may delete this run (with deleteLater).
    ReportDecodedOutput();
}

void CommandRun::OnProcessEnded()
{
    if (m_processEnded)
        return;
    m_processEnded = true;
    m_processId = 0;
    m_killTimer.stop();
    m_result.exitedNormally = m_process->exitStatus() == QProcess::NormalExit;
    m_result.exitCode = m_result.exitedNormally ? m_process->exitCode() : -1;
    if (m_stopping && !m_pipeEnded) {
        // Stopped: processes that the child left behind are not waited for.
        Drain();
        EndPipe();
    }
    ConcludeWhenDone();
    ReportDecodedOutput();
}

void CommandRun::Drain()
{
    // Takes what the pipe holds and what comes in soon after, for at most one time slice, so that
    // a talkative child costs few turns of the event loop and the windows still repaint between
    // slices. The bytes go to the decoder in chunks of at most ChunkSize.
    // One buffer per thread, kept: a fresh one would cost its page faults on every run.
    thread_local const std::unique_ptr<char[]> buffer(new char[ReadBytes]);
    const QDeadlineTimer slice(DrainSliceMs);
    while (!m_pipeEnded && m_readEnd >= 0) {
        const ssize_t count = ::read(m_readEnd, buffer.get(), ReadBytes);
        if (count > 0) {
            for (ssize_t at = 0; at < count; at += cOutputDecoder::ChunkSize)
                m_decoder.Append(buffer.get() + at,
                                 std::min<ssize_t>(cOutputDecoder::ChunkSize, count - at));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const qint64 left = slice.remainingTime();
            pollfd ready = {m_readEnd, POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0)
                return;
        } else {
            // End of file, or an error that ends the pipe for us all the same.
            m_pipeEnded = true;
        }
    }
}

void CommandRun::EndPipe()
{
    m_pipeEnded = true;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_readEnd >= 0)
        ::close(m_readEnd);
    m_readEnd = -1;
}

void CommandRun::ConcludeWhenDone()
{
    if (m_concluding || !m_pipeEnded || (m_process && !m_processEnded))
        return;
    m_concluding = true;
    // From the event loop, never from inside Start or a receiver's call to Stop; dropped when the
    // run is destroyed first.
    QMetaObject::invokeMethod(this, &CommandRun::Conclude, Qt::QueuedConnection);
}

void CommandRun::Conclude()
{
    if (m_failure.isEmpty()) {
        m_result.started = true;
        m_result.output = m_decoder.Finish();
        if (m_result.output.size() > m_reported)
            ReportOutput(m_result.output.mid(m_reported));
    } else {
        m_result = CommandResult();
        m_result.output = m_failure;
        ReportOutput(m_failure);
    }
    m_decoder = cOutputDecoder();
    m_running = false;
    emit Finished(m_result);
}

void CommandRun::ReportOutput(const QString &text)
{
    m_reported += text.size();
    emit OutputReceived(text);
}

void CommandRun::ReportDecodedOutput()
{
    // Only for a receiver: the blocking runner takes the whole text at the end, without copies.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&CommandRun::OutputReceived);
    if (!isSignalConnected(signal))
        return;
    const QStringView text = m_decoder.Text();
    if (text.size() > m_reported)
        ReportOutput(text.mid(m_reported).toString());
}

CommandResult RunCommandEx(const QStringList &arguments, const QString &workingFolder)
{
    // What fails before any child is told at once, without a turn of the event loop.
    QString program;
    const QString failure = StartFailure(arguments, workingFolder, program);
    if (!failure.isEmpty()) {
        CommandResult result;
        result.output = failure;
        return result;
    }
    CommandRun run;
    QEventLoop loop;
    QObject::connect(&run, &CommandRun::Finished, &loop, &QEventLoop::quit);
    run.Start(arguments, workingFolder);
    // Paint and timer events go on while the child runs; user input waits until it has ended,
    // so nothing can start a second transfer meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return run.Result();
}

QString RunCommand(const QString &command, const QString &workingFolder)
{
    return RunCommandEx(command, workingFolder).output;
}
