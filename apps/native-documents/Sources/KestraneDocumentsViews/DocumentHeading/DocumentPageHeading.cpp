/*
 * Builds a page heading from top to bottom: the title, a row of pills and, when given, a notes
 * field. The constructor does all the assembly, and parts whose input or environment entry is
 * absent are not created, so their accessors return null. The notes field sends its text, focus
 * and global frame to the host through optional callbacks. Its height follows the number of
 * laid-out lines, so both typing and resizing ask the parent layout for a new size.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentPageHeading.h>

#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentHeadingPills.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillRow.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// The timestamp and the people pill sharing one capsule outline; hidden
// (no width in the pill row) when it holds neither.
class DocumentTimeCapsule final : public QWidget {
public:
    explicit DocumentTimeCapsule(const DocumentTheme& theme)
        : m_theme(theme)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Fixed in both directions, so a layout keeps the capsule at the size its contents ask
        // for.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal outline = DocumentPill::height;
        // The outline stays 32 high and centred even when the people pill makes the widget 44
        // high: the top is then 6.5 and the height 31. The half-pixel inset keeps the 1 wide
        // stroke, which is centred on its path, inside the widget.
        const QRectF capsule(0.5, (height() - outline) / 2.0 + 0.5, width() - 1.0, outline - 1.0);
        painter.setPen(QPen(m_theme.border, 1));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }

private:
    DocumentTheme m_theme;
};

} // namespace

// ---- Notes

DocumentPageNotes::DocumentPageNotes(const DocumentEnvironment& environment, DocumentPageNotesInputs inputs, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("capture.inline-notes"));
    setAccessibleName(QStringLiteral("Capture notes"));
    setPlaceholderText(QStringLiteral("Write notes here..."));
    setFont(DocumentTextStyle::body());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, environment.documentTheme.text);
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    // Filled before textChanged is connected, so loading the host's text does not send it straight
    // back through setText.
    setPlainText(m_inputs.text ? m_inputs.text() : QString());
    setReadOnly(!m_inputs.editable);
    setEnabled(m_inputs.editable);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_inputs.setText)
            m_inputs.setText(toPlainText());
        // The line count may have changed, and the Fixed height policy relies on a fresh
        // sizeHint().
        updateGeometry();
    });
}

int DocumentPageNotes::visibleLines() const
{
    int lines = 0;
    // Counts lines after wrapping, not paragraphs. A block without a finished layout reports 0
    // lines and counts as 1: blocks of 3 and 0 lines give 4, and a total of 20 is held at 12,
    // beyond which the field scrolls.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, maximumLines);
}

QSize DocumentPageNotes::sizeHint() const
{
    const int line = fontMetrics().lineSpacing();
    const int margins = static_cast<int>(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom();
    return QSize(200, std::max(44, visibleLines() * line + margins));
}

void DocumentPageNotes::setFocusRequested(bool requested)
{
    // Repeating the same request does nothing, so focus the user has moved since is left alone.
    // Focus events do not update this flag; to ask for focus again, the host has to pass false
    // first.
    if (m_inputs.focusRequested == requested)
        return;
    m_inputs.focusRequested = requested;
    applyFocus();
}

void DocumentPageNotes::applyFocus()
{
    if (m_inputs.focusRequested)
        setFocus(Qt::OtherFocusReason);
    else if (hasFocus())
        clearFocus();
}

void DocumentPageNotes::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    // The exchange yields the old flag, so the initial request is applied on the first show and
    // not when the field is hidden and shown again.
    if (!std::exchange(m_shownOnce, true))
        applyFocus();
    // Moves and resizes before the show were dropped by the visibility check in reportFrame(), so
    // the first frame is sent from here.
    reportFrame();
}

void DocumentPageNotes::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    if (m_inputs.focusChanged)
        m_inputs.focusChanged(true);
}

void DocumentPageNotes::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (m_inputs.focusChanged)
        m_inputs.focusChanged(false);
}

void DocumentPageNotes::moveEvent(QMoveEvent* event)
{
    QPlainTextEdit::moveEvent(event);
    reportFrame();
}

void DocumentPageNotes::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    reportFrame();
    // A new width can wrap the text into more or fewer lines, which changes the height asked for.
    updateGeometry();
}

void DocumentPageNotes::reportFrame()
{
    if (!isVisible() || !m_inputs.inputFrameChanged)
        return;
    const QRect frame(mapToGlobal(QPoint(0, 0)), size());
    // An empty optional differs from every rectangle, so the first frame passes; after that, a
    // move and a resize that end in the same frame report once.
    if (m_reportedFrame == frame)
        return;
    // Stored before the callback, so if the host's reaction leads back here with the same frame,
    // it stops at the check above.
    m_reportedFrame = frame;
    m_inputs.inputFrameChanged(frame);
}

// ---- Heading

DocumentPageHeading::DocumentPageHeading(const DocumentEnvironment& environment, DocumentPageHeadingInputs inputs,
                                         QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("document.page-heading"));
    const DocumentTheme& theme = environment.documentTheme;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    m_title = new DocumentEditableTitle(environment, inputs.title, inputs.placeholder, inputs.saveTitle,
                                        DocumentTextStyle::title2(QFont::DemiBold), DocumentEditableTitle::Role::title);
    column->addWidget(m_title);

    m_pills = new QWidget;
    m_pills->setObjectName(QStringLiteral("document.page-heading.pills"));
    auto* row = new DocumentPillRow(m_pills);
    m_capsule = new DocumentTimeCapsule(theme);
    // Without a timestamp the label stays null, which the capsule's visibility test below relies
    // on.
    if (inputs.timestamp) {
        m_timestamp = new QLabel(*inputs.timestamp);
        m_timestamp->setObjectName(QStringLiteral("capture.date"));
        m_timestamp->setFont(DocumentTextStyle::caption());
        m_timestamp->setContentsMargins(10, 6, 10, 6);
        QPalette colours = m_timestamp->palette();
        colours.setColor(QPalette::WindowText, theme.secondary);
        m_timestamp->setPalette(colours);
        m_capsule->layout()->addWidget(m_timestamp);
    }
    // The action decides whether the pill exists: a count without an action shows nothing.
    if (environment.documentPeopleAction) {
        m_people = new DocumentPeopleButton(environment, environment.documentPeopleCount, environment.documentPeopleAction);
        m_capsule->layout()->addWidget(m_people);
    }
    // With neither part the capsule has no width and the row skips it.
    m_capsule->setVisible(m_timestamp || m_people);
    row->addWidget(m_capsule);
    m_project = new DocumentProjectButton(environment, inputs.projectName, inputs.projectID, inputs.projects,
                                          inputs.selectProject, inputs.createProject);
    row->addWidget(m_project);
    // Here the pill's data decides, not the action: with data but no action the pill appears
    // disabled.
    if (environment.documentLocationPill) {
        m_location = new DocumentLocationButton(environment, environment.documentLocationPill->title,
                                                environment.documentLocationPill->accessibilityValue,
                                                environment.documentLocationAction);
        row->addWidget(m_location);
    }
    column->addWidget(m_pills);

    if (inputs.notes) {
        m_notes = new DocumentPageNotes(environment, *inputs.notes);
        // The host widget adds 8 above the notes on top of the column's spacing of 8, so they sit
        // 16 below the pills.
        auto* notesHost = new QWidget;
        auto* box = new QVBoxLayout(notesHost);
        box->setContentsMargins(0, 8, 0, 0);
        box->addWidget(m_notes);
        column->addWidget(notesHost);
    }
}

} // namespace KestraneDocumentsViews
