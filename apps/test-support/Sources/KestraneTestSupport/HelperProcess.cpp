/*
 * Runs a child process and exchanges frames with it over its standard streams, each frame a 4-byte
 * length in host byte order followed by that many bytes. Outgoing bodies pass through frame() and
 * sendRaw(). Incoming bytes gather in m_output, from which helperProcessTakeFrame cuts whole
 * frames, so a frame split across reads waits there for its rest. runHelper() chains these steps
 * for one complete input.
 */
#include <KestraneTestSupport/HelperProcess.h>

#include <QDeadlineTimer>

#include <cstring>

namespace KestraneTestSupport {

namespace {

// Takes one whole frame off the front of the buffer.
std::optional<QByteArray> helperProcessTakeFrame(QByteArray& buffer)
{
    if (buffer.size() < 4)
        return std::nullopt;
    quint32 length = 0;
    std::memcpy(&length, buffer.constData(), 4);
    // A partial frame leaves the buffer untouched, so the caller can append and try again: body
    // "abc" needs 4 + 3 = 7 bytes, and with 6 the test 2 < 3 takes nothing.
    if (buffer.size() - 4 < static_cast<qsizetype>(length))
        return std::nullopt;
    QByteArray body = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return body;
}

} // namespace

QByteArray frame(const QByteArray& body)
{
    const auto length = static_cast<quint32>(body.size());
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + body;
}

HelperProcess::HelperProcess(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
    const QString& outputFile)
{
    if (!outputFile.isEmpty())
        m_process.setStandardOutputFile(outputFile);
    m_process.setProgram(executable);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    m_process.start();
    m_process.waitForStarted(10'000);
}

HelperProcess::~HelperProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }
}

void HelperProcess::send(const QByteArray& body)
{
    sendRaw(frame(body));
}

void HelperProcess::sendRaw(const QByteArray& bytes)
{
    m_process.write(bytes);
    m_process.waitForBytesWritten(10'000);
}

void HelperProcess::closeInput()
{
    m_process.closeWriteChannel();
}

std::optional<QByteArray> HelperProcess::reply(int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    for (;;) {
        m_output += m_process.readAllStandardOutput();
        // Looked for before the deadline and the exit, so a frame that came along with an earlier
        // one, or just before the process ended, is still returned.
        if (auto body = helperProcessTakeFrame(m_output))
            return body;
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return std::nullopt;
        m_process.waitForReadyRead(50);
    }
}

std::optional<int> HelperProcess::exitCode(int timeoutMilliseconds)
{
    // waitForFinished() returns false for a process that has already ended, so the state is tested
    // first.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMilliseconds))
        return std::nullopt;
    if (m_process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_process.exitCode();
}

QByteArray HelperProcess::standardError()
{
    return m_process.readAllStandardError();
}

QByteArray HelperProcess::remainingOutput()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

HelperRun runHelper(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
    const QByteArray& input)
{
    HelperProcess helper(executable, arguments, environment);
    helper.sendRaw(input);
    helper.closeInput();
    HelperRun run;
    // Waiting for the exit before reading lets the output be complete; on a timeout the run holds
    // what had come by then.
    run.exitCode = helper.exitCode();
    QByteArray output = helper.remainingOutput();
    while (auto body = helperProcessTakeFrame(output))
        run.replies.push_back(*body);
    run.trailingOutput = output;
    run.standardError = helper.standardError();
    return run;
}

} // namespace KestraneTestSupport
