/*
 * Draws the microphone chooser and its level meter, both fed by the recorder and the capability
 * store. Each signal from those two leads to small update methods that read the current values
 * again, so the control keeps no copy of the selection or the permission. Showing the control
 * refreshes the devices and starts monitoring; hiding or destroying it stops monitoring. Levels
 * then flow from the recorder through updateMeter into the meter, which repaints only on a change.
 * Coroutines started by clicks or device changes are held in a task set, the one started by
 * showing in its own member.
 */
#include <KestraneMac/Views/Capture/MicrophoneInputControl.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneFoundation/StartupDeferral.h>
#include <KestranePlatform/PulseAudioServerObserver.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// The rounded square behind the microphone symbol.
class MicrophoneInputIcon final : public QWidget {
public:
    explicit MicrophoneInputIcon(QWidget* parent) : QWidget(parent) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(square, KestraneColor::surfaceInset());
        // The 14-pixel symbol sits centred in the 34-pixel square: 10 + 14 + 10.
        KestraneSymbol::paint(painter, QStringLiteral("mic.fill"), QRectF(10, 10, 14, 14),
                              KestraneColor::interactiveFill());
    }
};

// Makes a button look like a text link: flat, without border or padding, in the interactive colour
// and with a hand cursor.
QPushButton* microphoneInputLinkButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(KestraneFont::system(10, QFont::DemiBold));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, KestraneColor::interactiveFill());
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(KestraneColor::interactiveFill().name()));
    return button;
}

} // namespace

// MARK: meter

MicrophoneLevelMeter::MicrophoneLevelMeter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("capture.microphoneInput.meter"));
    setFixedSize(48, 24);
    setAccessibleName(QStringLiteral("Microphone input level"));
    setAccessibleDescription(accessibilityValue());
}

// Counts the thresholds that the level has reached. A level of 0.5 lights six capsules, since 6/12
// is reached and 7/12 is not. The tenth lights at 10/12, about 0.83, so the meter is full before
// the level gets to 1. An inactive meter lights none, whatever the level.
int MicrophoneLevelMeter::litCapsules(float level, bool isActive)
{
    if (!isActive)
        return 0;
    int lit = 0;
    for (int i = 0; i < 10; ++i) {
        if (level >= float(i + 1) / 12.0f)
            ++lit;
    }
    return lit;
}

// Sound is announced from a lower level than the first capsule needs: at 0.06 the text already
// says so, while the capsule waits for 1/12, about 0.083.
QString MicrophoneLevelMeter::accessibilityValue() const
{
    if (!m_isActive)
        return QStringLiteral("Not listening");
    return m_level > 0.04f ? QStringLiteral("Sound detected") : QStringLiteral("Listening");
}

void MicrophoneLevelMeter::setLevel(float level, bool isActive)
{
    // Levels arrive repeatedly while monitoring; an unchanged pair causes neither a repaint nor a
    // new accessible description.
    if (m_level == level && m_isActive == isActive)
        return;
    m_level = level;
    m_isActive = isActive;
    setAccessibleDescription(accessibilityValue());
    update();
}

void MicrophoneLevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = 3, spacing = 2;
    // 10 * 3 + 9 * 2 = 48, exactly the fixed width, so the first capsule starts at x = 0. A change
    // to the width, spacing or count needs a matching change to the fixed size and the size hint.
    const qreal total = 10 * width + 9 * spacing;
    qreal x = (this->width() - total) / 2;
    for (int i = 0; i < 10; ++i) {
        // Heights run 7, 10, 13, 16, 19 and then repeat for the second five, so the tallest still
        // fits the 24-pixel widget.
        const qreal height = 7 + 3 * (i % 5);
        const QRectF capsule(x, (this->height() - height) / 2, width, height);
        // The threshold repeats the one in litCapsules(); both must change together, or the count
        // would no longer match what is drawn.
        QColor color;
        if (!m_isActive)
            color = KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.55);
        else if (m_level >= float(i + 1) / 12.0f)
            color = KestraneColor::interactiveFill();
        else
            color = KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.70);
        QPainterPath path;
        path.addRoundedRect(capsule, width / 2, width / 2);
        painter.fillPath(path, color);
        x += width + spacing;
    }
}

// MARK: control

MicrophoneInputControl::MicrophoneInputControl(MicrophoneRecorder& microphone, MacCapabilityStore& capabilities,
                                               bool compact, QWidget* parent)
    : QWidget(parent), m_microphone(microphone), m_capabilities(capabilities), m_compact(compact)
{
    setObjectName(QStringLiteral("capture.microphoneInput"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 10 : 12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new MicrophoneInputIcon(this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Microphone"), this);
    title->setObjectName(QStringLiteral("capture.microphoneInput.title"));
    title->setFont(KestraneFont::system(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(KestraneColor::textPrimary().name()));
    auto* subtitle =
        new QLabel(QStringLiteral("Follow Sound settings, or choose a separate input just for Kestrane."), this);
    subtitle->setObjectName(QStringLiteral("capture.microphoneInput.subtitle"));
    subtitle->setFont(KestraneFont::system(10.5));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(KestraneColor::textSecondary().name()));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    // The menu is created empty before its button, which takes it as an argument; rebuildMenu()
    // fills it at the end of the constructor and on later changes.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("capture.microphoneInput.options"));
    m_menuButton = new KestraneMenuButton(selectedDeviceTitle(), compact ? 260 : 280, m_menu, this);
    m_menuButton->setObjectName(QStringLiteral("capture.microphoneInput.menu"));
    header->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* meterRow = new QHBoxLayout();
    meterRow->setSpacing(12);
    m_meter = new MicrophoneLevelMeter(this);
    meterRow->addWidget(m_meter, 0, Qt::AlignVCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("capture.microphoneInput.message"));
    // It names the microphone as the system or the user called it.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(KestraneFont::system(10.5));
    // The compact layout keeps the message on one line; updateMessage() caps the height to match.
    m_message->setWordWrap(!compact);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    meterRow->addWidget(m_message, 1);
    auto* soundSettings = microphoneInputLinkButton(QStringLiteral("Sound Settings\u2026"),
                                                    QStringLiteral("capture.microphoneInput.soundSettings"), this);
    connect(soundSettings, &QPushButton::clicked, this, [] { CapturePermissions::openSoundSettings(); });
    meterRow->addWidget(soundSettings, 0, Qt::AlignVCenter);

    // One page for each thing the permission area can show. updatePermissionAction() picks the
    // page, and the stack shows one at a time, so pills and buttons never appear side by side.
    m_permission = new QStackedWidget(this);
    m_permission->setObjectName(QStringLiteral("capture.microphoneInput.permission"));
    m_availablePill = new KestraneStatusPill(QStringLiteral("READY"), QStringLiteral("checkmark"),
                                             KestraneStatusPill::Tone::ready, m_permission);
    m_availablePill->setObjectName(QStringLiteral("capture.microphoneInput.ready"));
    m_listeningPill = new KestraneStatusPill(QStringLiteral("LISTENING"), QStringLiteral("waveform"),
                                             KestraneStatusPill::Tone::ready, m_permission);
    m_listeningPill->setObjectName(QStringLiteral("capture.microphoneInput.listening"));
    m_restrictedPill = new KestraneStatusPill(QStringLiteral("RESTRICTED"), QStringLiteral("lock.fill"),
                                              KestraneStatusPill::Tone::neutral, m_permission);
    m_restrictedPill->setObjectName(QStringLiteral("capture.microphoneInput.restricted"));
    m_unavailablePill = new KestraneStatusPill(QStringLiteral("UNAVAILABLE"), QStringLiteral("mic.slash.fill"),
                                               KestraneStatusPill::Tone::neutral, m_permission);
    m_unavailablePill->setObjectName(QStringLiteral("capture.microphoneInput.unavailable"));
    m_testButton = microphoneInputLinkButton(QStringLiteral("Test Microphone"),
                                             QStringLiteral("capture.microphoneInput.testMicrophone"), m_permission);
    // A click cannot await a coroutine, so the task is handed to keep() to be held while the
    // system's answer is pending.
    connect(m_testButton, &QPushButton::clicked, this, [this] { keep(testMicrophone()); });
    m_openSettingsButton = microphoneInputLinkButton(
        QStringLiteral("Open Settings"), QStringLiteral("capture.microphoneInput.openSettings"), m_permission);
    connect(m_openSettingsButton, &QPushButton::clicked, this,
            [this] { m_capabilities.openSettings(CapturePermissionKind::microphone); });
    auto* checking = new QProgressBar(m_permission);
    checking->setObjectName(QStringLiteral("capture.microphoneInput.checking"));
    // A range of 0 to 0 turns a Qt progress bar into a busy indicator without a percentage.
    checking->setRange(0, 0);
    checking->setTextVisible(false);
    checking->setFixedSize(16, 16);
    checking->setAccessibleName(QStringLiteral("Checking microphone access"));
    m_checking = checking;
    // The casts give the braced list a single element type; pointers to different widget classes
    // would not let the compiler deduce one.
    for (QWidget* page : {static_cast<QWidget*>(m_availablePill), static_cast<QWidget*>(m_listeningPill),
                          static_cast<QWidget*>(m_testButton),
                          static_cast<QWidget*>(m_openSettingsButton), static_cast<QWidget*>(m_restrictedPill),
                          static_cast<QWidget*>(m_unavailablePill), m_checking})
        m_permission->addWidget(page);
    meterRow->addWidget(m_permission, 0, Qt::AlignVCenter);
    column->addLayout(meterRow);

    // Menu, title and message all derive from the device list, so all three are refreshed. A
    // device that disappears can change the title and turn the message into a warning although the
    // selection itself is the same.
    connect(&m_microphone, &MicrophoneRecorder::devicesChanged, this, [this] {
        rebuildMenu();
        updateTitle();
        updateMessage();
    });
    connect(&m_microphone, &MicrophoneRecorder::selectionChanged, this, [this] {
        rebuildMenu();
        updateTitle();
        updateMessage();
    });
    connect(&m_microphone, &MicrophoneRecorder::activeDeviceNameChanged, this, &MicrophoneInputControl::updateMessage);
    connect(&m_microphone, &MicrophoneRecorder::levelChanged, this, &MicrophoneInputControl::updateMeter);
    // Monitoring decides two things: whether the meter is active and whether a granted permission
    // reads as listening or as ready.
    connect(&m_microphone, &MicrophoneRecorder::isMonitoringChanged, this, [this] {
        updateMeter();
        updatePermissionAction();
    });
    connect(&m_microphone, &MicrophoneRecorder::recordingLifecycleChanged, this,
            &MicrophoneInputControl::updateMenuEnabled);
    connect(&m_capabilities, &MacCapabilityStore::statesChanged, this,
            &MicrophoneInputControl::updatePermissionAction);
    // A device plugged in or out refreshes the list and the permission states.
    // Watching connects to the sound server: a start draws its window first.
    KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this] {
        connect(&KestranePlatform::PulseAudioServerObserver::shared(),
                &KestranePlatform::PulseAudioServerObserver::changed, this, [this] {
                    m_microphone.refreshDevices();
                    keep(refreshCapabilities());
                });
    });

    // The signals above report only later changes, so the first state is filled in by hand.
    rebuildMenu();
    updateTitle();
    updateMeter();
    updateMessage();
    updatePermissionAction();
    updateMenuEnabled();
}

// Stops the monitor when the control is destroyed while on screen. By the time the QWidget
// destructor runs, this class's hideEvent can no longer be reached, so it cannot be relied on
// here. A hidden control has already stopped it. The recorder is used here and must therefore
// outlive the control.
MicrophoneInputControl::~MicrophoneInputControl()
{
    if (isVisible())
        m_microphone.stopMonitoring();
}

// Resolves the title in order: no selection gives the system default, a selected device that is
// unavailable gives its remembered name, a listed device gives its own name, with a suffix if it
// is also the system default.
QString MicrophoneInputControl::selectedDeviceTitle() const
{
    const std::optional<QString> selected = m_microphone.selectedDeviceID();
    if (!selected)
        return systemDefaultTitle();
    if (const auto unavailable = m_microphone.unavailableSelectedDevice(); unavailable && unavailable->id == *selected)
        return unavailable->name;
    for (const MicrophoneDevice& device : m_microphone.devices()) {
        if (device.id == *selected)
            return device.isSystemDefault ? device.name + QStringLiteral(" \u2014 System Default") : device.name;
    }
    // The selected ID is neither listed nor reported as unavailable, so the default title stands
    // in.
    return systemDefaultTitle();
}

void MicrophoneInputControl::rebuildMenu()
{
    // Clearing also deletes the actions the menu owns, together with their connections, so
    // repeated rebuilds do not pile up entries.
    m_menu->clear();
    const std::optional<QString> selected = m_microphone.selectedDeviceID();
    auto addOption = [this, &selected](const QString& title, const std::optional<QString>& id) {
        // Qt menus read an ampersand as a shortcut mark, and a device name may contain one, so the
        // title is made literal first.
        QAction* action = m_menu->addAction(KestraneMnemonicText::literal(title));
        action->setObjectName(QStringLiteral("capture.microphoneInput.option.") +
                              (id ? *id : QStringLiteral("systemDefault")));
        // Two empty optionals compare equal, so the system default row counts as chosen exactly
        // when no device is selected.
        const bool checked = selected == id;
        // The choice is shown by an icon and not by Qt's check state, so a click cannot toggle a
        // mark by itself; the mark moves when the menu is rebuilt.
        action->setCheckable(false);
        action->setProperty("isChosen", checked);
        if (checked)
            action->setIcon(KestraneSymbol::icon(QStringLiteral("checkmark")));
        // The ID is captured by value, because the action outlives the loop that passes it in. An
        // empty ID selects the system default row.
        connect(action, &QAction::triggered, this, [this, id] { m_microphone.selectDevice(id); });
        return action;
    };
    addOption(systemDefaultTitle(), std::nullopt);
    // A chosen device that is gone stays in the menu with its mark but disabled: the user sees
    // what is selected and cannot pick it again until it returns.
    if (const auto unavailable = m_microphone.unavailableSelectedDevice()) {
        m_menu->addSeparator();
        addOption(unavailable->name, unavailable->id)->setEnabled(false);
    }
    // The separator is added only when devices follow, so the menu does not end in a bare line.
    if (!m_microphone.devices().empty())
        m_menu->addSeparator();
    for (const MicrophoneDevice& device : m_microphone.devices())
        addOption(device.isSystemDefault ? device.name + QStringLiteral(" \u2014 System Default") : device.name,
                  device.id);
}

void MicrophoneInputControl::updateTitle()
{
    const QString title = selectedDeviceTitle();
    m_menuButton->setTitle(title);
    m_menuButton->setAccessibleName(QStringLiteral("Recording microphone. ") + title);
}

void MicrophoneInputControl::updateMeter()
{
    m_meter->setLevel(m_microphone.level(), m_microphone.isMonitoring());
}

void MicrophoneInputControl::updateMessage()
{
    m_message->setText(m_microphone.selectionMessage());
    const QColor color =
        m_microphone.isSelectedDeviceAvailable() ? KestraneColor::textSecondary() : KestraneColor::warning();
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_message->setProperty("isWarning", !m_microphone.isSelectedDeviceAvailable());
    // Caps the label at one line when compact and at two otherwise, plus 2 pixels. With a line
    // spacing of 14 that is 16 or 30 pixels, so a long device name cannot stretch the row.
    m_message->setMaximumHeight(m_message->fontMetrics().lineSpacing() * (m_compact ? 1 : 2) + 2);
}

// Chooses the page from the stored capability state and, when access is granted, from whether the
// recorder is monitoring. It therefore runs on changes of either.
void MicrophoneInputControl::updatePermissionAction()
{
    const std::optional<MacCapabilityState> state = m_capabilities.state(CapturePermissionKind::microphone);
    // No state recorded yet is shown like a check in progress.
    if (!state) {
        m_permission->setCurrentWidget(m_checking);
        return;
    }
    // Every state returns from its own case and there is no default, so a compiler can warn when a
    // new state is added without a page.
    switch (*state) {
    case MacCapabilityState::available:
        m_permission->setCurrentWidget(m_microphone.isMonitoring() ? m_listeningPill : m_availablePill);
        return;
    case MacCapabilityState::needsRequest:
        m_permission->setCurrentWidget(m_testButton);
        return;
    case MacCapabilityState::denied:
        m_permission->setCurrentWidget(m_openSettingsButton);
        return;
    case MacCapabilityState::restricted:
        m_permission->setCurrentWidget(m_restrictedPill);
        return;
    case MacCapabilityState::unavailable:
        m_permission->setCurrentWidget(m_unavailablePill);
        return;
    case MacCapabilityState::checking:
        m_permission->setCurrentWidget(m_checking);
        return;
    }
}

void MicrophoneInputControl::updateMenuEnabled()
{
    // The input cannot change while a recording starts, runs or stops.
    m_menuButton->setEnabled(m_microphone.recordingLifecycle() == MicrophoneRecordingLifecycle::idle);
}

void MicrophoneInputControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the control is shown a new run starts, and its task takes the place of the
    // previous one in the member.
    m_monitorTask.emplace(monitorWhileShown());
}

void MicrophoneInputControl::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_microphone.stopMonitoring();
}

// Refreshes the devices first, so that the menu and message are current before the input is
// opened, then starts monitoring and checks whether the control is still on screen.
QCoro::Task<void> MicrophoneInputControl::monitorWhileShown()
{
    m_microphone.refreshDevices();
    // The control may be destroyed while the coroutine is suspended, so this pointer is taken
    // before the await and is the only way back to the members after it.
    QPointer<MicrophoneInputControl> self(this);
    co_await m_microphone.startMonitoring(false);
    // Left the screen meanwhile: the monitor stops with it.
    if (self && !self->isVisible())
        self->m_microphone.stopMonitoring();
}

// Asks for access and starts the monitor only if it is granted. The page is not switched here: the
// store's and the recorder's signals do that through updatePermissionAction().
QCoro::Task<void> MicrophoneInputControl::testMicrophone()
{
    QPointer<MicrophoneInputControl> self(this);
    const MacCapabilityRequestResult answer = co_await m_capabilities.requestAccess(CapturePermissionKind::microphone);
    // The request can stay open for long; if the control is gone by then, its members must not be
    // touched.
    if (!self || answer != MacCapabilityRequestResult::available)
        co_return;
    co_await m_microphone.startMonitoring(false);
}

// The refresh returns nothing to this control; new states reach it through statesChanged.
QCoro::Task<void> MicrophoneInputControl::refreshCapabilities()
{
    co_await m_capabilities.refresh();
}

void MicrophoneInputControl::keep(QCoro::Task<void> task)
{
    m_tasks.keep(std::move(task));
}

} // namespace KestraneMac
