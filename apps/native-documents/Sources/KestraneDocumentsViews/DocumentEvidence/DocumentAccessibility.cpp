/*
 * Makes a widget's QActions available to assistive technology by name. exposeActions() marks the
 * widget with a property and installs a factory, which answers marked widgets with a custom
 * accessible interface. actionNames() and doAction() then go through Qt's own accessibility query,
 * the same way in for any widget.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>

namespace KestraneDocumentsViews::DocumentAccessibility {

namespace DocumentAccessibilityDetail {

constexpr const char* exposesActions = "documentExposesActions";

class ActionsAccessible final : public QAccessibleWidget {
public:
    explicit ActionsAccessible(QWidget* widget)
        : QAccessibleWidget(widget, qobject_cast<QAbstractButton*>(widget) ? QAccessible::Button : QAccessible::Grouping)
    {
    }

    // A button without an accessible name falls back to its raw text.
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                text = button->text();
        return text;
    }

    // Replaces the base class's list. Press comes first for buttons, then the widget's actions;
    // disabled ones are left out, and doAction() refuses them too.
    QStringList actionNames() const override
    {
        QStringList names;
        if (qobject_cast<QAbstractButton*>(widget()))
            names.append(pressAction());
        for (const QAction* action : widget()->actions())
            if (action->isEnabled())
                names.append(action->text());
        return names;
    }

    // Names are the only key: if two enabled actions share a text, the first one runs. Returning
    // right after the trigger keeps it to one action and avoids touching the widget again, which
    // the action may have changed.
    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled())
                button->click();
            return;
        }
        for (QAction* action : widget()->actions()) {
            if (action->isEnabled() && action->text() == name) {
                action->trigger();
                return;
            }
        }
    }
};

// Returning null lets Qt go on to its other factories, so unmarked widgets keep their usual
// interface.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(exposesActions).toBool())
        return new ActionsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace DocumentAccessibilityDetail

void exposeActions(QWidget* widget)
{
    // The static makes the installation happen once, however many widgets are marked. The property
    // must be set before the query below, because that query may itself create the interface
    // through the factory.
    static const bool installed = [] {
        QAccessible::installFactory(DocumentAccessibilityDetail::factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(DocumentAccessibilityDetail::exposesActions, true);
    // An interface made before the mark (a name set while building) would
    // stay cached; drop it so the next query makes ours.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<DocumentAccessibilityDetail::ActionsAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

// Gives an empty list when the widget has no accessible or action interface; doAction() does
// nothing in that case.
QStringList actionNames(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible || !accessible->actionInterface())
        return {};
    return accessible->actionInterface()->actionNames();
}

void doAction(QWidget* widget, const QString& name)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible && accessible->actionInterface())
        accessible->actionInterface()->doAction(name);
}

} // namespace KestraneDocumentsViews::DocumentAccessibility
