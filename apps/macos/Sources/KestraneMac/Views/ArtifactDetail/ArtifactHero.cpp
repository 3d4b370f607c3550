/*
 * Shows the heading of a note's page and runs the actions on it. The constructor builds the
 * widgets once; after that render() fills them from the held artifact, the edit right, the state
 * of m_sharing and the model's selected detail and account. setArtifact(), changes in m_sharing
 * and three model signals all lead back to render(). Sharing a link takes a detour: the click goes
 * to m_sharing, whose shareRequested signal then opens the menu. The model is held by a QPointer,
 * so code that runs after construction tests it before use.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactHero.h>

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneMac/Views/Assistant/ArtifactAssistantComposerView.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactProjectControl.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace KestraneMac {

namespace ArtifactHeroParts {

// The side sets the clickable square, while the icon starts at 14 within it; the rename button
// lowers that to 12 afterwards.
QPushButton* iconButton(const QString& name, int side, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    return button;
}

// The colour is drawn into the pixmap, so the icon does not follow a later state by itself.
// render() makes a new one whenever it sets the copy and share looks.
QIcon tinted(const QString& symbol, const QColor& color)
{
    return QIcon(QPixmap::fromImage(KestraneSymbol::image(symbol, 28, color)));
}

// A symbol beside a text, both in the meta row's style.
QWidget* metaLabel(const QString& symbol, QLabel** text, const QString& name, QWidget* parent)
{
    // The container is returned for showing and hiding symbol and text together, and the text
    // label comes back through the pointer so that render() can fill it.
    auto* label = new QWidget(parent);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(ScreenParts::symbol(symbol, 12, KestraneColor::textSecondary(), label));
    *text = ScreenParts::label({}, KestraneFont::system(11.5), KestraneColor::textSecondary(), name, label);
    row->addWidget(*text);
    return label;
}

} // namespace ArtifactHeroParts

// The match is exact and case-sensitive. An unlisted type, an empty one and "note" itself all fall
// through to "Note".
QString ArtifactHero::kindTitle(const QString& type)
{
    static const std::vector<std::pair<QString, QString>> titles{
        {QStringLiteral("call_recording"), QStringLiteral("Call capture")},
        {QStringLiteral("audio_recording"), QStringLiteral("Audio capture")},
        {QStringLiteral("video_recording"), QStringLiteral("Video capture")},
        {QStringLiteral("document"), QStringLiteral("Document")},
        {QStringLiteral("photo"), QStringLiteral("Photo")},
        {QStringLiteral("email"), QStringLiteral("Email")},
    };
    for (const auto& [known, title] : titles) {
        if (type == known)
            return title;
    }
    return QStringLiteral("Note");
}

bool ArtifactHero::hasProjectControl(const QString& type)
{
    return type == QLatin1String("call_recording") || type == QLatin1String("audio_recording")
           || type == QLatin1String("note");
}

// Lower-cases everything first, then raises the first character after a space, underscore or
// hyphen. Separators stay in the text: "READY" becomes "Ready" and "in-review" becomes
// "In-Review".
QString ArtifactHero::statusTitle(const QString& status)
{
    QString title = status.toLower();
    bool wordStart = true;
    for (QChar& c : title) {
        if (c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-')) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return title;
}

// m_sharing is built from the members m_artifact and m_seams, because the parameters of those
// names have been moved from by then. This relies on both being declared before m_sharing in the
// class, since members are initialised in declaration order.
ArtifactHero::ArtifactHero(MacAppModel& model, ArtifactHeroSeams seams, Artifact artifact, bool canEdit,
                           std::function<void()> onEditTitle, QWidget* parent)
    : QWidget(parent), m_model(&model), m_seams(std::move(seams)), m_artifact(std::move(artifact)), m_canEdit(canEdit),
      m_onEditTitle(std::move(onEditTitle)),
      m_sharing(new ArtifactLinkSharing(m_artifact, m_seams.sharing.value_or(ArtifactLinkSharing::Operations::of(model)), this))
{
    namespace H = ArtifactHeroParts;
    setObjectName(QStringLiteral("hero"));
    // Filling in a default here lets the archive button call m_seams.archive without testing it.
    // The default holds the model weakly and finishes without doing anything once the model is
    // gone.
    if (!m_seams.archive) {
        QPointer<MacAppModel> held(&model);
        m_seams.archive = [held](Artifact artifact) -> QCoro::Task<void> {
            if (held)
                co_await held->archive(std::move(artifact));
        };
    }
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);

    // Identity: the glyph beside the kind, title, project and meta rows.
    m_identity = new QWidget(this);
    m_identity->setMinimumWidth(230);
    auto* identityRow = new QHBoxLayout(m_identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(20);
    identityRow->addWidget(new KestraneWaveformGlyph(56, false, m_identity), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    QFont kindFont = KestraneFont::system(10, QFont::Bold);
    kindFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_kind = ScreenParts::label({}, kindFont, KestraneColor::interactiveFill(), QStringLiteral("hero.kind"), m_identity);
    column->addWidget(m_kind);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = ScreenParts::wrappedLabel({}, KestraneFont::system(30, QFont::Bold), KestraneColor::textHeading(),
                                        QStringLiteral("hero.title"), m_identity);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_title->setTextFormat(Qt::PlainText);
    titleRow->addWidget(m_title, 1, Qt::AlignBaseline);
    m_rename = H::iconButton(QStringLiteral("hero.rename"), 32, m_identity);
    m_rename->setIcon(H::tinted(QStringLiteral("pencil"), KestraneColor::interactiveFill()));
    m_rename->setIconSize(QSize(12, 12));
    m_rename->setToolTip(QStringLiteral("Rename note"));
    m_rename->setAccessibleName(QStringLiteral("Rename note"));
    connect(m_rename, &QAbstractButton::clicked, this, [this] {
        if (m_onEditTitle)
            m_onEditTitle();
    });
    titleRow->addWidget(m_rename, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    m_project = new ArtifactProjectControl(model, m_artifact, m_identity);
    column->addWidget(m_project, 0, Qt::AlignLeft);
    m_meta = new QHBoxLayout;
    m_meta->setSpacing(8);
    QWidget* date = H::metaLabel(QStringLiteral("calendar"), &m_date, QStringLiteral("hero.date"), m_identity);
    m_meta->addWidget(date);
    m_duration = H::metaLabel(QStringLiteral("clock"), &m_durationText, QStringLiteral("hero.duration"), m_identity);
    m_meta->addWidget(m_duration);
    // This stretch is the third item of the row, after date and duration. render() inserts the
    // status pill at index 2, just ahead of it, so items added or reordered here mean changing
    // that index too.
    m_meta->addStretch(1);
    column->addLayout(m_meta);
    identityRow->addLayout(column, 1);

    // Actions.
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("hero.actions"));
    m_actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_assistant = new QPushButton(m_actions);
    m_assistant->setObjectName(QStringLiteral("hero.assistant"));
    m_assistant->setFixedSize(36, 36);
    m_assistant->setIcon(KestraneSymbol::icon(QStringLiteral("sparkles")));
    m_assistant->setToolTip(QStringLiteral("Ask Assistant about this note"));
    m_assistant->setAccessibleName(QStringLiteral("Ask Assistant about this note"));
    connect(m_assistant, &QAbstractButton::clicked, this, &ArtifactHero::openAssistant);
    actions->addWidget(m_assistant);
    m_copyLink = H::iconButton(QStringLiteral("hero.copyLink"), 38, m_actions);
    connect(m_copyLink, &QAbstractButton::clicked, m_sharing, &ArtifactLinkSharing::copyMeetingLink);
    actions->addWidget(m_copyLink);
    m_shareLink = H::iconButton(QStringLiteral("hero.shareLink"), 38, m_actions);
    m_shareLink->setToolTip(QStringLiteral("Share link"));
    m_shareLink->setAccessibleName(QStringLiteral("Share link"));
    connect(m_shareLink, &QAbstractButton::clicked, m_sharing, &ArtifactLinkSharing::shareMeetingLink);
    actions->addWidget(m_shareLink);
    m_shareText = new QToolButton(m_actions);
    m_shareText->setObjectName(QStringLiteral("hero.shareText"));
    m_shareText->setFixedSize(38, 38);
    m_shareText->setAutoRaise(true);
    m_shareText->setIcon(KestraneSymbol::icon(QStringLiteral("square.and.arrow.up")));
    m_shareText->setToolTip(QStringLiteral("Share note"));
    m_shareText->setAccessibleName(QStringLiteral("Share note"));
    m_shareText->setPopupMode(QToolButton::InstantPopup);
    m_shareText->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    actions->addWidget(m_shareText);
    m_archive = new KestraneCircleButton(QStringLiteral("archivebox"), 28, false, QStringLiteral("Archive"), m_actions);
    m_archive->setObjectName(QStringLiteral("hero.archive"));
    connect(m_archive, &QAbstractButton::clicked, this, [this] {
        // The artifact is passed by value, so the task works on the note shown at the moment of
        // the click even if setArtifact() replaces it meanwhile. The task itself is handed to
        // m_running.
        m_running.keep(m_seams.archive(m_artifact));
    });
    actions->addWidget(m_archive);

    m_layout->addWidget(m_identity, 1);
    m_layout->addStretch(0);
    m_layout->addWidget(m_actions, 0, Qt::AlignTop);

    connect(m_sharing, &ArtifactLinkSharing::changed, this, &ArtifactHero::render);
    connect(m_sharing, &ArtifactLinkSharing::shareRequested, this, &ArtifactHero::openShareMenu);
    // The selected detail decides whether the assistant button shows; the sign-in state and the
    // account id decide whether the archive button does.
    for (auto signal : {&MacAppModel::selectedDetailChanged, &MacAppModel::isAuthenticatedChanged,
                        &MacAppModel::artifactAccountIDChanged})
        connect(&model, signal, this, &ArtifactHero::render);
    // Has to come after all the widgets are built, since render() uses them without null checks.
    render();
}

// Defined here rather than in the header because m_composer is a unique_ptr to a type the header
// only forward-declares, and deleting it needs the complete type.
ArtifactHero::~ArtifactHero() = default;

QMenu* ArtifactHero::shareMenu() const
{
    return m_shareMenu;
}

ArtifactAssistantComposerView* ArtifactHero::assistantSheet() const
{
    return m_assistantSheet;
}

// The link sharing and the project control get the artifact through their own setters, so all of
// them must be updated together. The own members are assigned first: if m_sharing signals a change
// from its setter, render() already sees the new note.
void ArtifactHero::setArtifact(const Artifact& artifact, bool canEdit)
{
    m_artifact = artifact;
    m_canEdit = canEdit;
    m_sharing->setArtifact(artifact);
    m_project->setArtifact(artifact);
    render();
}

// Derives the whole look from current state, so it can be called repeatedly and in any order with
// the signals. The stacking of the actions is left to resizeEvent().
void ArtifactHero::render()
{
    namespace H = ArtifactHeroParts;
    const QLocale locale = m_seams.locale.value_or(QLocale());
    const QTimeZone zone = m_seams.timeZone.value_or(QTimeZone::systemTimeZone());
    const auto& dates = KestranePlatform::LocalizedDateFormatter::shared(locale, zone);

    m_kind->setText(kindTitle(m_artifact.type).toUpper());
    m_title->setText(m_artifact.title);
    m_rename->setVisible(m_canEdit);
    m_project->setVisible(hasProjectControl(m_artifact.type));
    const QDateTime when = m_artifact.displayDate();
    m_date->setText(dates.mediumDateShortTime(when));
    m_dateLabel = QStringLiteral("Captured ") + dates.longDateShortTime(when);
    // The parent is the container made by metaLabel(). Both it and the text get the long form, so
    // assistive tools read "Captured" and the full date instead of the short text.
    m_date->parentWidget()->setAccessibleName(m_dateLabel);
    m_date->setAccessibleName(m_dateLabel);
    // Without a duration the symbol and text are hidden together, but the hidden container keeps
    // its place in the row, so the pill's index stays valid.
    m_duration->setVisible(m_artifact.duration.has_value());
    if (m_artifact.duration) {
        m_durationText->setText(CaptureDurationFormatter::string(*m_artifact.duration));
        m_durationText->setAccessibleName(QStringLiteral("Duration ") + m_durationText->text());
    }
    // The comparison ignores case. Every status other than "ready" gets the neutral tone and the
    // arrows symbol, and the same flag later chooses between the link buttons and the text share
    // button.
    const bool ready = m_artifact.status.toLower() == QLatin1String("ready");
    const auto tone = ready ? KestraneStatusPill::Tone::ready : KestraneStatusPill::Tone::neutral;
    const QString symbol = ready ? QStringLiteral("checkmark") : QStringLiteral("arrow.triangle.2.circlepath");
    // The symbol is given to the pill when it is built, so a pill is replaced only when the symbol
    // has to change. Going from "processing" to "failed" keeps the pill and updates its title;
    // going on to "ready" builds a new one.
    if (!m_status || m_status->systemImage() != symbol) {
        delete m_status;
        m_status = new KestraneStatusPill(statusTitle(m_artifact.status), symbol, tone, m_identity);
        m_status->setObjectName(QStringLiteral("hero.status"));
        m_meta->insertWidget(2, m_status);
    }
    m_status->setTitle(statusTitle(m_artifact.status));
    m_status->setTone(tone);

    // Actions.
    const auto& detail = m_model ? m_model->selectedDetail() : std::optional<ArtifactDetailResponse>();
    // The model's selected detail may belong to a different note than the one shown here, so the
    // ids must match before its assistant flag counts.
    m_assistant->setVisible(detail && detail->artifact.artifactId == m_artifact.artifactId && detail->assistantAvailable);
    // Copying and sharing block each other: while either runs, both link buttons are disabled.
    const bool busy = m_sharing->isCopying() || m_sharing->isSharing();
    const bool copied = m_sharing->didCopy();
    m_copyLink->setVisible(ready);
    m_shareLink->setVisible(ready);
    m_shareText->setVisible(!ready);
    m_copyLink->setEnabled(!busy);
    m_shareLink->setEnabled(!busy);
    // A running copy wins over an earlier finished one: arrows while copying, then a checkmark in
    // the success colour, otherwise the plain link symbol.
    m_copyLink->setIcon(m_sharing->isCopying()
                            ? H::tinted(QStringLiteral("arrow.triangle.2.circlepath"), KestraneColor::interactiveFill())
                            : H::tinted(copied ? QStringLiteral("checkmark") : QStringLiteral("link"),
                                        copied ? KestraneColor::success() : KestraneColor::textPrimary()));
    m_copyLink->setProperty("busy", m_sharing->isCopying());
    m_copyLink->setToolTip(copied ? QStringLiteral("Link copied") : QStringLiteral("Copy share link"));
    m_copyLink->setAccessibleName(copied ? QStringLiteral("Share link copied") : QStringLiteral("Copy share link"));
    m_shareLink->setIcon(m_sharing->isSharing()
                             ? H::tinted(QStringLiteral("arrow.triangle.2.circlepath"), KestraneColor::interactiveFill())
                             : H::tinted(QStringLiteral("square.and.arrow.up"), KestraneColor::textPrimary()));
    m_shareLink->setProperty("busy", m_sharing->isSharing());
    if (!ready) {
        // The note's text as it is now; no service call.
        delete m_shareText->menu();
        // setMenu() does not take ownership of the menu, which is why the previous one is deleted
        // first; otherwise repeated renders would pile up menus.
        m_shareText->setMenu(makeShareMenu(ArtifactLinkSharing::shareText(m_artifact), m_shareText));
    }
    // Archiving is offered only to a signed-in user whose account id the artifact accepts for
    // removal. Without a model the button is hidden.
    m_archive->setVisible(m_model && m_model->isAuthenticated() && m_artifact.canBeRemoved(m_model->artifactAccountID()));
    // The container has a fixed size policy, so it is resized to the buttons that are visible now.
    m_actions->adjustSize();
}

// Used for both the link and the note's text. It starts from the model's operations, or from empty
// ones if the model is gone, and lets the seams replace the clipboard and the address opener one
// at a time.
QMenu* ArtifactHero::makeShareMenu(const QString& text, QWidget* parent)
{
    ArtifactAssignedTasksSection::Operations operations;
    if (m_model)
        operations = ArtifactAssignedTasksSection::Operations::of(*m_model);
    if (m_seams.sharing && m_seams.sharing->clipboard)
        operations.clipboard = m_seams.sharing->clipboard;
    if (m_seams.openURL)
        operations.openURL = m_seams.openURL;
    return ArtifactAssignedTasksSection::shareMenu(text, QStringLiteral("hero.share"), operations, parent);
}

// Only one link menu exists at a time; the previous one is deleted first. The menu is built even
// when the button is not visible, so shareMenu() still returns it, but then it is not popped up.
void ArtifactHero::openShareMenu(const QString& item)
{
    delete m_shareMenu;
    m_shareMenu = makeShareMenu(item, m_shareLink);
    m_shareMenu->setObjectName(QStringLiteral("hero.shareMenu"));
    if (m_shareLink->window() && m_shareLink->isVisible())
        m_shareMenu->popup(m_shareLink->mapToGlobal(QPoint(0, m_shareLink->height())));
}

void ArtifactHero::openAssistant()
{
    // A click while the sheet is still open does nothing, so at most one sheet and one composer
    // exist. Without a main assistant there is nothing to hand the conversation to.
    if (!m_model || !m_seams.assistant || m_assistantSheet)
        return;
    std::unique_ptr<ArtifactAssistantComposerModel> composer = m_model->makeArtifactAssistantComposer(m_artifact.artifactId);
    if (!composer)
        return;
    // The hero owns the composer and the sheet works on a reference to it, so it must be stored
    // before the sheet is created.
    m_composer = std::move(composer);
    auto* sheet = new ArtifactAssistantComposerView(m_model, *m_seams.assistant, *m_composer, m_artifact.title, this);
    // Closing deletes the sheet, which clears the QPointer m_assistantSheet and lets the button
    // open a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // QObject emits destroyed from its base destructor, after the sheet's own destructor has run,
    // so on closing the composer outlasts the sheet's use of it.
    connect(sheet, &QObject::destroyed, this, [this] { m_composer.reset(); });
    m_assistantSheet = sheet;
    sheet->open();
}

// Switches direction and alignment together: under the identity block the actions sit at the right
// edge, beside it they sit at the top.
void ArtifactHero::applyLayout()
{
    if (m_usesStackedLayout) {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setAlignment(m_actions, Qt::AlignRight);
    } else {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->setAlignment(m_actions, Qt::AlignTop);
    }
}

void ArtifactHero::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A width of 559 stacks and 560 does not. The layout is touched only when that answer changes,
    // and the initial false matches the left-to-right row the constructor sets up.
    const bool stacked = event->size().width() < 560;
    if (stacked != m_usesStackedLayout) {
        m_usesStackedLayout = stacked;
        applyLayout();
    }
}

void ArtifactHero::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A copied look does not outlive the heading on screen.
    m_sharing->feedback()->resetTimer()->stop();
}

} // namespace KestraneMac
