/*
 * Draws a group of tool calls as a summary pill with an optional list under it, and an approval
 * card while answerable calls wait. render() rebuilds everything from m_tools and m_expanded, and
 * runs at construction, when setTools() brings a changed list and when the pill is clicked.
 * Buttons on the card send decisions to the model and change nothing in the view themselves; the
 * rows change when setTools() delivers new statuses. The pill paints itself, so its sizeHint() and
 * paintEvent() must agree on every measure.
 */
#include <KestraneMac/Views/Assistant/AssistantToolGroupView.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/Assistant/AssistantTimelineDisplay.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace AssistantToolGroupDetail {

// Used for both measuring and painting the pill, so a change here keeps the two in step.
constexpr qreal pillSymbol = 14;
constexpr qreal pillChevron = 10;

QFont pillFont() { return KestraneFont::system(13, QFont::DemiBold); }

// A filled dot that marks a call or the card's heading.
QWidget* toolGroupDot(int side, const QColor& color, QWidget* parent)
{
    auto* dot = new AssistantViewParts::RoundedFill(color, -1, parent);
    dot->setFixedSize(side, side);
    return dot;
}

// A row that carries its call's id, so the timeline can follow it.
QHBoxLayout* toolGroupRow(const QString& name, const AssistantTimelineEntry& entry, int spacing, QWidget* parent,
                          QWidget** row)
{
    *row = new QWidget(parent);
    (*row)->setObjectName(name);
    (*row)->setProperty("timelineEntryID", entry.id);
    // The caller fills the returned layout, and receives the row widget through the out parameter
    // to use as parent for what it adds.
    auto* line = new QHBoxLayout(*row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    return line;
}

// An entry without a tool card matches no status.
bool toolGroupStatusIs(const AssistantTimelineEntry& entry, const char* status)
{
    return entry.tool && entry.tool->status == QLatin1String(status);
}

// Sends each batch once the one before was taken; stops when one is not.
QCoro::Task<void> toolGroupSubmitInOrder(QPointer<AssistantModel> model, std::vector<AssistantApprovalBatch> batches)
{
    // The batches and the guarded model pointer are the coroutine's own copies, so they last
    // across each wait and do not depend on the view that started it.
    for (AssistantApprovalBatch& batch : batches) {
        // Checked anew for every batch, because the model may be destroyed while the previous
        // request is awaited.
        if (!model)
            co_return;
        const bool taken = co_await model->submitApprovals(batch.runId, batch.turnId, std::move(batch.decisions));
        // With three batches and the second not taken, the third is not sent.
        if (!taken)
            co_return;
    }
}

} // namespace AssistantToolGroupDetail

// ---- Pill

AssistantToolSummaryPill::AssistantToolSummaryPill(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("assistantToolSummaryPill"));
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so the layout gives the pill exactly its sizeHint().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AssistantToolSummaryPill::present(const QString& label, bool failed, bool expanded)
{
    // Qt reads "&" in a button's text as a shortcut marker, and a tool title may contain one. The
    // text is therefore stored through literal() and read back through shown() for measuring and
    // painting, while the accessible name takes the plain label.
    setText(KestraneMnemonicText::literal(label));
    setAccessibleName(label);
    m_failed = failed;
    m_expanded = expanded;
    // The label changes the size hint, which the layout must be told about; the colours and the
    // chevron need only a repaint.
    updateGeometry();
    update();
}

QColor AssistantToolSummaryPill::fillColor() const
{
    return m_failed ? KestraneColor::destructiveBackground() : KestraneColor::successBackground();
}

QString AssistantToolSummaryPill::symbolName() const
{
    return m_failed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("checkmark.circle.fill");
}

QSize AssistantToolSummaryPill::sizeHint() const
{
    const QFontMetrics metrics(AssistantToolGroupDetail::pillFont());
    // Left to right: padding, symbol, gap, label, gap, chevron, padding. A label 100 pixels wide
    // gives 14 + 14 + 8 + 100 + 8 + 10 + 14 = 168. paintEvent() walks the same steps with x.
    const int width = 14 + int(AssistantToolGroupDetail::pillSymbol) + 8 + metrics.horizontalAdvance(KestraneMnemonicText::shown(text())) + 8 + int(AssistantToolGroupDetail::pillChevron) + 14;
    // The taller of text and symbol counts: a 16-pixel font gives 32, a 12-pixel font gives 30
    // because the symbol is 14.
    const int height = 8 + std::max(metrics.height(), int(AssistantToolGroupDetail::pillSymbol)) + 8;
    return {width, height};
}

void AssistantToolSummaryPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    // A corner radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fillColor());
    const qreal middle = bounds.center().y();
    qreal x = 14;
    KestraneSymbol::paint(painter, symbolName(), QRectF(x, middle - AssistantToolGroupDetail::pillSymbol / 2, AssistantToolGroupDetail::pillSymbol, AssistantToolGroupDetail::pillSymbol),
                          m_failed ? KestraneColor::destructive() : KestraneColor::success());
    x += AssistantToolGroupDetail::pillSymbol + 8;
    painter.setFont(AssistantToolGroupDetail::pillFont());
    painter.setPen(KestraneColor::textPrimary());
    const QString label = KestraneMnemonicText::shown(text());
    const int textWidth = QFontMetrics(AssistantToolGroupDetail::pillFont()).horizontalAdvance(label);
    painter.drawText(QRectF(x, 0, textWidth, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    x += textWidth + 8;
    painter.save();
    // The origin moves to the chevron's centre so that the half turn spins it in place; its
    // rectangle then runs from -5 to 5. The down chevron points up while the list is open.
    painter.translate(x + AssistantToolGroupDetail::pillChevron / 2, middle);
    if (m_expanded)
        painter.rotate(180);
    KestraneSymbol::paint(painter, QStringLiteral("chevron.down"),
                          QRectF(-AssistantToolGroupDetail::pillChevron / 2, -AssistantToolGroupDetail::pillChevron / 2, AssistantToolGroupDetail::pillChevron, AssistantToolGroupDetail::pillChevron),
                          KestraneColor::textSecondary());
    painter.restore();
}

// ---- Group

AssistantToolGroupView::AssistantToolGroupView(std::vector<AssistantTimelineEntry> tools, AssistantModel& model,
                                               QWidget* parent)
    : QWidget(parent), m_tools(std::move(tools)), m_model(&model)
{
    setObjectName(QStringLiteral("assistantToolGroup"));
    // The column is made once and lives as long as the view; render() only empties and refills it.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    render();
}

void AssistantToolGroupView::setTools(std::vector<AssistantTimelineEntry> tools)
{
    // A rebuild replaces every row and button, so an identical list is ignored.
    if (tools == m_tools)
        return;
    m_tools = std::move(tools);
    render();
}

// m_expanded is kept outside the widgets, so an open list stays open when new statuses arrive.
void AssistantToolGroupView::render()
{
    ScreenParts::clear(m_column);
    // The old pill went with the cleared column, and a new one is made only if there are
    // background calls.
    m_pill = nullptr;
    const AssistantToolGroupLists lists = AssistantToolGroupLists::of(m_tools);
    if (!lists.backgroundTools.empty()) {
        m_pill = new AssistantToolSummaryPill(this);
        // One failed call is enough to colour the whole pill. A denied call does not count as
        // failed, so a group with only denied calls keeps the success colours.
        const bool failed = std::any_of(lists.backgroundTools.begin(), lists.backgroundTools.end(),
                                        DesktopToolPresentation::hasFailed);
        m_pill->present(DesktopToolPresentation::collapsedLabel(lists.backgroundTools), failed, m_expanded);
        // Each render makes a new pill, so this connection is made once per pill and one click
        // toggles once.
        connect(m_pill, &QAbstractButton::clicked, this, [this] {
            m_expanded = !m_expanded;
            render();
        });
        m_column->addWidget(m_pill, 0, Qt::AlignLeft);
        if (m_expanded)
            m_column->addWidget(makeBackgroundList(lists.backgroundTools));
    }
    // The card depends on pending, not on cardTools: once nothing answerable waits, it disappears
    // and its calls move into the pill's count.
    if (!lists.pending.empty())
        m_column->addWidget(makeApprovalCard());
}

QWidget* AssistantToolGroupView::makeBackgroundList(const std::vector<AssistantTimelineEntry>& background)
{
    auto* list = new AssistantViewParts::RoundedFill(KestraneColor::withOpacity(KestraneColor::successBackground(), 0.5),
                                                     12, this);
    list->setObjectName(QStringLiteral("assistantToolBackgroundList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(6);
    for (const AssistantTimelineEntry& entry : background) {
        QWidget* row = nullptr;
        QHBoxLayout* line =
            AssistantToolGroupDetail::toolGroupRow(QStringLiteral("assistantToolBackgroundRow"), entry, 8, list, &row);
        // Only a failed status turns the dot; any other status, denied included, shows the success
        // colour.
        const bool failed = DesktopToolPresentation::hasFailed(entry);
        QWidget* dot = AssistantToolGroupDetail::toolGroupDot(7, failed ? KestraneColor::destructive() : KestraneColor::success(), row);
        dot->setObjectName(QStringLiteral("assistantToolStatusDot"));
        line->addWidget(dot);
        line->addWidget(ScreenParts::label(DesktopToolPresentation::title(entry), KestraneFont::system(13),
                                           KestraneColor::textPrimary(), QStringLiteral("assistantToolTitle"), row));
        // The machine name stands beside the readable title; an entry without a tool card has none
        // to show.
        if (entry.tool)
            line->addWidget(ScreenParts::label(entry.tool->name, KestraneFont::monospaced(11),
                                               KestraneColor::textSecondary(), QStringLiteral("assistantToolName"), row));
        line->addStretch(1);
        rows->addWidget(row);
    }
    return list;
}

QWidget* AssistantToolGroupView::makeApprovalCard()
{
    // Sorted again from m_tools, which gives the same lists render() has just used.
    const AssistantToolGroupLists lists = AssistantToolGroupLists::of(m_tools);
    auto* card = new AssistantViewParts::RoundedFill(KestraneColor::successBackground(), 14, this);
    card->setObjectName(QStringLiteral("assistantApprovalCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(AssistantToolGroupDetail::toolGroupDot(8, KestraneColor::textPrimary(), card));
    QFont headingFont = KestraneFont::system(11, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    header->addWidget(ScreenParts::label(QStringLiteral("NEEDS YOUR APPROVAL"), headingFont, KestraneColor::textPrimary(),
                                         QStringLiteral("assistantApprovalHeading"), card));
    header->addStretch(1);
    header->addWidget(ScreenParts::label(lists.countText(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                         QStringLiteral("assistantApprovalCount"), card));
    column->addLayout(header);

    // Rows come from cardTools, so calls already approved or denied stay visible beside those
    // still waiting.
    for (const AssistantTimelineEntry& entry : lists.cardTools)
        column->addWidget(makeApprovalRow(entry, card));

    // With a single pending call, the row's own buttons do the same job. The number on the button
    // counts pending calls, not rows: three rows with one already approved read "Approve all 2".
    if (lists.pending.size() >= 2) {
        auto* bulk = new QHBoxLayout;
        auto* denyAll = new QPushButton(QStringLiteral("Deny all"), card);
        denyAll->setObjectName(QStringLiteral("assistantDenyAllButton"));
        KestraneSecondaryButtonStyle::apply(denyAll);
        auto* approveAll = new QPushButton(QStringLiteral("Approve all %1").arg(lists.pending.size()), card);
        approveAll->setObjectName(QStringLiteral("assistantApproveAllButton"));
        KestranePrimaryButtonStyle::apply(approveAll, {false, KestranePrimaryButtonStyle::Tone::brand, true});
        connect(denyAll, &QPushButton::clicked, this, [this] { decideAll(false); });
        connect(approveAll, &QPushButton::clicked, this, [this] { decideAll(true); });
        bulk->addWidget(denyAll);
        bulk->addStretch(1);
        bulk->addWidget(approveAll);
        column->addLayout(bulk);
    }
    return card;
}

QWidget* AssistantToolGroupView::makeApprovalRow(const AssistantTimelineEntry& entry, QWidget* parent)
{
    const bool waiting = AssistantToolGroupDetail::toolGroupStatusIs(entry, "AWAITING_APPROVAL");
    const bool denied = AssistantToolGroupDetail::toolGroupStatusIs(entry, "DENIED");
    QWidget* row = nullptr;
    QHBoxLayout* line = AssistantToolGroupDetail::toolGroupRow(QStringLiteral("assistantApprovalRow"), entry, 10, parent, &row);
    line->setContentsMargins(0, 4, 0, 4);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = KestraneFont::system(13, QFont::DemiBold);
    titleFont.setStrikeOut(denied);
    // The display name comes first here, while title() prefers the summary. A call with the
    // summary "Sends the report" and the display name "Mail" reads "Mail" on the card and the
    // summary in the background list.
    const QString title = entry.tool && entry.tool->displayName ? *entry.tool->displayName
                                                                : DesktopToolPresentation::title(entry);
    texts->addWidget(ScreenParts::label(title, titleFont, denied ? KestraneColor::textSecondary() : KestraneColor::textPrimary(),
                                        QStringLiteral("assistantApprovalTitle"), row));
    if (entry.tool && entry.tool->inputPreview)
        texts->addWidget(ScreenParts::label(*entry.tool->inputPreview, KestraneFont::monospaced(11),
                                            KestraneColor::textSecondary(), QStringLiteral("assistantApprovalInput"), row));
    line->addLayout(texts);
    line->addStretch(1);

    if (waiting) {
        auto* deny = new QPushButton(QStringLiteral("Deny"), row);
        deny->setObjectName(QStringLiteral("assistantDenyButton"));
        KestraneSecondaryButtonStyle::apply(deny);
        auto* approve = new QPushButton(QStringLiteral("Approve"), row);
        approve->setObjectName(QStringLiteral("assistantApproveButton"));
        KestranePrimaryButtonStyle::apply(approve, {false, KestranePrimaryButtonStyle::Tone::brand, true});
        // The entry is captured by value: the reference points into the local lists of
        // makeApprovalCard(), which are gone by the time a button is clicked.
        connect(deny, &QPushButton::clicked, this, [this, entry] { decide(entry, false); });
        connect(approve, &QPushButton::clicked, this, [this, entry] { decide(entry, true); });
        line->addWidget(deny);
        line->addWidget(approve);
    } else {
        // Card rows are waiting, denied or approved, so a row that is neither waiting nor denied
        // was approved.
        line->addWidget(ScreenParts::label(denied ? QStringLiteral("Denied") : QStringLiteral("Approved"),
                                           KestraneFont::system(12, QFont::DemiBold),
                                           denied ? KestraneColor::textSecondary() : KestraneColor::success(),
                                           QStringLiteral("assistantApprovalOutcome"), row));
    }
    return row;
}

void AssistantToolGroupView::decide(const AssistantTimelineEntry& entry, bool approve)
{
    // The optionals are dereferenced below, so each must be checked first; the model may also have
    // gone since the row was built.
    if (!m_model || !entry.runId || !entry.turnId || !entry.tool)
        return;
    // Sends a single decision for this call alone, leaving the others in the group as they are.
    AssistantViewParts::launch(
        m_model->submitApprovals(*entry.runId, *entry.turnId, {{entry.tool->toolCallId, approve}}));
}

void AssistantToolGroupView::decideAll(bool approve)
{
    // The waiting calls are gathered at the click, from the list then held. Calls from different
    // runs or turns end up in separate batches, since submitApprovals() takes one run and one
    // turn.
    std::vector<AssistantApprovalBatch> batches = approvalBatches(AssistantToolGroupLists::of(m_tools).pending, approve);
    if (!m_model || batches.empty())
        return;
    // One coroutine sends the batches one after another, rather than launching a request for each
    // at once.
    AssistantViewParts::launch(AssistantToolGroupDetail::toolGroupSubmitInOrder(m_model, std::move(batches)));
}

} // namespace KestraneMac
