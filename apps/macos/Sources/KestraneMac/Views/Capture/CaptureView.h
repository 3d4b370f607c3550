#pragma once

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <KestraneFoundation/Injectables.h>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CaptureCoordinator;
class CaptureErrorBanner;
class CaptureModePicker;
class CapturePermissionCard;
class CaptureRecordingView;
class CaptureScreenModel;
class CaptureSetupFooter;
class CaptureGlyphButton;

// The top of the setup form: the mark, what the sheet is for, and Close.
class CaptureSheetHeader final : public QWidget {
    Q_OBJECT

public:
    CaptureSheetHeader(const QString& eyebrow, const QString& title, const QString& subtitle,
                       std::function<void()> close, QWidget* parent = nullptr);

    QAbstractButton* closeButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureGlyphButton* m_close = nullptr;
};

// The form in which a capture is set up and started. Its choices reach the
// capture only through the coordinator's mode, title, note and context.
class CaptureSetupView final : public QWidget {
    Q_OBJECT

public:
    // `livingCaptureConfiguration` is shown under the mode picker while
    // living captures are on; the form takes it over. May be null.
    CaptureSetupView(CaptureScreenModel& model, QWidget* livingCaptureConfiguration, std::function<void()> close,
                     KestraneFoundation::Clock clock = {}, QWidget* parent = nullptr);

    // The button Return triggers: start, or "Open capture" with living captures.
    QAbstractButton* defaultButton() const;
    QAbstractButton* cancelButton() const;
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* contextField() const { return m_context; }
    // The living bar's button title for the idle creator's state.
    static QString openCaptureTitle(bool busy) { return busy ? QStringLiteral("Opening\u2026") : QStringLiteral("Open capture"); }
    // What a mode change does to the meeting context.
    static std::optional<ArtifactCaptureContext>
    contextAfterModeChange(CaptureMode mode, const std::optional<ArtifactCaptureContext>& context);

    void focusTitle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateLiving();
    void updateBanner();
    void updateContextHeight();

    CaptureScreenModel& m_model;
    CaptureCoordinator& m_capture;
    CaptureSheetHeader* m_header = nullptr;
    CaptureModePicker* m_picker = nullptr;
    QPointer<QWidget> m_livingConfiguration;
    CapturePermissionCard* m_permissions = nullptr;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_context = nullptr;
    QVBoxLayout* m_items = nullptr;
    CaptureErrorBanner* m_banner = nullptr;
    CaptureSetupFooter* m_footer = nullptr;
    QWidget* m_livingBar = nullptr;
    QLabel* m_livingFailure = nullptr;
    QPushButton* m_openCapture = nullptr;
};

// The new-capture sheet: the setup form, or the recording view while the
// capture records or is paused, with the discard confirmation. A fixed
// 760 x 720 modal window.
class CaptureView final : public QDialog {
    Q_OBJECT

public:
    CaptureView(CaptureScreenModel& model, QWidget* livingCaptureConfiguration = nullptr,
                KestraneFoundation::Clock clock = {}, QWidget* parent = nullptr);
    ~CaptureView() override;

    static bool showsRecordingView(const CapturePhase& phase);
    // Whether the window manager's close may dismiss the sheet in a phase.
    static bool allowsInteractiveDismissal(const CapturePhase& phase);

    CaptureSetupView* setupView() const { return m_setup; }
    CaptureRecordingView* recordingView() const { return m_recording; }
    bool showsDiscardConfirmation() const;
    KestraneAlert* discardConfirmation() const { return m_confirmation; }
    // Whether the last switch between form and recording view was animated.
    bool lastSwitchAnimated() const { return m_lastSwitchAnimated; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateContent();
    void fadeIn(QWidget* widget);
    void askToDiscard();
    void closeSheet();

    CaptureScreenModel& m_model;
    CaptureCoordinator& m_capture;
    KestraneFoundation::Clock m_clock;
    QVBoxLayout* m_layout = nullptr;
    CaptureSetupView* m_setup = nullptr;
    CaptureRecordingView* m_recording = nullptr;
    QPointer<KestraneAlert> m_confirmation;
    bool m_lastSwitchAnimated = false;
};

// Shows the new-capture sheet over a window while the model's
// isCapturePresented is set; closing the sheet clears it.
class CaptureSheetPresenter final : public QObject {
    Q_OBJECT

public:
    using ConfigurationFactory = std::function<QWidget*()>;

    CaptureSheetPresenter(CaptureScreenModel& model, QWidget* window, ConfigurationFactory livingCaptureConfiguration = {},
                          QObject* parent = nullptr);
    ~CaptureSheetPresenter() override;

    CaptureView* sheet() const { return m_sheet; }

private:
    void update();

    CaptureScreenModel& m_model;
    QPointer<QWidget> m_window;
    ConfigurationFactory m_livingCaptureConfiguration;
    QPointer<CaptureView> m_sheet;
};

} // namespace KestraneMac
