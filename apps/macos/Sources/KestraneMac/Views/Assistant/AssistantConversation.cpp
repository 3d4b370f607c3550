/*
 * Builds the open conversation as one column of title, scrolling timeline and composer, and keeps
 * the first two in step with the assistant model. Changes to the selected thread or the thread
 * list redraw the title, while changes to entries, loading, streaming or the error run the whole
 * timeline again. Each timeline run lays the items out afresh but reuses the views it already has,
 * matched by display id. When the number of entries has changed, it then scrolls to the newest
 * one. Both render paths use the child widgets without null checks, so the constructor creates
 * them all before its first render.
 */
#include <KestraneMac/Views/Assistant/AssistantConversation.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/AssistantThreadPresentation.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/Assistant/AssistantEntryView.h>
#include <KestraneMac/Views/Assistant/AssistantTimelineDisplay.h>
#include <KestraneMac/Views/Assistant/AssistantToolGroupView.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace KestraneMac {

namespace AssistantConversationDetail {

QProgressBar* conversationProgress(const QColor& tint, QWidget* parent)
{
    auto* progress = new QProgressBar(parent);
    // An equal minimum and maximum turns the bar into a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(48, 6);
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, tint);
    progress->setPalette(palette);
    return progress;
}

// A column at most 720 wide, centred in the full width.
QWidget* conversationCentred(QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    // The cap includes the 32 pixel margin that each centred part sets on its left and right, so
    // 784 leaves 720 for the text itself.
    content->setMaximumWidth(720 + 64);
    // The 1:100:1 stretch gives the content nearly all the width until it meets its cap, after
    // which the side stretches share the rest. In a 1000 wide holder the content gets 784 and each
    // side 108; in a 600 wide one it gets about 588.
    line->addWidget(content, 100);
    line->addStretch(1);
    return holder;
}

} // namespace AssistantConversationDetail

// Creates every widget, then connects the model, then renders once by hand, because the signals
// only report later changes. The loading, empty, streaming and error widgets are made once and
// live as long as the timeline; renders only show, hide and reorder them.
AssistantConversation::AssistantConversation(MacAppModel* app, AssistantModel& model,
                                             KestraneAssistantSkillsViews::SkillComposerBinding& composer,
                                             QStringList suggestions, std::function<void()> onStartVoice,
                                             AssistantConversationComposer::FilePicker pickFiles, QWidget* parent)
    : QWidget(parent), m_model(&model)
{
    setObjectName(QStringLiteral("assistantConversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(32, 28, 32, 0);
    headerColumn->setSpacing(4);
    m_title = ScreenParts::label(QString(), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                 QStringLiteral("assistantConversationTitle"), header);
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(ScreenParts::label(QStringLiteral("Assistant · knows your calls, captures, and tasks"),
                                               KestraneFont::system(14), KestraneColor::textSecondary(),
                                               QStringLiteral("assistantConversationSubtitle"), header));
    column->addWidget(AssistantConversationDetail::conversationCentred(header, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("assistantTimeline"));
    // The content takes the viewport's width, so with the horizontal bar off long text has to wrap
    // rather than scroll sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentLine = new QHBoxLayout(content);
    contentLine->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QWidget;
    m_items = new QVBoxLayout(stack);
    m_items->setContentsMargins(32, 24, 32, 20);
    m_items->setSpacing(14);
    contentLine->addStretch(1);
    stack->setMaximumWidth(720 + 64);
    contentLine->addWidget(stack, 100);
    contentLine->addStretch(1);
    m_scroll->setWidget(content);
    // The column's canvas shows through the timeline.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // Parented to the stack but not yet in its layout; renderTimeline() places it, and the same
    // holds for the empty state, the streaming mark and the error.
    m_loading = new QWidget(stack);
    {
        auto* line = new QHBoxLayout(m_loading);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(AssistantConversationDetail::conversationProgress(KestraneColor::textSecondary(), m_loading));
        line->addWidget(ScreenParts::label(QStringLiteral("Loading conversation"), KestraneFont::system(13),
                                           KestraneColor::textSecondary(), QStringLiteral("assistantConversationLoading"),
                                           m_loading));
        line->addStretch(1);
    }
    m_empty = new QWidget(stack);
    m_empty->setObjectName(QStringLiteral("assistantConversationEmpty"));
    {
        auto* box = new QVBoxLayout(m_empty);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        box->addWidget(ScreenParts::label(QStringLiteral("What can I help you find?"), KestraneFont::system(20, QFont::DemiBold),
                                          KestraneColor::textPrimary(), QStringLiteral("assistantEmptyTitle"), m_empty));
        box->addWidget(ScreenParts::label(QStringLiteral("Ask about a call, capture, or task to start this chat."),
                                          KestraneFont::system(14), KestraneColor::textSecondary(),
                                          QStringLiteral("assistantEmptyDetail"), m_empty));
    }
    m_streaming = AssistantConversationDetail::conversationProgress(KestraneColor::interactiveFill(), stack);
    m_streaming->setObjectName(QStringLiteral("assistantStreamingIndicator"));
    m_error = ScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::destructive(),
                                 QStringLiteral("assistantErrorMessage"), stack);
    m_error->setWordWrap(true);

    m_composer = new AssistantConversationComposer(app, model, composer, std::move(suggestions), std::move(onStartVoice),
                                                   std::move(pickFiles), this);
    column->addWidget(AssistantConversationDetail::conversationCentred(m_composer, this));

    connect(&model, &AssistantModel::selectedThreadIDChanged, this, &AssistantConversation::renderHeader);
    connect(&model, &AssistantModel::threadsChanged, this, &AssistantConversation::renderHeader);
    // One loop can connect all five because these signals share one signature; a signal with other
    // arguments would need its own connect.
    for (auto signal : {&AssistantModel::entriesChanged, &AssistantModel::isLoadingChanged,
                        &AssistantModel::isLoadingThreadChanged, &AssistantModel::isStreamingChanged,
                        &AssistantModel::errorMessageChanged})
        connect(&model, signal, this, &AssistantConversation::renderTimeline);
    // Taken before the first render, so entries that are already there do not count as a change
    // and opening the view does not scroll. Until the count changes, followedEntryID() stays
    // empty.
    m_entryCount = model.entries().size();
    renderHeader();
    renderTimeline();
}

void AssistantConversation::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), KestraneColor::canvas());
}

// Shows the selected thread's title, or "New chat" while no thread is selected.
void AssistantConversation::renderHeader()
{
    // The pointer clears itself when the model is destroyed, and the last title then stays.
    if (!m_model)
        return;
    const auto thread = m_model->selectedThread();
    m_title->setText(thread ? AssistantThreadPresentation::title(*thread) : QStringLiteral("New chat"));
}

// Rebuilds the order of the timeline from the model's present state. Taking an item out of the
// layout deletes only the layout's wrapper; the widget stays a child of the stack and is added
// again below, which is how a view keeps its state between renders.
void AssistantConversation::renderTimeline()
{
    if (!m_model)
        return;
    AssistantModel& model = *m_model;
    // Items keep their view, and so an open tool list, while their id stays.
    while (QLayoutItem* item = m_items->takeAt(0))
        delete item;
    m_loading->setVisible(model.isLoadingThread());
    // The empty state waits for both loading flags. With no entries and only isLoading() set,
    // neither this nor the loading row shows, so the invitation does not flash up before entries
    // arrive.
    m_empty->setVisible(!model.isLoadingThread() && model.entries().empty() && !model.isLoading());
    m_items->addWidget(m_loading);
    m_items->addWidget(m_empty);
    // Collects the views in use for this run. Each reused view moves here from the old map, so
    // what the old map still holds at the end belongs to no current display.
    std::map<QString, QWidget*> kept;
    // The displays are built for this run alone, so their entries can be moved into the views
    // instead of copied.
    for (AssistantTimelineDisplay& display : assistantDisplays(model.entries())) {
        QWidget* view = nullptr;
        const auto found = m_itemViews.find(display.id);
        if (display.kind == AssistantTimelineDisplay::Kind::toolGroup) {
            auto* group = found != m_itemViews.end() ? qobject_cast<AssistantToolGroupView*>(found->second) : nullptr;
            if (group)
                group->setTools(std::move(display.entries));
            else
                group = new AssistantToolGroupView(std::move(display.entries), model);
            view = group;
        } else {
            auto* entry = found != m_itemViews.end() ? qobject_cast<AssistantEntryView*>(found->second) : nullptr;
            // A display that is not a tool group is drawn from its first entry, so it must hold at
            // least one.
            if (entry)
                entry->setEntry(std::move(display.entries.front()));
            else
                entry = new AssistantEntryView(std::move(display.entries.front()), model);
            view = entry;
        }
        // This names the display, which may stand for several entries. follow() searches by
        // another property, timelineEntryID, which belongs to a single entry.
        view->setProperty("timelineDisplayID", display.id);
        if (found != m_itemViews.end())
            m_itemViews.erase(found);
        kept.emplace(display.id, view);
        m_items->addWidget(view);
    }
    // These views matched no display. Deletion waits for the event loop, so a view whose own click
    // led to this render is not destroyed while its handler is still running.
    for (auto& [id, view] : m_itemViews)
        view->deleteLater();
    m_itemViews = std::move(kept);
    m_streaming->setVisible(model.isStreaming());
    m_items->addWidget(m_streaming, 0, Qt::AlignLeft);
    m_error->setVisible(model.errorMessage().has_value());
    m_error->setText(model.errorMessage().value_or(QString()));
    m_items->addWidget(m_error);
    // Takes up the spare height, so a short conversation sits at the top. The loop that empties
    // the layout removes the old stretch too, so they do not pile up.
    m_items->addStretch(1);

    // Only a different count moves the view. Going from 3 entries to 4 scrolls to the fourth; text
    // growing inside the last entry leaves the scroll position alone; dropping to 0 just records
    // the count.
    if (model.entries().size() != m_entryCount) {
        m_entryCount = model.entries().size();
        if (!model.entries().empty())
            follow();
    }
}

// Needs a live model and at least one entry, both of which renderTimeline() has checked. The id is
// recorded at once, before the scroll takes place.
void AssistantConversation::follow()
{
    const QString target = m_model->entries().back().id;
    m_followedEntryID = target;
    // Once the new rows are laid out, the row that carries the newest
    // entry's id comes into view at the bottom.
    QTimer::singleShot(0, this, [this, target] {
        // The search goes through all descendants, since the row may sit inside a tool group's
        // view. Rows hidden within the content are passed over, and if none matches the position
        // stays as it is.
        for (QWidget* row : m_scroll->widget()->findChildren<QWidget*>()) {
            if (row->property("timelineEntryID").toString() == target && row->isVisibleTo(m_scroll->widget())) {
                // Applies any pending layout first; otherwise the row's position could still be
                // the one from before the new items.
                m_scroll->widget()->layout()->activate();
                const QPoint bottom = row->mapTo(m_scroll->widget(), QPoint(0, row->height()));
                // Puts the row's bottom edge at the viewport's bottom edge. A row ending at 900 in
                // a 600 high viewport gives 300; one ending at 400 gives -200, which the scroll
                // bar clamps to its minimum.
                m_scroll->verticalScrollBar()->setValue(bottom.y() - m_scroll->viewport()->height());
                return;
            }
        }
    });
}

} // namespace KestraneMac
