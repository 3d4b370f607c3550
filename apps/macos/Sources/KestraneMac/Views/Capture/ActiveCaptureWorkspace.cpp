/*
 * Builds the view of a running capture and the camera sheet it opens, and keeps both in step with
 * the models behind them. State flows in through signals from the capture coordinator, the
 * microphone and the ticker to a few update methods that rewrite the widgets; clicks flow out to
 * the screen model. Photos from the camera, the file panel or a drop meet in one add method, which
 * starts a coroutine that copies them and then uploads. The sheet borrows the workspace's camera
 * model, so the workspace has to destroy the sheet first.
 */
#include <KestraneMac/Views/Capture/ActiveCaptureWorkspace.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneMac/Views/Capture/CaptureModePicker.h>
#include <KestraneMac/Views/Capture/CaptureScreenModel.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace ActiveCaptureWorkspaceDetail {

// The capsule behind the source label.
class SourceCapsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The capsule is computed from the current rect, so it follows the row's width as the source
    // text inside it changes.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KestraneShape::fill(painter, KestraneShape::capsule(QRectF(rect())), KestraneColor::surfaceInset());
    }
};

// The note editor's rounded frame.
class NoteFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, 14), KestraneColor::sheet());
        // The outline path is inset from the bounds so that the stroke falls inside the widget,
        // where it isn't clipped at the edges. It uses the same radius of 14 as the fill.
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 14),
                                     KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.7));
    }
};

// Blocks in a modal file panel that accepts several existing files. A cancelled panel gives
// nullopt rather than an empty list, which lets the caller skip the attachment step altogether.
std::optional<QStringList> chooseImageFilesWithPanel(QWidget* parent)
{
    QFileDialog panel(parent);
    panel.setFileMode(QFileDialog::ExistingFiles);
    QStringList types;
    // The filters come from the formats this Qt installation can decode, so the choice grows or
    // shrinks with its image plugins.
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        types << QString::fromLatin1(type);
    panel.setMimeTypeFilters(types);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    return panel.selectedFiles();
}

// The parameters are taken by value because they live in the coroutine frame across the
// suspensions. The guarded pointers turn null if the model or the coordinator is destroyed while
// the copy is running.
QCoro::Task<void> addAttachmentsThenUpload(QPointer<CaptureScreenModel> model, QPointer<CaptureCoordinator> capture,
                                           QStringList paths)
{
    if (!model || !capture)
        co_return;
    std::vector<QString> files(paths.begin(), paths.end());
    // The exception is stored rather than handled in the catch block, so that success and failure
    // both pass the check below that the model still exists.
    std::exception_ptr failure;
    try {
        auto copying = capture->addAttachments(std::move(files));
        co_await std::move(copying);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have gone during the await above, so the earlier check no longer counts. The
    // coordinator isn't used again and needs no second check.
    if (!model)
        co_return;
    if (failure) {
        model->setAlertMessage(MacAppModel::describeError(failure));
        // A failed copy ends here with an alert, and the upload step isn't started for this call.
        co_return;
    }
    auto upload = model->uploadLiveCaptureAttachments();
    co_await std::move(upload);
}

} // namespace ActiveCaptureWorkspaceDetail

// MARK: camera sheet

ActiveCaptureCameraSheet::ActiveCaptureCameraSheet(CaptureScreenModel& model, CameraCaptureModel& camera,
                                                   std::function<void()> importPhotos,
                                                   std::function<void(const QString&)> photoTaken, QWidget* parent)
    : QDialog(parent), m_model(model), m_camera(camera), m_photoTaken(std::move(photoTaken))
{
    setObjectName(QStringLiteral("capture.camera"));
    setWindowTitle(QStringLiteral("Add a photo"));
    setModal(true);
    setFixedWidth(610);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* top = new QHBoxLayout();
    top->addWidget(CaptureScreenParts::label(QStringLiteral("Add a photo"), KestraneFont::system(17, QFont::Bold),
                                             KestraneColor::textHeading(), QStringLiteral("capture.camera.title"), this));
    top->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("capture.camera.done"));
    // Push buttons in a QDialog are auto-default, so Enter could press Done. This takes Done out
    // of that.
    done->setAutoDefault(false);
    KestraneSecondaryButtonStyle::apply(done);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(done);
    column->addLayout(top);

    // Two pages share this stack: the reason the camera can't be used, and the live preview.
    // updateCamera chooses between them.
    m_stage = new QStackedWidget(this);
    m_unavailable = new QWidget(m_stage);
    m_unavailable->setObjectName(QStringLiteral("capture.camera.unavailable"));
    auto* unavailable = new QVBoxLayout(m_unavailable);
    unavailable->setSpacing(10);
    unavailable->addStretch(1);
    unavailable->addWidget(new CaptureSymbolView(QStringLiteral("camera.fill"), 40, KestraneColor::textSecondary(),
                                                 QSize(48, 48), m_unavailable),
                           0, Qt::AlignHCenter);
    auto* unavailableTitle = CaptureScreenParts::label(QStringLiteral("Camera unavailable"),
                                                       KestraneFont::system(17, QFont::Bold),
                                                       KestraneColor::textHeading(),
                                                       QStringLiteral("capture.camera.unavailable.title"), m_unavailable);
    unavailableTitle->setAlignment(Qt::AlignCenter);
    unavailable->addWidget(unavailableTitle);
    m_unavailableMessage = CaptureScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                                     QStringLiteral("capture.camera.unavailable.message"),
                                                     m_unavailable);
    m_unavailableMessage->setAlignment(Qt::AlignCenter);
    m_unavailableMessage->setWordWrap(true);
    unavailable->addWidget(m_unavailableMessage);
    unavailable->addStretch(1);
    m_stage->addWidget(m_unavailable);
    auto* preview = new CameraPreview(m_camera.session(), m_stage);
    preview->setObjectName(QStringLiteral("capture.camera.preview"));
    m_preview = preview;
    m_stage->addWidget(m_preview);
    // One fixed size for both pages keeps the sheet from resizing when they swap. The width fits
    // the sheet: 610 less two margins of 24 leaves 562 for a stage of 560.
    m_stage->setFixedSize(560, 340);
    column->addWidget(m_stage, 0, Qt::AlignHCenter);

    auto* bottom = new QHBoxLayout();
    auto* import = new QPushButton(QStringLiteral("Import photos\u2026"), this);
    import->setObjectName(QStringLiteral("capture.camera.import"));
    KestraneSecondaryButtonStyle::apply(import);
    // The callback is moved into the connection and isn't kept as a member, unlike the photo
    // callback, which showEvent needs again. An empty function is allowed and makes the click do
    // nothing.
    connect(import, &QPushButton::clicked, this, [importPhotos = std::move(importPhotos)] {
        if (importPhotos)
            importPhotos();
    });
    bottom->addWidget(import);
    bottom->addStretch(1);
    m_takePhoto = new QPushButton(KestraneSymbol::icon(QStringLiteral("camera.fill")), QStringLiteral("Take Photo"), this);
    m_takePhoto->setObjectName(QStringLiteral("capture.camera.takePhoto"));
    KestranePrimaryButtonStyle::apply(m_takePhoto, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    // The click only asks for a photo. The resulting path comes back through the handler that
    // showEvent sets on the camera model.
    connect(m_takePhoto, &QPushButton::clicked, this, [this] { m_camera.capturePhoto(); });
    bottom->addWidget(m_takePhoto);
    column->addLayout(bottom);

    // Nothing to type: the sheet holds the focus, so a Space takes no photo unseen.
    KestraneSheetKeys::install(this, nullptr);
    connect(&m_camera, &CameraCaptureModel::errorMessageChanged, this, &ActiveCaptureCameraSheet::updateCamera);
    connect(&m_camera, &CameraCaptureModel::isReadyChanged, this, &ActiveCaptureCameraSheet::updateCamera);
    connect(&m_model.capabilities(), &MacCapabilityStore::statesChanged, this,
            &ActiveCaptureCameraSheet::capabilityChanged);
    // The signals above report changes only, so the state the camera model already has must be
    // read once here.
    updateCamera();
}

// Showing the sheet is what starts the camera, so a sheet that is built but not open leaves it
// alone. The order matters: the permission state is recorded and the photo handler set before the
// start, so that neither is out of date once the camera runs.
void ActiveCaptureCameraSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // This is the baseline capabilityChanged compares against. A state not known yet counts as
    // checking.
    m_cameraState = m_model.capabilities().state(CapturePermissionKind::camera).value_or(MacCapabilityState::checking);
    // The handler is stored in the camera model, which outlives the sheet, so it holds a guarded
    // pointer and does nothing once the sheet is gone.
    QPointer<ActiveCaptureCameraSheet> self(this);
    m_camera.setOnPhoto([self](const QString& path) {
        if (self && self->m_photoTaken)
            self->m_photoTaken(path);
    });
    m_model.keep(m_camera.start(m_model.capabilities()));
}

// The counterpart of showEvent. Stopping here rather than in the Done button also covers the close
// after a photo has been taken, since both end in the dialog being hidden.
void ActiveCaptureCameraSheet::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    m_camera.stop();
}

// Reacts to a change of the camera permission while the sheet is open. For example, going from
// checking to available starts the camera, and going from available to another state lets the
// camera model reconcile itself with that state.
void ActiveCaptureCameraSheet::capabilityChanged()
{
    // A hidden sheet can ignore the change without recording it, because showEvent reads the state
    // afresh.
    if (!isVisible())
        return;
    const MacCapabilityState state =
        m_model.capabilities().state(CapturePermissionKind::camera).value_or(MacCapabilityState::checking);
    // The signal doesn't say which permission changed, so an unchanged camera state is dropped
    // here. Without this test, a change to some other permission would start the camera a second
    // time.
    if (m_cameraState == state)
        return;
    m_cameraState = state;
    if (state == MacCapabilityState::available)
        m_model.keep(m_camera.start(m_model.capabilities()));
    else
        m_camera.reconcileCapability(state);
}

// The page and the button follow two separate facts. An error message selects the unavailable
// page, and having none selects the preview even before the camera is ready; the button waits for
// readiness.
void ActiveCaptureCameraSheet::updateCamera()
{
    const std::optional<QString> message = m_camera.errorMessage();
    m_unavailableMessage->setText(message.value_or(QString()));
    m_stage->setCurrentWidget(message ? m_unavailable : m_preview);
    m_takePhoto->setEnabled(m_camera.isReady());
}

void ActiveCaptureCameraSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::background());
}

// MARK: workspace

QString ActiveCaptureWorkspace::captureTitle(CaptureMode mode, const QString& title)
{
    // A title for which the helper yields nothing falls back to the title of the mode, so the
    // heading doesn't depend on the user having named the capture.
    if (auto trimmed = CaptureScreenParts::trimmedNonEmpty(title))
        return *trimmed;
    return CaptureScreenParts::modeTitle(mode);
}

// With no device name, microphone mode reads "microphone voice note". With a device called "Desk
// Mic", the other case reads "Meeting audio + Desk Mic".
QString ActiveCaptureWorkspace::captureSourceLabel(CaptureMode mode, const std::optional<QString>& deviceName)
{
    const QString name = deviceName.value_or(QStringLiteral("microphone"));
    if (mode == CaptureMode::microphone)
        return name + QStringLiteral(" voice note");
    return QStringLiteral("Meeting audio + ") + name;
}

// Being paused takes precedence over the mode, so the paused text is the same whatever is being
// captured.
QString ActiveCaptureWorkspace::caption(CaptureMode mode, bool paused)
{
    if (paused)
        return QStringLiteral("Capture paused");
    return QStringLiteral("Capturing ") + CaptureModePresentation::of(mode).summary.toLower();
}

QString ActiveCaptureWorkspace::noteHeading(CaptureMode mode)
{
    return mode == CaptureMode::microphone ? QStringLiteral("Capture notes") : QStringLiteral("Meeting notes");
}

// A count of 1 gives "1 photo attached" and 2 gives "2 photos attached". Zero takes the plural
// too, though updateAttachments hides the row in that case.
QString ActiveCaptureWorkspace::photoCountText(int count)
{
    return QString::number(count) + QStringLiteral(" photo") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" attached");
}

// Filters in two steps: the URL must name a local file, and the type found for its extension must
// be an image. "scan.png" resolves to image/png and is kept, while "notes.txt" or a web address is
// left out. The result may be empty.
QStringList ActiveCaptureWorkspace::droppedImageFiles(const QMimeData& data)
{
    const QMimeDatabase types;
    QStringList images;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // By the name's extension only, as the drop gives no contents.
        const QMimeType type = types.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
        // An extension the database doesn't know yields the default type,
        // application/octet-stream, which says nothing about the contents, so such a file is left
        // out.
        if (!type.isValid() || type.isDefault())
            continue;
        // The ancestors are checked as well because a type can be registered under another prefix
        // and still derive from an image type.
        bool isImage = type.name().startsWith(QStringLiteral("image/"));
        for (const QString& parent : type.allAncestors())
            isImage = isImage || parent.startsWith(QStringLiteral("image/"));
        if (isImage)
            images << path;
    }
    return images;
}

// Each seam left empty gets a real counterpart. A ticker that is passed in stays with its giver,
// is held as a plain pointer and has to outlive this view; one made here is a child of the view
// and takes the clock. The clock seam is therefore unused when a ticker is given.
ActiveCaptureWorkspace::ActiveCaptureWorkspace(CaptureScreenModel& model, Seams seams, QWidget* parent)
    : QWidget(parent), m_model(model), m_capture(model.capture()),
      m_ticker(seams.ticker ? seams.ticker.data() : new CaptureElapsedTicker(std::move(seams.clock), this)),
      m_camera(seams.camera ? std::move(seams.camera) : std::make_unique<CameraCaptureModel>()),
      m_chooseImageFiles(seams.chooseImageFiles ? std::move(seams.chooseImageFiles)
                                                : ActiveCaptureWorkspaceDetail::chooseImageFilesWithPanel)
{
    using namespace ActiveCaptureWorkspaceDetail;
    setObjectName(QStringLiteral("capture.workspace"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(28);
    column->addStretch(1);

    // The title given here, like the empty texts below, is a starting value that the update calls
    // at the end of the constructor replace.
    m_status = new KestraneStatusPill(QStringLiteral("RECORDING"), QStringLiteral("circle.fill"),
                                      KestraneStatusPill::Tone::active, this);
    m_status->setObjectName(QStringLiteral("capture.workspace.status"));
    column->addWidget(m_status, 0, Qt::AlignHCenter);

    m_title = new KestraneTextLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("capture.workspace.title"));
    m_title->setFont(KestraneFont::system(22, QFont::Bold));
    m_title->setColor(KestraneColor::textHeading());
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setMaximumLines(2);
    m_title->setMaximumWidth(560);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_source = new SourceCapsule(this);
    m_source->setObjectName(QStringLiteral("capture.workspace.sourceCapsule"));
    auto* sourceRow = new QHBoxLayout(m_source);
    sourceRow->setContentsMargins(14, 8, 14, 8);
    sourceRow->setSpacing(6);
    m_sourceSymbol = new CaptureSymbolView(QString(), 13, KestraneColor::textPrimary(), QSize(16, 16), m_source);
    sourceRow->addWidget(m_sourceSymbol);
    m_sourceText = CaptureScreenParts::label(QString(), KestraneFont::system(13, QFont::DemiBold),
                                             KestraneColor::textPrimary(), QStringLiteral("capture.workspace.source"),
                                             m_source);
    sourceRow->addWidget(m_sourceText);
    column->addWidget(m_source, 0, Qt::AlignHCenter);

    m_elapsed = CaptureScreenParts::label(QString(), KestraneFont::monospaced(56, QFont::Bold),
                                          KestraneColor::textHeading(), QStringLiteral("capture.workspace.elapsed"),
                                          this);
    m_elapsed->setAlignment(Qt::AlignCenter);
    column->addWidget(m_elapsed, 0, Qt::AlignHCenter);

    m_waveform = new KestraneWaveform(true, 66, m_capture.microphoneLevel(), 5, this);
    m_waveform->setObjectName(QStringLiteral("capture.workspace.waveform"));
    column->addWidget(m_waveform, 0, Qt::AlignHCenter);

    m_caption = CaptureScreenParts::label(QString(), KestraneFont::system(15), KestraneColor::textSecondary(),
                                          QStringLiteral("capture.workspace.caption"), this);
    m_caption->setAlignment(Qt::AlignCenter);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);

    auto* noteBlock = new QWidget(this);
    noteBlock->setMaximumWidth(560);
    noteBlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* note = new QVBoxLayout(noteBlock);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(7);
    m_noteHeading = CaptureScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold),
                                              KestraneColor::textPrimary(),
                                              QStringLiteral("capture.workspace.noteHeading"), noteBlock);
    note->addWidget(m_noteHeading);
    auto* noteFrame = new NoteFrame(noteBlock);
    noteFrame->setFixedHeight(82);
    auto* noteFrameLayout = new QVBoxLayout(noteFrame);
    noteFrameLayout->setContentsMargins(10, 10, 10, 10);
    m_note = new QPlainTextEdit(m_capture.note(), noteFrame);
    m_note->setObjectName(QStringLiteral("capture.workspace.note"));
    m_note->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab character, so keyboard users can
    // leave the note.
    m_note->setTabChangesFocus(true);
    m_note->document()->setDocumentMargin(0);
    m_note->setFont(KestraneFont::system(13));
    // The editor paints no background or border of its own, which lets the fill and outline of the
    // surrounding frame show through.
    m_note->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;")
                              .arg(KestraneColor::textPrimary().name()));
    noteFrameLayout->addWidget(m_note);
    note->addWidget(noteFrame);
    // Up to 560 wide, centred.
    auto* noteRow = new QHBoxLayout();
    // The note block alone has a stretch factor, so it takes the width first, up to its maximum of
    // 560. The spacers share what is left: a row 800 wide leaves 240, which is 120 on either side.
    noteRow->addStretch(0);
    noteRow->addWidget(noteBlock, 1);
    noteRow->addStretch(0);
    column->addLayout(noteRow);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(28);
    controls->addStretch(1);
    m_pause = new KestraneCircleButton(QStringLiteral("pause.fill"), 56, false, QStringLiteral("Pause"), this);
    m_pause->setObjectName(QStringLiteral("capture.workspace.pause"));
    connect(m_pause, &QAbstractButton::clicked, this, [this] { m_model.toggleCapturePause(); });
    controls->addWidget(m_pause, 0, Qt::AlignVCenter);
    m_finish = new KestraneCircleButton(QStringLiteral("stop.fill"), 72, true, QStringLiteral("Finish capture"), this);
    m_finish->setObjectName(QStringLiteral("capture.workspace.finish"));
    connect(m_finish, &QAbstractButton::clicked, this, [this] { m_model.finishCapture(); });
    controls->addWidget(m_finish, 0, Qt::AlignVCenter);
    m_addPhoto = new KestraneCircleButton(QStringLiteral("camera.fill"), 56, false, QStringLiteral("Add photo"), this);
    m_addPhoto->setObjectName(QStringLiteral("capture.workspace.addPhoto"));
    connect(m_addPhoto, &QAbstractButton::clicked, this, &ActiveCaptureWorkspace::showCamera);
    controls->addWidget(m_addPhoto, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    column->addLayout(controls);

    m_discard = new QPushButton(QStringLiteral("Discard"), this);
    m_discard->setObjectName(QStringLiteral("capture.workspace.discard"));
    KestraneSecondaryButtonStyle::apply(m_discard);
    m_discard->setAutoDefault(false);
    connect(m_discard, &QPushButton::clicked, this, &ActiveCaptureWorkspace::askToDiscard);
    column->addWidget(m_discard, 0, Qt::AlignHCenter);

    m_photos = new QWidget(this);
    m_photos->setObjectName(QStringLiteral("capture.workspace.photos"));
    auto* photos = new QHBoxLayout(m_photos);
    photos->setContentsMargins(0, 0, 0, 0);
    photos->setSpacing(6);
    photos->addWidget(new CaptureSymbolView(QStringLiteral("photo.on.rectangle"), 13, KestraneColor::interactiveFill(),
                                            QSize(16, 16), m_photos));
    m_photosText = CaptureScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold),
                                             KestraneColor::interactiveFill(),
                                             QStringLiteral("capture.workspace.photos.text"), m_photos);
    photos->addWidget(m_photosText);
    column->addWidget(m_photos, 0, Qt::AlignHCenter);

    auto* explanation = new KestraneTextLabel(
        QStringLiteral("Kestrane records locally while the capture is active. Your note is saved with the capture; "
                       "transcript and AI notes are generated after you stop."),
        this);
    explanation->setObjectName(QStringLiteral("capture.workspace.explanation"));
    explanation->setFont(KestraneFont::system(12));
    explanation->setColor(KestraneColor::textSecondary());
    explanation->setAlignment(Qt::AlignHCenter);
    // Wrapped labels get no height of their own from a centring layout.
    explanation->setFixedWidth(460);
    explanation->setMinimumHeight(explanation->heightForWidth(460));
    column->addWidget(explanation, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The editor and the coordinator update each other, and the comparison in both handlers ends
    // the loop. Typing "a" makes the texts differ and sets the note; when noteChanged comes back
    // the texts are equal and nothing more happens.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (m_note->toPlainText() != m_capture.note())
            m_capture.setNote(m_note->toPlainText());
    });
    // This is for changes to the note made outside the editor. Skipping equal text also matters
    // while typing, because setPlainText resets the cursor and the undo history.
    connect(&m_capture, &CaptureCoordinator::noteChanged, this, [this] {
        if (m_note->toPlainText() != m_capture.note())
            m_note->setPlainText(m_capture.note());
    });
    connect(&m_capture, &CaptureCoordinator::titleChanged, this, &ActiveCaptureWorkspace::updateTexts);
    connect(&m_capture, &CaptureCoordinator::modeChanged, this, &ActiveCaptureWorkspace::updateTexts);
    // The source line names the active device, so a change of microphone during the capture has to
    // refresh the texts.
    connect(&m_capture.microphone(), &MicrophoneRecorder::activeDeviceNameChanged, this,
            &ActiveCaptureWorkspace::updateTexts);
    connect(&m_capture, &CaptureCoordinator::phaseChanged, this, &ActiveCaptureWorkspace::updatePhase);
    connect(&m_capture, &CaptureCoordinator::microphoneLevelChanged, this,
            [this] { m_waveform->setLevel(m_capture.microphoneLevel()); });
    connect(&m_capture, &CaptureCoordinator::attachmentsChanged, this, &ActiveCaptureWorkspace::updateAttachments);
    // This must be connected before the first updatePhase call below, since that call ticks and
    // the signal writes the first elapsed time.
    connect(m_ticker, &CaptureElapsedTicker::ticked, this, &ActiveCaptureWorkspace::updateElapsed);
    updateTexts();
    updatePhase();
    updateAttachments();
}

// Both dialogs are deleted here, while the members are still alive. Left to the base class as
// child widgets, they would go only after the camera model that the sheet refers to. The guarded
// pointers are null if a dialog was never opened or is already gone, and deleting null does
// nothing.
ActiveCaptureWorkspace::~ActiveCaptureWorkspace()
{
    delete m_cameraSheet;
    delete m_confirmation;
}

void ActiveCaptureWorkspace::updateTexts()
{
    const CaptureMode mode = m_capture.mode();
    m_title->setText(captureTitle(mode, m_capture.title()));
    // The wrapped title needs its height set by hand. A title whose hint is 300 wide is measured
    // at 300, and one of 900 is measured at 560, the label's maximum width, where it wraps.
    m_title->setMinimumHeight(m_title->heightForWidth(std::min(560, m_title->sizeHint().width())));
    m_sourceSymbol->setSymbol(CaptureModePresentation::of(mode).symbol);
    m_sourceText->setText(captureSourceLabel(mode, m_capture.microphone().activeDeviceName()));
    m_noteHeading->setText(noteHeading(mode));
    // The editor has no visible label tied to it, so the heading's text is repeated as its
    // accessible name and changes with the mode.
    m_note->setAccessibleName(noteHeading(mode));
    const bool paused = m_capture.phase().is<CapturePhase::Paused>();
    m_caption->setText(caption(mode, paused));
}

void ActiveCaptureWorkspace::updatePhase()
{
    const bool paused = m_capture.phase().is<CapturePhase::Paused>();
    // Discarding is offered in the recording and paused phases alone. The same flag closes a
    // confirmation that is still open when the phase moves on.
    const bool discardable = paused || m_capture.phase().is<CapturePhase::Recording>();
    m_discard->setEnabled(discardable);
    // Once the capture has left recording there is nothing left to discard.
    if (!discardable && m_confirmation)
        m_confirmation->reject();
    m_status->setTitle(paused ? QStringLiteral("PAUSED") : QStringLiteral("RECORDING"));
    m_waveform->setActive(!paused);
    // Symbol and label describe what the next click will do, not the current state, so a paused
    // capture shows play and "Resume".
    m_pause->setSystemImage(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_pause->setLabel(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // The caption depends on the phase as well as the mode, so the texts are refreshed here too.
    updateTexts();
    // A new phase reads the clock at once, for every view of the time alike.
    m_ticker->tick();
}

void ActiveCaptureWorkspace::updateAttachments()
{
    const int count = int(m_capture.attachments().size());
    m_photos->setVisible(count > 0);
    m_photosText->setText(photoCountText(count));
}

// Uses the ticker's stored reading instead of asking for the time itself, so that views sharing
// the ticker work out the same duration.
void ActiveCaptureWorkspace::updateElapsed()
{
    m_elapsed->setText(CaptureDurationFormatter::string(m_capture.phase().elapsed(m_ticker->now())));
}

// Existence isn't enough: a confirmation that was answered may still be alive but hidden, so
// visibility decides.
bool ActiveCaptureWorkspace::showsDiscardConfirmation() const
{
    return m_confirmation && m_confirmation->isVisible();
}

void ActiveCaptureWorkspace::askToDiscard()
{
    // Keeps a repeated request from stacking a second confirmation on the open one. Nothing is
    // cancelled at this point; cancelling is handed over as the action of the dialog.
    if (showsDiscardConfirmation())
        return;
    m_confirmation = CaptureScreenParts::openDiscardConfirmation(this, [this] { m_model.cancelCapture(); });
}

bool ActiveCaptureWorkspace::showsCamera() const
{
    return m_cameraSheet && m_cameraSheet->isVisible();
}

// The sheet is built on first use and then reused. Since its show and hide events start and stop
// the camera, opening it again is enough to get a live preview.
void ActiveCaptureWorkspace::showCamera()
{
    if (!m_cameraSheet) {
        m_cameraSheet = new ActiveCaptureCameraSheet(
            m_model, *m_camera, [this] { choosePhotos(); },
            [this](const QString& path) {
                // The path is handed over before the sheet closes. Closing hides the sheet, which
                // stops the camera, but the copy and upload run in a task that needs neither.
                add({path});
                m_cameraSheet->accept();
            },
            this);
    }
    // Unlike exec, open returns at once, so the workspace goes on receiving ticks and phase
    // changes behind the sheet.
    m_cameraSheet->open();
}

// The task captures the model and the coordinator but not this view, so it can finish after the
// workspace has been closed. The model's keep takes the task.
void ActiveCaptureWorkspace::add(const QStringList& paths)
{
    m_model.keep(ActiveCaptureWorkspaceDetail::addAttachmentsThenUpload(QPointer<CaptureScreenModel>(&m_model),
                                                                       QPointer<CaptureCoordinator>(&m_capture), paths));
}

void ActiveCaptureWorkspace::choosePhotos()
{
    // The panel is parented to the window in front. With the camera sheet open, the workspace
    // behind it is blocked by modality, so the sheet has to be the parent.
    QWidget* over = showsCamera() ? static_cast<QWidget*>(m_cameraSheet) : this;
    if (const std::optional<QStringList> chosen = m_chooseImageFiles(over))
        add(*chosen);
}

// Checks for URLs alone, so files that aren't images are accepted while hovering too. They are
// sorted out at the drop.
void ActiveCaptureWorkspace::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Applies the same test as on entering, so the answer doesn't change while the drag moves across
// the view.
void ActiveCaptureWorkspace::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ActiveCaptureWorkspace::dropEvent(QDropEvent* event)
{
    // Whatever the payload held, the drop counts as taken.
    add(droppedImageFiles(*event->mimeData()));
    event->acceptProposedAction();
}

void ActiveCaptureWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::canvas());
}

} // namespace KestraneMac
