/*
 * Shows the state of a capture's tasks as a row, and opens a sheet with the tasks when that row is
 * a button. Signals from the activity lead to CaptureTaskDisclosure::rebuild(), which derives a
 * status, chooses between button, plain row and nothing, and either updates the existing label or
 * builds a new body. The label draws an icon and lines of text, and multiplies two effects into
 * one opacity: a fade for new lines and a pulse while running. The pulse is timed by a shared
 * timeline, which each label asks for only while it needs it.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskDisclosure.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTasksSheet.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>

#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace KestraneDocumentsViews {

using KestraneDocuments::CaptureTaskStatusPresentation;
using State = CaptureTaskStatusPresentation::State;

CaptureTaskStatusLabel::CaptureTaskStatusLabel(const DocumentEnvironment& environment,
                                               CaptureTaskStatusPresentation status, QString idleTitle,
                                               QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_status(std::move(status))
    , m_idleTitle(std::move(idleTitle))
    , m_text(new QWidget(this))
    , m_lines(new QVBoxLayout(m_text))
    , m_transition(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("capture.task-status.label"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(12);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(4);
    // applyOpacity() casts this effect without a check, so it has to be in place before the
    // rebuild() at the end.
    m_text->setGraphicsEffect(new QGraphicsOpacityEffect(m_text));
    row->addWidget(m_text, 1);
    m_transition->setDuration(200);
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    connect(m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_transitionOpacity = value.toDouble();
        applyOpacity();
    });
    // Ticks come from a timeline shared with others, so a label that isn't pulsing ignores them.
    connect(&CaptureTaskTimeline::shared(), &CaptureTaskTimeline::tick, this, [this] {
        if (pulsing())
            applyOpacity();
    });
    // When animation is switched off no pulse applies any more, so the opacity is worked out
    // afresh instead of staying at some dimmed value.
    connect(&CaptureTaskTimeline::shared(), &CaptureTaskTimeline::animatesChanged, this,
            &CaptureTaskStatusLabel::applyOpacity);
    rebuild();
}

CaptureTaskStatusLabel::~CaptureTaskStatusLabel()
{
    // The request was made under this object's address, so it is withdrawn before the address
    // becomes invalid.
    CaptureTaskTimeline::shared().setWanted(this, false);
}

void CaptureTaskStatusLabel::setStatus(const CaptureTaskStatusPresentation& status)
{
    if (m_status == status)
        return;
    // Compared before m_status is overwritten. A change of state alone swaps the icon and colour
    // without fading the text.
    const bool titlesChanged = m_status.titles != status.titles;
    m_status = status;
    rebuild();
    // New lines fade in, unless motion is reduced.
    if (titlesChanged && !KestraneMac::KestraneAccessibilitySettings::shared().reduceMotion()) {
        m_transition->stop();
        m_transition->start();
    }
}

// The idle title stands in when the status has no titles, so the result has at least one entry.
QStringList CaptureTaskStatusLabel::lines() const
{
    if (m_status.titles.empty())
        return {m_idleTitle};
    return QStringList(m_status.titles.begin(), m_status.titles.end());
}

bool CaptureTaskStatusLabel::pulsing() const
{
    return m_status.state == State::running && CaptureTaskTimeline::shared().animates();
}

// The pulse runs between 0.72 and 1.0 with a period of two seconds: at 0.5 s the sine is 1 and
// gives 1.0, at 1.5 s it is -1 and gives 0.72. Multiplying by the fade lets new lines appear
// smoothly while the pulse goes on.
double CaptureTaskStatusLabel::textOpacity() const
{
    const double pulse =
        pulsing() ? 0.86 + 0.14 * std::sin(std::numbers::pi * CaptureTaskTimeline::shared().seconds()) : 1.0;
    return pulse * m_transitionOpacity;
}

void CaptureTaskStatusLabel::applyOpacity()
{
    static_cast<QGraphicsOpacityEffect*>(m_text->graphicsEffect())->setOpacity(textOpacity());
}

// Replaces the icon and all lines to match m_status. It ends with follow() and applyOpacity(),
// because a new state may start or stop the pulse.
void CaptureTaskStatusLabel::rebuild()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    const QColor foreground = m_status.state == State::unavailable ? theme.secondary : theme.text;
    delete m_icon;
    switch (m_status.state) {
    case State::idle:
    case State::running:
        m_icon = new CaptureTaskMark(m_status.state == State::running, this);
        m_icon->setFixedSize(24, 24);
        break;
    case State::waiting:
        m_icon = new CaptureStatusParts::SymbolView(QStringLiteral("clock"), theme.secondary, 24, this);
        break;
    case State::unavailable:
        m_icon = new CaptureStatusParts::SymbolView(QStringLiteral("wifi.slash"), theme.secondary, 24, this);
        break;
    }
    // Deleting the old icon took it out of the row, so index 0 is again the place before the text.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_icon, 0, Qt::AlignVCenter);
    // takeAt() hands over the layout item but not its widget, so both are deleted.
    while (QLayoutItem* item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : lines()) {
        QLabel* label = CaptureStatusParts::text(line, DocumentTextStyle::subheadline(QFont::DemiBold), foreground, m_text);
        label->setObjectName(QStringLiteral("capture.task-status.line"));
        m_lines->addWidget(label);
    }
    setAccessibleName(lines().join(QLatin1Char('\n')));
    follow();
    applyOpacity();
}

// Asks for ticks only while running and on screen, so a hidden label doesn't keep the timeline
// busy. It is called after each change to either condition.
void CaptureTaskStatusLabel::follow()
{
    CaptureTaskTimeline::shared().setWanted(this, m_status.state == State::running && m_onScreen);
}

void CaptureTaskStatusLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_onScreen = true;
    follow();
}

void CaptureTaskStatusLabel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_onScreen = false;
    follow();
}

CaptureTaskDisclosure::CaptureTaskDisclosure(const DocumentEnvironment& environment,
                                             KestraneDocuments::CaptureTaskActivity* activity, bool showsDetails,
                                             QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_activity(activity)
    , m_showsDetails(showsDetails)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The activity may be null; the disclosure then has no snapshot, isn't stale and gets no
    // updates.
    if (activity) {
        connect(activity, &KestraneDocuments::CaptureTaskActivity::snapshotChanged, this, &CaptureTaskDisclosure::rebuild);
        connect(activity, &KestraneDocuments::CaptureTaskActivity::staleChanged, this, &CaptureTaskDisclosure::rebuild);
    }
    rebuild();
}

void CaptureTaskDisclosure::setShowsDetails(bool showsDetails)
{
    if (m_showsDetails == showsDetails)
        return;
    m_showsDetails = showsDetails;
    // The button that leads to the sheet is about to go, so a sheet still open is closed with it.
    if (!showsDetails)
        closeTasks();
    rebuild();
}

void CaptureTaskDisclosure::rebuild()
{
    const bool stale = m_activity && m_activity->stale();
    const std::optional<KestraneDocuments::CaptureTaskSnapshot> snapshot =
        m_activity ? m_activity->snapshot() : std::nullopt;
    const CaptureTaskStatusPresentation status(snapshot, stale);
    const bool hasTasks = snapshot && !snapshot->tasks.empty();
    // With details allowed, stale data gives a button even without tasks. Tasks with details
    // turned off give a plain row if the status isn't idle, and an idle status then gives nothing.
    const Form form = m_showsDetails && (stale || hasTasks) ? Form::button
                      : status.state != State::idle          ? Form::plain
                                                             : Form::none;
    // Keeping the body while the form is unchanged lets the label fade its new lines, and a press
    // under way on the button isn't cut off.
    if (form == m_form && m_label) {
        m_label->setStatus(status);
        // The plain row holds a copy of the label's accessible name, which must be renewed along
        // with the status.
        if (form == Form::plain)
            m_body->setAccessibleName(m_label->accessibleName());
        return;
    }
    m_form = form;
    // The label is a child of the body and is deleted with it, so both pointers are cleared.
    delete m_body;
    m_body = nullptr;
    m_label = nullptr;
    setVisible(form != Form::none);
    if (form == Form::none)
        return;
    const DocumentTheme& theme = m_environment.documentTheme;
    if (form == Form::button) {
        auto* button = new CaptureStatusParts::PlainButton(52, this);
        button->setObjectName(QStringLiteral("capture.tasks"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(32, 0, 32, 0);
        row->setSpacing(12);
        m_label = new CaptureTaskStatusLabel(m_environment, status, QStringLiteral("View tasks"), button);
        // Lets presses on the label reach the button around it.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_label, 1);
        row->addWidget(new CaptureStatusParts::SymbolView(QStringLiteral("chevron.right"), theme.quiet, 14, button));
        connect(button, &QAbstractButton::clicked, this, &CaptureTaskDisclosure::presentTasks);
        m_body = button;
    } else {
        auto* plain = new QWidget(this);
        plain->setObjectName(QStringLiteral("capture.task-status"));
        plain->setMinimumHeight(52);
        auto* row = new QHBoxLayout(plain);
        row->setContentsMargins(32, 0, 32, 0);
        m_label = new CaptureTaskStatusLabel(m_environment, status, QString(), plain);
        row->addWidget(m_label);
        plain->setAccessibleName(m_label->accessibleName());
        m_body = plain;
    }
    layout()->addWidget(m_body);
}

void CaptureTaskDisclosure::presentTasks()
{
    // One sheet at a time: a second press while it is open does nothing.
    if (m_sheet || !m_activity)
        return;
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    options.closeIdentifier = QStringLiteral("capture.tasks.close");
    options.environment = m_environment;
    auto* content = new CaptureTasksSheet(m_environment, m_activity);
    m_sheet = new KestraneSheetFrame(content, QStringLiteral("Tasks"), std::move(options), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Clearing the pointer when the dialog finishes is what allows the next press to open a new
    // sheet.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
    });
    // Called once the frame has taken the content and before the sheet opens.
    content->applyDetent();
    m_sheet->open();
}

void CaptureTaskDisclosure::closeTasks()
{
    if (m_sheet)
        m_sheet->dismiss();
}

} // namespace KestraneDocumentsViews
