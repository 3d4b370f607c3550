/*
 * Shows a stored artifact as one scrolling column of blocks, with a capture guide inspector beside
 * or beneath it and one modal sheet at a time. New inputs and model signals lead to render, which
 * passes its blocks through place: a block stays while its key is equal and is remade when the key
 * differs. Blocks with a constant or id key are then updated in place, so they keep their own
 * state. The view state setters emit viewStateChanged, and presentSheets turns the state fields
 * into the sheet to open or end. The inspector is handled apart from the blocks by arrange, which
 * runs on resize, on new inputs and when the inspector is presented or dismissed.
 */
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>
#include <KestraneMac/Models/ArtifactPolicies.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAddPersonSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAudioPlayer.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDocumentSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleBlock.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/DocumentWorkspace/CaptureRecordingClassification.h>

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace RemoteArtifactDetailParts {

namespace Parts = ArtifactDetailParts;

// The order here is the order down the page, because place counts the filled slots before an index
// to find the position. The last entry only sizes m_blocks, so a new block goes in front of it.
// The living slot is shared by the living workspace, the summary, the processing card and the "Add
// a summary" placeholder.
enum BlockIndex : std::size_t { offline, hero, audio, living, context, tasks, liveNotes, photos, people, error, count };

// A rounded rectangle filled with one colour behind its content.
class Tinted final : public QWidget {
public:
    Tinted(QColor fill, QWidget* parent = nullptr) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, m_fill);
    }

private:
    QColor m_fill;
};

// A symbol and a line of text side by side.
QWidget* symbolLine(const QString& symbol, const QString& text, const QColor& color, const QString& objectName,
                    QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Aligned to the top, the symbol stays by the first line when the text wraps; the label's
    // stretch of 1 gives it the remaining width.
    row->addWidget(ScreenParts::symbol(symbol, 14, color, line), 0, Qt::AlignTop);
    row->addWidget(ScreenParts::wrappedLabel(text, Parts::callout(), color, objectName + QStringLiteral(".text"), line), 1);
    line->setObjectName(objectName);
    return line;
}

// Copies the people into the Qt list handed to the text factories, so the linked text does not
// depend on the lifetime of the vector in m_inputs.
QList<ArtifactPerson> listOf(const std::vector<ArtifactPerson>& people)
{
    return QList<ArtifactPerson>(people.begin(), people.end());
}

} // namespace RemoteArtifactDetailParts

// ---- Rules

std::optional<QString> RemoteArtifactDetail::summary(const Artifact& artifact)
{
    // An artifact without a processing record has no summary. Render then falls through to the
    // processing card or the placeholder.
    return artifact.processing ? trimmedNonEmpty(artifact.processing->summary) : std::nullopt;
}

// The page's context is the artifact's description, not part of the processing result, so it can
// be there before or without any processing.
std::optional<QString> RemoteArtifactDetail::context(const Artifact& artifact)
{
    return trimmedNonEmpty(artifact.description);
}

std::optional<QString> RemoteArtifactDetail::processingError(const Artifact& artifact)
{
    return artifact.processing ? trimmedNonEmpty(artifact.processing->error) : std::nullopt;
}

// Both a missing processing record and a missing attribution list become an empty vector, so
// callers need not tell them apart.
std::vector<ArtifactSpeakerAttribution> RemoteArtifactDetail::attributions(const Artifact& artifact)
{
    if (!artifact.processing || !artifact.processing->speakerAttributions)
        return {};
    return *artifact.processing->speakerAttributions;
}

// Keeps the order of the media and drops photos that have no view URL yet. From a photo with a
// URL, a photo without one and an audio entry, one is kept and the heading reads "Photos (1)". The
// type is compared with case.
std::vector<ArtifactMedia> RemoteArtifactDetail::photos(const std::vector<ArtifactMedia>& media)
{
    std::vector<ArtifactMedia> kept;
    for (const ArtifactMedia& entry : media) {
        if (entry.type == QLatin1String("photo") && entry.viewUrl)
            kept.push_back(entry);
    }
    return kept;
}

// Continuing needs both a capture guide to continue and the right to edit; the result is part of
// the living block's key, so a change in either remakes the workspace.
bool RemoteArtifactDetail::offersContinuation(const Artifact& artifact, bool canEditPeople)
{
    return artifact.captureGuideID().has_value() && canEditPeople;
}

LivingArtifactWorkspaceInputs RemoteArtifactDetail::livingInputs(const Artifact& artifact, bool canEditPeople)
{
    LivingArtifactWorkspaceInputs inputs;
    inputs.artifactID = artifact.artifactId;
    const std::optional<QString> guideID = artifact.captureGuideID();
    if (guideID) {
        // Text that is not a UUID parses to a null one. The capture id is then left unset, while
        // guideID.has_value() below still counts the guide as present for the classification.
        const QUuid uuid = QUuid::fromString(*guideID);
        if (!uuid.isNull())
            inputs.captureID = uuid;
    }
    inputs.creatorID = artifact.userId.value_or(QString());
    inputs.actionVersionID = artifact.actionVersionId;
    inputs.projectID = artifact.primaryProjectId;
    inputs.captureRecording = KestraneDocuments::CaptureRecordingClassification::requiresPreferences(
        artifact.type, artifact.source, guideID.has_value());
    inputs.recording = false;
    (void)canEditPeople;
    return inputs;
}

// ---- Page

RemoteArtifactDetail::RemoteArtifactDetail(MacAppModel& model, RemoteArtifactDetailSeams seams, RemoteArtifactInputs inputs,
                                           QWidget* parent)
    : QWidget(parent), m_model(&model), m_seams(std::move(seams)), m_inputs(std::move(inputs)),
      m_inspector(new CaptureGuideInspectorState(this))
{
    setObjectName(QStringLiteral("remoteArtifact"));
    // The direction is only a starting value; arrange switches it between side by side and stacked
    // according to the page's width.
    m_frame = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_frame->setContentsMargins(0, 0, 0, 0);
    m_frame->setSpacing(0);
    auto* outer = m_frame;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("remoteArtifact.document"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page widget follows the viewport's width, which lets the labels wrap instead of
    // scrolling sideways. With the vertical bar always on, that width does not change when the
    // content grows past the window's height.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The document takes the spare room through its stretch of 1; the divider and the inspector
    // pane are added without any.
    outer->addWidget(scroll, 1);
    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("remoteArtifact.inspectorDivider"));
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setStyleSheet(QStringLiteral("color: %1;").arg(KestraneColor::borderHairline().name(QColor::HexArgb)));
    m_divider->hide();
    outer->addWidget(m_divider);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(48, 40, 48, 40);
    auto* column = new QWidget(page);
    // Beyond this width the column stops growing and stays centred. In a viewport 1100 wide the
    // margins leave 1004, the column takes 820 and 92 remain on either side.
    column->setMaximumWidth(820);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(32);
    // Keeps a short page's blocks at the top. It stays the last item because place inserts by the
    // number of blocks already shown before the new one, which never reaches past it.
    m_column->addStretch(1);
    centring->addWidget(column);
    scroll->setWidget(page);

    // Must come before the first render, since place and hero index this vector without checking
    // its size.
    m_blocks.resize(RemoteArtifactDetailParts::count);
    // These model changes alter which blocks are shown or what they hold without new inputs
    // arriving, so they run render directly.
    for (auto signal : {&MacAppModel::isSelectedDetailCachedChanged, &MacAppModel::livingCapturesEnabledChanged,
                        &MacAppModel::selectedDetailTasksChanged})
        connect(&model, signal, this, &RemoteArtifactDetail::render);
    connect(m_inspector, &CaptureGuideInspectorState::isPresentedChanged, this, &RemoteArtifactDetail::arrange);
    connect(this, &RemoteArtifactDetail::viewStateChanged, this, &RemoteArtifactDetail::presentSheets);
    render();
    arrange();
}

RemoteArtifactDetail::~RemoteArtifactDetail() = default;

void RemoteArtifactDetail::setInputs(RemoteArtifactInputs inputs)
{
    if (inputs == m_inputs)
        return;
    // Compared before the move below, which overwrites the old id.
    const bool anotherArtifact = inputs.artifact.artifactId != m_inputs.artifact.artifactId;
    // Stored before the inspector is reset, because a change of its presentation runs arrange,
    // which reads the guide id and media from m_inputs.
    m_inputs = std::move(inputs);
    if (anotherArtifact) {
        // Another note: its inspector and text editor start closed.
        m_inspector->setTarget(std::nullopt);
        m_inspector->setPresented(false);
        // Resetting the field directly emits no viewStateChanged, so presentSheets is called by
        // hand to end an open text editor.
        m_editingField.reset();
        presentSheets();
    }
    render();
    // Needed even when the inspector's presentation did not change: arrange swaps the pane when
    // the guide id differs and hands it the new media URLs.
    arrange();
}

// Fills, keeps or empties one slot of the column. The widget is remade when the key differs from
// the one it was made from, so the key must hold whatever make bakes in and nobody updates later.
// With an unchanged key make is not called, and the caller brings the kept widget up to date
// itself.
template <class Key>
void RemoteArtifactDetail::place(std::size_t index, const QString& name, bool shown, Key key,
                                 const std::function<QWidget*()>& make)
{
    Block& block = m_blocks[index];
    // The pointer form gives null when the stored key has another type. A slot going from the
    // summary's tuple to the placeholder's string therefore counts as changed without comparing
    // the values.
    const Key* madeFrom = std::any_cast<Key>(&block.madeFrom);
    if (block.widget && (!shown || !madeFrom || !(*madeFrom == key))) {
        // A change may arrive while one of the block's own signals is being
        // delivered (a tick, a menu's item): it goes once that has returned.
        QWidget* retired = block.widget.data();
        // Leaves the layout and is hidden at once, although deletion waits, so that the old and
        // new widgets are not seen together.
        m_column->removeWidget(retired);
        retired->hide();
        retired->deleteLater();
        block.widget.clear();
        // The workspace belongs to the widget being retired. Dropping it here, before make runs,
        // keeps render from sending a project to the old one and leaves a newly made one
        // untouched.
        if (index == RemoteArtifactDetailParts::living)
            m_living.reset();
    }
    if (!shown || block.widget)
        return;
    // Empty slots take no place in the layout. With offline and living empty but hero and audio
    // shown, context goes in at position 2, right after the audio.
    int position = 0;
    for (std::size_t i = 0; i < index; ++i)
        position += m_blocks[i].widget ? 1 : 0;
    // The living workspace's factory may yield no widget. The slot then stays empty and the next
    // render tries again.
    QWidget* made = make();
    if (!made)
        return;
    // A widget that already named itself, such as the offline line, keeps its name.
    if (made->objectName().isEmpty())
        made->setObjectName(QStringLiteral("remoteArtifact.") + name);
    m_column->insertWidget(position, made);
    made->show();
    block.widget = made;
    block.madeFrom = std::move(key);
}

// Brings the whole page in line with the inputs and the model. It can run again at any time, since
// unchanged blocks are kept. The closures given to place run within the call or not at all, which
// is why they may capture local variables by reference.
void RemoteArtifactDetail::render()
{
    namespace R = RemoteArtifactDetailParts;
    namespace Parts = ArtifactDetailParts;
    if (!m_model)
        return;
    const Artifact& artifact = m_inputs.artifact;
    const bool canEdit = m_inputs.canEditPeople;
    // Lowered once, so the comparisons with "processing" and "uploading" below ignore case.
    const QString status = artifact.status.toLower();

    // A constant key means the block depends on nothing but being shown; it is made once and goes
    // when the cached state ends.
    place(R::offline, QStringLiteral("offline"), m_model->isSelectedDetailCached(), 0, [this] {
        return R::symbolLine(QStringLiteral("wifi.slash"), QString::fromUtf8("Saved on this Mac \u00B7 reconnecting"),
                             KestraneColor::textSecondary(), QStringLiteral("remoteArtifact.offline"), nullptr);
    });

    // The heading keeps its own state while the page stays.
    place(R::hero, QStringLiteral("hero"), true, 0, [this, canEdit] {
        return static_cast<QWidget*>(new ArtifactHero(*m_model, m_seams.hero, m_inputs.artifact, canEdit,
                                                      [this] { setEditingField(ArtifactEditField::title); }));
    });
    // The heading is always shown and its closure always makes one, so hero() is not null here.
    // This call also carries a changed edit right, which the constant key does not notice.
    hero()->setArtifact(artifact, canEdit);

    // The recording.
    const std::optional<QUrl> audio = ArtifactPlaybackPolicy::audioURL(artifact, m_inputs.media);
    const double duration = artifact.duration.value_or(0);
    // The constant key keeps the same player when the URL or duration changes; setSource below
    // passes the new values on. It goes only when there is no audio URL at all.
    place(R::audio, QStringLiteral("audio"), audio.has_value(), 0, [this, &audio, duration] {
        return static_cast<QWidget*>(new ArtifactAudioPlayer(*audio, duration, m_seams.makePlayer));
    });
    if (auto* player = static_cast<ArtifactAudioPlayer*>(m_blocks[R::audio].widget.data()); player && audio)
        player->setSource(*audio, duration);

    // The living notes, or the summary.
    const bool living = m_model->livingCapturesEnabled();
    const std::optional<QString> summary = this->summary(artifact);
    const LivingArtifactWorkspaceInputs livingInputs = RemoteArtifactDetail::livingInputs(artifact, canEdit);
    const bool continues = offersContinuation(artifact, canEdit);
    // The first case that fits fills the shared slot: workspace, summary, processing card,
    // placeholder for editors, nothing. An artifact that has a summary therefore keeps showing it
    // while its status is "processing".
    if (living && m_seams.makeLivingWorkspace) {
        // The project id is left out on purpose of this key: it is sent through setProjectID
        // below, so moving the note to another project does not remake the workspace. The
        // continuation flag is in, because the callback is bound only when the workspace is made.
        const auto key = std::tuple{QStringLiteral("living"), livingInputs.artifactID, livingInputs.captureID,
                                    livingInputs.creatorID, livingInputs.actionVersionID, livingInputs.captureRecording,
                                    continues};
        place(R::living, QStringLiteral("living"), true, key, [this, livingInputs, continues] {
            LivingArtifactWorkspaceInputs inputs = livingInputs;
            if (continues) {
                const QPointer<RemoteArtifactDetail> self(this);
                // Reads m_inputs when called, so it continues the artifact as it stands then, not
                // as it was when the workspace was made. The guarded pointer makes it do nothing
                // once the page is gone.
                inputs.continueCapture = [self] {
                    if (self && self->m_model)
                        self->m_model->prepareCaptureContinuation(self->m_inputs.artifact);
                };
            }
            m_living = m_seams.makeLivingWorkspace(inputs, nullptr);
            return m_living ? m_living->widget() : nullptr;
        });
        if (m_living)
            m_living->setProjectID(livingInputs.projectID);
    } else if (summary) {
        // The people belong to the key because the text links their names, and the edit right
        // because the section gets its Edit button when made. A change in any of them remakes the
        // block.
        const auto key = std::tuple{QStringLiteral("summary"), *summary, m_inputs.people, canEdit};
        place(R::living, QStringLiteral("summary"), true, key, [this, summary, canEdit] {
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            auto* text = KestraneMarkdownText::create<ArtifactPerson>(
                *summary, R::listOf(m_inputs.people), [this](const ArtifactPerson& person) { openPerson(person); }, content);
            text->setObjectName(QStringLiteral("remoteArtifact.summary.text"));
            row->addWidget(text, 1, Qt::AlignTop);
            auto* copy = new SummaryCopyButton(*summary, m_seams.guides.clipboard, content);
            copy->setObjectName(QStringLiteral("remoteArtifact.summary.copy"));
            row->addWidget(copy, 0, Qt::AlignTop);
            auto* section = new ArtifactDocumentSection(
                QStringLiteral("Summary"), QStringLiteral("sparkles"),
                canEdit ? std::optional(QStringLiteral("Edit")) : std::nullopt,
                canEdit ? std::function<void()>([this] { setEditingField(ArtifactEditField::summary); }) : nullptr, content);
            section->setSectionName(QStringLiteral("remoteArtifact.summary"));
            auto* backed = new R::Tinted(KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.72));
            auto* layout = new QVBoxLayout(backed);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(section);
            backed->setObjectName(QStringLiteral("remoteArtifact.summaryBlock"));
            return static_cast<QWidget*>(backed);
        });
    } else if (status == QLatin1String("processing")) {
        place(R::living, QStringLiteral("processing"), true, QStringLiteral("processing"),
              [] { return static_cast<QWidget*>(new ArtifactProcessingCard); });
    } else if (canEdit) {
        place(R::living, QStringLiteral("summary"), true, QStringLiteral("addSummary"), [this] {
            return editableEmpty(QStringLiteral("Summary"), QStringLiteral("sparkles"), QStringLiteral("Add a summary"),
                                 ArtifactEditField::summary, QStringLiteral("remoteArtifact.summary"));
        });
    } else {
        // Nothing to show: place retires whatever the slot held and never calls the closure.
        place(R::living, QString(), false, 0, [] { return nullptr; });
    }

    // The context.
    const std::optional<QString> context = this->context(artifact);
    if (context) {
        // Works as for the summary: text, people and edit right are built into the section, so a
        // change in one of them remakes it.
        const auto key = std::tuple{*context, m_inputs.people, canEdit};
        place(R::context, QStringLiteral("context"), true, key, [this, context, canEdit] {
            auto* text = KestraneLinkedPeopleText::create<ArtifactPerson>(
                *context, R::listOf(m_inputs.people), [this](const ArtifactPerson& person) { openPerson(person); });
            text->setObjectName(QStringLiteral("remoteArtifact.context.text"));
            text->setFont(KestraneFont::system(14));
            auto* section = new ArtifactDocumentSection(
                QStringLiteral("Context"), QStringLiteral("text.quote"),
                canEdit ? std::optional(QStringLiteral("Edit")) : std::nullopt,
                canEdit ? std::function<void()>([this] { setEditingField(ArtifactEditField::context); }) : nullptr, text);
            section->setSectionName(QStringLiteral("remoteArtifact.context"));
            return static_cast<QWidget*>(section);
        });
    } else {
        // Without a context, the block exists only for those who can edit. The string key differs
        // in type from the tuple above, so adding or removing the text swaps the block.
        place(R::context, QStringLiteral("context"), canEdit, QStringLiteral("addContext"), [this] {
            return editableEmpty(QStringLiteral("Context"), QStringLiteral("text.quote"), QStringLiteral("Add context"),
                                 ArtifactEditField::context, QStringLiteral("remoteArtifact.context"));
        });
    }

    // The tasks: the block is the note's; its tasks, its people and the
    // note itself update it in place, so a Reassign menu open in it stays.
    const std::vector<KestraneTask>& tasks = m_model->selectedDetailTasks();
    const QString tasksHeading = QStringLiteral("Tasks (") + QString::number(tasks.size()) + QLatin1Char(')');
    // Remembered to tell a kept block from a new one, which already got the current tasks in its
    // constructor. Comparing addresses works because a retired widget is deleted later, so a new
    // one cannot take its address during this render.
    const QWidget* tasksBefore = m_blocks[R::tasks].widget.data();
    place(R::tasks, QStringLiteral("tasks"), !tasks.empty(), artifact.artifactId, [this, &tasks, &tasksHeading] {
        auto* section = new ArtifactAssignedTasksSection(
            m_inputs.artifact, tasks, m_inputs.people, [this](const ArtifactPerson& person) { openPerson(person); },
            ArtifactAssignedTasksSection::Operations::of(*m_model));
        auto* framed = new ArtifactDocumentSection(tasksHeading, QStringLiteral("checkmark.circle"), std::nullopt, nullptr, section);
        framed->setSectionName(QStringLiteral("remoteArtifact.tasks"));
        return static_cast<QWidget*>(framed);
    });
    // The cast holds because this slot is filled solely by the closure above. An empty slot gives
    // null and is skipped.
    if (auto* framed = static_cast<ArtifactDocumentSection*>(m_blocks[R::tasks].widget.data()); framed && framed == tasksBefore) {
        framed->setHeading(tasksHeading);
        static_cast<ArtifactAssignedTasksSection*>(framed->content())->setContent(artifact, tasks, m_inputs.people);
    }

    // The live notes, unless the living workspace shows them.
    const std::optional<QString> guideID = artifact.captureGuideID();
    // Keyed by the guide id, so another guide gets a new section while changes to the artifact,
    // media and saving state reach the kept one below. The closure may dereference the id, since
    // it runs only when the block is shown.
    place(R::liveNotes, QStringLiteral("liveNotes"), !living && guideID.has_value(), guideID.value_or(QString()), [this, &guideID] {
        return static_cast<QWidget*>(new CaptureGuideDocumentSection(m_seams.guides, *guideID, m_inspector));
    });
    if (auto* guide = qobject_cast<CaptureGuideDocumentSection*>(m_blocks[R::liveNotes].widget.data())) {
        guide->setArtifact(artifact);
        guide->setMedia(m_inputs.media);
        guide->setSaving(status == QLatin1String("uploading") || status == QLatin1String("processing"));
    }

    // The photos.
    const std::vector<ArtifactMedia> photos = this->photos(m_inputs.media);
    // Photos and title are both handed to the grid when it is made and not updated later, so both
    // are in the key.
    place(R::photos, QStringLiteral("photos"), !photos.empty(), std::tuple{photos, artifact.title}, [this, &photos] {
        auto* grid = new ArtifactPhotoGrid(photos, m_inputs.artifact.title, imageLoader(),
                                           [this](const ArtifactMedia& photo) { setSelectedPhoto(photo); });
        auto* section = new ArtifactDocumentSection(QStringLiteral("Photos (") + QString::number(photos.size()) + QLatin1Char(')'),
                                                    QStringLiteral("photo.on.rectangle"), std::nullopt, nullptr, grid);
        section->setSectionName(QStringLiteral("remoteArtifact.photos"));
        return static_cast<QWidget*>(section);
    });

    // The people.
    const std::vector<ArtifactSpeakerAttribution> attributions = this->attributions(artifact);
    // Same check as for the tasks: only a block that survived place is given the new content.
    const QWidget* peopleBefore = m_blocks[R::people].widget.data();
    place(R::people, QStringLiteral("people"), ArtifactPeopleBlock::isShown(canEdit, m_inputs.people, attributions),
          artifact.artifactId, [this, &tasks, canEdit] {
              auto* block = new ArtifactPeopleBlock(m_inputs.artifact, m_inputs.people, canEdit, tasks,
                                                    [this](const ArtifactPerson& person) { openPerson(person); },
                                                    SpeakerAttributionRow::updateThrough(*m_model));
              connect(block, &ArtifactPeopleBlock::addPersonRequested, this, [this] { setAddingPerson(true); });
              connect(block, &ArtifactPeopleBlock::linkCalendarRequested, this, [this] { setLinkingCalendar(true); });
              connect(block, &ArtifactPeopleBlock::shareMeetingRequested, this, [this] { setSharingMeeting(true); });
              return static_cast<QWidget*>(block);
          });
    // The block follows the note in place: a speaker being named stays.
    if (auto* block = static_cast<ArtifactPeopleBlock*>(m_blocks[R::people].widget.data()); block && block == peopleBefore)
        block->setContent(artifact, m_inputs.people, canEdit, tasks);

    // The processing error.
    const std::optional<QString> error = processingError(artifact);
    // The error is shown whatever the status is. Its text is the key, so a different message makes
    // a new box.
    place(R::error, QStringLiteral("error"), error.has_value(), error.value_or(QString()), [&error] {
        auto* box = new R::Tinted(KestraneColor::destructiveBackground());
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(R::symbolLine(QStringLiteral("exclamationmark.triangle.fill"), *error, KestraneColor::warning(),
                                        QStringLiteral("remoteArtifact.errorLine"), box));
        return static_cast<QWidget*>(box);
    });
}

// The section's "Add" button and the placeholder share one action, so both open the same text
// sheet for the field.
QWidget* RemoteArtifactDetail::editableEmpty(const QString& label, const QString& symbol, const QString& title,
                                             ArtifactEditField field, const QString& name)
{
    const auto edit = [this, field] { setEditingField(field); };
    auto* placeholder = new ArtifactEditableEmptyState(title, edit);
    placeholder->setObjectName(name + QStringLiteral(".placeholder"));
    auto* section = new ArtifactDocumentSection(label, symbol, QStringLiteral("Add"), edit, placeholder);
    section->setSectionName(name);
    return section;
}

CaptureGuideViewEnvironment::ImageLoader RemoteArtifactDetail::imageLoader()
{
    // The default loader is created on first use and stored back, so later calls hand out the same
    // one.
    if (!m_seams.guides.loadImage)
        m_seams.guides.loadImage = CaptureGuideViewEnvironment::networkImages();
    return m_seams.guides.loadImage;
}

QDialog* RemoteArtifactDetail::openSheet() const
{
    return m_sheet;
}

// Null until the first render has filled the slot; the cast relies on that slot holding nothing
// but the heading.
ArtifactHero* RemoteArtifactDetail::hero() const
{
    return static_cast<ArtifactHero*>(m_blocks[RemoteArtifactDetailParts::hero].widget.data());
}

std::map<QString, QUrl> RemoteArtifactDetail::guideMediaURLs(const std::vector<ArtifactMedia>& media)
{
    std::map<QString, QUrl> urls;
    for (const ArtifactMedia& entry : media) {
        if (!entry.viewUrl)
            continue;
        // A relative address such as "photos/a.jpg" parses as valid but has no scheme, so the
        // second check leaves it out.
        const QUrl url(*entry.viewUrl, QUrl::StrictMode);
        // The first of two media with one id is kept.
        if (url.isValid() && !url.scheme().isEmpty())
            urls.emplace(entry.mediaId, url);
    }
    return urls;
}

// ---- Inspector

void RemoteArtifactDetail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width decides whether the inspector stands beside or below, and a stacked pane's height
    // is worked out from the page's height.
    arrange();
}

// Makes the inspector match the state: whether it is presented, for which guide, and on which
// side. It can be run repeatedly; a pane that still fits is kept and only gets new media URLs and
// its height limits.
void RemoteArtifactDetail::arrange()
{
    const bool presented = m_inspector->isPresented();
    const std::optional<QString> guideID = m_inputs.artifact.captureGuideID();
    m_inspectorBeside = inspectorBeside(width());
    m_frame->setDirection(m_inspectorBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_divider->setFrameShape(m_inspectorBeside ? QFrame::VLine : QFrame::HLine);
    m_divider->setVisible(presented);
    const bool shows = presented && guideID;
    // The pane receives its guide and width when made, so a change of guide or side needs a new
    // one; the two properties record what it was made for. The order of the tests matters, as the
    // guide id is dereferenced only when it is present.
    if (m_inspectorPane && (!shows || m_inspectorPane->property("captureID").toString() != *guideID
                            || m_inspectorPane->property("beside").toBool() != m_inspectorBeside)) {
        delete m_inspectorPane;
        m_inspectorPane = nullptr;
    }
    if (shows && !m_inspectorPane) {
        const QPointer<RemoteArtifactDetail> self(this);
        m_inspectorPane = new CaptureGuideInspectorPane(
            m_seams.guides, *guideID, m_inspector,
            [self] {
                if (!self)
                    return;
                self->m_inspector->setTarget(std::nullopt);
                self->m_inspector->setPresented(false);
            },
            m_inspectorBeside ? std::optional<int>(288) : std::nullopt, this);
        m_inspectorPane->setObjectName(QStringLiteral("remoteArtifact.inspector"));
        m_inspectorPane->setProperty("captureID", *guideID);
        m_inspectorPane->setProperty("beside", m_inspectorBeside);
        // Added last, so it follows the divider: at the right edge when side by side, at the
        // bottom when stacked.
        m_frame->addWidget(m_inspectorPane);
    }
    if (m_inspectorPane) {
        m_inspectorPane->setMediaURLs(guideMediaURLs(m_inputs.media));
        if (m_inspectorBeside) {
            m_inspectorPane->setMinimumHeight(0);
            m_inspectorPane->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            m_inspectorPane->setFixedHeight(stackedInspectorHeight(height()));
        }
        m_inspectorPane->show();
    }
}

// ---- Sheets

void RemoteArtifactDetail::presentSheets()
{
    if (!m_model)
        return;
    // The key names the sheet the state asks for, such as "person:" plus the id. If several fields
    // are set, the first test that holds wins, from photo down to text editing. The chain that
    // builds the sheet must keep the same order, or the key would name a different sheet.
    QString key;
    if (m_selectedPhoto)
        key = QStringLiteral("photo:") + m_selectedPhoto->mediaId;
    else if (m_selectedPerson)
        key = QStringLiteral("person:") + m_selectedPerson->personId;
    else if (m_isAddingPerson)
        key = QStringLiteral("addPerson");
    else if (m_isLinkingCalendar)
        key = QStringLiteral("calendar");
    else if (m_isSharingMeeting)
        key = QStringLiteral("share");
    else if (m_editingField)
        key = QStringLiteral("edit:") + ArtifactEditFields::rawValue(*m_editingField);
    // The wanted sheet is already open, so an unrelated change of view state neither closes nor
    // rebuilds it.
    if (m_sheet && key == m_sheetKey)
        return;
    if (m_sheet) {
        QDialog* old = m_sheet;
        // Cleared before done(), whose finished signal would otherwise match the current sheet and
        // run clearSheetState. That would wipe the state just set for the next sheet.
        m_sheet = nullptr;
        m_sheetKey.clear();
        // The page ends it even while it saves (another note was chosen).
        old->done(QDialog::Rejected);
    }
    if (key.isEmpty())
        return;
    QDialog* sheet = nullptr;
    const Artifact& artifact = m_inputs.artifact;
    if (m_selectedPhoto) {
        const QPointer<MacAppModel> model = m_model;
        std::function<void(const QUrl&)> open = m_seams.guides.openURL;
        if (!open)
            open = [model](const QUrl& url) {
                if (model && model->collaborators().openURL)
                    model->collaborators().openURL(url);
            };
        sheet = new PhotoLightbox(*m_selectedPhoto, artifact.title, imageLoader(), std::move(open), this);
    } else if (m_selectedPerson) {
        sheet = new ArtifactPersonSheet(artifact, *m_selectedPerson, m_inputs.canEditPeople, m_inputs.canManagePeople,
                                        m_model->selectedDetailTasks(), ArtifactPersonSheet::Operations::of(*m_model), this);
    } else if (m_isAddingPerson) {
        sheet = new ArtifactAddPersonSheet(artifact, ArtifactAddPersonSheet::Operations::of(*m_model), this);
    } else if (m_isLinkingCalendar) {
        // The calendar from the seams comes first, then the model's if it really is a
        // CalendarCoordinator. With neither, no sheet is made.
        CalendarCoordinator* calendar = m_seams.calendarLink.calendar;
        if (!calendar)
            calendar = dynamic_cast<CalendarCoordinator*>(m_model->collaborators().calendar.get());
        if (calendar)
            sheet = new ArtifactCalendarLinkSheet(artifact, *calendar, ArtifactCalendarLinkSheet::Operations::of(*m_model),
                                                  m_seams.calendarLink, this);
    } else if (m_isSharingMeeting) {
        sheet = new ArtifactMeetingShareSheet(artifact, ArtifactPersonPresentation::visiblePeople(m_inputs.people),
                                              ArtifactMeetingShareSheet::Operations::of(*m_model), this);
    } else if (m_editingField) {
        sheet = new ArtifactTextEditSheet(artifact, *m_editingField, ArtifactTextEditSheet::Operations::of(*m_model), this);
    }
    if (!sheet)
        return;
    // A closed sheet deletes itself, which is why the handler below holds it through a guarded
    // pointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<QDialog> held(sheet);
    // Closing the sheet in any way puts its state back.
    connect(sheet, &QDialog::finished, this, [this, held] {
        if (held && held == m_sheet) {
            // Forgotten before the state is cleared, because clearing emits viewStateChanged and
            // runs presentSheets again. That run then finds no sheet and an empty key and does
            // nothing.
            m_sheet = nullptr;
            m_sheetKey.clear();
            clearSheetState();
        }
    });
    // Recorded before the sheet opens, so a view state change during opening finds it as the
    // current one. The call to open() returns at once; the result arrives through finished.
    m_sheet = sheet;
    m_sheetKey = key;
    sheet->open();
}

// Resets the fields together and emits once. Going through the setters would run presentSheets
// between the steps, where a lower field still set could open its sheet for a moment.
void RemoteArtifactDetail::clearSheetState()
{
    m_selectedPhoto.reset();
    m_selectedPerson.reset();
    m_isAddingPerson = false;
    m_isLinkingCalendar = false;
    m_isSharingMeeting = false;
    m_editingField.reset();
    emit viewStateChanged();
}

void RemoteArtifactDetail::openPerson(const ArtifactPerson& person)
{
    setSelectedPerson(person);
}

// ---- View state

void RemoteArtifactDetail::setSelectedPhoto(const std::optional<ArtifactMedia>& photo)
{
    // Emitting runs presentSheets before the setter returns, so the lightbox is opened or ended by
    // then; an empty value closes it.
    m_selectedPhoto = photo;
    emit viewStateChanged();
}

void RemoteArtifactDetail::setSelectedPerson(const std::optional<ArtifactPerson>& person)
{
    m_selectedPerson = person;
    emit viewStateChanged();
}

void RemoteArtifactDetail::setAddingPerson(bool adding)
{
    // If a photo or person is also selected, that sheet keeps precedence and this flag changes
    // nothing on screen. Closing the sheet then clears this flag too, so the request does not open
    // afterwards.
    m_isAddingPerson = adding;
    emit viewStateChanged();
}

void RemoteArtifactDetail::setLinkingCalendar(bool linking)
{
    m_isLinkingCalendar = linking;
    emit viewStateChanged();
}

void RemoteArtifactDetail::setSharingMeeting(bool sharing)
{
    m_isSharingMeeting = sharing;
    emit viewStateChanged();
}

void RemoteArtifactDetail::setEditingField(const std::optional<ArtifactEditField>& field)
{
    // Has the lowest precedence of the sheet fields. Going from one field to another changes the
    // key, so the open editor is ended and a new one made.
    m_editingField = field;
    emit viewStateChanged();
}

} // namespace KestraneMac
