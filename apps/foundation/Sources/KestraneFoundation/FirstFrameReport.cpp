/*
 * Records when main began, when the application object existed and when a window was first shown,
 * then prints these with a last reading once a first frame is drawn. markMain and install fill one
 * shared set of marks; install also puts an event filter on the application, which adds the show
 * time and, at the first expose, schedules the report and removes itself.
 */
#include <KestraneFoundation/FirstFrameReport.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace KestraneFoundation::FirstFrameReport {

namespace {

double firstFrameMonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double firstFrameCpuNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Readings of the start, 0 where not taken.
struct FirstFrameMarks {
    double main = 0;
    double mainCpu = 0;
    double application = 0;
    double shown = 0;
};

// The local static is built on first use, so markMain can fill it before the application object
// exists.
FirstFrameMarks& firstFrameMarks()
{
    static FirstFrameMarks marks;
    return marks;
}

class FirstExposeWatcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // On the application the filter sees events of objects of every kind. isWindowType holds
        // for a QWindow but not for a QWidget, so a widget's own Show is passed over.
        if (!watched->isWindowType())
            return false;
        // Zero means not taken, so the show of a later window leaves the first time in place.
        if (event->type() == QEvent::Show && firstFrameMarks().shown == 0)
            firstFrameMarks().shown = firstFrameMonotonicNow();
        if (event->type() == QEvent::Expose && !m_seen) {
            m_seen = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // A widget window paints and flushes its first frame while it
            // handles this expose: report on the next turn of the loop.
            QTimer::singleShot(0, this, [this] {
                const double frame = firstFrameMonotonicNow();
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                const double user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
                const double system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
                const FirstFrameMarks& marks = firstFrameMarks();
                std::printf("%s cpu=%.6f main=%.6f main_cpu=%.6f application=%.6f shown=%.6f frame=%.6f user=%.6f "
                            "system=%.6f faults=%ld\n",
                            marker, user + system, marks.main, marks.mainCpu, marks.application, marks.shown, frame, user,
                            system, usage.ru_minflt + usage.ru_majflt);
                // Standard output into a pipe is block buffered: without the flush a reader could
                // wait for the line until the process exits.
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

void markMain()
{
    if (qEnvironmentVariableIsEmpty(environmentVariable))
        return;
    firstFrameMarks().main = firstFrameMonotonicNow();
    firstFrameMarks().mainCpu = firstFrameCpuNow();
}

void install()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || qEnvironmentVariableIsEmpty(environmentVariable))
        return;
    firstFrameMarks().application = firstFrameMonotonicNow();
    // The application is the parent, so it frees the watcher if no window is ever exposed.
    application->installEventFilter(new FirstExposeWatcher(application));
}

} // namespace KestraneFoundation::FirstFrameReport
