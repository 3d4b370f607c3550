#pragma once

#include <KestraneMac/Updates/UpdaterBackend.h>

namespace KestraneMacTests {

// An updater that records what it is asked and reports what the test sets.
class FakeUpdaterBackend final : public KestraneMac::UpdaterBackend {
public:
    void startUpdater() override
    {
        ++starts;
        started = true;
        emit canCheckForUpdatesChanged();
    }
    void checkForUpdates() override { ++userChecks; }
    bool canCheckForUpdates() const override { return started && canCheck; }
    bool automaticallyDownloadsUpdates() const override { return automatic; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override
    {
        automatic = enabled;
        emit automaticallyDownloadsUpdatesChanged();
    }
    // The updater's own answer to whether a check is possible changed.
    void report(bool check)
    {
        canCheck = check;
        emit canCheckForUpdatesChanged();
    }

    int starts = 0;
    int userChecks = 0;
    bool started = false;
    bool canCheck = true;
    bool automatic = false;
};

} // namespace KestraneMacTests
