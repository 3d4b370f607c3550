/*
 * Shows the notes feed: a column with search field, filter chips and rows beside a detail pane.
 * Typing and filter changes go through queryChanged to the account's query controller, and signals
 * from the controller and the model queue a render. The render takes its rows from the
 * controller's answer when that fits the present query, and otherwise matches the model's own
 * list. Account, search and selection work is bound to the column being on screen: showing starts
 * it, hiding stops it. The workspace chooses the kind of column and detail from the model's flags
 * and replaces a pane only when that choice changes.
 */
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/DesktopShell/DesktopArtifactRow.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>
#include <KestraneMac/Views/LivingCapture/MeetingLivingArtifactWorkspace.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

const QString notesSearchKey = QStringLiteral("notes-search");

// Changes one role and keeps the rest of the palette. A Window colour shows only on a widget that
// fills its own background, which the callers switch on themselves.
void feedColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QLabel* feedLabel(const QString& text, const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    feedColour(label, QPalette::WindowText, colour);
    return label;
}

// The hairline between the column and the detail pane.
class FeedDivider final : public QWidget {
public:
    explicit FeedDivider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feed.divider"));
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor colour = KestraneColor::borderHairline();
        // Scales the colour's own alpha instead of replacing it: 0.5 would become 0.2.
        colour.setAlphaF(colour.alphaF() * 0.4);
        QPainter(this).fillRect(rect(), colour);
    }
};

// The holder's layout must be a QVBoxLayout, as the cast is unchecked, and the next pane must not
// be null. An empty current pane is fine and is how the first one gets in.
void replacePane(QWidget* holder, QPointer<QWidget>& current, QWidget* next)
{
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    QPointer<QWidget> previous = current;
    current = next;
    layout->addWidget(next);
    // At once, not with the layout's next turn: the pane is what shows now.
    // Before the old one leaves: what the two share (the selected note's
    // load) stays held by a pane on screen, instead of being let go and
    // loaded afresh.
    next->show();
    if (previous) {
        // The change may come from a click inside the old pane: it goes once
        // that click has returned.
        layout->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
}

} // namespace

// ---- Rules

QString FeedColumn::trimmedSearch(const QString& text)
{
    return KestraneTextCharacters::trimmedWhitespace(text);
}

// Turns text and filter into the one value by which searches are compared. Since the text is
// trimmed first, "plan" and "plan " give equal queries.
ArtifactQuery FeedColumn::searchQuery(const QString& searchText, ArtifactFilter filter)
{
    ArtifactQuery query;
    const QString trimmed = trimmedSearch(searchText);
    // Cut between characters, never inside one (a pair of surrogates, an
    // accent on its letter).
    const QList<QStringView> characters = KestraneTextCharacters::characters(trimmed);
    if (characters.size() > searchLimit) {
        const QStringView last = characters.at(searchLimit - 1);
        // The pieces are views into the trimmed text, so the last one's offset plus its length is
        // the length to keep in UTF-16 units. Were the limit 3, then "a", a two-unit emoji, "b"
        // and "c" would put "b" at offset 3 with size 1, and left(4) would keep exactly three
        // characters.
        query.search = trimmed.left(last.data() - trimmed.constData() + last.size());
    } else {
        query.search = trimmed;
    }
    // Calls and captures narrow the kind of note, photos the type. With any other filter both
    // fields stay unset.
    if (filter == ArtifactFilter::calls)
        query.noteKind = QStringLiteral("calls");
    else if (filter == ArtifactFilter::captures)
        query.noteKind = QStringLiteral("captures");
    else if (filter == ArtifactFilter::photos)
        query.type = QStringLiteral("photo");
    return query;
}

std::vector<ArtifactListItem> FeedColumn::items(const std::vector<ArtifactListItem>& listItems,
                                                const QString& searchText, ArtifactFilter filter,
                                                const std::optional<SearchAnswer>& answer)
{
    const QString trimmed = trimmedSearch(searchText);
    // Without a search the model's list is shown as it stands, and a held answer is ignored.
    if (trimmed.isEmpty())
        return listItems;
    const ArtifactQuery query = searchQuery(searchText, filter);
    std::vector<ArtifactListItem> rows;
    // An answer counts only if it is complete, fresh and for this very query. After "plan" grows
    // to "plans", the answer for "plan" is refused and the local matches below are shown until the
    // new one arrives.
    if (answer && answer->artifacts && answer->query == query && !answer->isCached && !answer->failed) {
        for (const Artifact& artifact : *answer->artifacts) {
            if (MacAppModel::artifactMatchesFilter(artifact, filter))
                rows.push_back(ArtifactListItem::remote(artifact));
        }
        // Returned even when it is empty: a valid answer with no notes means no matches and does
        // not fall back to the local list.
        return rows;
    }
    // A capture's title is compared with the whole text, as typed.
    const QString folded = KestraneTextCharacters::folded(trimmed);
    for (const ArtifactListItem& item : listItems) {
        // An item without an artifact is a capture still pending, which is why the other branch
        // reads pendingCapture() unchecked.
        if (const Artifact* artifact = item.artifact()) {
            if (query.matches(*artifact))
                rows.push_back(item);
        } else if (KestraneTextCharacters::folded(item.pendingCapture()->title).contains(folded)) {
            rows.push_back(item);
        }
    }
    return rows;
}

// ---- The column

FeedColumn::FeedColumn(MacAppModel& model, FeedRowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_model(model), m_environment(std::move(environment)), m_domain(model.documentDomain())
{
    // Fills in whatever the environment left out. The render calls the clock and dereferences
    // locale and time zone without a check, so all three must be set from here on.
    if (!m_environment.clock)
        m_environment.clock = KestraneFoundation::systemClock();
    if (!m_environment.locale)
        m_environment.locale = QLocale();
    if (!m_environment.timeZone)
        m_environment.timeZone = QTimeZone::systemTimeZone();
    setObjectName(QStringLiteral("feed.column"));
    setAutoFillBackground(true);
    feedColour(this, QPalette::Window, KestraneColor::background());
    // The starting point for queryChanged: an empty search under the model's present filter.
    m_lastQuery = searchQuery();
    buildHeader();
    followModel();
    // Only queued, so the first drawing happens after the constructor has returned and control is
    // back in the event loop.
    scheduleRender();
}

FeedColumn::~FeedColumn()
{
    // Going with the workspace is leaving the window too.
    if (m_presence.isOnScreen() && m_search)
        m_search->stop(true);
    // The account task's body works on this column, so it must not run once the column is gone.
    m_accountTask.cancel();
    m_selectionTask.cancel();
}

void FeedColumn::buildHeader()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(20, 20, 20, 20);
    headerStack->setSpacing(16);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(feedLabel(QStringLiteral("All notes"), QStringLiteral("feed.title"), KestraneFont::ktPageTitle(),
                                KestraneColor::textHeading(), header));
    titles->addWidget(feedLabel(QStringLiteral("Today \u00B7 All projects"), QStringLiteral("feed.subtitle"),
                                KestraneFont::system(12), KestraneColor::textSecondary(), header));
    headerStack->addLayout(titles);

    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(
        ScreenParts::symbol(QStringLiteral("magnifyingglass"), 14, KestraneColor::textTertiary(), searchRow));
    m_field = new QLineEdit(searchRow);
    m_field->setObjectName(QStringLiteral("feed.search"));
    m_field->setPlaceholderText(QStringLiteral("Search notes"));
    m_field->setAccessibleName(QStringLiteral("Search notes"));
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(false);
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    // Every edit searches at once; the controller drops superseded answers.
    connect(m_field, &QLineEdit::textChanged, this, &FeedColumn::setSearchText);
    searchLayout->addWidget(m_field, 1);
    auto* surface = new KestraneInputSurface(searchRow, false, 12, header);
    surface->setMinimumHeight(36);
    headerStack->addWidget(surface);

    auto* chipScroll = new QScrollArea(header);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget;
    chipRow->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(7);
    // The chips are stored in the order of allArtifactFilters(), and the render pairs the two by
    // index; adding or leaving out a chip here would mark the wrong one as selected.
    for (ArtifactFilter filter : allArtifactFilters()) {
        auto* chip = new KestraneFilterChip(rawValue(filter), filter == m_model.artifactFilter(), chipRow);
        chip->setObjectName(QStringLiteral("feed.chip.") + rawValue(filter));
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { chooseFilter(filter); });
        chips->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.push_back(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipRow);
    // The scroll area is exactly as high as the row, so chips that do not fit can move sideways
    // only. The hint depends on the chips and is therefore read after they are added.
    chipScroll->setFixedHeight(chipRow->sizeHint().height());
    headerStack->addWidget(chipScroll);
    column->addWidget(header);

    m_statusRow = new QWidget(this);
    m_statusRow->setObjectName(QStringLiteral("feed.searchStatus"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(20, 0, 20, 8);
    m_searching = new QWidget(m_statusRow);
    m_searching->setObjectName(QStringLiteral("feed.searching"));
    auto* searchingLayout = new QHBoxLayout(m_searching);
    searchingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_searching);
    // An empty range makes the bar a busy indicator with no stated progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    searchingLayout->addWidget(spinner);
    searchingLayout->addWidget(feedLabel(QString::fromUtf8("Searching notes\u2026"), QString(), KestraneFont::system(12),
                                         KestraneColor::textSecondary(), m_searching));
    statusLayout->addWidget(m_searching);
    m_searchFailed = new QWidget(m_statusRow);
    m_searchFailed->setObjectName(QStringLiteral("feed.searchFailed"));
    auto* failedLayout = new QHBoxLayout(m_searchFailed);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    failedLayout->addWidget(feedLabel(QStringLiteral("Searching saved notes only"), QString(), KestraneFont::system(12),
                                      KestraneColor::textSecondary(), m_searchFailed));
    auto* retryButton = new QPushButton(QStringLiteral("Retry"), m_searchFailed);
    retryButton->setObjectName(QStringLiteral("feed.retry"));
    connect(retryButton, &QAbstractButton::clicked, this, &FeedColumn::retry);
    failedLayout->addWidget(retryButton);
    statusLayout->addWidget(m_searchFailed);
    statusLayout->addStretch(1);
    m_statusRow->hide();
    column->addWidget(m_statusRow);

    m_emptyHolder = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_emptyHolder);
    emptyLayout->setContentsMargins(12, 0, 12, 0);
    m_empty = new KestraneActivityRow({QStringLiteral("waveform"), QStringLiteral("No notes"),
                                       QStringLiteral("Your notes will appear here.")},
                                      nullptr, m_emptyHolder);
    m_empty->setObjectName(QStringLiteral("feed.empty"));
    emptyLayout->addWidget(m_empty);
    emptyLayout->addStretch(1);
    m_emptyHolder->hide();
    // This holder and the rows below have the same stretch, and the render shows one of the two at
    // a time, so whichever is visible fills the rest of the column.
    column->addWidget(m_emptyHolder, 1);

    m_rows = new KestraneLazyColumn(this);
    m_rows->setObjectName(QStringLiteral("feed.rows"));
    m_rows->setContentMargins(QMargins(12, 0, 12, 20));
    m_rows->setSpacing(0);
    column->addWidget(m_rows, 1);

    m_pagingRow = new QWidget(this);
    auto* pagingLayout = new QHBoxLayout(m_pagingRow);
    pagingLayout->setContentsMargins(12, 12, 12, 12);
    m_loadMore = new QPushButton(QStringLiteral("Load more"), m_pagingRow);
    m_loadMore->setObjectName(QStringLiteral("feed.loadMore"));
    connect(m_loadMore, &QAbstractButton::clicked, this, &FeedColumn::loadMore);
    pagingLayout->addWidget(m_loadMore);
    pagingLayout->addStretch(1);
    m_pagingRow->hide();
    column->addWidget(m_pagingRow);
}

// ---- State

void FeedColumn::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // Stored before the field is written: setText emits textChanged, which comes back into this
    // method, finds the same text and returns. That ends the loop between field and column,
    // whichever side the edit came from.
    m_searchText = text;
    if (m_field->text() != text)
        m_field->setText(text);
    queryChanged();
    scheduleRender();
}

ArtifactQuery FeedColumn::searchQuery() const
{
    return searchQuery(m_searchText, m_model.artifactFilter());
}

std::vector<ArtifactListItem> FeedColumn::items() const
{
    // The answer points at the controller's own list instead of copying it, so it is good for this
    // one call and must not be kept. Without a controller it stays empty and the local matching is
    // used.
    std::optional<SearchAnswer> answer;
    if (m_search)
        answer = SearchAnswer{&m_search->artifacts(), m_search->query(), m_search->isCached(),
                              m_search->failure().has_value()};
    return items(m_model.listItems(), m_searchText, m_model.artifactFilter(), answer);
}

// ---- Operations

void FeedColumn::chooseFilter(ArtifactFilter filter)
{
    // The model's signal brings the change back to queryChanged, so no search is started here.
    if (m_model.artifactFilter() != filter)
        m_model.setArtifactFilter(filter);
    // The selection stays inside the filtered list, searched or not.
    if (!m_model.selectedItem()) {
        const std::vector<ArtifactListItem> listed = m_model.listItems();
        // The first note of the filtered list takes over when the selected one has dropped out; an
        // empty list clears the selection.
        m_model.setSelectedItemID(listed.empty() ? std::nullopt : std::optional<QString>(listed.front().id()));
    }
}

void FeedColumn::open(const ArtifactListItem& item)
{
    if (const Artifact* artifact = item.artifact()) {
        // A note the service's search found may not be in the model's list yet.
        m_model.selectQueriedArtifact(*artifact);
        return;
    }
    // While the live capture is selected and visible, it holds the detail pane and no row counts
    // as selected. The flag is therefore cleared before the new selection is made.
    if (m_model.isLiveCaptureSelected())
        m_model.setIsLiveCaptureSelected(false);
    m_model.setSelectedItemID(item.id());
}

void FeedColumn::retry()
{
    startSearch();
}

void FeedColumn::loadMore()
{
    // Differs from startSearch in its last two arguments: true asks for a further page, and no
    // notes of the model are handed along. The query is the present one, so the page continues the
    // search on display.
    if (m_search)
        m_search->load(searchQuery(), {}, true);
}

void FeedColumn::startSearch()
{
    // Makes no comparison with the last query, unlike queryChanged, so that the same search can be
    // asked again after a failure, with new notes or for another account. Blank text asks for
    // nothing.
    if (m_search && !trimmedSearch(m_searchText).isEmpty())
        m_search->load(searchQuery(), m_model.artifacts(), false);
}

// Acts only on a real change of the query. Typing a space after "plan" changes the text but not
// the trimmed query, so the running search and the scroll position are left alone.
void FeedColumn::queryChanged()
{
    const ArtifactQuery query = searchQuery();
    if (query == m_lastQuery)
        return;
    // Remembered even when there is no controller; followAccount starts the search itself once
    // there is one.
    m_lastQuery = query;
    // Another search or filter starts at the top of what it finds.
    m_rows->verticalScrollBar()->setValue(0);
    if (!m_search)
        return;
    // Clearing the field stops the controller, because the model's list then serves the rows. A
    // filter change with no search text ends here too.
    if (query.search.isEmpty())
        m_search->stop(true);
    else
        m_search->load(query, m_model.artifacts(), false);
}

// ---- Following the model and the search

void FeedColumn::followModel()
{
    connect(&m_model, &MacAppModel::artifactsChanged, this, [this] {
        scheduleRender();
        // The service's answer is asked again over the new notes.
        startSearch();
    });
    connect(&m_model, &MacAppModel::artifactFilterChanged, this, [this] {
        queryChanged();
        scheduleRender();
    });
    // These changes affect how the rows look but not what is searched for, so a drawing is enough.
    for (auto changed : {&MacAppModel::listItemsChanged, &MacAppModel::pendingCapturesChanged,
                         &MacAppModel::isLiveCaptureSelectedChanged, &MacAppModel::hasVisibleActiveCaptureChanged})
        connect(&m_model, changed, this, &FeedColumn::scheduleRender);
    connect(&m_model, &MacAppModel::selectedItemIDChanged, this, [this] {
        scheduleRender();
        followSelection();
    });
    if (m_environment.phone)
        connect(m_environment.phone.data(), &PhoneCoordinator::contactsChanged, this, &FeedColumn::scheduleRender);
    if (m_domain)
        connect(m_domain, &ArtifactDocumentDomain::accountIDChanged, this, &FeedColumn::followAccount);
}

void FeedColumn::followSearch()
{
    if (!m_search)
        return;
    // One answer may change several of these values. They all end in the same queued render, so
    // the burst costs a single drawing.
    for (auto changed : {&ArtifactQueryController::artifactsChanged, &ArtifactQueryController::loadingChanged,
                         &ArtifactQueryController::failureChanged, &ArtifactQueryController::moreFailureChanged,
                         &ArtifactQueryController::isCachedChanged, &ArtifactQueryController::hasMoreChanged,
                         &ArtifactQueryController::queryChanged})
        connect(m_search.get(), changed, this, &FeedColumn::scheduleRender);
}

void FeedColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The presence must be updated before the two calls below, as both return at once for a column
    // that is not on screen.
    if (!m_presence.shown())
        return;
    followAccount();
    followSelection();
}

void FeedColumn::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_presence.hidden(*event))
        return;
    // Undoes what showing began, so a hidden column neither searches nor loads a note. The next
    // show asks for the account and the selection again.
    m_accountTask.cancel();
    stopSelectedDetailLoad(m_selectionTask);
    if (m_search)
        m_search->stop(true);
}

void FeedColumn::followAccount()
{
    if (!m_presence.isOnScreen())
        return;
    const std::optional<QString> account = m_domain ? m_domain->accountID() : std::nullopt;
    // A key no account id can be, for "no account".
    const QString key = account ? QStringLiteral("account:") + *account : QStringLiteral("none");
    m_accountTask.run(key, [this](std::stop_token, std::uint64_t) -> QCoro::Task<void> {
        // Must come before the controller is replaced, since afterwards the old one is out of
        // reach and its signals would go on queueing renders here.
        if (m_search)
            disconnect(m_search.get(), nullptr, this, nullptr);
        // With no account there is no controller. Searching then works on the model's list alone,
        // without status or paging rows.
        m_search = m_domain && m_domain->accountID() ? m_domain->queryController(notesSearchKey) : nullptr;
        // Listens before the search starts, so that its first changes are not missed.
        followSearch();
        // Brings the remembered query up to date, so that the next queryChanged reacts to a change
        // made after this search and does not ask for it twice.
        m_lastQuery = searchQuery();
        startSearch();
        scheduleRender();
        co_return;
    });
}

void FeedColumn::followSelection()
{
    if (!m_presence.isOnScreen())
        return;
    loadSelectedDetail(m_selectionTask, m_model);
}

// ---- Drawing

bool FeedColumn::isRowSelected(const ArtifactListItem& item) const
{
    // The capture's own workspace has the detail pane: no note is the selection.
    if (FeedWorkspace::detail(m_model.isLiveCaptureSelected(), m_model.hasVisibleActiveCapture())
        == FeedWorkspace::Detail::liveCapture)
        return false;
    return m_model.selectedItemID() == item.id();
}

// However many signals arrive in one turn of the event loop, the flag lets one render through. The
// call is queued on this object, so it is dropped if the column is destroyed first.
void FeedColumn::scheduleRender()
{
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QMetaObject::invokeMethod(this, &FeedColumn::render, Qt::QueuedConnection);
}

// Draws at once, without waiting for the event loop. A render that is already queued still
// follows.
void FeedColumn::renderNow()
{
    render();
}

void FeedColumn::render()
{
    // Cleared first, so that a change made during the drawing can queue the next one.
    m_renderQueued = false;
    const ArtifactFilter filter = m_model.artifactFilter();
    for (std::size_t index = 0; index < m_chips.size(); ++index)
        m_chips[index]->setSelected(allArtifactFilters()[index] == filter);

    const bool searching = !trimmedSearch(m_searchText).isEmpty();
    const bool loading = m_search && m_search->loading();
    const bool failed = m_search && m_search->failure().has_value();
    // The status row belongs to a search the service is working on or has failed. Loading goes
    // before failure: during a retry the spinner shows, not the old failure with its button.
    m_statusRow->setVisible(searching && m_search && (loading || failed));
    m_searching->setVisible(loading);
    m_searchFailed->setVisible(!loading && failed);

    const bool paging = searching && m_search && m_search->hasMore();
    m_pagingRow->setVisible(paging);
    if (paging) {
        m_loadMore->setText(m_search->moreFailure() ? QStringLiteral("Retry loading more") : QStringLiteral("Load more"));
        // Disabled while a load is under way, so a second click cannot ask for the same page
        // again.
        m_loadMore->setEnabled(!loading);
    }

    // A shared snapshot: the lazy column may make a row well after this method has returned, and
    // the row must come from the same list that was counted here.
    auto shown = std::make_shared<std::vector<ArtifactListItem>>(items());
    // No rows alone is not enough. While an answer is loading or more pages exist, "No matches"
    // would be premature.
    const bool empty = shown->empty() && !loading && !(m_search && m_search->hasMore());
    m_emptyHolder->setVisible(empty);
    m_rows->setVisible(!empty);
    if (empty) {
        // Starts from the present content, so the symbol stays and just the two texts change.
        KestraneActivityRow::Content content = m_empty->content();
        content.title = searching ? QStringLiteral("No matches") : QStringLiteral("No notes");
        content.summary = searching ? QStringLiteral("Try another name, topic, or word.")
                                    : QStringLiteral("Your notes will appear here.");
        m_empty->setContent(content);
    }

    const std::vector<PhoneContact> contacts =
        m_environment.phone ? m_environment.phone->contacts() : std::vector<PhoneContact>();
    // Read once, so all rows of this drawing measure their time from the same moment.
    const QDateTime now = m_environment.clock();
    // Worked out now, one entry for each item and in the same order, so rows made later agree with
    // the selection as it was at this drawing.
    std::vector<bool> selected;
    selected.reserve(shown->size());
    for (const ArtifactListItem& item : *shown)
        selected.push_back(isRowSelected(item));
    QPointer<FeedColumn> self(this);
    // The first function makes a row when the column needs it; the second gives the item's id,
    // which identifies a row independently of its position.
    m_rows->setRows(shown->size(), [self, shown, selected, contacts, now](std::size_t index) -> QWidget* {
        if (!self)
            return new QWidget;
        const ArtifactListItem& item = (*shown)[index];
        // The third argument says whether another row follows: for three rows it is true, true,
        // false.
        auto* row = new DesktopArtifactRow(item, selected[index], index + 1 < shown->size(), contacts, now,
                                           *self->m_environment.locale, *self->m_environment.timeZone);
        QObject::connect(row, &QAbstractButton::clicked, self, [self, item] {
            // Opened from a copy: the model's change replaces the rows.
            const ArtifactListItem opened = item;
            if (self)
                self->open(opened);
        });
        return row;
    }, [shown](std::size_t index) { return (*shown)[index].id(); });
}

// ---- The workspace

FeedWorkspace::Detail FeedWorkspace::detail(bool isLiveCaptureSelected, bool recordingOrPaused)
{
    // Both conditions are needed. If the flag is still set when the recording ends, the pane goes
    // back to the selected note.
    return isLiveCaptureSelected && recordingOrPaused ? Detail::liveCapture : Detail::artifact;
}

FeedWorkspace::FeedWorkspace(MacAppModel& model, Seams seams, QWidget* parent)
    : QWidget(parent), m_model(model), m_seams(std::move(seams))
{
    // The default factories hold the model and not this workspace. The live capture's factory gets
    // no default; wantedDetail deals with its absence.
    if (!m_seams.makeDetail)
        m_seams.makeDetail = [model = &model](QWidget* parent) -> QWidget* {
            RemoteArtifactDetailSeams detail;
            detail.makeLivingWorkspace = detailLivingArtifactWorkspace(*model);
            return new ArtifactDetailView(*model, std::move(detail), parent);
        };
    if (!m_seams.makeLivingColumn)
        m_seams.makeLivingColumn = [model = &model](QWidget* parent) -> QWidget* {
            return new LivingArtifactFeedColumn(*model, parent);
        };
    setObjectName(QStringLiteral("feed.workspace"));
    setAutoFillBackground(true);
    feedColour(this, QPalette::Window, KestraneColor::background());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_columnHolder = new QWidget(this);
    // The column keeps its width and the detail pane takes the rest. Each has a holder of its own,
    // so replacing one pane leaves the other and the divider where they are.
    m_columnHolder->setFixedWidth(columnWidth);
    auto* columnLayout = new QVBoxLayout(m_columnHolder);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_columnHolder);
    row->addWidget(new FeedDivider(this));
    m_detailHolder = new QWidget(this);
    m_detailHolder->setObjectName(QStringLiteral("feed.detail"));
    auto* detailLayout = new QVBoxLayout(m_detailHolder);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_detailHolder, 1);

    connect(&model, &MacAppModel::livingCapturesEnabledChanged, this, &FeedWorkspace::chooseColumn);
    connect(&model, &MacAppModel::isLiveCaptureSelectedChanged, this, &FeedWorkspace::chooseDetail);
    connect(&model, &MacAppModel::hasVisibleActiveCaptureChanged, this, &FeedWorkspace::chooseDetail);
    // The signals tell of later changes only, so the first panes are chosen here, when both
    // holders and their layouts exist.
    chooseColumn();
    chooseDetail();
}

FeedWorkspace::~FeedWorkspace() = default;

FeedWorkspace::Detail FeedWorkspace::wantedDetail() const
{
    // Without a factory the note's pane stays even while a live capture is selected; calling the
    // empty function would throw.
    if (!m_seams.makeLiveCapture)
        return Detail::artifact;
    return detail(m_model.isLiveCaptureSelected(), m_model.hasVisibleActiveCapture());
}

void FeedWorkspace::chooseColumn()
{
    const bool living = m_model.livingCapturesEnabled();
    // An unchanged flag leaves the column in place, and with it the search text and the scroll
    // position, which a new column would start without.
    if (m_shownLiving == living)
        return;
    m_shownLiving = living;
    QWidget* column = living ? m_seams.makeLivingColumn(m_columnHolder) : new FeedColumn(m_model, m_seams.rows, m_columnHolder);
    replacePane(m_columnHolder, m_column, column);
}

void FeedWorkspace::chooseDetail()
{
    const Detail wanted = wantedDetail();
    // The separate flag makes the first call build a pane even if the wanted kind equals the
    // initial value of m_shownDetail.
    if (m_detailBuilt && wanted == m_shownDetail)
        return;
    // Both are recorded before the factory runs, so a model signal raised while the pane is being
    // built does not build the same pane a second time.
    m_detailBuilt = true;
    m_shownDetail = wanted;
    QWidget* pane = wanted == Detail::liveCapture ? m_seams.makeLiveCapture(m_detailHolder)
                                                  : m_seams.makeDetail(m_detailHolder);
    replacePane(m_detailHolder, m_detail, pane);
}

} // namespace KestraneMac
