/*
 * Turns the picker's options and typed query into a flat queue of entries, and the queue into
 * widgets as scrolling needs them. Changes to the selection, sections, phase or trimmed query go
 * through rebuild(), which clears the built widgets, composes a new queue and calls materialize().
 * That method builds entries until the built height passes the scroll position by a margin, and
 * scroll bar signals call it again for more. The queue, the built widgets and their summed height
 * are shared state and have to be reset together.
 */
#include <KestraneDocumentsViews/SheetKit/KestranePickerSheet.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetSearchBar.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace KestraneDocumentsViews {

// One line of the list waiting to become a widget. Text is filled for messages and headers, item
// and showsDivider for rows; the other kinds read what they need from m_options when they are
// built.
struct KestranePickerSheet::Entry {
    enum class Kind { lead, newRow, loading, failed, message, header, row, trail };
    Kind kind;
    QString text;
    KestranePickerItem item;
    bool showsDivider = false;
};

namespace KestranePickerSheetDetail {

// Tab is a control character, not a space separator, so it is tested by itself. Line breaks count
// as neither and stay in the query.
bool isQuerySpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isGraphemeBoundary(const QString& text, qsizetype position)
{
    // Both ends of the text count as boundaries, so the finder only judges positions inside it,
    // such as one between a letter and its combining accent.
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// A contiguous match of whole characters, ignoring case in the locale.
bool containsFolded(const QString& title, const QString& query, const QLocale& locale)
{
    // Composing both sides first makes a letter followed by a combining accent equal to the single
    // accented character. Accents are not removed, so a plain "e" does not match "é".
    const QString haystack = locale.toLower(title.normalized(QString::NormalizationForm_C));
    const QString needle = locale.toLower(query.normalized(QString::NormalizationForm_C));
    // Moving on by one keeps looking after a rejected hit. With "x", a combining circumflex and
    // "x" as the title, the query "x" hits at 0, fails because its end at 1 splits a character,
    // and then succeeds at 2.
    for (qsizetype from = haystack.indexOf(needle); from >= 0; from = haystack.indexOf(needle, from + 1)) {
        if (isGraphemeBoundary(haystack, from) && isGraphemeBoundary(haystack, from + needle.size()))
            return true;
    }
    return false;
}

QLabel* secondaryText(const QString& text, const DocumentTheme& theme, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in messages that the host supplies.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setFont(DocumentTextStyle::body());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.secondary);
    label->setPalette(palette);
    return label;
}

} // namespace KestranePickerSheetDetail

// A row may be rebuilt away from inside its own tap (the host changes the
// selection): it goes later, and at once out of sight and out of reach by name.
void KestranePickerSheet::retire(QWidget* widget)
{
    widget->hide();
    widget->setObjectName(QString());
    // The search is recursive, so nested parts such as the retry button lose their names too.
    // Replacements with the same names are built before the old widgets are deleted, and a lookup
    // by name must find the new ones.
    for (QObject* child : widget->findChildren<QObject*>())
        child->setObjectName(QString());
    // Deletion waits for the event loop, which lets a tap handler still running inside this widget
    // return first.
    widget->deleteLater();
}

QString KestranePickerSheet::trimmedQuery(const QString& query)
{
    using KestranePickerSheetDetail::isQuerySpace;
    // The kept text is the half-open range from first to last. For "  ab " they end at 2 and 4,
    // giving "ab"; for a query of spaces only they meet and the result is empty. Spaces between
    // words stay.
    qsizetype first = 0;
    qsizetype last = query.size();
    while (first < last && isQuerySpace(query.at(first)))
        ++first;
    while (last > first && isQuerySpace(query.at(last - 1)))
        --last;
    return query.mid(first, last - first);
}

std::vector<KestranePickerItem> KestranePickerSheet::search(const std::vector<KestranePickerSection>& sections,
                                                           const QString& query, const QLocale& locale)
{
    const QString trimmed = trimmedQuery(query);
    std::vector<KestranePickerItem> taken;
    // A blank query yields no items, not all of them; rebuild() shows the full sections in that
    // case.
    if (trimmed.isEmpty())
        return taken;
    std::set<QString> takenIDs;
    for (const KestranePickerSection& section : sections) {
        for (const KestranePickerItem& item : section.items) {
            if (takenIDs.count(item.id) || !KestranePickerSheetDetail::containsFolded(item.title, trimmed, locale))
                continue;
            // An id is recorded only once its item matches. If two items share an id and are
            // titled "Alpha" and "Beta", the query "bet" still finds the second.
            takenIDs.insert(item.id);
            taken.push_back(item);
        }
    }
    return taken;
}

// The size is worked out from m_options because the parameter has already been moved from, which
// relies on m_options being declared before m_size. The scroll area, row layout and search bar are
// set up before the closing rebuild(), which uses the layout and scroll bar at once.
KestranePickerSheet::KestranePickerSheet(const DocumentEnvironment& environment, const QString& title, Options options,
                                         std::function<void(const KestranePickerItem&)> onTap, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_title(title)
    , m_options(std::move(options))
    , m_size(m_options.size.value_or(m_options.searchPrompt ? KestraneSheetSize::full : KestraneSheetSize::halfThenFull))
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("sheet.picker"));

    m_scroll = new QScrollArea();
    m_scroll->setObjectName(QStringLiteral("sheet.picker.list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget();
    m_rowsHost->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(20, 0, 20, 16);
    m_rows->setSpacing(0);
    // This stretch stays the last layout item and keeps a short list at the top; appendEntry()
    // inserts in front of it.
    m_rows->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_scroll->viewport()->setAutoFillBackground(false);

    // The search bar is pinned below the list; the list ends above it.
    QWidget* body = kestraneSheetSearch(m_scroll, m_environment, QString(), m_options.searchPrompt.value_or(QString()),
                                        m_options.searchIdentifier, m_options.searchPrompt.has_value(), std::nullopt,
                                        this);
    m_searchBar = body->findChild<KestraneSheetSearchBar*>();
    if (m_searchBar) {
        connect(m_searchBar, &KestraneSheetSearchBar::textChanged, this, [this](const QString& text) {
            const bool wasSearching = isSearching();
            const QString before = trimmedQuery(m_query);
            m_query = text;
            // Going from "ab" to "ab " stores the new text but keeps the rows, since the trimmed
            // query that search() uses is the same.
            if (wasSearching != isSearching() || before != trimmedQuery(m_query))
                rebuild();
        });
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body);

    // The host's two widgets are parented here so that they are destroyed with the list, and stay
    // hidden until appendEntry() places them.
    for (QWidget* owned : {m_options.lead, m_options.trail}) {
        if (owned) {
            owned->setParent(m_rowsHost);
            owned->hide();
        }
    }
    // Scrolling changes the value, while a resize or newly laid out rows change the range; either
    // can bring more entries within reach.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &KestranePickerSheet::materialize);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &KestranePickerSheet::materialize);
    rebuild();
}

// Defined here, where Entry is complete, because destroying the vector of entries needs the full
// type and the header only declares it.
KestranePickerSheet::~KestranePickerSheet() = default;

KestraneSheetFrame* KestranePickerSheet::present(QWidget* parent)
{
    KestraneSheetFrame::Options frameOptions;
    frameOptions.size = m_size;
    frameOptions.confirm = m_options.confirm;
    frameOptions.isDirty = false;
    frameOptions.onClose = m_options.onClose;
    frameOptions.environment = m_environment;
    // The frame is remembered so that setConfirm() can reach it after the sheet is presented.
    m_frame = new KestraneSheetFrame(this, m_title, std::move(frameOptions), parent);
    return m_frame;
}

bool KestranePickerSheet::isSearching() const
{
    return !trimmedQuery(m_query).isEmpty();
}

// Searches the current sections whatever the phase is, in the default locale, and is empty while
// no query is typed.
std::vector<KestranePickerItem> KestranePickerSheet::results() const
{
    return search(m_options.sections, m_query);
}

void KestranePickerSheet::setSelected(const QSet<QString>& selected)
{
    m_options.selected = selected;
    rebuild();
}

void KestranePickerSheet::setSections(std::vector<KestranePickerSection> sections)
{
    m_options.sections = std::move(sections);
    rebuild();
}

void KestranePickerSheet::setPhase(KestranePickerPhase phase)
{
    m_options.phase = std::move(phase);
    rebuild();
}

void KestranePickerSheet::setConfirm(std::optional<KestraneSheetConfirm> confirm)
{
    // Stored for a later present() and passed on to a frame that already exists. No row depends on
    // it, so nothing is rebuilt.
    m_options.confirm = confirm;
    if (m_frame)
        m_frame->setConfirm(std::move(confirm));
}

void KestranePickerSheet::appendSection(std::vector<Entry>& entries, const std::optional<QString>& title,
                                        const std::vector<KestranePickerItem>& items) const
{
    // The header is added even for an empty item list, so callers pass only lists that have items.
    if (title)
        entries.push_back({Entry::Kind::header, *title, {}, false});
    // Dividers go between rows: of three items the first two get one and the last does not.
    for (std::size_t i = 0; i < items.size(); ++i)
        entries.push_back({Entry::Kind::row, {}, items[i], i + 1 < items.size()});
}

void KestranePickerSheet::rebuild()
{
    for (QWidget* widget : m_built) {
        m_rows->removeWidget(widget);
        // The lead and trail widgets are single instances used again after each rebuild, so they
        // are only hidden, whereas the others are made anew.
        if (widget == m_options.lead || widget == m_options.trail)
            widget->hide();
        else
            retire(widget);
    }
    m_built.clear();
    // Without this reset, materialize() would count the removed rows as built and stop too early.
    m_builtHeight = 0;

    const bool searching = isSearching();
    std::vector<Entry> entries;
    // The lead stays in every phase and during a search; the new-item row and the trail give way
    // while a query is typed.
    if (m_options.lead)
        entries.push_back({Entry::Kind::lead, {}, {}, false});
    if (m_options.newRow && !searching)
        entries.push_back({Entry::Kind::newRow, {}, {}, false});
    switch (m_options.phase.kind()) {
    case KestranePickerPhase::Kind::loading:
        entries.push_back({Entry::Kind::loading, {}, {}, false});
        break;
    case KestranePickerPhase::Kind::failed:
        entries.push_back({Entry::Kind::failed, {}, {}, false});
        break;
    case KestranePickerPhase::Kind::loaded:
        // A query takes effect only once the choices are loaded. Typed earlier, it is kept in
        // m_query and applied by the rebuild that setPhase() triggers.
        if (searching) {
            const std::vector<KestranePickerItem> found = results();
            if (found.empty())
                entries.push_back({Entry::Kind::message, m_options.noResults, {}, false});
            else
                appendSection(entries, QStringLiteral("Results"), found);
            break;
        }
        {
            bool anyItems = false;
            for (const KestranePickerSection& section : m_options.sections)
                anyItems = anyItems || !section.items.empty();
            // With no items and no empty message, the loop below adds nothing, as it skips empty
            // sections together with their headers.
            if (!anyItems && m_options.emptyMessage) {
                entries.push_back({Entry::Kind::message, *m_options.emptyMessage, {}, false});
                break;
            }
            for (const KestranePickerSection& section : m_options.sections) {
                if (!section.items.empty())
                    appendSection(entries, section.title, section.items);
            }
        }
        break;
    }
    if (m_options.trail && !searching)
        entries.push_back({Entry::Kind::trail, {}, {}, false});
    m_pending = std::move(entries);
    // Reversed so that the next entry to build sits at the back, where removing it moves no
    // others.
    std::reverse(m_pending.begin(), m_pending.end());
    materialize();
}

void KestranePickerSheet::materialize()
{
    // Rows come into being as they scroll into view, with a screen's worth
    // built ahead.
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // The minimum of 400 covers a viewport that is still small or not laid out. With a height of
    // 300 and a scroll position of 100, rows are built until they reach 100 + 2 * 400 = 900.
    const int needed = bar->value() + 2 * std::max(m_scroll->viewport()->height(), 400);
    while (!m_pending.empty() && m_builtHeight < needed) {
        const Entry entry = std::move(m_pending.back());
        // Removed from the queue before it is built, so a nested call set off by the layout change
        // cannot build it a second time.
        m_pending.pop_back();
        appendEntry(entry);
    }
}

void KestranePickerSheet::appendEntry(const Entry& entry)
{
    using namespace KestranePickerSheetDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    QWidget* widget = nullptr;
    switch (entry.kind) {
    case Entry::Kind::lead:
        // Not null here, because rebuild() queues the lead and trail kinds only when their widgets
        // exist.
        widget = m_options.lead;
        break;
    case Entry::Kind::trail:
        widget = m_options.trail;
        break;
    case Entry::Kind::newRow:
        widget = new KestraneSheetNewRow(m_environment, m_options.newRow->title, m_options.newRow->identifier,
                                         m_options.newRow->action, m_rowsHost);
        break;
    case Entry::Kind::loading: {
        widget = new QWidget(m_rowsHost);
        widget->setObjectName(QStringLiteral("sheet.loading"));
        widget->setMinimumHeight(120);
        auto* centre = new QVBoxLayout(widget);
        auto* progress = new QProgressBar(widget);
        // An empty range makes the progress bar show a busy animation instead of a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumWidth(120);
        centre->addWidget(progress, 0, Qt::AlignCenter);
        break;
    }
    case Entry::Kind::failed: {
        widget = new QWidget(m_rowsHost);
        widget->setObjectName(QStringLiteral("sheet.failure"));
        widget->setMinimumHeight(120);
        auto* centre = new QVBoxLayout(widget);
        centre->setSpacing(8);
        centre->addStretch(1);
        QLabel* message = secondaryText(m_options.phase.message(), theme, Qt::AlignHCenter, widget);
        message->setObjectName(QStringLiteral("sheet.failure.message"));
        centre->addWidget(message);
        if (const std::function<void()>& retry = m_options.phase.retry()) {
            auto* button = new QPushButton(QStringLiteral("Try again"), widget);
            button->setObjectName(QStringLiteral("sheet.retry"));
            button->setFlat(true);
            button->setFont(DocumentTextStyle::body(QFont::DemiBold));
            button->setMinimumHeight(44);
            button->setCursor(Qt::PointingHandCursor);
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, theme.quiet);
            button->setPalette(palette);
            // The callback is captured by copy: retrying may lead the host to call setPhase(),
            // which replaces the phase that the reference above points into.
            connect(button, &QPushButton::clicked, this, [retry] { retry(); });
            centre->addWidget(button, 0, Qt::AlignHCenter);
        }
        centre->addStretch(1);
        break;
    }
    case Entry::Kind::message: {
        widget = new QWidget(m_rowsHost);
        widget->setObjectName(QStringLiteral("sheet.message"));
        auto* padded = new QVBoxLayout(widget);
        padded->setContentsMargins(0, 12, 0, 12);
        QLabel* text = secondaryText(entry.text, theme, Qt::AlignLeft, widget);
        text->setObjectName(QStringLiteral("sheet.message.text"));
        padded->addWidget(text);
        break;
    }
    case Entry::Kind::header:
        widget = new KestraneSheetSectionHeader(m_environment, entry.text, m_rowsHost);
        break;
    case Entry::Kind::row: {
        const KestranePickerItem& item = entry.item;
        KestraneSheetRow::Options row;
        row.detail = item.detail;
        row.mark = m_options.mark;
        // Selection goes by id, so items that share an id in different sections are all marked.
        row.isSelected = m_options.selected.contains(item.id);
        row.showsDivider = entry.showsDivider;
        row.identifier = item.identifier;
        QWidget* leading = item.symbol ? new KestraneSheetRowTile(m_environment, *item.symbol) : nullptr;
        // The tap handler holds its own copy of the item, since the entry is a local of
        // materialize() and is gone by the time of a tap.
        auto* rowWidget = new KestraneSheetRow(
            m_environment, item.title, std::move(row),
            [this, item] {
                if (m_onTap)
                    m_onTap(item);
            },
            leading, m_rowsHost);
        rowWidget->setEnabled(item.isEnabled);
        widget = rowWidget;
        break;
    }
    }
    // The last index belongs to the stretch, so inserting at count minus one puts the widget after
    // the earlier rows and before it.
    m_rows->insertWidget(m_rows->count() - 1, widget);
    widget->show();
    m_built.push_back(widget);
    // The size hint stands in for the real height, which the layout may not have assigned yet, so
    // the sum is an estimate.
    m_builtHeight += widget->sizeHint().height();
}

} // namespace KestraneDocumentsViews
