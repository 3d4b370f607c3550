/*
 * Builds a card with one row per permission the selected capture mode needs and keeps each row in
 * step with the capability store. The card reads states through stateOf() and pushes them into the
 * rows, both when the store signals a change and after the rows are rebuilt for a new mode. Each
 * row maps its state to either a status pill or a settings link and swaps that trailing widget in
 * place. Clicks travel the other way: a row's link calls back into the card, which asks the store
 * to open the settings.
 */
#include <KestraneMac/Views/Capture/CapturePermissionCard.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace CapturePermissionCardDetail {
// Gives the last part of a row's object name, so the microphone row becomes
// "capture.permission.microphone". The empty return after the switch is reached only by a value
// outside the listed kinds.
QString kindName(CapturePermissionKind kind)
{
    switch (kind) {
    case CapturePermissionKind::microphone:
        return QStringLiteral("microphone");
    case CapturePermissionKind::systemAudio:
        return QStringLiteral("systemAudio");
    case CapturePermissionKind::camera:
        return QStringLiteral("camera");
    }
    return {};
}
} // namespace CapturePermissionCardDetail

PermissionRow::Texts PermissionRow::texts(CapturePermissionKind kind)
{
    switch (kind) {
    case CapturePermissionKind::microphone:
        return {QStringLiteral("mic.fill"), QStringLiteral("Microphone"), QStringLiteral("Captures what you say.")};
    case CapturePermissionKind::systemAudio:
        return {QStringLiteral("macbook"), QStringLiteral("System audio"),
                QStringLiteral("Captures meeting audio played by this Mac.")};
    case CapturePermissionKind::camera:
        return {QStringLiteral("camera.fill"), QStringLiteral("Camera"), QStringLiteral("Adds photos to a capture.")};
    }
    return {};
}

// Maps a state to what the right end of the row shows. Only denied yields a link; each other state
// yields a pill, and only available gets the ready tone.
PermissionRow::Trailing PermissionRow::trailing(MacCapabilityState state)
{
    using Tone = KestraneStatusPill::Tone;
    switch (state) {
    case MacCapabilityState::checking:
        return {false, QStringLiteral("Checking\u2026"), QStringLiteral("hand.raised.fill"), Tone::neutral};
    case MacCapabilityState::available:
        return {false, QStringLiteral("Ready"), QStringLiteral("checkmark"), Tone::ready};
    case MacCapabilityState::needsRequest:
        return {false, QStringLiteral("Asked when capture starts"), QStringLiteral("hand.raised.fill"), Tone::neutral};
    case MacCapabilityState::denied:
        // The symbol stays empty because setState() builds the link from the title alone.
        return {true, QStringLiteral("Open Settings"), {}, Tone::neutral};
    case MacCapabilityState::restricted:
        return {false, QStringLiteral("Restricted"), QStringLiteral("lock.fill"), Tone::neutral};
    case MacCapabilityState::unavailable:
        return {false, QStringLiteral("Unavailable"), QStringLiteral("hand.raised.fill"), Tone::neutral};
    }
    return {};
}

PermissionRow::PermissionRow(CapturePermissionKind kind, MacCapabilityState state, std::function<void()> openSettings,
                             QWidget* parent)
    : QWidget(parent), m_kind(kind), m_state(state), m_openSettings(std::move(openSettings))
{
    // The name must be set before setState() runs below, since that method reads objectName() to
    // name the pill or link.
    const QString name = QStringLiteral("capture.permission.") + CapturePermissionCardDetail::kindName(kind);
    setObjectName(name);
    const Texts rowTexts = texts(kind);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* icon = new CaptureSymbolView(rowTexts.symbol, 12, KestraneColor::interactiveFill(), QSize(30, 30), this);
    icon->setObjectName(name + QStringLiteral(".icon"));
    icon->setTile(CaptureSymbolView::Tile::roundedSquare, KestraneColor::surfaceInset(), 8);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(CaptureScreenParts::label(rowTexts.title, KestraneFont::system(12, QFont::DemiBold),
                                                KestraneColor::textPrimary(), name + QStringLiteral(".title"), this));
    titles->addWidget(CaptureScreenParts::label(rowTexts.description, KestraneFont::system(10.5),
                                                KestraneColor::textSecondary(), name + QStringLiteral(".description"),
                                                this));
    row->addLayout(titles);
    row->addStretch(1);
    // Creates the first trailing widget. m_state already equals state here, but m_trailing is
    // still null, so the early return in setState() does not apply.
    setState(state);
}

void PermissionRow::setState(MacCapabilityState state)
{
    // Skips the swap when nothing changed, which keeps the current pill or link and any focus on
    // it. The null test lets the constructor's first call through.
    if (m_trailing && state == m_state)
        return;
    m_state = state;
    const QString name = objectName();
    const Trailing shown = trailing(state);
    QWidget* next = nullptr;
    if (shown.opensSettings) {
        auto* link = CaptureScreenParts::linkButton(shown.title, KestraneFont::system(10, QFont::DemiBold),
                                                    KestraneColor::interactiveFill(),
                                                    name + QStringLiteral(".openSettings"), this);
        // The callback may be empty, in which case a click does nothing.
        connect(link, &QPushButton::clicked, this, [this] {
            if (m_openSettings)
                m_openSettings();
        });
        next = link;
    } else {
        auto* pill = new KestraneStatusPill(shown.title, shown.symbol, shown.tone, this);
        pill->setObjectName(name + QStringLiteral(".pill"));
        next = pill;
    }
    // The cast relies on the constructor having installed a QHBoxLayout on this row.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Replacing in the layout keeps the new widget in the old one's place at the right end. The
    // old one is hidden, detached and deleted through the event loop rather than at once, because
    // it may be the link whose click is still being handled.
    if (m_trailing) {
        row->replaceWidget(m_trailing, next);
        m_trailing->hide();
        m_trailing->setParent(nullptr);
        m_trailing->deleteLater();
    } else {
        row->addWidget(next, 0, Qt::AlignVCenter);
    }
    // Qt does not show a child at once when it is created in an already visible parent, so the
    // explicit call makes the swap take effect right away.
    next->show();
    m_trailing = next;
}

QString CapturePermissionCard::description(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::meeting:
        return QStringLiteral("Captures the sound played by your Mac and what you say. No bot joins the call.");
    case CaptureMode::inPerson:
        return QStringLiteral("Listens for each distinct voice around your Mac using the selected microphone.");
    case CaptureMode::microphone:
        return QStringLiteral("Captures only you from the selected Mac microphone.");
    }
    return {};
}

// Keeps a reference to the store, which must outlive the card, and builds the layout from the
// inside out: content is filled first, then handed to the KestraneCard that frames it.
CapturePermissionCard::CapturePermissionCard(MacCapabilityStore& capabilities, CaptureMode mode, QWidget* parent)
    : QWidget(parent), m_capabilities(capabilities), m_mode(mode)
{
    setObjectName(QStringLiteral("capture.permissionCard"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(CaptureScreenParts::caption(QStringLiteral("CAPTURE ACCESS"), 0.7, KestraneColor::textTertiary(),
                                                  QStringLiteral("capture.permissionCard.caption"), content));
    // Kept as a member for two uses: setMode() changes its text, and rebuildRows() takes its
    // parent widget as the parent for the rows.
    m_description = CaptureScreenParts::label(description(mode), KestraneFont::system(11.5),
                                              KestraneColor::textSecondary(),
                                              QStringLiteral("capture.permissionCard.description"), content);
    m_description->setWordWrap(true);
    titles->addWidget(m_description);
    header->addLayout(titles, 1);
    auto* refresh = new CaptureGlyphButton(QStringLiteral("arrow.clockwise"), 13, KestraneColor::interactiveFill(),
                                           QSize(24, 24), QStringLiteral("Refresh permission status"), content);
    refresh->setObjectName(QStringLiteral("capture.permissionCard.refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] {
        // Concurrent refreshes share one; the rows follow the store.
        auto task = m_capabilities.refresh();
        Q_UNUSED(task);
    });
    header->addWidget(refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_rows = new QVBoxLayout();
    m_rows->setSpacing(12);
    column->addLayout(m_rows);

    auto* card = new KestraneCard(content, 16, 1.0, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    // The rows have no connection to the store themselves; this one signal refreshes them all
    // through updateStates().
    connect(&m_capabilities, &MacCapabilityStore::statesChanged, this, &CapturePermissionCard::updateStates);
    // Has to come after m_description and m_rows are set, since rebuildRows() uses both without a
    // null check.
    rebuildRows();
}

// A kind the store has no state for yet is shown as checking, so its row reads "Checking…" rather
// than staying blank.
MacCapabilityState CapturePermissionCard::stateOf(CapturePermissionKind kind) const
{
    return m_capabilities.state(kind).value_or(MacCapabilityState::checking);
}

// Stores the mode before rebuilding because rebuildRows() decides from m_mode. Setting the same
// mode again leaves the rows alone.
void CapturePermissionCard::setMode(CaptureMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    m_description->setText(description(mode));
    rebuildRows();
}

// Brings the rows in line with m_mode while reusing what it can. The microphone row is made once
// and kept in all modes; the system audio row exists only for meetings. Going from meeting to
// inPerson deletes it, and going back adds a fresh one below the microphone row.
void CapturePermissionCard::rebuildRows()
{
    if (!m_microphoneRow) {
        m_microphoneRow = new PermissionRow(
            CapturePermissionKind::microphone, stateOf(CapturePermissionKind::microphone),
            [this] { m_capabilities.openSettings(CapturePermissionKind::microphone); }, m_description->parentWidget());
        m_rows->addWidget(m_microphoneRow);
        m_microphoneRow->show();
    }
    const bool showsSystemAudio = m_mode == CaptureMode::meeting;
    if (showsSystemAudio && !m_systemAudioRow) {
        m_systemAudioRow = new PermissionRow(
            CapturePermissionKind::systemAudio, stateOf(CapturePermissionKind::systemAudio),
            [this] { m_capabilities.openSettings(CapturePermissionKind::systemAudio); }, m_description->parentWidget());
        m_rows->addWidget(m_systemAudioRow);
        m_systemAudioRow->show();
    } else if (!showsSystemAudio && m_systemAudioRow) {
        // The row is destroyed immediately, so a pointer obtained from row() must not be kept
        // across a mode change. Clearing the member is what lets updateStates() skip it and a
        // later meeting mode create it again.
        m_rows->removeWidget(m_systemAudioRow);
        delete m_systemAudioRow;
        m_systemAudioRow = nullptr;
    }
    // The microphone row may have been kept from an earlier mode, so its state is read again; a
    // row just built with the same state is left untouched by setState().
    updateStates();
}

void CapturePermissionCard::updateStates()
{
    if (m_microphoneRow)
        m_microphoneRow->setState(stateOf(CapturePermissionKind::microphone));
    if (m_systemAudioRow)
        m_systemAudioRow->setState(stateOf(CapturePermissionKind::systemAudio));
}

// Can return null: for system audio outside meeting mode, and for the camera, which this card
// builds no row for.
PermissionRow* CapturePermissionCard::row(CapturePermissionKind kind) const
{
    switch (kind) {
    case CapturePermissionKind::microphone:
        return m_microphoneRow;
    case CapturePermissionKind::systemAudio:
        return m_systemAudioRow;
    case CapturePermissionKind::camera:
        return nullptr;
    }
    return nullptr;
}

} // namespace KestraneMac
