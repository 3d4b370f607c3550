/*
 * Shows the sidebar's notice about an update and passes its button press on.
 * SidebarUpdatePresentation::make() picks the wording and action from the status, the dismissal
 * and the quit safety, and refresh() stores the result and either fills the card or hides it.
 * Coordinator signals, the dismiss button and the owner all lead to refresh(). act() then works
 * from the stored presentation, sending a retry to the coordinator and a quit to the owner's
 * callback.
 */
#include <KestraneMac/Updates/SidebarUpdateStatus.h>

#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace SidebarUpdateStatusDetail {

// The card's rounded inset background with its hairline.
class SidebarUpdateCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps it whole: at width
        // 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(KestraneColor::borderHairline(), 1));
        painter.setBrush(KestraneColor::inset());
        painter.drawRoundedRect(frame, 8, 8);
    }
};

QColor sidebarUpdateToneColor(SidebarUpdatePresentation::Tone tone)
{
    switch (tone) {
    case SidebarUpdatePresentation::Tone::ready:
        return KestraneColor::textPrimary();
    case SidebarUpdatePresentation::Tone::waiting:
        return KestraneColor::warning();
    case SidebarUpdatePresentation::Tone::failed:
        return KestraneColor::destructive();
    }
    return KestraneColor::textPrimary();
}

QPixmap sidebarUpdateSymbol(const QString& name, const QColor& colour, int side, qreal ratio)
{
    QPixmap mask = KestraneSymbol::icon(name).pixmap(QSize(side, side), ratio);
    QPainter painter(&mask);
    // SourceIn keeps the symbol's transparency and replaces its colour, so one icon serves for
    // every tone.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in device pixels while the painter works in logical ones. At ratio 2 a
    // symbol of side 15 is filled with 30 by 30 logical units, more than needed, and the pixmap
    // clips the rest.
    painter.fillRect(mask.rect(), colour);
    return mask;
}

} // namespace SidebarUpdateStatusDetail

std::optional<SidebarUpdatePresentation>
SidebarUpdatePresentation::make(KestraneUpdateStatus status, std::optional<KestraneUpdateStatus> dismissedStatus,
                                const std::function<bool()>& canTerminateSafely,
                                const std::function<QString()>& blockedUpdateMessage, bool canCheckForUpdates)
{
    // An empty dismissal equals no status. Returning here also spares the two callbacks for a
    // notice that will not show.
    if (dismissedStatus == status)
        return std::nullopt;
    switch (status) {
    case KestraneUpdateStatus::readyToInstall:
    // Both statuses share a branch because the quit safety at this moment decides the wording. A
    // held update turns to "Update ready" once quitting is safe, and a ready one shows as waiting
    // while it is not.
    case KestraneUpdateStatus::waitingForSafeQuit: {
        SidebarUpdatePresentation p;
        p.actionTitle = QStringLiteral("Quit & Update");
        p.action = Action::quitAndUpdate;
        // A missing predicate counts as unsafe, as it does in the coordinator.
        if (canTerminateSafely && canTerminateSafely()) {
            p.tone = Tone::ready;
            p.systemImage = QStringLiteral("arrow.down.circle.fill");
            p.title = QStringLiteral("Update ready");
            p.reason = QStringLiteral("Quit Kestrane to install it.");
            p.actionEnabled = true;
        } else {
            p.tone = Tone::waiting;
            p.systemImage = QStringLiteral("clock.fill");
            p.title = QStringLiteral("Update waiting");
            p.reason = blockedUpdateMessage ? blockedUpdateMessage() : QString();
            p.actionEnabled = false;
        }
        return p;
    }
    case KestraneUpdateStatus::failed: {
        SidebarUpdatePresentation p;
        p.tone = Tone::failed;
        p.systemImage = QStringLiteral("exclamationmark.triangle.fill");
        p.title = QStringLiteral("Update didn't finish");
        p.reason = QStringLiteral("Kestrane will try again automatically.");
        p.actionTitle = QStringLiteral("Retry");
        p.action = Action::retry;
        // The coordinator ignores checkForUpdates() while no check can start, so the button is
        // disabled for that time.
        p.actionEnabled = canCheckForUpdates;
        return p;
    }
    // Listed one by one without a default, so a compiler that warns about unhandled enum values
    // can point here when a status is added.
    case KestraneUpdateStatus::disabled:
    case KestraneUpdateStatus::idle:
    case KestraneUpdateStatus::checking:
    case KestraneUpdateStatus::downloading:
        return std::nullopt;
    }
    return std::nullopt;
}

SidebarUpdateStatus::SidebarUpdateStatus(KestraneUpdateCoordinator& updates, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_updates(&updates), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("sidebarUpdateStatus"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The card is a child of its own so that refresh() can hide it while this widget and its outer
    // layout stay in place.
    m_card = new SidebarUpdateStatusDetail::SidebarUpdateCard(this);
    m_card->setObjectName(QStringLiteral("sidebarUpdateCard"));
    outer->addWidget(m_card);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_icon = new QLabel(m_card);
    m_icon->setObjectName(QStringLiteral("sidebarUpdateIcon"));
    m_icon->setFixedSize(24, 24);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("sidebarUpdateTitle"));
    m_title->setFont(KestraneFont::system(13, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(KestraneColor::textPrimary().name()));
    m_dismiss = new QToolButton(m_card);
    m_dismiss->setObjectName(QStringLiteral("sidebarUpdateDismiss"));
    m_dismiss->setFixedSize(28, 28);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(QStringLiteral("Dismiss update notice"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss update notice"));
    // Tinted once, with the colour and pixel ratio at construction, whereas refresh() draws the
    // status icon again each time it fills the card.
    m_dismiss->setIcon(QIcon(SidebarUpdateStatusDetail::sidebarUpdateSymbol(QStringLiteral("xmark"),
                                                                            KestraneColor::textSecondary(), 10,
                                                                            devicePixelRatioF())));
    m_dismiss->setIconSize(QSize(10, 10));
    m_dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(m_icon);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_dismiss);
    column->addLayout(row);
    m_reason = new QLabel(m_card);
    m_reason->setObjectName(QStringLiteral("sidebarUpdateReason"));
    m_reason->setFont(KestraneFont::system(11));
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color: %1;").arg(KestraneColor::textSecondary().name()));
    column->addWidget(m_reason);
    m_action = new QPushButton(m_card);
    m_action->setObjectName(QStringLiteral("sidebarUpdateAction"));
    KestraneSecondaryButtonStyle::apply(m_action);
    m_action->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_action);

    // Remembers the status that was showing, which makes() its own match in the next refresh and
    // hides the card. Dismissed at failed, it stays hidden until the status changes; a retry that
    // fails again passes through checking and so brings it back.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (m_updates)
            m_dismissedStatus = m_updates->status();
        refresh();
    });
    connect(m_action, &QPushButton::clicked, this, &SidebarUpdateStatus::act);
    connect(&updates, &KestraneUpdateCoordinator::statusChanged, this, &SidebarUpdateStatus::statusChanged);
    // Goes straight to refresh(), not statusChanged(): a check becoming possible may enable Retry
    // but must not undo a dismissal.
    connect(&updates, &KestraneUpdateCoordinator::canCheckForUpdatesChanged, this, &SidebarUpdateStatus::refresh);
    // Sets the first content or hides the card; until this runs the labels are empty.
    refresh();
}

void SidebarUpdateStatus::statusChanged()
{
    // A new status may bring the notice back.
    m_dismissedStatus.reset();
    refresh();
}

void SidebarUpdateStatus::refresh()
{
    // Once the coordinator is gone the card keeps what it last showed, and act() does nothing.
    if (!m_updates)
        return;
    m_presentation = SidebarUpdatePresentation::make(m_updates->status(), m_dismissedStatus, m_inputs.canTerminateSafely,
                                                     m_inputs.blockedUpdateMessage, m_updates->canCheckForUpdates());
    if (!m_presentation) {
        m_card->hide();
        // The outer margins are cleared as well, otherwise the hidden card would still leave 24
        // pixels of width and 8 of height in the sidebar.
        layout()->setContentsMargins(0, 0, 0, 0);
        return;
    }
    const auto& p = *m_presentation;
    layout()->setContentsMargins(12, 0, 12, 8);
    m_icon->setPixmap(SidebarUpdateStatusDetail::sidebarUpdateSymbol(
        p.systemImage, SidebarUpdateStatusDetail::sidebarUpdateToneColor(p.tone), 15, devicePixelRatioF()));
    m_title->setText(p.title);
    m_reason->setText(p.reason);
    // Qt reads an ampersand in button text as a shortcut marker, so "Quit & Update" goes through
    // the helper instead of being set directly.
    m_action->setText(KestraneMnemonicText::literal(p.actionTitle));
    m_action->setEnabled(p.actionEnabled);
    if (p.action == SidebarUpdatePresentation::Action::retry) {
        m_action->setAccessibleName(QStringLiteral("Retry update"));
        m_action->setToolTip(QStringLiteral("Check for the update again"));
    } else {
        m_action->setAccessibleName(QStringLiteral("Quit Kestrane and install update"));
        // While the button is disabled the tooltip gives the reason it cannot be pressed.
        m_action->setToolTip(p.actionEnabled ? QStringLiteral("Quit Kestrane and install the downloaded update") : p.reason);
    }
    m_card->show();
}

void SidebarUpdateStatus::act()
{
    // Uses the presentation last shown, so the press does what the button's label said even if the
    // quit safety has changed since. Without a requestQuit callback a quit press has no effect.
    if (!m_presentation || !m_updates)
        return;
    if (m_presentation->action == SidebarUpdatePresentation::Action::retry)
        m_updates->checkForUpdates();
    else if (m_inputs.requestQuit)
        m_inputs.requestQuit();
}

} // namespace KestraneMac
