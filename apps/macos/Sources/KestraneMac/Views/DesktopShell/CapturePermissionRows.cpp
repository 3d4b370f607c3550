/*
 * Builds the settings list of capture permissions: one fixed row per kind, each with a trailing
 * slot that follows the capability store. The constructor lays out the rows once and connects the
 * store's change signals to render(), which empties every slot and fills it again through
 * trailingControl(). Which control a slot gets is decided by the static control() from the store's
 * values alone. Buttons act on the store or call the quit callback, and the rows redraw when the
 * store signals a change.
 */
#include <KestraneMac/Views/DesktopShell/CapturePermissionRows.h>

#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/BuildSettings.h>

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// The order of the rows, and also the link between a row and its slot: the constructor and
// render() both walk this array and count up the index into m_slots. That array needs a place for
// each entry here.
constexpr CapturePermissionKind permissionKinds[] = {CapturePermissionKind::microphone, CapturePermissionKind::systemAudio,
                                                     CapturePermissionKind::camera};

// The pointers refer to string literals, which live as long as the program, so the struct can be
// copied and returned freely. The key becomes the end of the row's object name.
struct PermissionRowText {
    const char* key;
    const char* title;
    const char* symbol;
    const char* description;
};

PermissionRowText permissionRowText(CapturePermissionKind kind)
{
    switch (kind) {
    case CapturePermissionKind::microphone:
        return {"microphone", "Microphone", "mic.fill", "Captures what you say."};
    case CapturePermissionKind::systemAudio:
        return {"systemAudio", "Screen & System Audio", "macbook", "Captures meeting audio played by this Mac."};
    case CapturePermissionKind::camera:
        return {"camera", "Camera", "camera.fill", "Adds photos to a capture."};
    }
    // Reached only by a value outside the enumerators; empty strings still let the row be built.
    return {"", "", "", ""};
}

// The symbol on a small rounded tile of the inset colour.
class PermissionSymbolTile final : public QWidget {
public:
    PermissionSymbolTile(const QString& symbol, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(24, 24);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ScreenParts::symbol(symbol, 12, KestraneColor::interactiveFill(), this), 0, Qt::AlignCenter);
    }

protected:
    // Qt paints a parent before its children, so this fill lies beneath the symbol.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, KestraneColor::surfaceInset());
    }
};

QWidget* permissionProgress(const QString& label, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("settings.permission.progress"));
    frame->setFixedWidth(92);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(frame);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, since the length of
    // the wait is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(28, 4);
    progress->setAccessibleName(label);
    // The bar shows no text, so the label is given as the accessible name of both the bar and its
    // frame.
    frame->setAccessibleName(label);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    return frame;
}

} // namespace

CapturePermissionRows::Control CapturePermissionRows::control(CapturePermissionKind kind,
                                                              const std::optional<CapturePermissionKind>& requesting,
                                                              const std::set<CapturePermissionKind>& requiringRestart,
                                                              const std::optional<MacCapabilityState>& state)
{
    // A request in progress comes first, then a pending restart, and only then the reported state.
    // A kind that needs a restart therefore offers Quit even if its state already says available.
    // The comparison is false when nothing is being requested.
    if (requesting == kind)
        return Control::requesting;
    if (requiringRestart.count(kind))
        return Control::quit;
    // A kind with no known state yet is shown as being checked, not as denied or unavailable.
    switch (state.value_or(MacCapabilityState::checking)) {
    case MacCapabilityState::available:
        return Control::readyPill;
    case MacCapabilityState::needsRequest:
        return Control::allow;
    case MacCapabilityState::denied:
        return Control::openSettings;
    case MacCapabilityState::restricted:
        return Control::restrictedPill;
    case MacCapabilityState::unavailable:
        return Control::unavailablePill;
    case MacCapabilityState::checking:
        return Control::checking;
    }
    return Control::checking;
}

QString CapturePermissionRows::quitTitle(const std::optional<QString>& bundleIdentifier)
{
    // Without an identifier the development one is assumed, which gives the name the " Dev"
    // ending.
    const QString identifier =
        bundleIdentifier.value_or(QString::fromLatin1(KestraneFoundation::BuildSettings::developmentBundleIdentifier));
    QString name = QStringLiteral("Kestrane");
    // The empty branch is deliberate: the production build keeps the bare name. Any identifier
    // that is neither production nor local ends up with " Dev".
    if (identifier == QLatin1String(KestraneFoundation::BuildSettings::productionBundleIdentifier))
        ;
    else if (identifier == QLatin1String(KestraneFoundation::BuildSettings::localBundleIdentifier))
        name += QStringLiteral(" Local");
    else
        name += QStringLiteral(" Dev");
    return QStringLiteral("Quit ") + name;
}

QString CapturePermissionRows::progressName(CapturePermissionKind kind)
{
    return capturePermissionTitle(kind);
}

CapturePermissionRows::CapturePermissionRows(MacCapabilityStore& store, std::function<void()> requestQuit, QWidget* parent)
    : QWidget(parent)
    , m_store(&store)
    , m_requestQuit(std::move(requestQuit))
{
    setObjectName(QStringLiteral("settings.permissions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    int index = 0;
    for (CapturePermissionKind kind : permissionKinds) {
        const PermissionRowText text = permissionRowText(kind);
        // Lines go between rows only, so the first row has none above it.
        if (index > 0)
            column->addWidget(ScreenParts::hairline(Qt::Horizontal, 1, this));
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("settings.permission.") + QLatin1String(text.key));
        row->setMinimumHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new PermissionSymbolTile(QLatin1String(text.symbol), row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ScreenParts::label(QLatin1String(text.title), KestraneFont::system(13, QFont::DemiBold),
                                            KestraneColor::textPrimary(), QStringLiteral("settings.permission.title"), row));
        texts->addWidget(ScreenParts::label(QLatin1String(text.description), KestraneFont::ktSupporting(),
                                            KestraneColor::textSecondary(), QStringLiteral("settings.permission.detail"), row));
        line->addLayout(texts);
        line->addStretch(1);
        // The slot gets its layout here because render() reaches the slot's contents through
        // slot->layout() and does not create one.
        auto* slot = new QWidget(row);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        line->addWidget(slot, 0, Qt::AlignVCenter);
        m_slots[index++] = slot;
        column->addWidget(row);
    }
    // The braced list works because the three signals have the same member pointer type; a signal
    // with other parameters needs its own connect. With this widget as receiver, Qt drops the
    // connections when either side is destroyed.
    for (auto signal : {&MacCapabilityStore::statesChanged, &MacCapabilityStore::requestingPermissionChanged,
                        &MacCapabilityStore::permissionsRequiringRestartChanged})
        connect(&store, signal, this, &CapturePermissionRows::render);
    // Fills the slots for the first time, as the signals report only later changes.
    render();
}

void CapturePermissionRows::render()
{
    if (!m_store)
        return;
    int index = 0;
    for (CapturePermissionKind kind : permissionKinds) {
        QWidget* slot = m_slots[index++];
        // Controls are rebuilt on each change instead of updated, so a pointer to one should not
        // be kept beyond the next render.
        ScreenParts::clear(slot->layout());
        QWidget* control = trailingControl(kind, slot);
        slot->layout()->addWidget(control);
        // A child created under a parent that is already visible starts out hidden, so it is shown
        // explicitly.
        control->show();
    }
}

// Needs a live store, which render() checks before calling. The widget returned is a child of the
// given parent, which owns it.
QWidget* CapturePermissionRows::trailingControl(CapturePermissionKind kind, QWidget* parent)
{
    const Control which = control(kind, m_store->requestingPermission(), m_store->permissionsRequiringRestart(),
                                  m_store->state(kind));
    const auto button = [parent](const QString& title, const QString& name) {
        auto* made = new QPushButton(title, parent);
        made->setObjectName(name);
        KestraneSecondaryButtonStyle::apply(made);
        return made;
    };
    const auto pill = [parent](const QString& title, const QString& symbol, KestraneStatusPill::Tone tone) {
        auto* made = new KestraneStatusPill(title, symbol, tone, parent);
        made->setObjectName(QStringLiteral("settings.permission.pill"));
        return made;
    };
    switch (which) {
    case Control::requesting:
        return permissionProgress(QStringLiteral("Requesting ") + progressName(kind) + QStringLiteral(" permission"), parent);
    case Control::checking:
        return permissionProgress(QStringLiteral("Checking ") + progressName(kind) + QStringLiteral(" permission"), parent);
    case Control::quit: {
        // The identifier of the running build decides which name the button shows.
        QPushButton* quit = button(quitTitle(QString::fromLatin1(KestraneFoundation::BuildSettings::bundleIdentifier)),
                                   QStringLiteral("settings.permission.quit"));
        quit->setToolTip(QStringLiteral("Quit and reopen so Screen & System Audio access can take effect."));
        connect(quit, &QPushButton::clicked, this, [this] {
            // The callback may be empty, and calling an empty std::function would throw.
            if (m_requestQuit)
                m_requestQuit();
        });
        return quit;
    }
    case Control::readyPill:
        return pill(QStringLiteral("READY"), QStringLiteral("checkmark"), KestraneStatusPill::Tone::ready);
    case Control::allow: {
        QPushButton* allow = button(QStringLiteral("Allow"), QStringLiteral("settings.permission.allow"));
        connect(allow, &QPushButton::clicked, this, [this, kind] { requestPermission(kind); });
        return allow;
    }
    case Control::openSettings: {
        QPushButton* settings = button(QStringLiteral("Open Settings"), QStringLiteral("settings.permission.open-settings"));
        connect(settings, &QPushButton::clicked, this, [this, kind] {
            // The click comes long after the button was made, so the store is tested again.
            if (m_store)
                m_store->openSettings(kind);
        });
        return settings;
    }
    case Control::restrictedPill:
        return pill(QStringLiteral("RESTRICTED"), QStringLiteral("lock.fill"), KestraneStatusPill::Tone::neutral);
    case Control::unavailablePill:
        return pill(QStringLiteral("UNAVAILABLE"), QStringLiteral("xmark"), KestraneStatusPill::Tone::neutral);
    }
    // Covers a value outside the enumerators, so that render() still has a widget to add.
    return new QWidget(parent);
}

void CapturePermissionRows::requestPermission(CapturePermissionKind kind)
{
    // One request at a time across all kinds: while the microphone is being asked for, pressing
    // Allow for the camera does nothing.
    if (!m_store || m_store->requestingPermission())
        return;
    // The result is ignored because the rows change through the store's signals. The store is the
    // context object, so the callback is not run once the store is gone.
    QCoro::connect(m_store->requestAccess(kind), m_store.data(), [](auto&&) {});
}

} // namespace KestraneMac
