/*
 * Shows a Sources button for the evidence that lies outside the reference document, and routes a
 * tap on it. rebuild() filters the sources against the reference artifact and updates the button's
 * visibility, spoken count and object name; it runs at construction, on new sources and when the
 * artifact changes. tap() filters again and picks one of three routes: the page's selection
 * callback, the sources sheet, or the plain inspect callback. A link chosen in the sheet is stored
 * first and run by sheetClosed() after the sheet has finished.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentControlIcon.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneFoundation/UUIDText.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace KestraneDocumentsViews {

namespace {

// The 44 x 44 round face: an inset circle with a border and the icon.
class DocumentSourcesButton final : public QAbstractButton {
public:
    DocumentSourcesButton(const DocumentTheme& theme, QWidget* parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        auto* icon = new DocumentControlIcon(QStringLiteral("DocumentSources"), this);
        icon->setColor(theme.text);
        icon->move(12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(m_theme.inset);
        painter.setPen(QPen(m_theme.border, 1));
        painter.drawEllipse(circle);
    }

private:
    DocumentTheme m_theme;
};

} // namespace

DocumentEvidenceLinks::DocumentEvidenceLinks(const DocumentEnvironment& environment,
                                             std::vector<KestraneDocuments::DocumentEvidence> sources,
                                             std::function<void(const KestraneDocuments::DocumentEvidence&)> inspect,
                                             QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_sources(std::move(sources))
    , m_inspect(std::move(inspect))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_button = new DocumentSourcesButton(m_environment.documentTheme, this);
    m_button->setAccessibleName(QStringLiteral("Sources"));
    DocumentAccessibility::setHint(m_button, QStringLiteral("Open supporting files and recordings"));
    row->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &DocumentEvidenceLinks::tap);
    if (m_environment.documentEvidenceController) {
        // The reference document follows the controller's projection; edits
        // being admitted never change its artifact.
        connect(m_environment.documentEvidenceController, &KestraneDocuments::ArtifactDocumentController::repositoryProjectionChanged,
                this, &DocumentEvidenceLinks::referenceChanged);
    }
    rebuild();
}

DocumentEvidenceLinks::~DocumentEvidenceLinks()
{
    // Disconnected before closing, so that the finished signal cannot reach sheetClosed() and run
    // a stored link while this widget is being destroyed.
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->close();
    }
}

void DocumentEvidenceLinks::setSources(std::vector<KestraneDocuments::DocumentEvidence> sources)
{
    m_sources = std::move(sources);
    rebuild();
}

const QString* DocumentEvidenceLinks::referenceArtifactID() const
{
    // A fixed snapshot takes precedence over the controller, here and in reference(). The pointer
    // leads into the snapshot or the projection, so callers use it at once and rebuild() keeps a
    // copy of the text.
    if (m_environment.documentEvidenceSnapshot)
        return &m_environment.documentEvidenceSnapshot->artifactId;
    if (m_environment.documentEvidenceController) {
        const auto& document = m_environment.documentEvidenceController->repositoryProjection().document;
        return document ? &document->artifactId : nullptr;
    }
    return nullptr;
}

std::optional<KestraneDocuments::DocumentSnapshot> DocumentEvidenceLinks::reference() const
{
    if (m_environment.documentEvidenceSnapshot)
        return *m_environment.documentEvidenceSnapshot;
    // Reads projection(), while the artifact ID comes from repositoryProjection(): a tap resolves
    // against the document with its admitted edits, the count against the repository's.
    if (m_environment.documentEvidenceController)
        return m_environment.documentEvidenceController->projection().document;
    return std::nullopt;
}

std::vector<KestraneDocuments::DocumentEvidence> DocumentEvidenceLinks::itemSources() const
{
    if (m_sources.empty())
        return {};
    return KestraneDocuments::DocumentEvidencePresentation::itemSources(m_sources, referenceArtifactID());
}

void DocumentEvidenceLinks::referenceChanged()
{
    const QString* artifactID = referenceArtifactID();
    // Skips the rebuild when the artifact is the same as last drawn, or when there was none and
    // still is none. Other changes of the projection do not affect which sources are left out.
    if (artifactID ? m_drawnReference == *artifactID : !m_drawnReference)
        return;
    rebuild();
}

void DocumentEvidenceLinks::rebuild()
{
    const QString* artifactID = referenceArtifactID();
    // Recorded before the early return below, so referenceChanged() compares correctly even while
    // the button is hidden.
    m_drawnReference = artifactID ? std::optional<QString>(*artifactID) : std::nullopt;
    const auto sources = itemSources();
    // Nothing outside the document: no button, no height.
    m_button->setHidden(sources.empty());
    if (sources.empty())
        return;
    // Resolved without a document, which spares copying it. The number spoken is that of the
    // context's preview evidence, not the length of the filtered list.
    const std::size_t count = KestraneDocuments::DocumentSourceContext::resolve(sources, std::nullopt).previewEvidence().size();
    DocumentAccessibility::setValue(m_button, QString::number(count) + (count == 1 ? QStringLiteral(" source")
                                                                                    : QStringLiteral(" sources")));
    m_button->setObjectName(QStringLiteral("document.evidence.")
                            + KestraneFoundation::upperUUIDString(sources.front().id));
}

void DocumentEvidenceLinks::tap()
{
    // Filtered anew, so the tap acts on the present reference rather than on what the button was
    // drawn with.
    const auto sources = itemSources();
    if (sources.empty())
        return;
    const auto context = KestraneDocuments::DocumentSourceContext::resolve(sources, reference());
    // The page's own selection wins even when a controller is present; no sheet opens then.
    if (m_environment.documentSourceSelection) {
        m_environment.documentSourceSelection(context);
        return;
    }
    if (!m_environment.documentEvidenceController) {
        if (m_inspect)
            m_inspect(sources.front());
        return;
    }
    // A sheet is still open, so a second tap does not stack another over it.
    if (m_sheet)
        return;
    m_selection = sources.front().id;
    const auto document = m_environment.documentEvidenceController;
    DocumentSourcesView::Inputs inputs;
    if (m_environment.documentSourcesLifecycle)
        inputs.lifecycle = m_environment.documentSourcesLifecycle->shared_from_this();
    // Gives the sheet shared ownership of the controller, so it can outlast the raw pointer held
    // here. shared_from_this() requires that a shared_ptr already owns the object and throws
    // otherwise; the same holds for the lifecycle and the notes.
    inputs.document = document->shared_from_this();
    if (m_environment.documentSourceHistoricalNotes)
        inputs.historicalNotes = m_environment.documentSourceHistoricalNotes->shared_from_this();
    inputs.canManageSources = m_environment.documentCaptureActive;
    inputs.playbackBlocked = m_environment.documentCaptureActive;
    inputs.context = context;
    if (const auto link = m_environment.documentSourceLink) {
        // The sheet holds this callback, so it must cope with the links widget being gone.
        QPointer<DocumentEvidenceLinks> self(this);
        inputs.linkSource = [self, link] {
            if (!self || !self->m_sheet)
                return;
            // Stored before dismissing, because the finished signal may arrive during dismiss()
            // and sheetClosed() has to find the link by then.
            self->m_afterSelectionDismiss = link;
            self->m_sheet->dismiss();
        };
    }
    // The sheet's evidence opens pages inside it, not this page's selection.
    DocumentEnvironment sheetEnvironment = m_environment;
    sheetEnvironment.documentSourceSelection = nullptr;
    m_sheet = DocumentSourcesView::present(sheetEnvironment, std::move(inputs), this);
    connect(m_sheet, &QDialog::finished, this, &DocumentEvidenceLinks::sheetClosed);
}

void DocumentEvidenceLinks::sheetClosed()
{
    // The sheet deletes itself once closed.
    m_sheet = nullptr;
    m_selection.reset();
    // Cleared before it runs, so it runs once.
    if (auto after = std::exchange(m_afterSelectionDismiss, nullptr))
        after();
}

} // namespace KestraneDocumentsViews
