#pragma once

#include <KestraneMac/Models/PendingCapture.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CaptureGuideDocumentSection;
class CaptureGuideInspectorState;
class KestraneTextLabel;
class MacAppModel;

// The line a failed capture shows.
namespace PendingCapturePresentation {
// The stored error, trimmed; with audio still on this computer it is followed
// by the sentence saying so.
QString failureDescription(const QString& error, bool hasRecoverableLocalAudio);
} // namespace PendingCapturePresentation

// The detail page of a capture still on this computer: where it stands, the
// note typed during the capture, "Try Again" for a failed one that can be
// retried, and its live notes once the service holds its note. It never
// changes the record; the detail column hands it each new version.
//
// Object names, all under "pendingCapture.": badge, status, title,
// description, note, progress, retry, noRetry, liveNotes; the inspector sheet
// "pendingCapture.inspector".
class PendingCaptureDetail final : public QWidget {
    Q_OBJECT

public:
    PendingCaptureDetail(MacAppModel& model, CaptureGuideViewEnvironment guides, PendingCapture pending,
                         QWidget* parent = nullptr);
    ~PendingCaptureDetail() override;

    const PendingCapture& pending() const { return m_pending; }
    // A new version of the same capture; another capture's page is made anew.
    void setPending(PendingCapture pending);

    static QString statusTitle(PendingCaptureStatus status);
    // None for a failed capture, which shows its recovery instead.
    static std::optional<double> progress(PendingCaptureStatus status);
    static QString statusDescription(const PendingCapture& pending);
    // The capture whose guide holds its live notes: a living capture's own
    // (which a capture opened before it recorded does not share with its
    // recording), else the recording's id, lower-cased.
    static QString guideCaptureID(const PendingCapture& pending);

    CaptureGuideInspectorState* inspector() const { return m_inspector; }
    QDialog* inspectorSheet() const;

private:
    void render();
    void presentInspector();

    QPointer<MacAppModel> m_model;
    CaptureGuideViewEnvironment m_guides;
    PendingCapture m_pending;
    CaptureGuideInspectorState* m_inspector;
    QPointer<QDialog> m_inspectorSheet;

    QWidget* m_badge = nullptr;
    QLabel* m_badgeSymbol = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_title = nullptr;
    KestraneTextLabel* m_description = nullptr;
    QWidget* m_noteBox = nullptr;
    QLabel* m_note = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_noRetry = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPointer<CaptureGuideDocumentSection> m_liveNotes;
};

} // namespace KestraneMac
