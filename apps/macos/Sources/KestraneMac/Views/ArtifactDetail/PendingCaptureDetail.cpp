/*
 * Shows a capture that is still being saved, uploaded or processed, or that has failed: a status
 * card and, under certain conditions, a section of live notes. The constructor builds the card's
 * widgets once; render() then derives their texts and visibility from the held capture and the
 * model, and runs again after setPending() and after two of the model's signals. The inspector
 * dialog follows the presented flag of a shared state object: raising the flag opens the dialog,
 * lowering it closes the dialog, and closing the dialog lowers the flag.
 */
#include <KestraneMac/Views/ArtifactDetail/PendingCaptureDetail.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace PendingCaptureDetailParts {

namespace Parts = ArtifactDetailParts;

const QString savedOnThisMac = QStringLiteral("Your recording is saved on this Mac.");

// The round badge over the status: a tinted circle and the status symbol.
class Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(82, 82); }

    // The badge is only painted, so the symbol's name is also kept as a property, where it can be
    // read from outside. update() schedules the repaint with the new values.
    void setSymbol(const QString& name, const QColor& tone)
    {
        m_symbol = name;
        m_tone = tone;
        setProperty("symbolName", name);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KestraneColor::withOpacity(m_tone, 0.12));
        painter.drawEllipse(rect());
        // The 32-point symbol is centred in the 82-point badge: (82 - 32) / 2 = 25 on each side.
        KestraneSymbol::paint(painter, m_symbol, QRectF(25, 25, 32, 32), m_tone);
    }

private:
    QString m_symbol;
    QColor m_tone;
};

// The typed note on the sheet colour in a rounded rectangle with a faint outline.
class NoteBox final : public QWidget {
public:
    explicit NoteBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A pen one unit wide is centred on its path. The inset of half a unit keeps the whole
        // outline inside the widget, where it is not clipped at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, KestraneColor::sheet());
        painter.setPen(QPen(KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.5), 1));
        painter.drawPath(shape);
    }
};

} // namespace PendingCaptureDetailParts

// Appends the reassurance about the local recording only if there is recoverable audio; otherwise
// the trimmed error stands alone and may be empty. "Upload failed" becomes "Upload failed. Your
// recording is saved on this Mac.", while "Upload failed!" keeps its mark and gets only a space
// before the second sentence.
QString PendingCapturePresentation::failureDescription(const QString& error, bool hasRecoverableLocalAudio)
{
    using PendingCaptureDetailParts::savedOnThisMac;
    const QString trimmed = error.trimmed();
    if (!hasRecoverableLocalAudio)
        return trimmed;
    if (trimmed.isEmpty())
        return savedOnThisMac;
    // back() needs a non-empty string, which the return above ensures.
    const QChar last = trimmed.back();
    if (last == QLatin1Char('.') || last == QLatin1Char('!') || last == QLatin1Char('?'))
        return trimmed + QLatin1Char(' ') + savedOnThisMac;
    return trimmed + QStringLiteral(". ") + savedOnThisMac;
}

QString PendingCaptureDetail::statusTitle(PendingCaptureStatus status)
{
    // The same words as the capture's row in the notes list.
    return ArtifactListItem::statusText(status);
}

// The values are fixed marks for each stage, not measured progress, so the bar moves in jumps, for
// instance from 0.25 to 0.50 when uploading begins. No value means that no bar is shown.
std::optional<double> PendingCaptureDetail::progress(PendingCaptureStatus status)
{
    switch (status) {
    case PendingCaptureStatus::finalizing:
        return 0.05;
    case PendingCaptureStatus::queued:
        return 0.10;
    case PendingCaptureStatus::creatingArtifact:
        return 0.25;
    case PendingCaptureStatus::uploading:
        return 0.50;
    case PendingCaptureStatus::processing:
        return 0.78;
    case PendingCaptureStatus::failed:
        return std::nullopt;
    }
    return std::nullopt;
}

QString PendingCaptureDetail::statusDescription(const PendingCapture& pending)
{
    // A recorded error comes before the status, so it is described even while the status is
    // something other than failed. An error that is present but blank still takes this path.
    if (pending.lastError)
        return PendingCapturePresentation::failureDescription(*pending.lastError, pending.hasRecoverableLocalAudio());
    if (pending.status == PendingCaptureStatus::finalizing)
        return QStringLiteral("Your capture is already in All notes while Kestrane finishes saving the audio.");
    return QStringLiteral("Kestrane is securely uploading this capture and generating your notes.");
}

QString PendingCaptureDetail::guideCaptureID(const PendingCapture& pending)
{
    // The recording plan's id has priority over the capture's own. Both are written without braces
    // and in lower case, so "{AB12…}" becomes "ab12…". The live notes and the inspector both use
    // this form and therefore refer to the same capture.
    return (pending.recordingPlan ? pending.recordingPlan->captureID : pending.id).toString(QUuid::WithoutBraces).toLower();
}

PendingCaptureDetail::PendingCaptureDetail(MacAppModel& model, CaptureGuideViewEnvironment guides, PendingCapture pending,
                                           QWidget* parent)
    : QWidget(parent), m_model(&model), m_guides(std::move(guides)), m_pending(std::move(pending)),
      m_inspector(new CaptureGuideInspectorState(this))
{
    namespace P = PendingCaptureDetailParts;
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("pendingCapture"));
    // Builds the object names of the card's parts from one prefix, so "badge" becomes
    // "pendingCapture.badge".
    const auto name = [](const char* part) { return QStringLiteral("pendingCapture.") + QLatin1String(part); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(20, 20, 20, 20);
    auto* columnWidget = new QWidget(page);
    columnWidget->setMaximumWidth(820);
    m_column = new QVBoxLayout(columnWidget);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    centring->addWidget(columnWidget);
    scroll->setWidget(page);

    // The status card.
    auto* cardContent = new QWidget;
    auto* card = new QVBoxLayout(cardContent);
    card->setContentsMargins(32, 32, 32, 32);
    card->setSpacing(20);
    auto* badge = new P::Badge(cardContent);
    badge->setObjectName(name("badge"));
    m_badge = badge;
    card->addWidget(badge, 0, Qt::AlignHCenter);

    auto* texts = new QWidget(cardContent);
    texts->setMaximumWidth(420);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(8);
    m_status = ScreenParts::label({}, Parts::title2(), KestraneColor::textHeading(), name("status"), texts);
    m_status->setAlignment(Qt::AlignHCenter);
    textColumn->addWidget(m_status);
    m_title = ScreenParts::wrappedLabel({}, Parts::headline(), KestraneColor::textPrimary(), name("title"), texts);
    m_title->setAlignment(Qt::AlignHCenter);
    textColumn->addWidget(m_title);
    m_description = ScreenParts::text({}, Parts::callout(), KestraneColor::textSecondary(), name("description"), texts);
    m_description->setAlignment(Qt::AlignHCenter);
    textColumn->addWidget(m_description);
    // Centred by stretches rather than an alignment flag: an aligned widget is
    // given its size hint, which cuts wrapped lines off; this way the texts
    // take the card's width up to their maximum and their height follows it.
    const auto centred = [](QBoxLayout* column, QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(0);
        row->addWidget(widget, 1);
        row->addStretch(0);
        column->addLayout(row);
    };
    centred(card, texts);

    m_noteBox = new P::NoteBox(cardContent);
    m_noteBox->setMaximumWidth(420);
    auto* noteLayout = new QVBoxLayout(m_noteBox);
    noteLayout->setContentsMargins(12, 12, 12, 12);
    m_note = ScreenParts::wrappedLabel({}, Parts::body(), KestraneColor::textPrimary(), name("note"), m_noteBox);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_note->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    noteLayout->addWidget(m_note);
    centred(card, m_noteBox);

    m_progress = Parts::progressBar(name("progress"), cardContent);
    // The bar counts in whole percent; render() converts the fractions from progress() to this
    // scale.
    m_progress->setRange(0, 100);
    m_progress->setFixedWidth(260);
    card->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_retry = new QPushButton(QStringLiteral("Try Again"), cardContent);
    m_retry->setObjectName(name("retry"));
    KestranePrimaryButtonStyle::apply(m_retry, {.isFullWidth = false,
                                                .tone = KestranePrimaryButtonStyle::Tone::brand,
                                                .usesWorkspaceDensity = true});
    // The capture is read at the moment of the click, so a retry uses the one last given to
    // setPending(), not the one the view was built with.
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->retry(m_pending);
    });
    card->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_noRetry = ScreenParts::wrappedLabel(QStringLiteral("The title and notes are preserved locally, but there is no audio to retry."),
                                          Parts::caption(), KestraneColor::textSecondary(), name("noRetry"), cardContent);
    m_noRetry->setAlignment(Qt::AlignHCenter);
    card->addWidget(m_noRetry);

    auto* statusCard = new KestraneCard(cardContent, 32, 1.0, columnWidget);
    statusCard->setObjectName(name("card"));
    statusCard->setMaximumWidth(520);
    centred(m_column, statusCard);
    m_column->addStretch(1);

    // Whether a retry is running and whether living captures are enabled is known to the model,
    // not to the capture, so changes in either would not show without these connections.
    connect(&model, &MacAppModel::retryingCapturesChanged, this, &PendingCaptureDetail::render);
    connect(&model, &MacAppModel::livingCapturesEnabledChanged, this, &PendingCaptureDetail::render);
    connect(m_inspector, &CaptureGuideInspectorState::isPresentedChanged, this, &PendingCaptureDetail::presentInspector);
    render();
}

PendingCaptureDetail::~PendingCaptureDetail() = default;

QDialog* PendingCaptureDetail::inspectorSheet() const
{
    return m_inspectorSheet;
}

// The live notes section keeps the capture id it was created with, so the new value should
// describe the same capture in a later state.
void PendingCaptureDetail::setPending(PendingCapture pending)
{
    m_pending = std::move(pending);
    render();
}

void PendingCaptureDetail::render()
{
    const bool failed = m_pending.status == PendingCaptureStatus::failed;
    // The cast is unchecked: m_badge has to be the Badge made in the constructor.
    static_cast<PendingCaptureDetailParts::Badge*>(m_badge)->setSymbol(
        failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("waveform.badge.magnifyingglass"),
        failed ? KestraneColor::destructive() : KestraneColor::interactiveFill());
    m_status->setText(statusTitle(m_pending.status));
    m_title->setText(m_pending.title);
    m_description->setText(statusDescription(m_pending));

    // A note that is empty or only whitespace counts as absent, and its box is hidden instead of
    // leaving an empty frame.
    const std::optional<QString> note = trimmedNonEmpty(m_pending.note);
    m_note->setText(note.value_or(QString()));
    m_noteBox->setVisible(note.has_value());

    const std::optional<double> value = progress(m_pending.status);
    // Adding one half before the conversion rounds to the nearest percent: 0.78 gives 78 even if
    // the product falls slightly below it. A missing value sets 0, which is not seen because the
    // next line hides the bar.
    m_progress->setValue(int(value.value_or(0) * 100 + 0.5));
    m_progress->setVisible(value.has_value());
    // A failed capture shows either the retry button or the explanation that there is nothing to
    // retry, never both. In the other states both are hidden.
    const bool canRetry = failed && m_pending.canRetry();
    m_retry->setVisible(canRetry);
    // A retry under way is not started again.
    m_retry->setEnabled(!(m_model && m_model->isRetrying(m_pending.id)));
    m_noRetry->setVisible(failed && !canRetry);

    // With living captures a capture's live notes are its living document,
    // which its note's page shows once saved: the capture guide's card, made
    // from the service's template, is not theirs.
    const bool showsLiveNotes = m_pending.serverArtifactID && !(m_model && m_model->livingCapturesEnabled());
    const QString captureID = guideCaptureID(m_pending);
    // The section is created or removed only when the condition changes. Later renders keep the
    // existing one, so repeated status updates do not rebuild it.
    if (showsLiveNotes && !m_liveNotes) {
        m_liveNotes = new CaptureGuideDocumentSection(m_guides, captureID, m_inspector, this);
        m_liveNotes->setObjectName(QStringLiteral("pendingCapture.liveNotes"));
        // The status card is item 0 of the column and the closing stretch item 1, so inserting at
        // 1 puts the notes between them.
        m_column->insertWidget(1, m_liveNotes);
        m_liveNotes->show();
    } else if (!showsLiveNotes && m_liveNotes) {
        delete m_liveNotes;
        // Nor does its inspector stay.
        m_inspector->setPresented(false);
    }
    // A failure ends the section's saving state; with any other status it counts as still being
    // saved.
    if (m_liveNotes)
        m_liveNotes->setSaving(!failed);
}

// Brings the dialog in line with the presented flag and is called whenever that flag reports a
// change. Other code opens or closes the inspector through the flag, not through this method.
void PendingCaptureDetail::presentInspector()
{
    if (!m_inspector->isPresented()) {
        if (m_inspectorSheet)
            m_inspectorSheet->close();
        return;
    }
    // A dialog is already open, so a repeated request does not stack a second one on it.
    if (m_inspectorSheet)
        return;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("pendingCapture.inspector"));
    sheet->setWindowTitle(QStringLiteral("Inspector"));
    sheet->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so each presentation builds a new one with the
    // capture id of that moment.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumHeight(420);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString captureID = guideCaptureID(m_pending);
    // Closing leaves the target as it is.
    layout->addWidget(new CaptureGuideInspectorPane(m_guides, captureID, m_inspector,
                                                    [this] { m_inspector->setPresented(false); }, 360, sheet));
    // finished comes however the dialog is closed, Escape included. Without this the flag would
    // stay raised with no dialog on screen.
    connect(sheet, &QDialog::finished, this, [this] { m_inspector->setPresented(false); });
    KestraneSheetKeys::install(sheet, nullptr);
    // Stored before opening, so that a change of the flag from then on finds this dialog. open()
    // returns at once and does not wait for the dialog to close.
    m_inspectorSheet = sheet;
    sheet->open();
}

} // namespace KestraneMac
