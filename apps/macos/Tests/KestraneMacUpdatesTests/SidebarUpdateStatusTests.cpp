// The sidebar's update card: presentation by table, then the widget driven by
// object name against a coordinator whose status comes from its callbacks.
#include <KestraneDesignSystem/KestraneTheme.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Updates/SidebarUpdateStatus.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace SidebarUpdateStatusTests {

using KestraneMac::KestraneUpdateChannel;
using KestraneMac::KestraneUpdateCoordinator;
using KestraneMac::KestraneUpdateStatus;
using KestraneMac::SidebarUpdatePresentation;
using KestraneMac::SidebarUpdateStatus;

// Checks the sidebar's update card at two levels: the plain function that turns a status into a
// card, and the widget that shows it. The widget tests run a real coordinator over this small
// backend, which only counts checks and answers with a settable flag. A test moves the status by
// calling the coordinator's callbacks, then finds the card's parts by object name and clicks or
// reads them. The last test draws three cards into an image for viewing.
class SidebarUpdateTestBackend final : public KestraneMac::UpdaterBackend {
public:
    void startUpdater() override {}
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    // Changing this alone tells nobody: a test must also emit canCheckForUpdatesChanged and
    // process events before the coordinator's copy follows.
    bool canCheck = true;
    int checks = 0;
};

const QString sidebarCaptureMessage = QStringLiteral("Finish or discard the active capture first.");

TEST(SidebarUpdatePresentationRules, ByTable)
{
    const auto safe = [] { return true; };
    const auto unsafe = [] { return false; };
    const auto message = [] { return sidebarCaptureMessage; };
    using Tone = SidebarUpdatePresentation::Tone;
    using Action = SidebarUpdatePresentation::Action;
    const SidebarUpdatePresentation ready{Tone::ready, "arrow.down.circle.fill", "Update ready", "Quit Kestrane to install it.",
                                          "Quit & Update", Action::quitAndUpdate, true};
    // The reason is the capture message supplied by the caller, and the button stays visible but
    // disabled, since quitting would interrupt the capture.
    const SidebarUpdatePresentation waiting{Tone::waiting, "clock.fill", "Update waiting", sidebarCaptureMessage,
                                            "Quit & Update", Action::quitAndUpdate, false};
    const SidebarUpdatePresentation failed{Tone::failed, "exclamationmark.triangle.fill", "Update didn't finish",
                                           "Kestrane will try again automatically.", "Retry", Action::retry, true};
    // Differs from the failed card in the button alone: the card is still shown when the updater
    // cannot check, but Retry cannot be pressed.
    auto failedDisabled = failed;
    failedDisabled.actionEnabled = false;
    struct Case {
        KestraneUpdateStatus status;
        std::optional<KestraneUpdateStatus> dismissed;
        bool safe;
        bool canCheck;
        std::optional<SidebarUpdatePresentation> expected;
    };
    // An empty expectation means no card. Between ready and waiting, the current safety decides
    // rather than the status: waitingForSafeQuit with safe true already gives the ready card. A
    // dismissal hides only the status it was made for, so failed after a dismissed readyToInstall
    // is shown again.
    const std::vector<Case> cases{
        {KestraneUpdateStatus::idle, {}, true, true, {}},
        {KestraneUpdateStatus::checking, {}, true, true, {}},
        {KestraneUpdateStatus::downloading, {}, true, true, {}},
        {KestraneUpdateStatus::disabled, {}, true, true, {}},
        {KestraneUpdateStatus::readyToInstall, {}, true, true, ready},
        {KestraneUpdateStatus::waitingForSafeQuit, {}, true, true, ready},
        {KestraneUpdateStatus::readyToInstall, {}, false, true, waiting},
        {KestraneUpdateStatus::waitingForSafeQuit, {}, false, false, waiting},
        {KestraneUpdateStatus::failed, {}, false, true, failed},
        {KestraneUpdateStatus::failed, {}, true, false, failedDisabled},
        {KestraneUpdateStatus::failed, KestraneUpdateStatus::failed, true, true, {}},
        {KestraneUpdateStatus::failed, KestraneUpdateStatus::readyToInstall, true, true, failed},
    };
    for (const auto& test : cases) {
        // Counts the calls of the safety callback, to check when it is asked as well as what it
        // leads to.
        int asked = 0;
        const std::function<bool()> ask = [&] {
            ++asked;
            return test.safe ? safe() : unsafe();
        };
        EXPECT_EQ(SidebarUpdatePresentation::make(test.status, test.dismissed, ask, message, test.canCheck), test.expected)
            << qPrintable(KestraneMac::rawValue(test.status));
        // Quit safety matters to a downloaded update only.
        const bool downloaded = test.status == KestraneUpdateStatus::readyToInstall
            || test.status == KestraneUpdateStatus::waitingForSafeQuit;
        // An empty dismissal differs from every status, so an undismissed readyToInstall expects
        // one call while failed or idle expects none.
        EXPECT_EQ(asked, downloaded && test.dismissed != test.status ? 1 : 0);
    }
}

struct SidebarUpdateHarness {
    SidebarUpdateHarness()
        : coordinator(KestraneUpdateChannel::dev, [this] { return safe; },
                      [this](KestraneMac::UpdaterDelegate&) {
                          auto made = std::make_unique<SidebarUpdateTestBackend>();
                          backend = made.get();
                          return made;
                      })
        , view(coordinator, {[this] { return safe; }, [] { return sidebarCaptureMessage; }, [this] { ++quits; }})
    {
        coordinator.start();
        // Runs the refresh queued by start, so that the coordinator knows the updater can check
        // before a test begins.
        QCoreApplication::processEvents();
        view.setFixedWidth(260);
    }
    template <class T>
    T* child(const char* name)
    {
        // Gives null when no child has both this name and this type, so the names here must match
        // those set by the widget.
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    bool safe = true;
    int quits = 0;
    SidebarUpdateTestBackend* backend = nullptr;
    // Declared before the view, which is built on it, so the view is destroyed first.
    KestraneUpdateCoordinator coordinator;
    SidebarUpdateStatus view;
};

TEST(SidebarUpdateStatusView, WaitingCardTurnsReadyWhenTheRecordingEnds)
{
    SidebarUpdateHarness h;
    // The view itself is never shown in this test, so isVisible would be false in any case.
    // isVisibleTo asks whether the card would appear if the view did.
    EXPECT_FALSE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));
    // A hidden card must leave no gap in the sidebar; the bottom margin of 8 comes only with a
    // visible card.
    EXPECT_EQ(h.view.layout()->contentsMargins().bottom(), 0);

    // Set before the status changes, because the card reads the safety when it updates and the
    // flag sends no signal of its own.
    h.safe = false;
    h.coordinator.didDownloadUpdate();
    auto* action = h.child<QPushButton>("sidebarUpdateAction");
    EXPECT_TRUE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));
    EXPECT_EQ(h.view.layout()->contentsMargins().bottom(), 8);
    EXPECT_EQ(h.child<QLabel>("sidebarUpdateTitle")->text(), QStringLiteral("Update waiting"));
    EXPECT_EQ(h.child<QLabel>("sidebarUpdateReason")->text(), sidebarCaptureMessage);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), sidebarCaptureMessage);
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Quit Kestrane and install update"));

    // The recording ends: the owner refreshes, the status stays.
    h.safe = true;
    // Nothing announces the change of safety, so the card would keep saying "Update waiting"
    // without this call.
    h.view.refresh();
    EXPECT_EQ(h.child<QLabel>("sidebarUpdateTitle")->text(), QStringLiteral("Update ready"));
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->toolTip(), QStringLiteral("Quit Kestrane and install the downloaded update"));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(h.quits, 1);
    // The click only asks the owner to quit, through the callback that counts quits; the card does
    // not move the update's status itself.
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::readyToInstall);
}

TEST(SidebarUpdateStatusView, DismissalLastsUntilTheStatusChanges)
{
    SidebarUpdateHarness h;
    h.safe = false;
    // Postponing the relaunch is how the status gets to waitingForSafeQuit.
    EXPECT_TRUE(h.coordinator.shouldPostponeRelaunch([] {}));
    QTest::mouseClick(h.child<QToolButton>("sidebarUpdateDismiss"), Qt::LeftButton);
    EXPECT_FALSE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));
    EXPECT_EQ(h.view.dismissedStatus(), KestraneUpdateStatus::waitingForSafeQuit);
    h.safe = true;
    // The refresh would now choose the ready card, but the status is still the dismissed one, so
    // the card stays hidden.
    h.view.refresh();
    EXPECT_FALSE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));

    // The held relaunch resumes: a new status brings the card back.
    EXPECT_TRUE(h.coordinator.resumePostponedRelaunchIfNeeded());
    // Resuming moves the status to readyToInstall. That change clears the dismissal, and the card
    // returns without a call to refresh.
    EXPECT_EQ(h.view.dismissedStatus(), std::nullopt);
    EXPECT_TRUE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));
    EXPECT_EQ(h.child<QLabel>("sidebarUpdateTitle")->text(), QStringLiteral("Update ready"));
}

TEST(SidebarUpdateStatusView, FailedCardRetriesWhenTheUpdaterCanCheck)
{
    SidebarUpdateHarness h;
    h.backend->canCheck = false;
    emit h.backend->canCheckForUpdatesChanged();
    // The coordinator takes the new value through a queued refresh, so the card must not be judged
    // before events have run.
    QCoreApplication::processEvents();
    h.coordinator.downloadFailed(KestraneMac::UpdaterErrors::make(2001, QStringLiteral("UpdateDownloadError"), {}));
    auto* action = h.child<QPushButton>("sidebarUpdateAction");
    EXPECT_EQ(action->text(), QStringLiteral("Retry"));
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Retry update"));
    EXPECT_FALSE(action->isEnabled());
    h.backend->canCheck = true;
    emit h.backend->canCheckForUpdatesChanged();
    QCoreApplication::processEvents();
    // The button follows the updater's report by itself, with no refresh call from the test.
    EXPECT_TRUE(action->isEnabled());
    QTest::mouseClick(action, Qt::LeftButton);
    // Retry goes through the coordinator to the updater as a user check. The status becomes
    // checking, which has no card, so the failed card disappears.
    EXPECT_EQ(h.backend->checks, 1);
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::checking);
    EXPECT_FALSE(h.child<QWidget>("sidebarUpdateCard")->isVisibleTo(&h.view));
}

TEST(SidebarUpdateStatusView, GalleryOfTheThreeCards)
{
    KestraneMac::KestraneTheme::install();
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("sidebarUpdateGallery"));
    // A palette, not a style sheet: a sheet would replace the buttons' own style.
    QPalette galleryPalette = gallery.palette();
    galleryPalette.setColor(QPalette::Window, QColor(QStringLiteral("white")));
    gallery.setPalette(galleryPalette);
    gallery.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&gallery);
    // Held by pointer because a harness contains QObjects, which cannot be copied or moved when
    // the vector grows.
    std::vector<std::unique_ptr<SidebarUpdateHarness>> harnesses;
    for (int i = 0; i < 3; ++i) {
        auto h = std::make_unique<SidebarUpdateHarness>();
        // Index 0 gives the ready card, 1 the waiting card and 2 the failed one. The flag is set
        // before the callback below so that the card is built with it.
        h->safe = i != 1;
        if (i == 2)
            h->coordinator.downloadFailed(KestraneMac::UpdaterErrors::make(2001, QStringLiteral("UpdateDownloadError"), {}));
        else
            h->coordinator.didDownloadUpdate();
        h->view.setParent(&gallery);
        column->addWidget(&h->view);
        harnesses.push_back(std::move(h));
    }
    gallery.show();
    // The grab waits until the window is really on screen, so that layout and styling are done
    // before the image is taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sidebar-update-status.png"));
    ASSERT_TRUE(gallery.grab().save(path));
    std::cout << "Sidebar update cards written to " << path.toStdString() << std::endl;
    // Each view is a member of its harness, while a QWidget deletes its children as heap objects.
    // Taking the views back ends the gallery's ownership before either is destroyed.
    for (auto& h : harnesses)
        h->view.setParent(nullptr);
}

} // namespace SidebarUpdateStatusTests
