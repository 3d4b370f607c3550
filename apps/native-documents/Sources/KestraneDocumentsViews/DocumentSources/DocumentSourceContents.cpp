/*
 * Shows one source of a document: its kind, a playback control, a title that may open something,
 * an excerpt and a revision note. The contents are laid out once, from the source's status and
 * data, while the playback control rebuilds itself whenever it is told that permission changed.
 * Play opens a media sheet, which the control tracks and closes when the permission no longer
 * covers it. A note opens in a detail page, pushed on the enclosing sheet stack or, where there is
 * none, put in a sheet of its own.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>

#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceSummary.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::DocumentSourceKind;
using KestraneDocuments::DocumentSourcePlayback;
using KestraneDocuments::DocumentSourceResponse;
using KestraneDocuments::RecordingPlaybackPermission;
namespace Parts = CaptureStatusParts;

namespace {

// A title that is a button: semibold body text in the action colour.
QAbstractButton* sourceTitleLink(const QString& text, bool chevron, int minimumHeight, const DocumentTheme& theme)
{
    auto* button = new Parts::PlainButton(minimumHeight);
    // The text is drawn by a child label, so the button needs the name set for assistive tools.
    button->setAccessibleName(text);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* label = Parts::text(text, DocumentTextStyle::body(QFont::DemiBold), theme.action);
    // Inside a button a label would take the button's text role and draw in
    // the palette's button text instead of its own colour.
    label->setForegroundRole(QPalette::WindowText);
    // Lets clicks on the text fall through to the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    if (chevron)
        line->addWidget(new Parts::SymbolView(QStringLiteral("chevron.right"), theme.action, 14));
    return button;
}

} // namespace

// ---- Playback control

DocumentSourcePlaybackControl::DocumentSourcePlaybackControl(const DocumentEnvironment& environment,
                                                             DocumentSourceResponse source, bool blocked,
                                                             DocumentPlaybackPermissionProvider permission, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_source(std::move(source))
    , m_blocked(blocked)
    , m_permission(std::move(permission))
{
    setObjectName(QStringLiteral("document.source.playback"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    // Must follow the creation of the layout, which rebuild fetches and fills.
    rebuild();
}

// Closing makes the sheet emit finished, whose handler writes to this control, so the connection
// is cut before the close.
DocumentSourcePlaybackControl::~DocumentSourcePlaybackControl()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->close();
    }
}

// Asks the provider afresh on each call. With no provider the answer is denied, so a missing one
// refuses capture audio instead of letting it play.
RecordingPlaybackPermission DocumentSourcePlaybackControl::currentPermission() const
{
    return m_permission ? m_permission() : RecordingPlaybackPermission::denied();
}

void DocumentSourcePlaybackControl::rebuild()
{
    // The cast relies on the constructor having installed a QHBoxLayout.
    auto* line = static_cast<QHBoxLayout*>(layout());
    DocumentSourceViewParts::clearLayout(line);
    // The old button has just been cleared from the layout, and only the play case below makes a
    // new one.
    m_play = nullptr;
    // Decided from three inputs: the source, the blocked flag fixed at construction, and the
    // permission as it stands now.
    m_control = DocumentSourcePlayback::control(m_source, m_blocked, currentPermission());
    const DocumentTheme& theme = m_environment.documentTheme;
    switch (m_control) {
    case DocumentSourcePlayback::Control::finishCapture:
        line->addWidget(DocumentSourceViewParts::symbolLabel(QStringLiteral("pause.circle"), QStringLiteral("Finish Capture to play"),
                                          DocumentTextStyle::caption(), theme.secondary,
                                          QStringLiteral("document.source.finish-capture")));
        break;
    case DocumentSourcePlayback::Control::play:
        m_play = new DocumentSourcePlayButton(m_environment, false, DocumentSourcePlayback::playLabel(m_source),
                                              [this] { play(); });
        line->addWidget(m_play);
        break;
    case DocumentSourcePlayback::Control::audioUnavailable:
        line->addWidget(DocumentSourceViewParts::symbolLabel(QStringLiteral("speaker.slash"), QStringLiteral("Audio unavailable"),
                                          DocumentTextStyle::caption(), theme.secondary,
                                          QStringLiteral("document.source.audio-unavailable")));
        break;
    case DocumentSourcePlayback::Control::none:
        break;
    }
    // With nothing to show the whole control is hidden, so it takes no room in the header.
    setVisible(m_control != DocumentSourcePlayback::Control::none);
}

void DocumentSourcePlaybackControl::play()
{
    // Read again at the click, since the permission may have changed after the button was built.
    // Only capture audio depends on it; other sources go on to the address check.
    const RecordingPlaybackPermission permission = currentPermission();
    if (DocumentSourcePlayback::captureAudio(m_source) && !permission.allowed)
        return;
    const auto url = DocumentSourcePlayback::playbackURL(m_source);
    // An open sheet makes a second click do nothing, so one control has at most one player.
    if (!url || m_sheet)
        return;
    // Remembers the permission this playback began under; permissionChanged passes it with the
    // current one to decide whether the player may stay.
    m_admitted = permission;
    m_playsMedia = true;
    m_sheet = DocumentMediaPlayer::present(m_environment, *url, m_source.locator.startMs, m_source.locator.endMs,
                                           QStringLiteral("Recording"), m_environment.documentMediaEngine, this);
    // Runs when the sheet is finished, whoever closed it. Clearing m_sheet lets Play open a new
    // player and drops a pointer to a sheet that deletes itself.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_playsMedia = false;
        m_sheet = nullptr;
    });
}

// Clears only m_playsMedia; m_sheet is left for the finished handler to reset.
void DocumentSourcePlaybackControl::closePlayer()
{
    m_playsMedia = false;
    if (m_sheet)
        m_sheet->dismiss();
}

// Judges the open player first, by the admitted and the current permission, then rebuilds the
// control. A player that is still covered keeps playing while the button beside it is replaced.
void DocumentSourcePlaybackControl::permissionChanged()
{
    const RecordingPlaybackPermission permission = currentPermission();
    if (m_sheet && !DocumentSourcePlayback::presentsPlayer(m_source, m_playsMedia, m_admitted, permission))
        closePlayer();
    rebuild();
}

// ---- Contents

DocumentSourceContents::DocumentSourceContents(const DocumentEnvironment& environment, DocumentSourceResponse source,
                                               DocumentEvidenceAction inspect, bool playbackBlocked,
                                               DocumentPlaybackPermissionProvider playbackPermission, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_source(std::move(source))
    , m_inspect(std::move(inspect))
{
    setObjectName(QStringLiteral("document.source.contents"));
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* kind = Parts::text(KestraneDocuments::DocumentSourceSummary::typeLabel(m_source), DocumentTextStyle::caption(),
                             theme.secondary);
    kind->setObjectName(QStringLiteral("document.source.kind"));
    header->addWidget(kind);
    header->addStretch(1);
    const bool unavailable = m_source.status == DocumentSourceResponse::Status::unavailable;
    // An unavailable source gets no control, which is why permissionChanged tests m_control.
    if (!unavailable) {
        // The control receives its own copy of the source, so it does not depend on m_source
        // afterwards.
        m_control = new DocumentSourcePlaybackControl(m_environment, m_source, playbackBlocked, std::move(playbackPermission));
        header->addWidget(m_control);
    }
    column->addLayout(header);

    if (unavailable) {
        column->addWidget(DocumentSourceViewParts::symbolLabel(QStringLiteral("lock"), QStringLiteral("Source unavailable"),
                                            DocumentTextStyle::body(), theme.secondary,
                                            QStringLiteral("document.source.unavailable")));
        auto* message = Parts::text(m_source.unavailableMessage(), DocumentTextStyle::body(), theme.secondary);
        message->setObjectName(QStringLiteral("document.source.unavailable-message"));
        column->addWidget(message);
        // Stops here, so an unavailable source shows no title, link or excerpt even if it carries
        // them.
        return;
    }

    const auto viewable = DocumentSourcePlayback::viewableURL(m_source);
    // The order decides the title's form. A document, or an artifact snapshot with text, opens as
    // a note; otherwise a viewable address that is not playable becomes a link; the rest get plain
    // text. A playable source with an address therefore shows a plain title, its playback being
    // left to the control in the header.
    if (m_source.document || (m_source.locator.sourceKind == DocumentSourceKind::artifactSnapshot && m_source.text)) {
        auto* open = sourceTitleLink(m_source.title.value_or(QStringLiteral("Open note")), true, 52, theme);
        open->setObjectName(QStringLiteral("document.source.open"));
        connect(open, &QAbstractButton::clicked, this, &DocumentSourceContents::openDetail);
        column->addWidget(open);
    } else if (viewable && !DocumentSourcePlayback::playable(m_source)) {
        auto* link = sourceTitleLink(m_source.title.value_or(QStringLiteral("Open source")), false, 44, theme);
        link->setObjectName(QStringLiteral("document.source.link"));
        // Copied, because the handler runs long after the local optional is gone.
        const QUrl url = *viewable;
        connect(link, &QAbstractButton::clicked, this, [this, url] { openOutside(url); });
        column->addWidget(link);
    } else {
        std::optional<QString> title = m_source.title;
        // An untitled source with a start of 65000 is labelled "From" and the timestamp of 65
        // seconds. With neither a title nor a start, no label is added.
        if (!title && m_source.locator.startMs)
            title = QStringLiteral("From ") + KestraneDocuments::DocumentEvidencePresentation::timestamp(*m_source.locator.startMs);
        if (title) {
            auto* label = Parts::text(*title, DocumentTextStyle::body(QFont::DemiBold), theme.text);
            label->setObjectName(QStringLiteral("document.source.title"));
            column->addWidget(label);
        }
    }
    if (const auto excerpt = KestraneDocuments::DocumentSourceSummary::excerpt(m_source)) {
        auto* quote = Parts::text(QStringLiteral("\u201C") + *excerpt + QStringLiteral("\u201D"), DocumentTextStyle::body(),
                                  theme.secondary);
        quote->setObjectName(QStringLiteral("document.source.excerpt"));
        quote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(quote);
    }
    // Superseded sources keep their title and excerpt; this note is the one addition that marks
    // them as earlier.
    if (m_source.status == DocumentSourceResponse::Status::superseded)
        column->addWidget(DocumentSourceViewParts::symbolLabel(QStringLiteral("clock"), QStringLiteral("Earlier source revision"),
                                            DocumentTextStyle::caption(), theme.secondary,
                                            QStringLiteral("document.source.superseded")));
}

void DocumentSourceContents::permissionChanged()
{
    if (m_control)
        m_control->permissionChanged();
}

void DocumentSourceContents::openDetail()
{
    // A new page is built for each opening, from the source and the inspect action held here.
    auto* detail = new DocumentSourceDetail(m_environment, m_source, m_inspect);
    // Inside a stack the note becomes a page with a way back, and the stack takes ownership of it,
    // so no second sheet opens over the first.
    if (DocumentSheetStack* stack = DocumentSheetStack::containing(this)) {
        stack->push(detail, DocumentSourceDetail::title(m_source));
        return;
    }
    KestraneSheetFrame::Options options;
    options.environment = m_environment;
    auto* sheet = new KestraneSheetFrame(detail, DocumentSourceDetail::title(m_source), std::move(options), window());
    // Nothing here keeps the sheet, so it has to delete itself once closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void DocumentSourceContents::openOutside(const QUrl& url)
{
    // A handler supplied by the environment takes precedence; the desktop's own opener is used
    // only when there is none.
    if (m_environment.documentOpenURL)
        m_environment.documentOpenURL(url);
    else
        QDesktopServices::openUrl(url);
}

// ---- Detail

QString DocumentSourceDetail::title(const DocumentSourceResponse& source)
{
    // Shared by both ways of opening the detail, so the stack page and the separate sheet carry
    // the same title.
    return source.title.value_or(QStringLiteral("Source note"));
}

// Text and document are independent: a source with both shows the text first and the document
// under it, and one with neither gives an empty page.
DocumentSourceDetail::DocumentSourceDetail(const DocumentEnvironment& environment, const DocumentSourceResponse& source,
                                           DocumentEvidenceAction inspect, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("document.source.detail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    if (source.text) {
        auto* text = Parts::text(*source.text, DocumentTextStyle::body(), environment.documentTheme.text);
        text->setObjectName(QStringLiteral("document.source.detail.text"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    if (source.document) {
        ArtifactDocumentView::Inputs inputs;
        inputs.document = *source.document;
        inputs.editable = false;
        inputs.firstSectionTopSpacing = 16;
        inputs.pinsSectionHeaders = false;
        // Changes reported by the view go nowhere, in keeping with editable being false.
        inputs.actions.change = [](const KestraneDocuments::DocumentChange&) {};
        // Inspecting evidence still works in this read-only view.
        inputs.actions.evidence = std::move(inspect);
        auto* document = new ArtifactDocumentView(environment, std::move(inputs));
        document->setObjectName(QStringLiteral("document.source.detail.document"));
        column->addWidget(document);
    }
    // Takes up the spare height, so a short note sits at the top of the page.
    column->addStretch(1);
    outer->addWidget(DocumentSourceViewParts::scrollPage(page));
}

} // namespace KestraneDocumentsViews
