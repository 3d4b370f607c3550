/*
 * Draws the sources of a capture: a round play button, a titled card, and the list of linked
 * inputs. The list builds its widgets once, in its constructor, either as a plain column or as a
 * group with dividers and an optional add button. Both forms get their rows from makeRow(), which
 * names each row after its input's id so that row() can find it again. Clicks and menu choices
 * leave through the host's callbacks, and the list does not change its own inputs, so a changed
 * set of inputs needs a new list.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentSourcesGroup.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactInputDescriptor;
namespace Parts = CaptureStatusParts;

namespace {

// The 36-point symbol tile of a plain row, outlined in the border colour.
class LinkedSourceTile final : public QWidget {
public:
    LinkedSourceTile(const QString& symbol, const DocumentTheme& theme)
        : m_symbol(symbol)
        , m_theme(theme)
    {
        setFixedSize(36, 36);
        setObjectName(QStringLiteral("document.linked-source.symbol"));
        // The class is private to this source, so the property is how outside code can read which
        // symbol is shown.
        setProperty("symbol", symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_theme.border, 1));
        // The half-point inset keeps the 1-point outline inside the widget: centred on 0.5 and
        // 35.5, the stroke covers 0 to 36 and is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // A 20-point symbol with 8 on each side fills the 36-point tile.
        KestraneSymbol::paint(painter, m_symbol, QRectF(8, 8, 20, 20), m_theme.text);
    }

private:
    QString m_symbol;
    DocumentTheme m_theme;
};

} // namespace

DocumentSourcePlayButton::DocumentSourcePlayButton(const DocumentEnvironment& environment, bool playing,
                                                   const QString& label, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
    , m_playing(playing)
{
    setObjectName(QStringLiteral("document.source.play"));
    setAccessibleName(label);
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    // A click only runs the action and leaves m_playing as it is. The owner has to call
    // setPlaying() once playback has really changed.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void DocumentSourcePlayButton::setPlaying(bool playing, const QString& label)
{
    // The label is set before the early return, because it can change while the state stays the
    // same. Only a change of state needs a repaint.
    setAccessibleName(label);
    if (m_playing == playing)
        return;
    m_playing = playing;
    update();
}

QString DocumentSourcePlayButton::symbol() const
{
    return m_playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

void DocumentSourcePlayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled wins over pressed: 0.4 when disabled, otherwise 0.8 while held down and 1.0 at
    // rest.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.action);
    painter.drawEllipse(QRectF(rect()));
    // Centres the 17-point symbol in the 44-point circle: 13.5 + 17 + 13.5 = 44.
    KestraneSymbol::paint(painter, symbol(), QRectF(13.5, 13.5, 17, 17), m_theme.actionText);
}

DocumentSourceCard::DocumentSourceCard(const DocumentEnvironment& environment, const QString& title, QWidget* control,
                                       QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
{
    setObjectName(QStringLiteral("document.source-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titleLabel = Parts::text(title, DocumentTextStyle::subheadline(QFont::DemiBold), m_theme.text);
    titleLabel->setObjectName(QStringLiteral("document.source-card.title"));
    // The title takes all the spare width, which pushes the control to the trailing edge.
    header->addWidget(titleLabel, 1);
    if (control)
        header->addWidget(control);
    column->addLayout(header);
    if (content)
        column->addWidget(content);
}

// Paints only the rounded background. The title, control and content are child widgets and draw
// themselves on top of it.
void DocumentSourceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(card, m_theme.inset);
}

DocumentLinkedSourcesList::DocumentLinkedSourcesList(const DocumentEnvironment& environment,
                                                     std::vector<ArtifactInputDescriptor> inputs, bool activeCapture,
                                                     InputAction inspect, InputAction unlink, bool grouped,
                                                     std::function<void()> addContext, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
    , m_activeCapture(activeCapture)
    , m_inspect(std::move(inspect))
    , m_unlink(std::move(unlink))
    , m_addContext(std::move(addContext))
{
    setObjectName(QStringLiteral("document.linked-sources"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    // The plain form ends here, so an add action given with it shows neither a button nor the
    // footnote.
    if (!grouped) {
        body->addWidget(legacyBody());
        return;
    }
    body->addWidget(new DocumentSourcesGroup(m_environment, QStringLiteral("Added context"), rows()));
    // The test reads the member, since the parameter was moved from in the initialiser list. The
    // footnote appears only together with the add button that rows() makes under the same
    // condition.
    if (m_addContext) {
        auto* footnote = Parts::text(QStringLiteral("Linked context updates this note. Your edits are kept."),
                                     DocumentTextStyle::footnote(), m_environment.documentTheme.secondary);
        footnote->setObjectName(QStringLiteral("document.add-context.footnote"));
        body->addWidget(footnote);
    }
}

QString DocumentLinkedSourcesList::title(const ArtifactInputDescriptor& input)
{
    // Access is checked before the title, so an input titled "Plan" that is not accessible still
    // reads "Source unavailable" and its title is not shown.
    if (!input.accessible)
        return QStringLiteral("Source unavailable");
    return input.title.value_or(QStringLiteral("Linked note"));
}

QAbstractButton* DocumentLinkedSourcesList::row(const QUuid& inputID) const
{
    // findChild searches all levels, so it reaches rows nested in the group or the plain body. The
    // name must be built exactly as in makeRow(). An unknown id gives null.
    return findChild<QAbstractButton*>(QStringLiteral("document.linked-source.") + KestraneFoundation::upperUUIDString(inputID));
}

QMenu* DocumentLinkedSourcesList::contextMenu(const QUuid& inputID, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("document.linked-source.menu"));
    const auto input = std::find_if(m_inputs.begin(), m_inputs.end(), [&](const auto& i) { return i.id == inputID; });
    // An unknown input, like a missing unlink action, gives an empty menu and not null, so callers
    // test isEmpty().
    if (!m_unlink || input == m_inputs.end())
        return menu;
    QAction* unlink = menu->addAction(QStringLiteral("Unlink"));
    unlink->setObjectName(QStringLiteral("document.linked-source.unlink"));
    unlink->setProperty("destructive", true);
    // The handler holds copies of the input and the action and has the menu as its context, so it
    // reads nothing from this list. A menu given another parent still works after the list is
    // gone.
    const ArtifactInputDescriptor chosen = *input;
    const InputAction action = m_unlink;
    connect(unlink, &QAction::triggered, menu, [action, chosen] { action(chosen); });
    return menu;
}

QWidget* DocumentLinkedSourcesList::legacyBody()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("document.linked-sources.plain"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = Parts::text(QStringLiteral("LINKED TO THIS CAPTURE"), DocumentTextStyle::caption(), theme.secondary);
    heading->setObjectName(QStringLiteral("document.linked-sources.heading"));
    column->addWidget(heading);
    // The heading stays above the placeholder when there are no inputs.
    if (m_inputs.empty()) {
        auto* empty = Parts::text(QStringLiteral("No linked notes"), DocumentTextStyle::subheadline(), theme.secondary);
        empty->setObjectName(QStringLiteral("document.linked-sources.empty"));
        empty->setContentsMargins(0, 8, 0, 8);
        column->addWidget(empty);
    }
    for (const auto& input : m_inputs)
        column->addWidget(makeRow(input, false));
    return body;
}

QWidget* DocumentLinkedSourcesList::rows()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("document.linked-sources.rows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    // Rows touch each other here because the dividers separate them, while the plain body uses a
    // spacing of 8 and no dividers.
    column->setSpacing(0);
    if (m_inputs.empty()) {
        auto* empty = Parts::text(QStringLiteral("No added context"), DocumentTextStyle::body(), theme.secondary);
        empty->setObjectName(QStringLiteral("document.linked-sources.empty"));
        empty->setContentsMargins(16, 16, 16, 16);
        column->addWidget(empty);
    }
    // Three inputs give two dividers, or three when the add button follows. The last row is
    // recognised by its id, not its position, so ids have to be unique within m_inputs. With no
    // inputs the loop is skipped, and no divider stands between the placeholder and the add
    // button.
    for (const auto& input : m_inputs) {
        column->addWidget(makeRow(input, true));
        // The last row has a divider only when the add button follows it.
        if (input.id != m_inputs.back().id || m_addContext)
            column->addWidget(divider());
    }
    if (m_addContext) {
        auto* add = new DocumentAddEntryButton(m_environment, QStringLiteral("Add context"), m_addContext);
        add->setObjectName(QStringLiteral("document.add-context"));
        add->setContentsMargins(16, 14, 16, 14);
        column->addWidget(add);
    }
    return rows;
}

QWidget* DocumentLinkedSourcesList::divider()
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("document.linked-sources.divider"));
    auto* line = new QHBoxLayout(holder);
    // The left inset of 16 lines the divider up with the content of the grouped rows, which have
    // the same left margin. It runs on to the trailing edge.
    line->setContentsMargins(16, 0, 0, 0);
    line->addWidget(DocumentSourceViewParts::hairline(m_environment.documentTheme));
    // dividerCount() reports this tally, so each divider has to be made through this method.
    ++m_dividers;
    return holder;
}

// Builds one row for either form: a leading symbol, the title and a trailing mark. An input that
// is not accessible gets a lock and the fallback title but stays clickable.
QAbstractButton* DocumentLinkedSourcesList::makeRow(const ArtifactInputDescriptor& input, bool grouped)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* button = new Parts::PlainButton(grouped ? 44 : 52);
    button->setObjectName(QStringLiteral("document.linked-source.") + KestraneFoundation::upperUUIDString(input.id));
    button->setAccessibleName(title(input));
    auto* line = new QHBoxLayout(button);
    line->setSpacing(12);
    if (grouped) {
        line->setContentsMargins(16, 14, 16, 14);
        auto* symbol = new Parts::SymbolView(input.accessible ? QStringLiteral("note.text") : QStringLiteral("lock"),
                                             theme.text, 22);
        symbol->setObjectName(QStringLiteral("document.linked-source.symbol"));
        // The fixed column of 28 makes the titles start at the same place whichever symbol a row
        // has.
        symbol->setFixedWidth(28);
        line->addWidget(symbol);
    } else {
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new LinkedSourceTile(input.accessible ? QStringLiteral("doc.text") : QStringLiteral("lock"), theme));
    }
    auto* label = Parts::text(title(input), grouped ? DocumentTextStyle::body() : DocumentTextStyle::subheadline(QFont::DemiBold),
                              theme.text);
    label->setObjectName(QStringLiteral("document.linked-source.title"));
    // Lets mouse events over the title fall through to the button, so the whole row reacts to a
    // click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    // The mark depends on the list's flag and not on the input, so all rows show the same one.
    auto* mark = new Parts::SymbolView(m_activeCapture ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("chevron.right"),
                                       theme.secondary, 16);
    mark->setObjectName(QStringLiteral("document.linked-source.mark"));
    line->addWidget(mark);

    // The slot runs long after this call has returned, so it keeps its own copy of the input.
    // Without an inspect action a click does nothing.
    const ArtifactInputDescriptor chosen = input;
    connect(button, &QAbstractButton::clicked, this, [this, chosen] {
        if (m_inspect)
            m_inspect(chosen);
    });
    // With this policy Qt emits customContextMenuRequested and shows no menu of its own, so the
    // menu is built fresh for each request.
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button, id = input.id](const QPoint& at) {
        QMenu* menu = contextMenu(id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // An empty menu is never shown and so never closes, which means delete-on-close would not
        // free it. It is deleted here.
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        // The requested point is in the button's coordinates, but popup() expects global ones.
        // popup() returns at once, which is why the menu lives on the heap and deletes itself on
        // closing.
        menu->popup(button->mapToGlobal(at));
    });
    return button;
}

} // namespace KestraneDocumentsViews
