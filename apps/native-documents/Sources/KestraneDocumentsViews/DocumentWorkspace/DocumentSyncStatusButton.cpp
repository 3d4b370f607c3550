/*
 * Gives a list of document controllers one shared sync button that disappears when
 * DocumentSyncStatus reports no state. A signal from one of the controllers leads to render(),
 * which recomputes the state of the whole list. A click computes it again and opens a popover with
 * the title, the detail if there is one and, for a refresh retry, a button leading to tryAgain().
 */
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentSyncStatusButton.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

// The label is optional: when set, it receives the symbol name and returns the widget used as the
// button's face. Controllers must not be null, since each is connected below.
DocumentSyncStatusButton::DocumentSyncStatusButton(KestraneDocuments::DocumentSyncStatus::Controllers controllers,
                                                   Label label, QWidget* parent)
    : QWidget(parent)
    , m_controllers(std::move(controllers))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const QString symbol = QStringLiteral("icloud.slash");
    if (label) {
        auto* button = new CaptureStatusParts::PlainButton(0, this);
        auto* face = new QHBoxLayout(button);
        face->setContentsMargins(0, 0, 0, 0);
        face->addWidget(label(symbol));
        m_button = button;
    } else {
        auto* button = new QToolButton(this);
        button->setIcon(KestraneSymbol::icon(symbol));
        button->setAutoRaise(true);
        m_button = button;
    }
    m_button->setObjectName(QStringLiteral("document.sync-status"));
    row->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &DocumentSyncStatusButton::showDetails);
    using Controller = KestraneDocuments::ArtifactDocumentController;
    for (const auto& controller : m_controllers)
        for (auto signal : {&Controller::repositoryProjectionChanged, &Controller::admittingEditsChanged, &Controller::failureChanged})
            connect(controller.get(), signal, this, &DocumentSyncStatusButton::render);
    render();
}

void DocumentSyncStatusButton::render()
{
    const auto state = KestraneDocuments::DocumentSyncStatus::state(m_controllers);
    setVisible(state.has_value());
    if (!state)
        return;
    m_button->setAccessibleName(state->title);
    // An absent detail clears the description left by an earlier state.
    m_button->setAccessibleDescription(state->detail.value_or(QString()));
    m_button->setToolTip(state->title);
}

// The state is read anew on each click, and the popover keeps that wording until it closes, since
// render() does not update it.
void DocumentSyncStatusButton::showDetails()
{
    const auto state = KestraneDocuments::DocumentSyncStatus::state(m_controllers);
    if (!state || m_details)
        return;
    const DocumentTheme theme = DocumentTheme::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto* title = CaptureStatusParts::text(state->title, DocumentTextStyle::headline(), theme.text);
    title->setObjectName(QStringLiteral("document.sync-status.title"));
    column->addWidget(title);
    if (state->detail) {
        auto* detail = CaptureStatusParts::text(*state->detail, DocumentTextStyle::subheadline(), theme.secondary);
        detail->setObjectName(QStringLiteral("document.sync-status.detail"));
        column->addWidget(detail);
    }
    // An empty retry compares unequal, so this button appears for refresh alone; a generation
    // retry gets none.
    if (state->retry == KestraneDocuments::DocumentWorkspaceStatus::Retry::refresh) {
        auto* again = new QPushButton(QStringLiteral("Try again"));
        again->setObjectName(QStringLiteral("document.sync-status.try-again"));
        again->setFont(DocumentTextStyle::subheadline(QFont::DemiBold));
        again->setMinimumHeight(44);
        connect(again, &QPushButton::clicked, this, &DocumentSyncStatusButton::tryAgain);
        column->addWidget(again, 0, Qt::AlignLeft);
    }
    m_details = DocumentPopover::open(m_button, content, 280, QStringLiteral("document.sync-status.details"));
}

void DocumentSyncStatusButton::tryAgain()
{
    // Qt defers the popover's deletion on close to the event loop, so the button whose click is
    // running here stays valid until its handler returns.
    if (m_details)
        m_details->close();
    // Copies: a wake may change the list's controllers' state and redraw.
    const auto controllers = m_controllers;
    // The failure is asked for right before each refresh. Of three controllers where the first and
    // third have failed, the second is left alone.
    for (const auto& controller : controllers)
        if (controller->failure())
            controller->refresh();
}

} // namespace KestraneDocumentsViews
