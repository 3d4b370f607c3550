/*
 * Turns a document's state and its capture's running tasks into a header row that is thrown away
 * and rebuilt on each change. Signals from the controller and the task activity lead to render(),
 * which asks status() and text() afresh, checks the result against the mode, and then adds a
 * spinner, the text and perhaps a retry button. An empty text() hides the view whatever the mode.
 * The popover opened by showDetails() holds the wording of the moment of the click and is not
 * touched by later rebuilds.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentHeaderStatusView.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>
#include <KestraneDocuments/CaptureActivity/CaptureTaskStatusPresentation.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

using KestraneDocuments::DocumentWorkspaceStatus;
using Indicator = DocumentWorkspaceStatus::Indicator;

namespace {

// A conflicted or failed pending edit makes this true, and render() then withholds Retry. An empty
// pending list gives false.
bool inReview(const KestraneDocuments::ArtifactDocumentProjection& projection)
{
    return std::any_of(projection.pending.begin(), projection.pending.end(), [](const auto& operation) {
        return operation.status == KestraneDocuments::PendingDocumentOperationStatus::conflict
            || operation.status == KestraneDocuments::PendingDocumentOperationStatus::failed;
    });
}

} // namespace

// The controller is dereferenced here and must not be null. The activity may be null, and the
// QPointer holding it clears itself if the activity is destroyed first.
DocumentHeaderStatusView::DocumentHeaderStatusView(std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                                                   bool activeCapture, KestraneDocuments::CaptureTaskActivity* activity,
                                                   Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_activeCapture(activeCapture)
    , m_activity(activity)
    , m_mode(mode)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    using Controller = KestraneDocuments::ArtifactDocumentController;
    for (auto signal : {&Controller::repositoryProjectionChanged, &Controller::admittingEditsChanged, &Controller::failureChanged})
        connect(m_controller.get(), signal, this, &DocumentHeaderStatusView::render);
    if (m_activity) {
        connect(m_activity, &KestraneDocuments::CaptureTaskActivity::snapshotChanged, this, &DocumentHeaderStatusView::render);
        connect(m_activity, &KestraneDocuments::CaptureTaskActivity::staleChanged, this, &DocumentHeaderStatusView::render);
    }
    render();
}

// The Unicode ellipsis is one QChar and the ASCII form three, hence the two chop lengths. Lines
// are handled separately because text() joins several task titles. "Saving…" becomes "Saving",
// while "Wait......" keeps three of its dots.
QString DocumentHeaderStatusView::withoutEllipsis(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QChar(0x2026)))
            line.chop(1);
        else if (line.endsWith(QLatin1String("...")))
            line.chop(3);
    }
    return lines.join(QLatin1Char('\n'));
}

DocumentWorkspaceStatus DocumentHeaderStatusView::status() const
{
    return DocumentWorkspaceStatus::resolve(m_controller->projection(), m_controller->failure(),
                                            m_controller->address().role, false, !m_activeCapture);
}

namespace {

// Without an activity this builds the presentation from no snapshot and not stale, so callers need
// no null check of their own.
KestraneDocuments::CaptureTaskStatusPresentation tasksOf(const KestraneDocuments::CaptureTaskActivity* activity)
{
    if (!activity)
        return KestraneDocuments::CaptureTaskStatusPresentation(std::nullopt, false);
    return KestraneDocuments::CaptureTaskStatusPresentation(activity->snapshot(), activity->stale());
}

} // namespace

// The first match wins: a warning's title, then the running tasks' titles one per line, then the
// title of other work, which is left out during an active capture. With a warning and two running
// tasks the result is the warning alone.
QString DocumentHeaderStatusView::text() const
{
    const DocumentWorkspaceStatus current = status();
    const auto tasks = tasksOf(m_activity);
    QString text;
    if (current.indicator == Indicator::warning) {
        text = current.title;
    } else if (tasks.state == KestraneDocuments::CaptureTaskStatusPresentation::State::running) {
        QStringList titles;
        for (const QString& title : tasks.titles)
            titles << title;
        text = titles.join(QLatin1Char('\n'));
    } else if (current.indicator == Indicator::working && !m_activeCapture) {
        text = current.title;
    }
    return withoutEllipsis(text);
}

void DocumentHeaderStatusView::render()
{
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. The widget is deleted later rather than at once, because a click on Retry may
    // lead back here through a controller signal while that button is still emitting.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    setObjectName(QString());
    const DocumentWorkspaceStatus current = status();
    const QString shown = text();
    const bool warning = current.indicator == Indicator::warning;
    // A warning gives the full row in all and warningsOnly, and nothing in progressOnly. Other
    // states give the full row in all, the spinner in progressOnly and nothing in warningsOnly.
    const bool full = m_mode == Mode::all || (m_mode == Mode::warningsOnly && warning);
    const bool spinnerAlone = m_mode == Mode::progressOnly && !warning;
    if (shown.isEmpty() || (!full && !spinnerAlone)) {
        setVisible(false);
        return;
    }
    setVisible(true);
    const DocumentTheme theme = DocumentTheme::of(this);
    if (spinnerAlone) {
        setObjectName(QStringLiteral("document.header-progress"));
        auto* spinner = new CaptureTaskMark(true);
        spinner->setAccessibleName(shown);
        spinner->setFixedSize(12, 12);
        m_row->addWidget(spinner);
        spinner->show();
        return;
    }
    setObjectName(QStringLiteral("document.header-status"));
    setAccessibleName(shown);
    if (!warning) {
        auto* spinner = new CaptureTaskMark(true);
        spinner->setFixedSize(12, 12);
        spinner->setAccessibleName(QString());
        m_row->addWidget(spinner);
        spinner->show();
    }
    const auto tasks = tasksOf(m_activity);
    // Two or more task titles make the text clickable even without a detail; showDetails() then
    // falls back to text().
    const bool opensDetails = current.detail || tasks.titles.size() >= 2;
    QWidget* textView = nullptr;
    if (opensDetails) {
        auto* button = new QPushButton(KestraneMac::KestraneMnemonicText::literal(shown));
        button->setFlat(true);
        button->setFont(DocumentTextStyle::caption());
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; color: %1; }").arg(theme.secondary.name()));
        connect(button, &QPushButton::clicked, this, &DocumentHeaderStatusView::showDetails);
        textView = button;
    } else {
        auto* label = CaptureStatusParts::text(shown, DocumentTextStyle::caption(), theme.secondary);
        // Room for two lines plus 2 pixels: a line spacing of 15 gives a limit of 32.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
        textView = label;
    }
    textView->setObjectName(QStringLiteral("document.header-status.text"));
    m_row->addWidget(textView, 1);
    textView->show();
    using Retry = DocumentWorkspaceStatus::Retry;
    // Refresh needs no edit rights, while generation is offered when the controller can edit. The
    // test of current.retry comes before the dereferences because it may be empty.
    const bool offersRetry = !inReview(m_controller->projection()) && current.retry
        && (*current.retry == Retry::refresh || (*current.retry == Retry::generation && m_controller->canEdit()));
    if (offersRetry) {
        auto* retry = new QPushButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("document.header-status.retry"));
        retry->setFont(DocumentTextStyle::caption());
        // Copied because current is gone by the time of the click; the button keeps the action it
        // was built for.
        const Retry action = *current.retry;
        connect(retry, &QPushButton::clicked, this, [this, action] {
            if (action == Retry::generation)
                m_controller->updateOutput();
            else
                m_controller->refresh();
        });
        m_row->addWidget(retry);
        retry->show();
    }
}

void DocumentHeaderStatusView::showDetails()
{
    // The popover deletes itself on close, which clears this QPointer and lets the next click open
    // a new one.
    if (m_details)
        return;
    const DocumentWorkspaceStatus current = status();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    auto* label = CaptureStatusParts::text(current.detail.value_or(text()), DocumentTextStyle::body(),
                                           DocumentTheme::of(this).text);
    label->setObjectName(QStringLiteral("document.header-status.details.text"));
    column->addWidget(label);
    m_details = DocumentPopover::open(this, content, 300, QStringLiteral("document.header-status.details"));
}

} // namespace KestraneDocumentsViews
