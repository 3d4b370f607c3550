/*
 * Draws the column of Assistant chats: a header with the New chat button, a search field and,
 * below them, one of three pages for loading, empty and list. The model's change signals and edits
 * of the search text lead to render(), which picks the page and then has renderRows() bring the
 * row widgets in line with the model. Rows are kept by thread ID and refreshed in place. A click
 * on a row asks the model to select its thread, while a deletion first waits for an alert, with
 * m_threadPendingDeletion holding the thread until the answer. Rows are not removed on the spot;
 * they go when the model reports the change.
 */
#include <KestraneMac/Views/Assistant/AssistantChatList.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/AssistantThreadPresentation.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSelectable.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>
#include <utility>
#include <vector>

namespace KestraneMac {

namespace AssistantChatListDetail {

// The row's open button: the whole card's text, clickable anywhere, carrying
// the selected trait of the open thread.
class ThreadOpenButton final : public QAbstractButton, public KestraneSelectable {
public:
    ThreadOpenButton(bool selected, QWidget* parent) : QAbstractButton(parent), m_selected(selected)
    {
        KestraneAccessibility::install();
    }
    bool isSelected() const override { return m_selected; }
    // A row calls this on each refresh, so the early return matters: without it, assistive
    // technology would be told of a selection change every time the list renders.
    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        KestraneAccessibility::announceSelectionChange(this);
    }

protected:
    // QAbstractButton leaves this pure, so it needs a body. An empty one is enough because the
    // child labels draw the text and the row behind draws the card.
    void paintEvent(QPaintEvent*) override {}

private:
    bool m_selected;
};

// A range of 0 to 0 puts a QProgressBar in its busy state, as neither use here has a progress
// value to report. The 28 width is that of the row's delete button; the loading page widens the
// bar to 60.
QProgressBar* chatListProgress(QWidget* parent)
{
    auto* progress = new QProgressBar(parent);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(28, 6);
    return progress;
}

// One line of a row's text, ending in an ellipsis when it does not fit.
KestraneTextLabel* oneLine(const QString& text, const QFont& font, const QColor& color, const QString& objectName,
                           QWidget* parent)
{
    auto* label = new KestraneTextLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setColor(color);
    label->setMaximumLines(1);
    // Lets the layout shrink the label below the width of its text, so that a long title or
    // preview is cut instead of pushing the row wider.
    label->setMinimumWidth(1);
    return label;
}

} // namespace AssistantChatListDetail

// An unset clock falls back to the system time in UTC. The time is read anew on each call, so a
// thread passes from today to earlier at the next render, not at the stroke of midnight.
QDateTime AssistantDateSeams::now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }
// An unset locale means the application's default QLocale, an unset time zone the system's. Both
// are looked up on each call and not stored.
QLocale AssistantDateSeams::currentLocale() const { return locale.value_or(QLocale()); }
QTimeZone AssistantDateSeams::currentZone() const { return timeZone.value_or(QTimeZone::systemTimeZone()); }

// ---- Row

AssistantThreadRow::AssistantThreadRow(Values values, std::function<void()> onDelete, std::function<void()> action,
                                       QWidget* parent)
    : QWidget(parent), m_values(std::move(values)), m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("assistantThreadRow"));
    // Written once, here. A row therefore stays with one thread for its whole life, and
    // setValues() must be given values of that same thread; AssistantChatList::rowFor() ensures
    // this by finding rows by thread ID.
    setProperty("threadID", m_values.thread.id);
    setMinimumHeight(64);

    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(16, 0, 10, 0);
    line->setSpacing(4);

    auto* open = new AssistantChatListDetail::ThreadOpenButton(m_values.selected, this);
    m_open = open;
    open->setObjectName(QStringLiteral("assistantThreadOpenButton"));
    open->setMinimumHeight(64);
    // The row's width decides; a long title is cut, not the row widened.
    open->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    open->setCursor(Qt::PointingHandCursor);
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(0, 10, 0, 10);
    texts->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // The labels start out empty, and apply() at the end of the constructor fills them. Texts are
    // thus set in one place, for a new row as for a refreshed one.
    m_title = AssistantChatListDetail::oneLine(QString(), KestraneFont::system(15, QFont::DemiBold),
                                               KestraneColor::textPrimary(), QStringLiteral("assistantThreadTitle"), open);
    top->addWidget(m_title, 1);
    m_time = ScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textTertiary(),
                                QStringLiteral("assistantThreadTime"), open);
    top->addWidget(m_time);
    texts->addLayout(top);
    m_preview = AssistantChatListDetail::oneLine(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                                 QStringLiteral("assistantThreadPreview"), open);
    texts->addWidget(m_preview);
    // Both callbacks must be set, unlike the list's onNewChat: they are called without a check,
    // and calling an empty std::function throws std::bad_function_call. The action lives only in
    // this connection, while m_onDelete is a member because the context menu uses it too.
    connect(open, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    line->addWidget(open, 1);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("assistantThreadDeleteButton"));
    m_delete->setFixedSize(28, 28);
    m_delete->setAutoRaise(true);
    m_delete->setAccessibleDescription(QStringLiteral("Removes this chat from Assistant history"));
    m_delete->setIconSize(QSize(13, 13));
    auto* progress = AssistantChatListDetail::chatListProgress(m_delete);
    progress->setObjectName(QStringLiteral("assistantThreadDeleting"));
    // Centres the bar in the button it is a child of: the button is 28 high and the bar 6, so (28
    // - 6) / 2 = 11.
    progress->move(0, 11);
    m_deleting = progress;
    connect(m_delete, &QToolButton::clicked, this, [this] { m_onDelete(); });
    line->addWidget(m_delete);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeContextMenu(this);
        // popup() returns at once, so the menu can't be deleted after the call and has to free
        // itself on closing. Being a child of the row, it also goes if the row is destroyed first.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    apply();
}

// Replaces all the values at once and applies them without comparing. The steps in apply() that
// would cost something or be announced when repeated guard themselves.
void AssistantThreadRow::setValues(Values values)
{
    m_values = std::move(values);
    apply();
}

void AssistantThreadRow::apply()
{
    const QString title = AssistantThreadPresentation::title(m_values.thread);
    m_title->setText(title);
    m_time->setText(m_values.timeLabel);
    m_preview->setText(m_values.preview);
    // The cast holds because the constructor puts a ThreadOpenButton in m_open. Another button
    // class there would make it undefined behaviour.
    static_cast<AssistantChatListDetail::ThreadOpenButton*>(m_open)->setSelected(m_values.selected);
    m_open->setEnabled(m_values.enabled);
    m_open->setAccessibleName(title + QStringLiteral(", ") + m_values.timeLabel);
    m_delete->setEnabled(m_values.enabled);
    m_delete->setAccessibleName(QStringLiteral("Delete ") + title);
    m_deleting->setVisible(m_values.deleting);
    // During a deletion the icon is cleared so that the progress bar stands alone in the button.
    // The null icon then doubles as the mark that the trash symbol has to be drawn: it is rendered
    // for a new row and again after a deletion that left the row in place, not on every refresh.
    if (m_values.deleting) {
        m_delete->setIcon(QIcon());
    } else if (m_delete->icon().isNull()) {
        m_delete->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("trash"), 26, KestraneColor::textSecondary()))));
    }
    m_open->update();
    // The card and its selection outline are painted by the row itself from m_values, so no child
    // widget's setter would cause them to be redrawn.
    update();
}

// Builds a new menu for each request. Whether the action is enabled is taken from the values at
// that moment. The parent owns the menu unless the caller arranges otherwise, as the row does with
// WA_DeleteOnClose.
QMenu* AssistantThreadRow::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* remove = menu->addAction(KestraneSymbol::icon(QStringLiteral("trash")), QStringLiteral("Delete chat"));
    remove->setObjectName(QStringLiteral("assistantThreadDeleteAction"));
    remove->setEnabled(m_values.enabled);
    connect(remove, &QAction::triggered, this, [this] { m_onDelete(); });
    return menu;
}

void AssistantThreadRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the selection halo. A pen 4 wide is centred on the path and so
    // reaches 2 beyond it, just to the widget's edge; a row 64 high has a card 60 high. A wider
    // halo needs a larger inset, or it is clipped.
    const QRectF card = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, KestraneColor::card());
    if (m_values.selected) {
        // The translucent halo goes down first, so that the 1-wide outline drawn afterwards lies
        // crisp on top of it.
        painter.setPen(QPen(KestraneColor::withOpacity(KestraneColor::accent(), 0.18), 4));
        painter.drawPath(path);
    }
    painter.setPen(QPen(m_values.selected ? KestraneColor::accent()
                                          : KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.28),
                        1));
    painter.drawPath(path);
}

// ---- List

AssistantChatList::AssistantChatList(AssistantModel& model, std::function<void()> onNewChat, AssistantDateSeams seams,
                                     QWidget* parent)
    : QWidget(parent), m_model(&model), m_onNewChat(std::move(onNewChat)), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("assistantChatList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 20, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(8);
    header->addWidget(ScreenParts::label(QStringLiteral("Chats"), KestraneFont::system(20, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("assistantChatsTitle"), this));
    header->addStretch(1);
    m_newChat = new QPushButton(KestraneSymbol::icon(QStringLiteral("plus")), QStringLiteral("New chat"), this);
    m_newChat->setObjectName(QStringLiteral("assistantNewChatButton"));
    m_newChat->setAccessibleDescription(QStringLiteral("Starts an empty Assistant conversation"));
    m_newChat->setFont(KestraneFont::system(13, QFont::DemiBold));
    m_newChat->setFixedHeight(34);
    m_newChat->setFlat(true);
    m_newChat->setCursor(Qt::PointingHandCursor);
    // The radius of 17 is half the fixed height of 34, which gives the button round ends; change
    // the two together. QColor::name() yields #RRGGBB, so an alpha value in these colours would
    // not reach the style sheet.
    m_newChat->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px;"
                                            " padding: 0 14px; } QPushButton:disabled { color: %3; }")
                                 .arg(KestraneColor::card().name(), KestraneColor::textPrimary().name(),
                                      KestraneColor::textSecondary().name()));
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        if (m_onNewChat)
            m_onNewChat();
    });
    header->addWidget(m_newChat);
    column->addLayout(header);

    auto* searchRow = new QWidget;
    auto* searchLine = new QHBoxLayout(searchRow);
    searchLine->setContentsMargins(13, 0, 13, 0);
    searchLine->setSpacing(8);
    searchLine->addWidget(ScreenParts::symbol(QStringLiteral("magnifyingglass"), 13, KestraneColor::textSecondary(), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("assistantChatSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search chats"));
    m_search->setFrame(false);
    m_search->setFont(KestraneFont::system(14));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchLine->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchRow);
    m_clearSearch->setObjectName(QStringLiteral("assistantChatSearchClearButton"));
    m_clearSearch->setAccessibleName(QStringLiteral("Clear chat search"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(QIcon(QPixmap::fromImage(
        KestraneSymbol::image(QStringLiteral("xmark.circle.fill"), 28, KestraneColor::textTertiary()))));
    m_clearSearch->setIconSize(QSize(14, 14));
    // Clearing the field emits textChanged, and the render that follows hides this button again
    // and brings back the unfiltered list.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_search->clear(); });
    searchLine->addWidget(m_clearSearch);
    auto* searchSurface = new KestraneInputSurface(searchRow, false, 12, this);
    searchSurface->setFixedHeight(42);
    column->addWidget(searchSurface);
    connect(m_search, &QLineEdit::textChanged, this, &AssistantChatList::render);

    m_content = new QStackedWidget(this);
    m_loading = new QWidget;
    {
        auto* box = new QVBoxLayout(m_loading);
        box->addStretch(1);
        auto* progress = AssistantChatListDetail::chatListProgress(m_loading);
        progress->setFixedWidth(60);
        box->addWidget(progress, 0, Qt::AlignHCenter);
        box->addWidget(ScreenParts::label(QStringLiteral("Loading chats"), KestraneFont::system(13),
                                          KestraneColor::textSecondary(), QStringLiteral("assistantChatsLoading"), m_loading),
                       0, Qt::AlignHCenter);
        box->addStretch(1);
    }
    m_empty = new QWidget;
    {
        auto* box = new QVBoxLayout(m_empty);
        box->setSpacing(8);
        box->addStretch(1);
        m_emptySymbol = new QLabel(m_empty);
        m_emptySymbol->setObjectName(QStringLiteral("assistantChatsEmptySymbol"));
        m_emptySymbol->setFixedSize(22, 22);
        box->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
        m_emptyText = ScreenParts::label(QString(), KestraneFont::system(13, QFont::DemiBold), KestraneColor::textSecondary(),
                                         QStringLiteral("assistantChatsEmptyText"), m_empty);
        box->addWidget(m_emptyText, 0, Qt::AlignHCenter);
        box->addStretch(1);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("assistantChatsScroll"));
    // Makes the rows take the viewport's width. With the horizontal bar off, a wider row could not
    // be scrolled into view. The vertical bar is only hidden: the wheel still scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("assistantChatsRows"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 1, 0, 1);
    m_rows->setSpacing(8);
    // The headings are made once as hidden children of m_list but are not put in the layout.
    // renderRows() inserts the heading of a section that has rows and takes it out again when the
    // section is empty.
    for (const AssistantThreadSection section : {AssistantThreadSection::today, AssistantThreadSection::earlier}) {
        QFont font = KestraneFont::system(12, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        QLabel* heading = ScreenParts::label(AssistantThreadPresentation::sectionTitle(section).toUpper(), font,
                                             KestraneColor::textSecondary(), QStringLiteral("assistantChatsSectionHeader"),
                                             m_list);
        heading->setContentsMargins(4, section == AssistantThreadSection::earlier ? 6 : 0, 4, 0);
        heading->hide();
        (section == AssistantThreadSection::today ? m_todayHeader : m_earlierHeader) = heading;
    }
    // This stretch has to remain the last item of the layout: it keeps a short list at the top,
    // and renderRows() stops its clean-up one item before the end on account of it.
    m_rows->addStretch(1);
    // Has to come before the background is switched off, because QScrollArea::setWidget() turns
    // autoFillBackground on for the widget it is given. It also places m_list inside the viewport,
    // which render() relies on to find the scroll area.
    scroll->setWidget(m_list);
    // The column's background shows through the list.
    m_list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_content->addWidget(m_loading);
    m_content->addWidget(m_empty);
    m_content->addWidget(scroll);
    column->addWidget(m_content, 1);

    // The braced list compiles only while these signals share one signature. A signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&AssistantModel::threadsChanged, &AssistantModel::previewsByThreadIDChanged,
                        &AssistantModel::selectedThreadIDChanged, &AssistantModel::isLoadingChanged,
                        &AssistantModel::isLoadingThreadChanged, &AssistantModel::isStreamingChanged,
                        &AssistantModel::deletingThreadIDChanged, &AssistantModel::voiceSessionChanged})
        connect(&model, signal, this, &AssistantChatList::render);
    render();
}

QString AssistantChatList::searchQuery() const { return m_search->text(); }

// Goes through the field instead of a separate copy of the query, so a query set from code is
// filtered by the same textChanged path as typing.
void AssistantChatList::setSearchQuery(const QString& query) { m_search->setText(query); }

QString AssistantChatList::shownContent() const
{
    if (m_content->currentWidget() == m_loading)
        return QStringLiteral("loading");
    return m_content->currentWidget() == m_empty ? QStringLiteral("empty") : QStringLiteral("list");
}

void AssistantChatList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::background());
    painter.fillRect(QRect(width() - 1, 0, 1, height()), KestraneColor::withOpacity(KestraneColor::textPrimary(), 0.06));
}

void AssistantChatList::render()
{
    if (!m_model)
        return;
    // This function runs many times over the life of one voice session. Qt::UniqueConnection keeps
    // the session's signal connected once, and it works only with a member function as the slot,
    // not with a lambda.
    AssistantModel& model = *m_model;
    // A live voice session, as the row rules read it, also follows its state.
    if (VoiceAssistantSessionModel* session = model.voiceSession())
        connect(session, &VoiceAssistantSessionModel::stateChanged, this, &AssistantChatList::render, Qt::UniqueConnection);
    // New chat stays available while a thread is being deleted. The rows are stricter, as
    // renderRows() also disables them during a deletion.
    m_newChat->setEnabled(!model.isStreaming() && !model.isLoadingThread() && !model.isVoiceSessionActive());
    m_clearSearch->setVisible(!m_search->text().isEmpty());
    const auto visible = AssistantThreadPresentation::filtered(model.threads(), m_search->text(), model.previewsByThreadID());
    // The loading page is for a first load only. When threads are already there, a reload leaves
    // them on show. The test is on all threads, not the filtered ones, so a search without a match
    // during a reload gives the empty page.
    if (model.isLoading() && model.threads().empty()) {
        m_content->setCurrentWidget(m_loading);
    } else if (visible.empty()) {
        const bool searching = !m_search->text().isEmpty();
        const QString symbol = searching ? QStringLiteral("magnifyingglass") : QStringLiteral("bubble.left.and.bubble.right");
        m_emptySymbol->setProperty("symbolName", symbol);
        QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(symbol, 44, KestraneColor::textSecondary()));
        // With a pixel ratio of 2 the symbol asked for at 44 is laid out at 22, the fixed size of
        // its label, and stays sharp on a high-density display.
        pixmap.setDevicePixelRatio(2);
        m_emptySymbol->setPixmap(pixmap);
        m_emptyText->setText(searching ? QStringLiteral("No matching chats") : QStringLiteral("No chats yet"));
        m_content->setCurrentWidget(m_empty);
    } else {
        // The first parent of m_list is the scroll area's viewport and the second the scroll area,
        // which is the page in the stack. Another widget wrapped around m_list would break this
        // step.
        m_content->setCurrentWidget(m_list->parentWidget()->parentWidget());
    }
    // Also runs when the loading or empty page is up, so rows of threads that are gone don't
    // linger behind it.
    renderRows();
}

// Works in three passes: collect the wanted widgets in order, drop the rows no longer wanted, then
// bring the layout into that order. With thread A from today and B from earlier, the order is
// today heading, A, earlier heading, B. Expects a model; render() has checked for it.
void AssistantChatList::renderRows()
{
    AssistantModel& model = *m_model;
    // Read once per pass, so that all rows are sorted and labelled against the same moment, even
    // if midnight falls during the loop.
    const QDateTime now = m_seams.now();
    const QTimeZone zone = m_seams.currentZone();
    const QLocale locale = m_seams.currentLocale();
    const auto visible = AssistantThreadPresentation::filtered(model.threads(), m_search->text(), model.previewsByThreadID());
    // One flag for all rows: while one thread is being deleted, the others can be neither opened
    // nor deleted.
    const bool enabled = !model.isStreaming() && !model.isLoadingThread() && !model.isVoiceSessionActive()
                         && !model.deletingThreadID();
    std::vector<QWidget*> order;
    std::set<QString> shown;
    for (const AssistantThreadSection section : {AssistantThreadSection::today, AssistantThreadSection::earlier}) {
        QLabel* header = section == AssistantThreadSection::today ? m_todayHeader : m_earlierHeader;
        bool headed = false;
        for (const AgentThreadSummary& thread : visible) {
            if (AssistantThreadPresentation::section(thread, now, zone) != section)
                continue;
            if (!headed) {
                order.push_back(header);
                headed = true;
            }
            const auto preview = model.previewsByThreadID().find(thread.id);
            AssistantThreadRow::Values values;
            values.thread = thread;
            values.timeLabel = AssistantThreadPresentation::timeLabel(thread, now, zone, locale);
            // A missing preview and an empty one are treated alike, so the second line of a row is
            // not left blank.
            values.preview = preview != model.previewsByThreadID().end() && !preview->second.isEmpty()
                                 ? preview->second
                                 : QStringLiteral("Open conversation");
            values.selected = model.selectedThreadID() == thread.id;
            values.enabled = enabled;
            values.deleting = model.deletingThreadID() == thread.id;
            order.push_back(rowFor(thread.id, std::move(values)));
            shown.insert(thread.id);
        }
        header->setVisible(headed);
    }
    // Rows of threads that no longer show go; the others keep their widget.
    for (auto it = m_rowsByThreadID.begin(); it != m_rowsByThreadID.end();) {
        if (shown.contains(it->first)) {
            ++it;
            continue;
        }
        // deleteLater() is needed because a render may be set off from within this row's own click
        // handler, where deleting it at once would pull the object from under the running call. It
        // stays alive until the event loop runs again, hence the hide() first. Threads filtered
        // out by a search lose their row too and get a new one when they match again.
        it->second->hide();
        it->second->deleteLater();
        it = m_rowsByThreadID.erase(it);
    }
    // Put in order only what moved; the stretch stays last. The children and
    // the focus chain follow the order shown, as assistive technology and Tab
    // read them.
    bool moved = false;
    // Before each step, the first index places already match the order. For a layout of heading,
    // A, B and an order of heading, B, A, B is found at 2 instead of 1 and moved; A is then at 2,
    // and one move was enough. A new widget has index -1 and so is always inserted; removeWidget()
    // does nothing for it.
    for (int index = 0; index < int(order.size()); ++index) {
        if (m_rows->indexOf(order[index]) != index) {
            m_rows->removeWidget(order[index]);
            m_rows->insertWidget(index, order[index]);
            moved = true;
        }
        // A child created under a parent already on screen stays hidden until it is shown.
        order[index]->show();
    }
    if (moved) {
        AssistantThreadRow* previous = nullptr;
        for (QWidget* widget : order) {
            // raise() moves a widget to the end of its parent's child list, so raising them all in
            // turn leaves the children in the order shown.
            widget->raise();
            if (auto* row = qobject_cast<AssistantThreadRow*>(widget)) {
                if (previous)
                    QWidget::setTabOrder(previous->deleteButton(), row->openButton());
                previous = row;
            }
        }
    }
    // What lies between the wanted widgets and the stretch is left over: dropped rows and headings
    // of empty sections. After a removal the next item slides into the same index, so the index
    // advances only when nothing was taken out. A heading leaves the layout but remains a hidden
    // child, ready for reuse.
    for (int index = int(order.size()); index < m_rows->count() - 1;) {
        if (QLayoutItem* item = m_rows->itemAt(index); item && item->widget())
            m_rows->removeWidget(item->widget());
        else
            ++index;
    }
}

// Returns the thread's existing row with new values, or builds one. Keeping the widget preserves
// its focus and any open context menu across renders. The map only points to the rows; m_list owns
// them.
AssistantThreadRow* AssistantChatList::rowFor(const QString& threadID, AssistantThreadRow::Values values)
{
    if (const auto found = m_rowsByThreadID.find(threadID); found != m_rowsByThreadID.end()) {
        found->second->setValues(std::move(values));
        return found->second;
    }
    // Captured in place of a bare pointer, so that a click after the model is destroyed does
    // nothing.
    const QPointer<AssistantModel> target(m_model);
    // The deletion asks about the thread as the row shows it then.
    auto* row = new AssistantThreadRow(
        std::move(values),
        [this, threadID] {
            if (const auto found = m_rowsByThreadID.find(threadID); found != m_rowsByThreadID.end())
                requestDeletion(found->second->values().thread);
        },
        [target, threadID] {
            if (target)
                AssistantViewParts::launch(target->selectThread(threadID));
        },
        m_list);
    m_rowsByThreadID.emplace(threadID, row);
    return row;
}

// Deletes nothing yet. The summary is copied, so the question and the later deletion don't depend
// on the row, which may be refreshed or dropped while the alert is open.
void AssistantChatList::requestDeletion(const AgentThreadSummary& thread)
{
    m_threadPendingDeletion = thread;
    presentConfirmation();
}

// Needs m_threadPendingDeletion to be set, since the alert's text reads it without a check. An
// alert still there from an earlier request is discarded, leaving one question at a time.
void AssistantChatList::presentConfirmation()
{
    if (m_confirmation)
        m_confirmation->deleteLater();
    auto* alert = new KestraneAlert(this);
    m_confirmation = alert;
    alert->setObjectName(QStringLiteral("assistantDeleteChatAlert"));
    alert->setText(QStringLiteral("Delete this chat?"));
    alert->setInformativeText(QStringLiteral("“") + AssistantThreadPresentation::title(*m_threadPendingDeletion)
                              + QStringLiteral("” will be removed from your Assistant history."));
    QPushButton* remove = alert->addButton(QStringLiteral("Delete chat"), KestraneAlert::Role::destructive,
                                           QStringLiteral("assistantDeleteChatConfirmButton"));
    alert->addButton(QStringLiteral("Cancel"), KestraneAlert::Role::reject, QStringLiteral("assistantDeleteChatCancelButton"));
    connect(alert, &KestraneAlert::buttonClicked, this, [this, remove](QAbstractButton* button) {
        // Takes the thread and clears it in one step, whichever button was clicked, so one answer
        // can start at most one deletion. The alert has to report the click before it finishes, as
        // the finished handler clears the thread as well. The model is checked again because it
        // may have gone while the question was open.
        const std::optional<AgentThreadSummary> pending = std::exchange(m_threadPendingDeletion, std::nullopt);
        if (button == remove && pending && m_model)
            AssistantViewParts::launch(m_model->deleteThread(pending->id));
    });
    // Any other way of closing the dialog also forgets the thread.
    connect(alert, &QDialog::finished, this, [this, alert] {
        // An alert that has been replaced can still finish later. Without this comparison it would
        // clear the thread that the newer alert is asking about.
        if (m_confirmation == alert)
            m_threadPendingDeletion.reset();
        alert->deleteLater();
    });
    // open() shows the alert as window-modal and returns at once, so the answer arrives only
    // through the connections above, which therefore have to be made first.
    alert->open();
}

} // namespace KestraneMac
