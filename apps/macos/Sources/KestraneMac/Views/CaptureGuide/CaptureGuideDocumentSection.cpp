/*
 * Shows one capture's live notes as a card: a header, status and change banners, then loading
 * text, an empty sentence or collapsible sections of rows, and a footer. The coordinator supplies
 * a view model per capture, and its change signals lead to one refresh that reads the model again
 * and updates the widgets. Buttons and row callbacks go to the coordinator rather than changing
 * widgets, so their effect returns through the model. Showing the widget takes the lease and
 * publishes menu commands; hiding it gives both back, and refreshes that arrive meanwhile wait for
 * the next show.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideLease.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideProgressIndicator.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace KestraneMac {

namespace Rules = CaptureGuideViewRules;

namespace {

// Paints a rounded inset background behind its contents.
class CaptureGuideInsetBox : public QWidget {
public:
    CaptureGuideInsetBox(qreal radius, QWidget* parent)
        : QWidget(parent)
        , m_radius(radius)
    {
    }
    // Defaults to painted, which is what the conflict banner relies on. The status line switches
    // it per presentation, and since this is a plain field, whoever changes it must call update()
    // to have the box repainted.
    bool highlighted = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!highlighted)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(rect(), m_radius), KestraneColor::surfaceInset());
    }

private:
    qreal m_radius;
};

} // namespace

// The status line: a progress ring or a symbol, then the sentence.
class CaptureGuideStatusLine final : public CaptureGuideInsetBox {
public:
    explicit CaptureGuideStatusLine(QWidget* parent)
        : CaptureGuideInsetBox(8, parent)
    {
        setObjectName(QStringLiteral("captureGuide.statusLine"));
        m_layout = new QHBoxLayout(this);
        m_layout->setSpacing(8);
        m_glyphBox = new QWidget(this);
        // Fixed size, so the sentence starts at the same x whether the line has a progress ring, a
        // symbol or no glyph. The ring is 12 wide and sits at y 1, so 1 + 12 gives the height of
        // 13.
        m_glyphBox->setFixedSize(12, 13);
        m_layout->addWidget(m_glyphBox, 0, Qt::AlignTop);
        m_text = ScreenParts::text({}, KestraneFont::system(12), KestraneColor::textSecondary(), QStringLiteral("captureGuide.statusText"),
                             this);
        m_layout->addWidget(m_text, 1, Qt::AlignTop);
    }

    // Shows the given line, or hides the widget when there is none. The last line shown is
    // remembered even while hidden: going from A to nothing and back to A only toggles visibility,
    // and an unchanged line does not restart its progress ring.
    void present(const std::optional<CaptureGuideStatusPresentation>& line)
    {
        setVisible(line.has_value());
        if (!line || line == m_shown)
            return;
        m_shown = line;
        highlighted = line->isHighlighted;
        // Only a highlighted line has a background, so only it needs padding. Without one the
        // margins drop to zero and the text lines up with the rest of the card.
        m_layout->setContentsMargins(line->isHighlighted ? QMargins(12, 12, 12, 12) : QMargins());
        m_text->setText(line->text);
        setAccessibleName(line->text);
        setProperty("symbolName", line->systemImage.value_or(QString()));
        setProperty("showsProgress", line->showsProgress);
        setProperty("isHighlighted", line->isHighlighted);
        // The glyph can change kind between lines, ring to symbol or to none, so it is rebuilt
        // rather than updated. It has to be nulled here because a line with neither leaves the
        // pointer unset, and the next call would delete it again.
        delete m_glyph;
        m_glyph = nullptr;
        // Progress wins over a symbol when a line carries both.
        if (line->showsProgress)
            m_glyph = new CaptureGuideProgressIndicator(12, m_glyphBox);
        else if (line->systemImage)
            m_glyph = ScreenParts::symbol(*line->systemImage, 11, KestraneColor::textSecondary(), m_glyphBox);
        if (m_glyph) {
            m_glyph->move(0, 1);
            // A child created under a parent that is already visible stays hidden until it is
            // shown explicitly.
            m_glyph->show();
        }
        update();
    }

private:
    QHBoxLayout* m_layout;
    QWidget* m_glyphBox;
    QWidget* m_glyph = nullptr;
    KestraneTextLabel* m_text;
    std::optional<CaptureGuideStatusPresentation> m_shown;
};

// A section's header: its title, the count of its visible items and a chevron; toggles collapse.
class CaptureGuideSectionHeader final : public QAbstractButton {
public:
    explicit CaptureGuideSectionHeader(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("captureGuide.sectionHeader"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(40);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 8, 0, 0);
        layout->setSpacing(8);
        m_title = ScreenParts::label({}, KestraneFont::system(15, QFont::DemiBold), KestraneColor::textHeading(),
                               QStringLiteral("captureGuide.sectionTitle"), this);
        layout->addWidget(m_title);
        layout->addStretch(1);
        m_count = ScreenParts::label({}, KestraneFont::system(12), KestraneColor::textSecondary(),
                               QStringLiteral("captureGuide.sectionCount"), this);
        layout->addWidget(m_count);
        m_chevron = new QLabel(this);
        m_chevron->setObjectName(QStringLiteral("captureGuide.sectionChevron"));
        // The chevron only repeats the collapsed state, which present() already gives to assistive
        // technology as the header's description.
        KestraneAccessibility::hide(m_chevron);
        layout->addWidget(m_chevron);
        // The labels cover much of the button. Letting mouse events pass through them makes the
        // whole header one click target, with the press and release both handled by the button
        // itself.
        for (QWidget* child : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_count), static_cast<QWidget*>(m_chevron)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Called on every refresh, for new and reused headers alike, so it must leave nothing behind
    // from the previous state. The count is that of the visible items and is shown for a collapsed
    // section too.
    void present(const QString& sectionID, const QString& title, qint64 count, bool collapsed)
    {
        setProperty("sectionID", sectionID);
        const QString countText = Rules::itemCount(count);
        if (m_title->text() != title)
            m_title->setText(title);
        if (m_count->text() != countText)
            m_count->setText(countText);
        setAccessibleName(title + QStringLiteral(", ") + countText);
        const QString value = collapsed ? QStringLiteral("Collapsed") : QStringLiteral("Expanded");
        setAccessibleDescription(value);
        setProperty("accessibilityValue", value);
        const QString chevron = collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
        // The symbolName property doubles as the record of which chevron is drawn, so the image is
        // rendered again only when the direction changes. It starts out unset, which makes the
        // first call always draw.
        if (property("symbolName").toString() != chevron) {
            setProperty("symbolName", chevron);
            const qreal ratio = devicePixelRatioF();
            // Rendered in device pixels and then tagged with the ratio, so it stays sharp at the
            // same logical size: at a ratio of 2 the image is asked for at 20 and displays at 10.
            QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(chevron, int(10 * ratio), KestraneColor::textSecondary()));
            pixmap.setDevicePixelRatio(ratio);
            m_chevron->setPixmap(pixmap);
        }
    }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is required. It is empty
    // because the child labels draw everything there is to see.
    void paintEvent(QPaintEvent*) override {}

private:
    QLabel* m_title;
    QLabel* m_count;
    QLabel* m_chevron;
};

// The lease takes the coordinator from the member because the parameter has already been moved
// from, so m_environment must be initialised before m_lease. Nothing is acquired here; that waits
// for showEvent. The inspector may be null, and each use of it checks.
CaptureGuideDocumentSection::CaptureGuideDocumentSection(CaptureGuideViewEnvironment environment, QString captureID,
                                                         CaptureGuideInspectorState* inspector, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
    , m_inspector(inspector)
    , m_lease(new CaptureGuideLease(m_environment.coordinator, this))
{
    setObjectName(QStringLiteral("captureGuideBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("captureGuide.card"));
    outer->addWidget(m_card);
    // The stretch takes up spare height, so the card keeps to its content's size at the top.
    // paintEvent draws the background from the card's geometry and follows it.
    outer->addStretch(1);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    column->addWidget(buildStatusArea());
    m_loading = new QWidget(m_card);
    m_loading->setObjectName(QStringLiteral("captureGuide.loading"));
    m_loading->setMinimumHeight(44);
    auto* loading = new QHBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(12);
    m_loadingProgress = new CaptureGuideProgressIndicator(16, m_loading);
    loading->addWidget(m_loadingProgress);
    m_loadingText = ScreenParts::label({}, KestraneFont::system(13), KestraneColor::textSecondary(),
                                 QStringLiteral("captureGuide.loadingText"), m_loading);
    loading->addWidget(m_loadingText, 1);
    column->addWidget(m_loading);
    m_emptySentence = ScreenParts::text({}, KestraneFont::system(13), KestraneColor::textSecondary(),
                                  QStringLiteral("captureGuide.emptySentence"), m_card);
    column->addWidget(m_emptySentence);
    m_sections = new QWidget(m_card);
    m_sections->setObjectName(QStringLiteral("captureGuide.sections"));
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(0);
    column->addWidget(m_sections);
    column->addWidget(buildFooter());

    // Focus is watched application-wide because the commands depend on whether focus is in this
    // block and on which row, including focus that leaves for an unrelated widget.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    if (m_inspector)
        connect(m_inspector, &CaptureGuideInspectorState::isPresentedChanged, this, [this] { publishCommands(); });
    // The widget is not visible yet, so the refresh this triggers only marks the block stale. The
    // first showEvent then fills it in.
    bindModel();
}

CaptureGuideDocumentSection::~CaptureGuideDocumentSection()
{
    // Nothing may reach the block once it is being torn down: releasing the
    // lease changes the model, and focus moves as the rows go.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    // The child widgets are destroyed by the QWidget base destructor, after this class's own
    // members are gone. A focus change at that point would otherwise run focusChanged on dead
    // members.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_inspector)
        disconnect(m_inspector, nullptr, this, nullptr);
    m_lease->release();
    CaptureGuideCommandRegistry::shared().withdraw(this);
    // The sheet is parented to the window, not to this block, so it would outlive the block if it
    // were not deleted here. Deleting null is harmless when no sheet is open.
    delete m_addNoteSheet;
    delete m_hiddenPopover;
}

QWidget* CaptureGuideDocumentSection::buildHeader()
{
    auto* header = new QWidget(m_card);
    header->setObjectName(QStringLiteral("captureGuide.header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new QWidget(header);
    title->setObjectName(QStringLiteral("captureGuide.title"));
    title->setAccessibleName(QStringLiteral("LIVE NOTES"));
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(ScreenParts::symbol(QStringLiteral("list.bullet.clipboard"), 11, KestraneColor::interactiveFill(), title));
    QFont titleFont = KestraneFont::system(10, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    titleRow->addWidget(ScreenParts::label(QStringLiteral("LIVE NOTES"), titleFont, KestraneColor::interactiveFill(),
                                     QStringLiteral("captureGuide.titleText"), title));
    row->addWidget(title);
    m_itemCount = ScreenParts::label({}, KestraneFont::system(11, QFont::Medium), KestraneColor::textSecondary(),
                               QStringLiteral("captureGuide.itemCount"), header);
    row->addWidget(m_itemCount);
    row->addStretch(1);
    m_addNote = ScreenParts::quietButton(QStringLiteral("Add note"), QStringLiteral("captureGuide.addNote"), header);
    m_addNote->setToolTip(QStringLiteral("Add a note to these Live notes"));
    // Goes through setAddingNote, the same way in as the menu command, so clicking while a sheet
    // is open does not create a second one.
    connect(m_addNote, &QPushButton::clicked, this, [this] { setAddingNote(true); });
    row->addWidget(m_addNote);
    return header;
}

// Builds the status line, the error text, the two change banners and the summary note. All of them
// exist from the start; refreshStatus only switches their visibility and sets the variable texts.
QWidget* CaptureGuideDocumentSection::buildStatusArea()
{
    auto* area = new QWidget(m_card);
    area->setObjectName(QStringLiteral("captureGuide.statusArea"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_statusLine = new CaptureGuideStatusLine(area);
    column->addWidget(m_statusLine);
    m_error = ScreenParts::text({}, KestraneFont::system(12), KestraneColor::textSecondary(), QStringLiteral("captureGuide.error"), area);
    column->addWidget(m_error);

    // Keeps the box's default highlight, so this banner is always drawn on the inset background,
    // unlike the failed banner, which is a plain widget.
    auto* conflict = new CaptureGuideInsetBox(8, area);
    m_conflictBanner = conflict;
    conflict->setObjectName(QStringLiteral("captureGuide.conflictBanner"));
    auto* conflictRow = new QHBoxLayout(conflict);
    conflictRow->setContentsMargins(12, 12, 12, 12);
    conflictRow->setSpacing(12);
    conflictRow->addWidget(ScreenParts::text(QStringLiteral("An answer conflicted with a newer guide change. Later changes are paused."),
                                       KestraneFont::system(12), KestraneColor::textSecondary(),
                                       QStringLiteral("captureGuide.conflictText"), conflict),
                           1);
    conflictRow->addSpacing(8);
    auto* keep = ScreenParts::smallButton(QStringLiteral("Keep answer"), QStringLiteral("captureGuide.keepAnswer"), conflict);
    auto* latest = ScreenParts::smallButton(QStringLiteral("Use latest"), QStringLiteral("captureGuide.useLatest"), conflict);
    conflictRow->addWidget(keep);
    conflictRow->addWidget(latest);
    // The conflicted item is looked up at the moment of the click, not when the banner appeared,
    // since the projection may have moved on. If the conflict is gone by then, the click does
    // nothing.
    connect(keep, &QPushButton::clicked, this, [this] {
        if (m_model && m_environment.coordinator)
            if (const auto item = Rules::conflictedItem(m_model->projection()))
                m_environment.coordinator->keepConflictedAnswer(m_captureID, *item);
    });
    // The counterpart of the button above: same lookup, but the coordinator is told to discard the
    // user's answer. The banner is not hidden here; it goes when the model reports the change and
    // refreshStatus runs.
    connect(latest, &QPushButton::clicked, this, [this] {
        if (m_model && m_environment.coordinator)
            if (const auto item = Rules::conflictedItem(m_model->projection()))
                m_environment.coordinator->discardConflictedAnswer(m_captureID, *item);
    });
    column->addWidget(conflict);

    m_failedBanner = new QWidget(area);
    m_failedBanner->setObjectName(QStringLiteral("captureGuide.failedBanner"));
    auto* failedRow = new QHBoxLayout(m_failedBanner);
    failedRow->setContentsMargins(0, 0, 0, 0);
    failedRow->addWidget(ScreenParts::text(QStringLiteral("A saved Live notes change needs attention. Later changes are paused."),
                                     KestraneFont::system(12), KestraneColor::textSecondary(),
                                     QStringLiteral("captureGuide.failedText"), m_failedBanner),
                         1);
    failedRow->addSpacing(8);
    auto* retry = ScreenParts::smallButton(QStringLiteral("Retry"), QStringLiteral("captureGuide.retry"), m_failedBanner);
    failedRow->addWidget(retry);
    // Retries for the whole capture rather than for one item. The capture id is read when clicked,
    // so the button stays right after setCaptureID.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (m_environment.coordinator)
            m_environment.coordinator->retryFailedChanges(m_captureID);
    });
    column->addWidget(m_failedBanner);

    m_summaryNote = new QWidget(area);
    m_summaryNote->setObjectName(QStringLiteral("captureGuide.summaryNote"));
    auto* noteRow = new QHBoxLayout(m_summaryNote);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    noteRow->addWidget(ScreenParts::symbol(QStringLiteral("info.circle"), 12, KestraneColor::textSecondary(), m_summaryNote), 0,
                       Qt::AlignTop);
    noteRow->addWidget(ScreenParts::text(QStringLiteral("Answers changed after the summary was written are kept here but are not part "
                                                  "of the summary above."),
                                   KestraneFont::system(12), KestraneColor::textSecondary(),
                                   QStringLiteral("captureGuide.summaryNoteText"), m_summaryNote),
                       1);
    column->addWidget(m_summaryNote);
    return area;
}

QWidget* CaptureGuideDocumentSection::buildFooter()
{
    m_footer = new QWidget(m_card);
    m_footer->setObjectName(QStringLiteral("captureGuide.footer"));
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    // Created without a caption; refreshFooter writes the number, for example "3 hidden".
    m_hiddenCount = ScreenParts::quietButton({}, QStringLiteral("captureGuide.hiddenCount"), m_footer);
    m_hiddenCount->setToolTip(QStringLiteral("Show hidden items"));
    connect(m_hiddenCount, &QPushButton::clicked, this, [this] { setShowsHiddenList(true); });
    row->addWidget(m_hiddenCount);
    m_undo = ScreenParts::quietButton(QStringLiteral("Undo ⌘Z"), QStringLiteral("captureGuide.undo"), m_footer);
    m_undo->setAccessibleName(QStringLiteral("Undo Hide Item"));
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (!m_model || !m_model->undoItemID() || !m_environment.coordinator)
            return;
        // Copied before acting, because the undo changes the model and with it the undo id that
        // would otherwise still be referred to.
        const QString itemID = *m_model->undoItemID();
        // The window's newest undo is this hide: taking it from there keeps
        // the next Ctrl+Z for the change before it.
        if (!CaptureGuideCommandRegistry::shared().undoNewestHide(window(), m_captureID, itemID))
            m_environment.coordinator->restore(m_captureID, itemID);
    });
    row->addWidget(m_undo);
    m_syncing = ScreenParts::label(QStringLiteral("Syncing…"), KestraneFont::system(12), KestraneColor::textSecondary(),
                             QStringLiteral("captureGuide.syncing"), m_footer);
    row->addWidget(m_syncing);
    row->addStretch(1);
    m_restoreAll = ScreenParts::quietButton(QStringLiteral("Restore all"), QStringLiteral("captureGuide.restoreAll"), m_footer);
    // Restores every hidden item of the capture, not only the latest. refreshFooter offers this
    // button to the owner alone.
    connect(m_restoreAll, &QPushButton::clicked, this, [this] {
        if (m_environment.coordinator)
            m_environment.coordinator->restoreAllHidden(m_captureID);
    });
    row->addWidget(m_restoreAll);
    return m_footer;
}

// Binds lazily: if there is no model but there is a coordinator, it asks again. Callers must still
// check for null, because the coordinator may be absent or return none. Binding also refreshes, so
// this call can update the widgets.
CaptureGuideViewModel* CaptureGuideDocumentSection::model()
{
    if (!m_model && m_environment.coordinator)
        bindModel();
    return m_model;
}

// Points the block at the coordinator's model for the current capture and refreshes. The old model
// is disconnected first, so that a block that has moved to another capture no longer reacts to the
// previous one, and rebinding the same model does not double its connections.
void CaptureGuideDocumentSection::bindModel()
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = m_environment.coordinator ? m_environment.coordinator->model(m_captureID) : nullptr;
    if (m_model) {
        CaptureGuideViewModel* model = m_model;
        // One loop serves all of them because every signal leads to the same full refresh. The
        // list only compiles while the signals share one signature, so a signal with different
        // arguments needs its own connect.
        for (auto signal : {&CaptureGuideViewModel::projectionChanged, &CaptureGuideViewModel::connectionChanged,
                            &CaptureGuideViewModel::accessChanged, &CaptureGuideViewModel::errorMessageChanged,
                            &CaptureGuideViewModel::undoItemIDChanged, &CaptureGuideViewModel::recentlyUpdatedItemIDsChanged,
                            &CaptureGuideViewModel::hasLoadedFromServerChanged})
            connect(model, signal, this, &CaptureGuideDocumentSection::refresh);
        // The models go at sign-out; the capture then gets a new, empty one.
        connect(model, &QObject::destroyed, this, [this] {
            // Rebinding waits for the event loop, so the coordinator is not asked for a model
            // while it is still in the middle of destroying the old ones. Using this as the
            // context drops the call if the block goes first.
            QTimer::singleShot(0, this, [this] {
                // Something else may have bound a new model in the meantime, for example a call to
                // model(); that binding is then kept.
                if (!m_model) {
                    bindModel();
                }
            });
        });
    }
    refresh();
}

// Switches the block to another capture and drops everything tied to the old one: focus, rows,
// headers, the sheet and the popover. Rows are not reused across captures, even where item ids
// happen to match. Setting the same id again is a no-op, so open sheets survive it.
void CaptureGuideDocumentSection::setCaptureID(const QString& captureID)
{
    if (captureID == m_captureID)
        return;
    m_captureID = captureID;
    m_focusedItemID.reset();
    for (auto& [id, row] : m_rows)
        delete row;
    m_rows.clear();
    for (auto& [id, header] : m_headers)
        delete header;
    m_headers.clear();
    // The recorded structure must go along with the widgets. If the new capture listed the same
    // ids, an unchanged structure would make refreshSections skip the layout and leave the new
    // rows unplaced.
    m_structure.clear();
    delete m_addNoteSheet;
    delete m_hiddenPopover;
    bindModel();
    // Off screen no lease is wanted; showEvent will acquire one for whatever capture is current by
    // then.
    if (m_onScreen)
        m_lease->acquire(m_captureID);
}

void CaptureGuideDocumentSection::setArtifact(const std::optional<Artifact>& artifact)
{
    // Only the status is kept, as nothing else of the artifact is used here. No artifact is a
    // state of its own, passed on to the rules as an empty optional.
    m_artifactStatus = artifact ? std::optional(artifact->status) : std::nullopt;
    refresh();
}

void CaptureGuideDocumentSection::setMedia(const std::vector<ArtifactMedia>& media)
{
    // Reduced to a lookup by source id, which refreshSections uses to find the picture for an
    // item's first photo evidence.
    m_mediaURLs = Rules::mediaURLs(media);
    refresh();
}

void CaptureGuideDocumentSection::setSaving(bool isSaving)
{
    m_isSaving = isSaving;
    refresh();
}

bool CaptureGuideDocumentSection::finalArtifact() const
{
    return Rules::isFinalArtifact(m_artifactStatus);
}

void CaptureGuideDocumentSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events can repeat without a hide that counted, for example when a minimised window is
    // restored. The flag keeps acquire and release paired.
    if (!m_onScreen) {
        m_onScreen = true;
        m_lease->acquire(m_captureID);
        // Catches up on the changes that refresh() only noted while the block was off screen. By
        // the time this event arrives the widget already counts as visible, so the refresh goes
        // through.
        if (m_stale)
            refresh();
        publishCommands();
    }
}

void CaptureGuideDocumentSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising a window also sends a hide event, but the widget still counts as visible then, so
    // the lease and the commands are kept. Only a real hide gives them up.
    if (m_onScreen && !isVisible()) {
        m_onScreen = false;
        m_lease->release();
        CaptureGuideCommandRegistry::shared().withdraw(this);
    }
}

void CaptureGuideDocumentSection::paintEvent(QPaintEvent*)
{
    // The card is hidden when the capture is missing, and its frame has to go with it, since the
    // frame is drawn here and not by the card.
    if (!m_card->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = m_card->geometry();
    // The outline is one unit wide and centred on its path, so the box is inset first; otherwise
    // the outer half would fall outside the card.
    const QPainterPath shape = KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(box, 1), 12);
    KestraneShape::fill(painter, shape, KestraneColor::surface());
    KestraneShape::strokeOutline(painter, shape, KestraneColor::borderHairline(), 1);
}

// The single place where model state reaches the widgets; setters and model signals all end up
// here. It reads everything afresh, so calls may come in any order and repeat freely. Without a
// model it returns and leaves the widgets as they were.
void CaptureGuideDocumentSection::refresh()
{
    if (!m_model)
        return;
    // Off screen (and while its window is torn down) the block only notes
    // that it is behind; it catches up when it shows again.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // A missing capture draws nothing; its lease and commands stay.
    m_card->setVisible(m_model->access() != CaptureGuideViewModel::Access::missing);
    refreshHeader();
    refreshStatus();
    refreshContent();
    refreshFooter();
    update();
    // The commands are rebuilt on each refresh because their enabled states, such as whether there
    // are hidden items or failed changes, come from the same projection.
    publishCommands();
}

void CaptureGuideDocumentSection::refreshHeader()
{
    const CaptureGuideSnapshot& snapshot = m_model->projection().snapshot;
    // Below revision 1 no count is shown at all, rather than a count of nothing.
    m_itemCount->setVisible(snapshot.revision >= 1);
    if (snapshot.revision >= 1) {
        const QString count = Rules::itemCount(snapshot.visibleItemCount());
        if (m_itemCount->text() != count)
            m_itemCount->setText(count);
    }
    m_addNote->setVisible(m_model->access() == CaptureGuideViewModel::Access::owner);
}

void CaptureGuideDocumentSection::refreshStatus()
{
    const CaptureGuideProjection& projection = m_model->projection();
    m_statusLine->present(CaptureGuideStatusPresentation::make(*m_model, finalArtifact(), m_isSaving));
    m_error->setVisible(m_model->errorMessage().has_value());
    if (m_model->errorMessage())
        m_error->setText(*m_model->errorMessage());
    // The rules return a single banner value, so the conflict and failed banners can never show
    // together.
    const auto banner = Rules::changeBanner(projection);
    m_conflictBanner->setVisible(banner == Rules::ChangeBanner::conflict);
    m_failedBanner->setVisible(banner == Rules::ChangeBanner::failed);
    m_summaryNote->setVisible(Rules::showsSummaryNote(projection.snapshot, finalArtifact()));
}

// Loading, the empty sentence and the sections exclude one another, since each is compared with
// the same content value.
void CaptureGuideDocumentSection::refreshContent()
{
    const CaptureGuideContent content = Rules::content(*m_model);
    m_loading->setVisible(content == CaptureGuideContent::loading);
    if (content == CaptureGuideContent::loading) {
        // While saving, the ring is hidden and only the text remains.
        m_loadingProgress->setVisible(!m_isSaving);
        m_loadingText->setText(Rules::loadingText(m_isSaving));
    }
    m_emptySentence->setVisible(content == CaptureGuideContent::emptySentence);
    if (content == CaptureGuideContent::emptySentence)
        m_emptySentence->setText(Rules::emptySentence(*m_model, m_artifactStatus, finalArtifact()));
    m_sections->setVisible(content == CaptureGuideContent::sections);
    // Runs whichever content is showing, so the rows always match the model, and rows that are no
    // longer listed go even when the list itself is hidden.
    refreshSections();
}

// Brings headers and rows in line with the projection while reusing widgets by id, so that focus
// and any state inside a row survive an update. Reused widgets are moved from the member maps into
// new ones; whatever is left in the old maps is no longer listed. The layout is rebuilt only if
// the order or set of pieces has changed.
void CaptureGuideDocumentSection::refreshSections()
{
    const CaptureGuideProjection& projection = m_model->projection();
    const auto sections = Rules::visibleSections(projection.snapshot);
    const bool canEdit = m_model->access() == CaptureGuideViewModel::Access::owner;
    const bool final = finalArtifact();
    const auto& recent = m_model->recentlyUpdatedItemIDs();

    // A flat record of what the list shows. An open section a with items 1 and 2 gives h:a, r:1,
    // r:2, e:a; collapsed, it gives just h:a. Comparing two such lists tells whether the layout
    // must be redone, while changes inside a row do not count.
    std::vector<QString> structure;
    std::map<QString, CaptureGuideRow*> rows;
    std::map<QString, CaptureGuideSectionHeader*> headers;
    for (const auto& visible : sections) {
        const QString& sectionID = visible.section.id;
        const bool collapsed = projection.presentation.collapsedSectionIDs.count(sectionID) != 0;
        CaptureGuideSectionHeader* header = nullptr;
        if (auto found = m_headers.find(sectionID); found != m_headers.end()) {
            header = found->second;
            m_headers.erase(found);
        } else {
            header = new CaptureGuideSectionHeader(m_sections);
            connect(header, &QAbstractButton::clicked, this, [this, sectionID] {
                if (m_environment.coordinator)
                    m_environment.coordinator->updatePresentation(m_captureID, [sectionID](CaptureGuidePresentation& presentation) {
                        auto& collapsed = presentation.collapsedSectionIDs;
                        // Toggles membership: erase returns 0 if the section was not collapsed,
                        // and it is then inserted. With a in the set, one click removes it and the
                        // next puts it back.
                        if (!collapsed.erase(sectionID))
                            collapsed.insert(sectionID);
                    });
            });
        }
        header->present(sectionID, visible.section.title, static_cast<qint64>(visible.items.size()), collapsed);
        headers[sectionID] = header;
        structure.push_back(QStringLiteral("h:") + sectionID);
        // A collapsed section contributes no rows, so those it had stay behind in m_rows and are
        // removed below. Expanding it creates new ones.
        if (collapsed)
            continue;
        for (const CaptureGuideItem& item : visible.items) {
            CaptureGuideRow::Inputs inputs;
            inputs.item = item;
            inputs.captureID = m_captureID;
            // Only the first photo is looked up. If its media has not arrived, the row gets no
            // URL; setMedia refreshes again once the list is set.
            const auto photos = item.photoEvidence();
            if (!photos.empty())
                if (auto url = m_mediaURLs.find(photos.front().sourceId); url != m_mediaURLs.end())
                    inputs.photoURL = url->second;
            inputs.finalArtifact = final;
            inputs.canEdit = canEdit;
            inputs.conflicted = projection.conflictedResponses.count(item.id) != 0;
            inputs.syncFailed = projection.failedResponses.count(item.id) != 0;
            inputs.recentlyUpdated = recent.count(item.id) != 0;
            CaptureGuideRow* row = nullptr;
            if (auto found = m_rows.find(item.id); found != m_rows.end() && !rows.count(item.id)) {
                row = found->second;
                m_rows.erase(found);
                row->setInputs(std::move(inputs));
            } else if (!rows.count(item.id)) {
                const QString itemID = item.id;
                CaptureGuideRow::Actions actions;
                // The row's callbacks look the item up when they run, so they act on what it shows now.
                const auto current = [this, itemID]() -> std::optional<CaptureGuideItem> {
                    // Returns a copy, not a reference: acting on the item can refresh the list and
                    // drop this very row while the action is still running.
                    if (auto found = m_rows.find(itemID); found != m_rows.end())
                        return found->second->inputs().item;
                    return std::nullopt;
                };
                actions.onHide = [this, current] {
                    if (const auto item = current())
                        hide(*item);
                };
                actions.onShowSource = [this, current] {
                    if (const auto item = current())
                        showSource(*item);
                };
                actions.onOpenPhoto = [this, current](const CaptureGuideEvidence& evidence) {
                    if (const auto item = current())
                        openPhoto(*item, evidence);
                };
                row = new CaptureGuideRow(m_environment, std::move(inputs), std::move(actions), m_sections);
            } else {
                continue; // an id listed twice shows once
            }
            // Applied to new rows too, so a row created for the focused item is marked without
            // waiting for another focus change.
            row->setFocusedRow(m_focusedItemID == item.id);
            rows[item.id] = row;
            structure.push_back(QStringLiteral("r:") + item.id);
        }
        structure.push_back(QStringLiteral("e:") + sectionID);
    }
    // What is no longer listed goes.
    for (auto& [id, row] : m_rows) {
        // Hidden at once but deleted later: the refresh may have been started by a click inside
        // this row, for example on its hide action, and deleting it now would pull it out from
        // under its own handler.
        row->hide();
        row->deleteLater();
    }
    for (auto& [id, header] : m_headers) {
        header->hide();
        header->deleteLater();
    }
    m_rows = std::move(rows);
    m_headers = std::move(headers);
    // With an equal structure every piece was reused and is already in place, and its new content
    // was set above, so the layout can stay.
    if (structure == m_structure)
        return;
    m_structure = structure;
    // Lay the list out again: headers, rows and the dividers between rows of
    // a section. The list is off screen meanwhile, so showing each piece does
    // not lay out the whole card again.
    const bool listShown = m_sections->isVisible();
    m_sections->hide();
    while (QLayoutItem* item = m_sectionsLayout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, which is what lets rows and headers
        // live on here. The dividers belong to no map, so they are recognised by their property
        // and removed now, then made anew.
        if (QWidget* widget = item->widget(); widget && widget->property("captureGuideDivider").toBool())
            widget->deleteLater();
        delete item;
    }
    QWidget* previousRow = nullptr;
    for (const QString& entry : structure) {
        // Drops the two-character prefix: r:42 becomes 42.
        const QString id = entry.mid(2);
        if (entry.startsWith(QStringLiteral("h:"))) {
            m_sectionsLayout->addWidget(m_headers[id]);
            m_headers[id]->setVisible(true);
            previousRow = nullptr;
        } else if (entry.startsWith(QStringLiteral("r:"))) {
            // A divider goes in only when another row came directly before in the same section, so
            // three rows get two dividers and there is none under a header.
            if (previousRow) {
                auto* divider = new QWidget(m_sections);
                divider->setProperty("captureGuideDivider", true);
                divider->setObjectName(QStringLiteral("captureGuide.divider"));
                auto* dividerLayout = new QHBoxLayout(divider);
                dividerLayout->setContentsMargins(28, 0, 0, 0);
                auto* line = new QWidget(divider);
                line->setFixedHeight(1);
                line->setAutoFillBackground(true);
                QPalette palette = line->palette();
                palette.setColor(QPalette::Window, KestraneColor::borderHairline());
                line->setPalette(palette);
                dividerLayout->addWidget(line);
                m_sectionsLayout->addWidget(divider);
                divider->show();
            }
            m_sectionsLayout->addWidget(m_rows[id]);
            m_rows[id]->setVisible(true);
            // Kept only to tell that a row came before; headers and section ends reset it, so no
            // divider crosses from one section to the next.
            previousRow = m_rows[id];
        } else {
            previousRow = nullptr;
        }
    }
    m_sections->setVisible(listShown);
}

void CaptureGuideDocumentSection::refreshFooter()
{
    const CaptureGuideProjection& projection = m_model->projection();
    const bool owner = m_model->access() == CaptureGuideViewModel::Access::owner;
    const auto hidden = projection.snapshot.hiddenItems();
    m_footer->setVisible(Rules::showsFooter(projection));
    // Everyone can see how many items are hidden, but undo and restoring all are shown to the
    // owner only.
    m_hiddenCount->setVisible(!hidden.empty());
    m_hiddenCount->setText(QString::number(hidden.size()) + QStringLiteral(" hidden"));
    // Undo also needs something still hidden: a remembered undo id alone is not enough once the
    // items have been restored.
    m_undo->setVisible(!hidden.empty() && m_model->undoItemID() && owner);
    m_syncing->setVisible(Rules::showsSyncing(*m_model));
    m_restoreAll->setVisible(!hidden.empty() && owner);
}

// Works out from the newly focused widget whether focus is in this block and in which row. Walking
// up the parents handles focus on a control deep inside a row. A null widget, as when the
// application loses focus, counts as outside.
void CaptureGuideDocumentSection::focusChanged(QWidget* now)
{
    std::optional<QString> focused;
    bool inside = false;
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        // The innermost row wins, because the walk starts at the focused widget and the first
        // match is kept.
        if (auto* row = qobject_cast<CaptureGuideRow*>(widget); row && !focused)
            focused = row->itemID();
        if (widget == this) {
            inside = true;
            break;
        }
    }
    // A row found on the way up may belong to another block showing a different capture; it counts
    // only if the walk also reached this one.
    if (!inside)
        focused.reset();
    // True only at the moment focus enters from outside. Moving between two rows of this block
    // republishes the commands without announcing a gain.
    const bool gained = inside && !m_hasFocus;
    m_hasFocus = inside;
    if (focused != m_focusedItemID) {
        m_focusedItemID = focused;
        for (auto& [id, row] : m_rows)
            row->setFocusedRow(m_focusedItemID == id);
    }
    if (inside || gained)
        publishCommands(gained);
    else
        publishCommands();
}

// Offers the current commands to the registry under this window. Does nothing while off screen:
// hideEvent has withdrawn the block by then, and publishing again would bring it back.
void CaptureGuideDocumentSection::publishCommands(bool focused)
{
    if (!m_onScreen || !window())
        return;
    CaptureGuideCommandRegistry::shared().publish(window(), this, commandActions(), focused);
}

// Builds a snapshot of what the menus may do now. The callbacks can be held longer than this block
// lives, so they capture guarded pointers and copied ids and check them when run. Without a model
// the default actions are returned.
CaptureGuideCommandActions CaptureGuideDocumentSection::commandActions()
{
    CaptureGuideCommandActions actions;
    CaptureGuideViewModel* model = this->model();
    if (!model)
        return actions;
    const CaptureGuideProjection& projection = model->projection();
    std::optional<CaptureGuideItem> focused;
    // The remembered focus is an id, so it is resolved against the current snapshot. If that item
    // has gone, the block reports no focused item.
    if (m_focusedItemID) {
        for (const CaptureGuideItem& item : projection.snapshot.items())
            if (item.id == *m_focusedItemID) {
                focused = item;
                break;
            }
    }
    actions.canEdit = model->access() == CaptureGuideViewModel::Access::owner;
    actions.hasFocusedItem = focused.has_value();
    actions.focusedItemHasSource = focused && !focused->evidence.empty();
    actions.hasHiddenItems = !projection.snapshot.hiddenItems().empty();
    // Either a failed mutation or a failed answer is enough to offer a retry.
    actions.hasFailedChanges = projection.hasFailedMutation || !projection.failedResponses.empty();
    QPointer<CaptureGuideDocumentSection> self(this);
    if (focused) {
        // Copied into the callbacks, so they act on the item that was focused when the commands
        // were published and do not depend on the projection staying as it is.
        const CaptureGuideItem item = *focused;
        actions.hideFocused = [self, item] {
            if (self)
                self->hide(item);
        };
        actions.showSourceFocused = [self, item] {
            if (self)
                self->showSource(item);
        };
        auto clipboard = m_environment.clipboard;
        actions.copyFocused = [clipboard, item] {
            if (clipboard)
                CaptureGuideRow::copyText(item, *clipboard);
        };
    } else {
        // Empty functions rather than unset ones, so that calling them without a focused item does
        // nothing.
        actions.hideFocused = [] {};
        actions.showSourceFocused = [] {};
        actions.copyFocused = [] {};
    }
    const QString captureID = m_captureID;
    const QPointer<CaptureGuideCoordinator> coordinator = m_environment.coordinator;
    actions.restoreHidden = [coordinator, captureID] {
        if (coordinator)
            coordinator->restoreAllHidden(captureID);
    };
    actions.retrySync = [coordinator, captureID] {
        if (coordinator)
            coordinator->retryFailedChanges(captureID);
    };
    const QPointer<CaptureGuideInspectorState> inspector = m_inspector;
    // The presented state is read when the command runs, so the toggle is right even if the
    // inspector was opened or closed after publishing.
    actions.toggleInspector = [inspector] {
        if (inspector)
            inspector->setPresented(!inspector->isPresented());
    };
    actions.addNote = [self] {
        if (self)
            self->setAddingNote(true);
    };
    return actions;
}


// Hides an item and records it for the window's undo. Access is checked again here, as a menu
// command or row callback may arrive after the user stopped being the owner. The item is still
// read after the coordinator's call, so callers must pass a copy that does not depend on the list.
void CaptureGuideDocumentSection::hide(const CaptureGuideItem& item)
{
    CaptureGuideViewModel* model = this->model();
    if (!model || model->access() != CaptureGuideViewModel::Access::owner || !m_environment.coordinator)
        return;
    m_environment.coordinator->hide(m_captureID, item.id);
    CaptureGuideCommandRegistry::shared().registerHide(window(), m_environment.coordinator, m_captureID, item.id);
    // The inspector must not go on showing evidence of an item that has just been hidden. Another
    // item's target is left alone.
    if (m_inspector && m_inspector->target() && m_inspector->target()->item.id == item.id)
        m_inspector->setTarget(std::nullopt);
}

// Chooses one piece of evidence to inspect: the first audio if there is any, otherwise the first
// of whatever kind. An item with photo evidence followed by audio therefore opens on the audio.
// With no evidence at all nothing happens.
void CaptureGuideDocumentSection::showSource(const CaptureGuideItem& item)
{
    const auto audio = item.audioEvidence();
    std::optional<CaptureGuideEvidence> evidence;
    if (!audio.empty())
        evidence = audio.front();
    else if (!item.evidence.empty())
        evidence = item.evidence.front();
    if (!evidence || !m_inspector)
        return;
    // The target is set before the inspector is presented, so it has its content by the time it
    // appears.
    m_inspector->setTarget(CaptureGuideInspectorTarget{item, *evidence});
    m_inspector->setPresented(true);
}

// Unlike showSource this makes no choice: the row passes the photo that was clicked, and the
// inspector opens on exactly that one.
void CaptureGuideDocumentSection::openPhoto(const CaptureGuideItem& item, const CaptureGuideEvidence& evidence)
{
    if (!m_inspector)
        return;
    m_inspector->setTarget(CaptureGuideInspectorTarget{item, evidence});
    m_inspector->setPresented(true);
}

bool CaptureGuideDocumentSection::isAddingNote() const
{
    // The sheet pointer is itself the state; there is no separate flag to keep in step. The hidden
    // list works the same way with its popover.
    return m_addNoteSheet != nullptr;
}

bool CaptureGuideDocumentSection::showsHiddenList() const
{
    return m_hiddenPopover != nullptr;
}

CaptureGuideAddNoteSheet* CaptureGuideDocumentSection::addNoteSheet() const
{
    return m_addNoteSheet;
}

CaptureGuideHiddenPopover* CaptureGuideDocumentSection::hiddenPopover() const
{
    return m_hiddenPopover;
}

// Opens or closes the note sheet. A call that matches the current state returns at once, which
// also ends the loop when closing the sheet leads back here.
void CaptureGuideDocumentSection::setAddingNote(bool adding)
{
    if (adding == isAddingNote())
        return;
    if (!adding) {
        // Let go of the sheet before hiding it: what its hiding reports
        // comes back here, and must find it already gone.
        if (const QPointer<CaptureGuideAddNoteSheet> sheet = std::exchange(m_addNoteSheet, nullptr)) {
            sheet->hide();
            // Closing can start from the sheet's own finished signal, so it is deleted only after
            // control returns to the event loop.
            sheet->deleteLater();
        }
        publishCommands();
        return;
    }
    m_addNoteSheet = new CaptureGuideAddNoteSheet(m_environment, m_captureID, window());
    // The sheet is captured for comparison, so a late signal from an earlier sheet cannot close
    // one opened since.
    connect(m_addNoteSheet, &QDialog::finished, this, [this, sheet = m_addNoteSheet] {
        if (m_addNoteSheet == sheet)
            setAddingNote(false);
    });
    // open() returns immediately, unlike exec(), so the result comes through the finished signal
    // connected above, which must be in place first.
    m_addNoteSheet->open();
    publishCommands();
}

// Opens or closes the list of hidden items in the same way as the note sheet: an unchanged state
// returns early, and the pointer is let go before the popover is hidden.
void CaptureGuideDocumentSection::setShowsHiddenList(bool shows)
{
    if (shows == showsHiddenList())
        return;
    if (!shows) {
        // The popover reports its own hiding as a dismissal, which comes
        // back here: let go of it first.
        if (const QPointer<CaptureGuideHiddenPopover> popover = std::exchange(m_hiddenPopover, nullptr)) {
            popover->hide();
            popover->deleteLater();
        }
        return;
    }
    m_hiddenPopover = new CaptureGuideHiddenPopover(m_environment, m_captureID, this);
    // Connected before the popover is shown, so no dismissal is missed, and compared with the
    // current popover, so an old one cannot close its successor.
    connect(m_hiddenPopover, &CaptureGuideHiddenPopover::dismissed, this, [this, popover = m_hiddenPopover] {
        if (m_hiddenPopover == popover)
            setShowsHiddenList(false);
    });
    m_hiddenPopover->showBelow(this);
}

} // namespace KestraneMac
