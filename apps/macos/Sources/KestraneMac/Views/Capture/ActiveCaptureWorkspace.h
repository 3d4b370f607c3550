#pragma once

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <KestraneFoundation/Injectables.h>

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace KestraneMac {

class CaptureElapsedTicker;
class CaptureSymbolView;
class CaptureCoordinator;
class CaptureScreenModel;
class KestraneCircleButton;
class KestraneStatusPill;
class KestraneTextLabel;
class KestraneWaveform;

// The camera sheet of the workspace: the live preview (or why there is
// none), importing image files and taking one photo.
class ActiveCaptureCameraSheet final : public QDialog {
    Q_OBJECT

public:
    ActiveCaptureCameraSheet(CaptureScreenModel& model, CameraCaptureModel& camera, std::function<void()> importPhotos,
                             std::function<void(const QString&)> photoTaken, QWidget* parent = nullptr);

    QPushButton* takePhotoButton() const { return m_takePhoto; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCamera();
    void capabilityChanged();

    CaptureScreenModel& m_model;
    CameraCaptureModel& m_camera;
    std::function<void(const QString&)> m_photoTaken;
    std::optional<MacCapabilityState> m_cameraState;
    QStackedWidget* m_stage = nullptr;
    QWidget* m_unavailable = nullptr;
    QLabel* m_unavailableMessage = nullptr;
    QWidget* m_preview = nullptr;
    QPushButton* m_takePhoto = nullptr;
};

// The in-window view of the capture in progress: status, title, source,
// elapsed time, level, the note, and pause or resume, finish, add photo and
// discard (after a confirmation).
// Image files dropped on it are attached to the capture.
class ActiveCaptureWorkspace final : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        // The clock of the workspace's own ticker, when it is given none.
        KestraneFoundation::Clock clock;
        // The ticker shared with the other views of the elapsed time.
        QPointer<CaptureElapsedTicker> ticker;
        // The camera model; the system camera's when null.
        std::unique_ptr<CameraCaptureModel> camera;
        // The open panel: the chosen files, or none when cancelled.
        std::function<std::optional<QStringList>(QWidget*)> chooseImageFiles;
    };

    explicit ActiveCaptureWorkspace(CaptureScreenModel& model, Seams seams = {}, QWidget* parent = nullptr);
    ~ActiveCaptureWorkspace() override;

    // Texts of the view, as pure functions.
    static QString captureTitle(CaptureMode mode, const QString& title);
    static QString captureSourceLabel(CaptureMode mode, const std::optional<QString>& deviceName);
    static QString caption(CaptureMode mode, bool paused);
    static QString noteHeading(CaptureMode mode);
    static QString photoCountText(int count);
    // The dropped files that are images by their extension, in order.
    static QStringList droppedImageFiles(const QMimeData& data);

    bool showsCamera() const;
    bool showsDiscardConfirmation() const;
    KestraneAlert* discardConfirmation() const { return m_confirmation; }
    ActiveCaptureCameraSheet* cameraSheet() const { return m_cameraSheet; }
    CameraCaptureModel& camera() const { return *m_camera; }
    // Copies the files into the capture, then uploads what is new.
    void add(const QStringList& paths);
    void choosePhotos();
    void updateElapsed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTexts();
    void updatePhase();
    void updateAttachments();
    void showCamera();
    void askToDiscard();

    CaptureScreenModel& m_model;
    CaptureCoordinator& m_capture;
    CaptureElapsedTicker* m_ticker;
    std::unique_ptr<CameraCaptureModel> m_camera;
    std::function<std::optional<QStringList>(QWidget*)> m_chooseImageFiles;
    KestraneStatusPill* m_status = nullptr;
    KestraneTextLabel* m_title = nullptr;
    QWidget* m_source = nullptr;
    QLabel* m_sourceText = nullptr;
    CaptureSymbolView* m_sourceSymbol = nullptr;
    QLabel* m_elapsed = nullptr;
    KestraneWaveform* m_waveform = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_noteHeading = nullptr;
    QPlainTextEdit* m_note = nullptr;
    KestraneCircleButton* m_pause = nullptr;
    KestraneCircleButton* m_finish = nullptr;
    KestraneCircleButton* m_addPhoto = nullptr;
    QPushButton* m_discard = nullptr;
    QPointer<KestraneAlert> m_confirmation;
    QWidget* m_photos = nullptr;
    QLabel* m_photosText = nullptr;
    QPointer<ActiveCaptureCameraSheet> m_cameraSheet;
};

} // namespace KestraneMac
