#include <KestraneFoundation/FirstFrameReport.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace KestraneFoundation::FirstFrameReport {

namespace {

class FirstExposeWatcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType() && !m_seen) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // A widget window paints and flushes its first frame while it
            // handles this expose: report on the next turn of the loop.
            QTimer::singleShot(0, this, [this] {
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
                std::printf("%s cpu=%.6f\n", marker, cpu);
                std::fflush(stdout);
                deleteLater();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void install()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || qEnvironmentVariableIsEmpty(environmentVariable))
        return;
    application->installEventFilter(new FirstExposeWatcher(application));
}

} // namespace KestraneFoundation::FirstFrameReport
