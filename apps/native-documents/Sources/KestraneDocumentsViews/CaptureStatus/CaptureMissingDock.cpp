/*
 * Shows a list of capture entries as one of three faces: nothing, a pill with the count, or an
 * island with the current entry. rebuild() picks the face from m_fields and the host's selection
 * and makes its widgets from scratch. User actions change a copy of the selection and pass it to
 * write(), which tells the host first and then rebuilds from what the host now reports. An event
 * filter over the island and its children turns a downward drag into a close.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureMissingDock.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace KestraneDocumentsViews {

using KestraneDocuments::CaptureMissingField;
using KestraneDocuments::CaptureMissingSelection;
namespace Parts = CaptureStatusParts;

namespace CaptureMissingDockDetail {

const QString islandName = QStringLiteral("capture.missing-dock");
const QString minimizeName = QStringLiteral("Minimize missing fields");

// Both faces sit on an opaque plate of the canvas colour with a hairline
// border: the desktop has no glass to show through.
void paintIslandSurface(QWidget* widget, const DocumentTheme& theme)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the 0.5 pen width, so the border's outer edge stays inside the widget and
    // isn't clipped.
    const QRectF bounds = QRectF(widget->rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    // Half the height caps the radius: a 44 high pill has bounds of 43.5 and gets 21.75, which
    // makes its ends round, while a face higher than 56.5 keeps 28.
    const qreal radius = std::min<qreal>(28, bounds.height() / 2);
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, theme.canvas);
    painter.setPen(QPen(theme.border, 0.5));
    painter.drawPath(shape);
}

class Pill final : public QAbstractButton {
public:
    Pill(const DocumentTheme& theme, QWidget* parent) : QAbstractButton(parent), m_theme(theme)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The size comes from the row that buildPill() installs, so the pill needs its layout before
    // anyone asks for the hint. With the Fixed policy this hint is also the size the pill gets.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo({0, 44}); }

protected:
    void paintEvent(QPaintEvent*) override { paintIslandSurface(this, m_theme); }

private:
    DocumentTheme m_theme;
};

class Island final : public QWidget {
public:
    Island(const DocumentTheme& theme, QWidget* parent) : QWidget(parent), m_theme(theme)
    {
        // islandAccessibleFactory() looks for this name, so changing it on an island would lose
        // the named actions.
        setObjectName(islandName);
        setMaximumWidth(400);
    }

protected:
    void paintEvent(QPaintEvent*) override { paintIslandSurface(this, m_theme); }

private:
    DocumentTheme m_theme;
};

// The island's named actions (its QActions) for assistive technologies.
class IslandAccessible final : public QAccessibleWidget {
public:
    explicit IslandAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}

    // Adds the texts of the widget's QActions to the names Qt already offers; doAction() matches
    // on the same texts.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        for (const QAction* action : widget()->actions())
            names.append(action->text());
        return names;
    }
    void doAction(const QString& name) override
    {
        for (QAction* action : widget()->actions()) {
            if (action->text() == name) {
                // Triggering can lead to rebuild(), which retires this island, so the method
                // returns at once instead of going on with the loop. If two actions shared a text,
                // the first would win.
                action->trigger();
                return;
            }
        }
        QAccessibleWidget::doAction(name);
    }
};

// The class name argument is no help, because Island has no Q_OBJECT and reports itself as
// QWidget. The object name filters cheaply and the dynamic_cast settles it; returning null lets Qt
// go on to its other factories.
QAccessibleInterface* islandAccessibleFactory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->objectName() == islandName
        && dynamic_cast<Island*>(static_cast<QWidget*>(object)))
        return new IslandAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void installIslandAccessibility()
{
    // The initialiser of a local static runs once per process, so later docks find the factory
    // already installed.
    static const bool installed = [] {
        QAccessible::installFactory(islandAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace CaptureMissingDockDetail

// The minimize action belongs to the dock and not to the island, so it outlives every rebuild and
// callers can keep the pointer from minimizeAction(). The final rebuild() needs the column layout
// to exist, since it adds the face there.
CaptureMissingDock::CaptureMissingDock(const DocumentEnvironment& environment, std::vector<CaptureMissingField> fields,
                                       CaptureMissingSelectionBinding selection, Action navigate, Action edit,
                                       QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_fields(std::move(fields))
    , m_selection(std::move(selection))
    , m_navigate(std::move(navigate))
    , m_edit(std::move(edit))
    , m_minimize(new QAction(CaptureMissingDockDetail::minimizeName, this))
{
    CaptureMissingDockDetail::installIslandAccessibility();
    setObjectName(QStringLiteral("capture.missing-dock-host"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(m_minimize, &QAction::triggered, this, [this] {
        CaptureMissingSelection selection = currentSelection();
        selection.minimize();
        write(selection);
    });
    rebuild();
}

void CaptureMissingDock::setFields(std::vector<CaptureMissingField> fields)
{
    m_fields = std::move(fields);
    rebuild();
}

// All inputs are replaced before the single rebuild, so no face is drawn from a mix of old and new
// values.
void CaptureMissingDock::setInputs(const DocumentEnvironment& environment, std::vector<CaptureMissingField> fields,
                                   CaptureMissingSelectionBinding selection, Action navigate, Action edit)
{
    m_environment = environment;
    m_fields = std::move(fields);
    m_selection = std::move(selection);
    m_navigate = std::move(navigate);
    m_edit = std::move(edit);
    rebuild();
}

void CaptureMissingDock::refresh()
{
    rebuild();
}

// Follows the face on show, and asks for no room when there is none; rebuild() calls
// updateGeometry() so that the parent layout asks again.
QSize CaptureMissingDock::sizeHint() const
{
    return m_body ? m_body->sizeHint() : QSize(0, 0);
}

// The first entry decides the wording for the whole list, so a list is expected to hold one kind.
// For ordinary fields, one entry gives "1 missing field" and three give "3 missing fields".
QString CaptureMissingDock::pillText(const std::vector<CaptureMissingField>& fields)
{
    const int count = static_cast<int>(fields.size());
    if (!fields.empty() && fields.front().notSent)
        return KestraneDocuments::notSentNounCounted(fields.front().notSentNoun, count) + QStringLiteral(" not sent");
    return QString::number(count) + QStringLiteral(" missing ")
           + (count == 1 ? QStringLiteral("field") : QStringLiteral("fields"));
}

// Without a getter the dock works from a default selection each time.
CaptureMissingSelection CaptureMissingDock::currentSelection() const
{
    return m_selection.get ? m_selection.get() : CaptureMissingSelection();
}

// The host is told before the rebuild, because rebuild() reads the selection back through the
// getter. What the host stored is therefore what gets drawn, even if it changed or refused the new
// value.
void CaptureMissingDock::write(const CaptureMissingSelection& selection)
{
    if (m_selection.set)
        m_selection.set(selection);
    rebuild();
}

void CaptureMissingDock::rebuild()
{
    // An empty list wins over an expanded selection. Both builders rely on this, as they read an
    // entry without checking that there is one.
    const Face face = m_fields.empty()            ? Face::hidden
                      : currentSelection().expanded ? Face::expanded
                                                   : Face::collapsed;
    m_face = face;
    if (m_body) {
        // Presses may still be under way on the old face's buttons.
        m_body->hide();
        // Deletion waits for the event loop, so for a moment the old face is still a child. Being
        // hidden, it takes no space in the layout next to the new one.
        m_body->deleteLater();
        m_body = nullptr;
    }
    // The press was made on a face that is now gone, so a half-finished drag must not carry over
    // to the new one.
    m_pressAt.reset();
    m_dragging = false;
    if (face != Face::hidden) {
        m_body = face == Face::expanded ? buildIsland() : buildPill();
        layout()->addWidget(m_body);
    }
    setVisible(face != Face::hidden);
    if (m_body)
        m_body->show();
    updateGeometry();
}

// Needs at least one field; rebuild() calls it only then.
QWidget* CaptureMissingDock::buildPill()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    const bool notSent = m_fields.front().notSent;
    auto* pill = new CaptureMissingDockDetail::Pill(theme, this);
    pill->setObjectName(notSent ? QStringLiteral("capture.not-sent") : QStringLiteral("capture.missing-fields"));
    const QString text = pillText(m_fields);
    // Pill paints only its surface, so this text isn't drawn by the button; the label below shows
    // it.
    pill->setText(text);
    pill->setAccessibleName(text);
    pill->setAccessibleDescription(notSent ? QStringLiteral("Shows why each of these ")
                                                 + KestraneDocuments::notSentNounPlural(m_fields.front().notSentNoun)
                                                 + QStringLiteral(" wasn't sent")
                                           : QStringLiteral("Expand missing fields"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    if (notSent)
        row->addWidget(new Parts::SymbolView(QStringLiteral("xmark.circle"), theme.error, 16, pill));
    QLabel* label = Parts::text(text, DocumentTextStyle::subheadline(QFont::DemiBold), theme.text, pill);
    label->setObjectName(QStringLiteral("capture.missing-summary"));
    // Parts::text() turns wrapping on, which would let the summary break over several lines.
    label->setWordWrap(false);
    row->addWidget(label);
    row->addWidget(new Parts::SymbolView(QStringLiteral("chevron.up"), theme.text, 12, pill));
    // Presses pass through the icons and label to the pill itself. The loop has to come after the
    // last child is added, or that child would be missed.
    for (QWidget* child : pill->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(pill, &QAbstractButton::clicked, this, &CaptureMissingDock::openDock);
    return pill;
}

// Needs at least one field, like buildPill(). Entry, counter and buttons are all fixed at build
// time, so a change of position shows only through another rebuild.
QWidget* CaptureMissingDock::buildIsland()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* island = new CaptureMissingDockDetail::Island(theme, this);
    // The island only borrows the action, which is how IslandAccessible finds it among the
    // widget's actions.
    island->addAction(m_minimize);
    auto* row = new QHBoxLayout(island);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);
    const int count = static_cast<int>(m_fields.size());
    // The position is used directly as a subscript, so index() has to return a value from 0 to
    // count - 1 for this list.
    const int p = currentSelection().index(m_fields);
    const CaptureMissingField& current = m_fields[static_cast<std::size_t>(p)];
    // An unsent entry is plain text with nothing to press; any other entry is a button that hands
    // its field to m_edit.
    if (current.notSent) {
        auto* entry = new QWidget(island);
        entry->setObjectName(QStringLiteral("capture.missing-current"));
        entry->setMinimumHeight(44);
        entry->setAccessibleName(current.context + QStringLiteral(", ") + current.label);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 6, 0, 6);
        lines->setSpacing(2);
        lines->addWidget(Parts::text(current.context, DocumentTextStyle::subheadline(QFont::DemiBold), theme.text, entry));
        lines->addWidget(Parts::text(current.label, DocumentTextStyle::footnote(), theme.secondary, entry));
        row->addWidget(entry, 1);
    } else {
        auto* entry = new Parts::PlainButton(44, island);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        entry->setObjectName(QStringLiteral("capture.missing-current"));
        entry->setText(KestraneMac::KestraneMnemonicText::literal(current.label));
        entry->setAccessibleName(current.label + QStringLiteral(", ") + current.context);
        entry->setAccessibleDescription(QStringLiteral("Open current field"));
        // With no edit action the entry still shows its label but can't be pressed.
        entry->setEnabled(bool(m_edit));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        QLabel* label = Parts::text(current.label, DocumentTextStyle::subheadline(QFont::Medium), theme.text, entry);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(label);
        // The handler keeps its own copy, because current refers into m_fields and setFields() may
        // replace that list while this button still exists.
        const CaptureMissingField entryField = current;
        connect(entry, &QAbstractButton::clicked, this, [this, entryField] {
            if (m_edit)
                m_edit(entryField);
        });
        row->addWidget(entry, 1);
    }
    // A single entry has nowhere to go, so the counter and arrows are left out. With three
    // entries, p = 0 shows "1 / 3" with previous disabled, and p = 2 shows "3 / 3" with next
    // disabled.
    if (count >= 2) {
        QLabel* counter = Parts::text(QStringLiteral("%1 / %2").arg(p + 1).arg(count), DocumentTextStyle::caption(),
                                      theme.secondary, island);
        counter->setObjectName(QStringLiteral("capture.missing-counter"));
        counter->setWordWrap(false);
        counter->setAccessibleName(QStringLiteral("%1 of %2").arg(p + 1).arg(count));
        row->addWidget(counter);
        row->addWidget(navigationButton(true, p == 0, island));
        row->addWidget(navigationButton(false, p + 1 == count, island));
    }
    // Qt delivers mouse events to the child under the pointer, and a button keeps them from the
    // island. Each child is therefore watched too, which has to happen after all of them have been
    // added.
    watchDrag(island);
    for (QWidget* child : island->findChildren<QWidget*>())
        watchDrag(child);
    return island;
}

QPushButton* CaptureMissingDock::navigationButton(bool previous, bool disabled, QWidget* parent)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* button = new QPushButton(parent);
    button->setObjectName(previous ? QStringLiteral("capture.missing-previous") : QStringLiteral("capture.missing-next"));
    button->setAccessibleName(previous ? QStringLiteral("Previous") : QStringLiteral("Next"));
    button->setFlat(true);
    button->setFixedSize(44, 44);
    button->setEnabled(!disabled);
    button->setCursor(Qt::PointingHandCursor);
    auto* centre = new QHBoxLayout(button);
    centre->setContentsMargins(0, 0, 0, 0);
    // SymbolView paints the colour it was given and doesn't look at the enabled state, so the
    // dimming is chosen here.
    const QColor color = disabled ? DocumentTheme::withOpacity(theme.secondary, 0.38) : theme.text;
    auto* chevron = new Parts::SymbolView(previous ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), color,
                                          18, button);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    centre->addWidget(chevron, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, previous] { move(previous ? -1 : 1); });
    return button;
}

// Opens the selection on the current list, stores it, and then asks the host to navigate to the
// entry it points at.
void CaptureMissingDock::openDock()
{
    CaptureMissingSelection selection = currentSelection();
    selection.open(m_fields);
    // The host's setter may call setFields() or setInputs() before it returns. The copy keeps the
    // list that the selection was computed against, so the index and the entry still match after
    // write().
    const std::vector<CaptureMissingField> fields = m_fields;
    write(selection);
    if (m_navigate && !fields.empty())
        m_navigate(fields[static_cast<std::size_t>(selection.index(fields))]);
}

// Steps through the entries in the same order as openDock(): change, store, navigate. The name
// hides QWidget::move() in this class, so code here that wants to place the widget must call
// QWidget::move() by its full name.
void CaptureMissingDock::move(int offset)
{
    CaptureMissingSelection selection = currentSelection();
    selection.move(offset, m_fields);
    const std::vector<CaptureMissingField> fields = m_fields;
    write(selection);
    if (m_navigate && !fields.empty())
        m_navigate(fields[static_cast<std::size_t>(selection.index(fields))]);
}

void CaptureMissingDock::watchDrag(QWidget* widget)
{
    widget->installEventFilter(this);
}

// Follows a left press until release and returns true only for moves and releases that belong to a
// drag. Anything else goes on to the widget, so ordinary clicks on the island's buttons work as
// usual.
bool CaptureMissingDock::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets of a retired island keep the filter until they are deleted, so their late events are
    // passed on untouched.
    if (m_face != Face::expanded || !m_body)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Global coordinates are used because watched widgets differ in origin, and an event
            // that a child ignores comes through again for its parent.
            m_pressAt = mouse->globalPosition().toPoint();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!m_pressAt)
            break;
        const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *m_pressAt;
        // The distance counts in any direction: a move of (10, 20) is about 22.4 and still a
        // click, while (10, 22) is about 24.2 and starts a drag. Once started, it stays a drag
        // even if the pointer comes back.
        if (!m_dragging && std::hypot(moved.x(), moved.y()) >= 24) {
            // The drag takes over from the button it started on.
            m_dragging = true;
            if (auto* button = qobject_cast<QAbstractButton*>(watched))
                button->setDown(false);
        }
        // Swallowing the moves keeps the button from going down again when the pointer passes over
        // it.
        if (m_dragging)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressAt)
            break;
        const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *m_pressAt;
        // The state is saved and cleared first, so every way out of this case leaves the filter
        // ready for the next press.
        const bool dragged = m_dragging;
        m_pressAt.reset();
        m_dragging = false;
        if (!dragged)
            break;
        // Only a mostly downward drag closes the island: (10, 40) does, while (50, 40) and an
        // upward (0, -40) don't.
        if (moved.y() > 24 && moved.y() > std::abs(moved.x())) {
            CaptureMissingSelection selection = currentSelection();
            selection.expanded = false;
            // Closing rebuilds the faces: leave the event's widget first.
            QMetaObject::invokeMethod(this, [this, selection] { write(selection); }, Qt::QueuedConnection);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(watched))
            button->setDown(false);
        // The button never sees this release, so a drag that began on it doesn't end in a click.
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace KestraneDocumentsViews
