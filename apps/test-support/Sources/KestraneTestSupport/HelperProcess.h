#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace KestraneTestSupport {

// A built native-messaging helper, run as Chrome runs it: origin as the first
// argument, length-prefixed frames on standard input and output.
class HelperProcess {
public:
    // Standard output goes to outputFile when one is given.
    HelperProcess(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
        const QString& outputFile = QString());
    ~HelperProcess();

    void send(const QByteArray& body);
    void sendRaw(const QByteArray& bytes);
    void closeInput();
    // The next reply frame, or none when none arrives in time.
    std::optional<QByteArray> reply(int timeoutMilliseconds = 10'000);
    // Waits for the exit; none when the helper did not exit normally in time.
    std::optional<int> exitCode(int timeoutMilliseconds = 10'000);
    QByteArray standardError();
    // Output bytes not taken by reply().
    QByteArray remainingOutput();

private:
    QProcess m_process;
    QByteArray m_output;
};

struct HelperRun {
    std::optional<int> exitCode;
    std::vector<QByteArray> replies;
    QByteArray trailingOutput; // bytes that are not whole frames
    QByteArray standardError;
};

// Runs the helper over the given input to its end.
HelperRun runHelper(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
    const QByteArray& input);

QByteArray frame(const QByteArray& body);

} // namespace KestraneTestSupport
