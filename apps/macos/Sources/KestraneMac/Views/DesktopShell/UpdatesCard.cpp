/*
 * Shows the state of the app updater and hands two user actions on to it, the automatic-update
 * switch and the manual check. The constructor builds the widgets without their changing contents,
 * connects three change signals of the coordinator to render() and calls it once. From then on
 * render() alone fills in texts, check mark, progress bar and enabled states, reading them afresh
 * from the coordinator. A click calls the coordinator and does not itself decide what the card
 * shows.
 */
#include <KestraneMac/Views/DesktopShell/UpdatesCard.h>

#include <KestraneMac/App/KestraneBuildInformation.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

// The switch has no default case, so a compiler that checks enum switches can point out a newly
// added status here. render() uses the text both for the label and as the progress bar's
// accessible name.
QString UpdatesCard::statusText(KestraneUpdateStatus status)
{
    switch (status) {
    case KestraneUpdateStatus::disabled:
        return QStringLiteral("Updates are disabled for this build.");
    case KestraneUpdateStatus::idle:
        return QStringLiteral("Kestrane checks for updates every 24 hours.");
    case KestraneUpdateStatus::checking:
        return QStringLiteral("Checking for updates\u2026");
    case KestraneUpdateStatus::downloading:
        return QStringLiteral("Downloading update\u2026");
    case KestraneUpdateStatus::readyToInstall:
        return QStringLiteral("Update downloaded. It will install when you quit Kestrane.");
    case KestraneUpdateStatus::waitingForSafeQuit:
        return QStringLiteral("Update ready. Finish the capture or call, then quit Kestrane to install.");
    case KestraneUpdateStatus::failed:
        return QStringLiteral("The update could not be completed. Kestrane will try again later.");
    }
    // Reached only with a value that matches none of the cases, since each of them returns.
    return {};
}

// Counts only the two states with work under way. The ready and waiting states need the user to
// quit, so a moving bar would mislead there.
bool UpdatesCard::showsProgress(KestraneUpdateStatus status)
{
    return status == KestraneUpdateStatus::checking || status == KestraneUpdateStatus::downloading;
}

// An empty versionLine is replaced here, once, because render() calls m_versionLine without
// testing it and calling an empty std::function throws.
UpdatesCard::UpdatesCard(KestraneUpdateCoordinator& coordinator, VersionLine versionLine, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(&coordinator)
    , m_versionLine(versionLine ? std::move(versionLine) : VersionLine([] { return KestraneBuildInformation::current().summary(); }))
{
    setObjectName(QStringLiteral("settings.updates"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_automatic = new QCheckBox(QStringLiteral("Download and install updates automatically"), this);
    m_automatic->setObjectName(QStringLiteral("settings.updates.automatic"));
    // Uses clicked rather than toggled: render() calls setChecked(), which can emit toggled but
    // not clicked, so showing the coordinator's value does not write it back.
    connect(m_automatic, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_coordinator)
            m_coordinator->setAutomaticallyDownloadsUpdates(checked);
        // The switch shows what the coordinator holds, not the click.
        render();
    });
    column->addWidget(m_automatic);

    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_status = ScreenParts::label(QString(), KestraneFont::ktInterface(), KestraneColor::textSecondary(),
                                  QStringLiteral("settings.updates.status"), this);
    texts->addWidget(m_status);
    m_version = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textTertiary(),
                                   QStringLiteral("settings.updates.version"), this);
    texts->addWidget(m_version);
    row->addLayout(texts);
    // The stretch sits left of the progress bar and the button, so "Check Now" stays at the right
    // edge when the bar appears or goes.
    row->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("settings.updates.progress"));
    // Equal minimum and maximum make Qt show a busy bar without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(28, 4);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_check = ScreenParts::quietButton(QStringLiteral("Check Now"), QStringLiteral("settings.updates.check"), this);
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_coordinator)
            m_coordinator->checkForUpdates();
    });
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // The braced list needs one common type, so the signals must share a signature; one with other
    // parameters needs its own connect().
    for (auto signal : {&KestraneUpdateCoordinator::statusChanged, &KestraneUpdateCoordinator::canCheckForUpdatesChanged,
                        &KestraneUpdateCoordinator::automaticallyDownloadsUpdatesChanged})
        connect(&coordinator, signal, this, &UpdatesCard::render);
    // Has to come after the last widget is made, as render() uses them all without null checks.
    render();
}

void UpdatesCard::render()
{
    // The pointer turns null when the coordinator is destroyed; the card then keeps what it last
    // showed.
    if (!m_coordinator)
        return;
    const KestraneUpdateStatus status = m_coordinator->status();
    m_automatic->setChecked(m_coordinator->automaticallyDownloadsUpdates());
    m_automatic->setEnabled(m_coordinator->channel() != KestraneUpdateChannel::disabled);
    m_status->setText(statusText(status));
    m_version->setText(m_versionLine());
    m_progress->setVisible(showsProgress(status));
    m_progress->setAccessibleName(statusText(status));
    m_check->setEnabled(m_coordinator->canCheckForUpdates());
}

} // namespace KestraneMac
