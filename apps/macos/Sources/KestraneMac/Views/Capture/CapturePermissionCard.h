#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace KestraneMac {

class CaptureScreenModel;
class MacCapabilityStore;

// One permission: its symbol tile, title, description and either a status
// pill or, when denied, an "Open Settings" link.
class PermissionRow final : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString symbol;
        QString title;
        QString description;
    };
    struct Trailing {
        bool opensSettings = false; // the link instead of a pill
        QString title;
        QString symbol;
        KestraneStatusPill::Tone tone = KestraneStatusPill::Tone::neutral;
        bool operator==(const Trailing&) const = default;
    };
    static Texts texts(CapturePermissionKind kind);
    static Trailing trailing(MacCapabilityState state);

    PermissionRow(CapturePermissionKind kind, MacCapabilityState state, std::function<void()> openSettings,
                  QWidget* parent = nullptr);

    CapturePermissionKind kind() const { return m_kind; }
    MacCapabilityState state() const { return m_state; }
    void setState(MacCapabilityState state);

private:
    CapturePermissionKind m_kind;
    MacCapabilityState m_state;
    std::function<void()> m_openSettings;
    QWidget* m_trailing = nullptr;
};

// Which permissions the selected mode needs and where each stands, with a
// refresh and the way to the settings of a denied one. Reads the capability
// store; never asks for a permission itself.
class CapturePermissionCard final : public QWidget {
    Q_OBJECT

public:
    CapturePermissionCard(MacCapabilityStore& capabilities, CaptureMode mode, QWidget* parent = nullptr);

    static QString description(CaptureMode mode);
    CaptureMode mode() const { return m_mode; }
    void setMode(CaptureMode mode);
    PermissionRow* row(CapturePermissionKind kind) const;

private:
    void rebuildRows();
    void updateStates();
    MacCapabilityState stateOf(CapturePermissionKind kind) const;

    MacCapabilityStore& m_capabilities;
    CaptureMode m_mode;
    QLabel* m_description = nullptr;
    QVBoxLayout* m_rows = nullptr;
    PermissionRow* m_microphoneRow = nullptr;
    PermissionRow* m_systemAudioRow = nullptr;
};

} // namespace KestraneMac
