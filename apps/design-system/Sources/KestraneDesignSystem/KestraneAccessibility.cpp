/*
 * Decides which accessible interface Qt builds for a widget, from marks kept on the widget as
 * dynamic properties and from whether a button implements KestraneSelectable. hide() and combine()
 * install the factory, set their mark, then drop a cached interface of another class so that the
 * next query goes through the factory again; unhide() clears its mark in the same manner. The
 * interface classes keep no state of their own and read the widget at each call. Selection changes
 * take a separate path, first to the observer and then to Qt.
 */
#include "KestraneAccessibility.h"

#include "KestraneMnemonicText.h"
#include "KestraneSelectable.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>

#include <mutex>

namespace KestraneMac::KestraneAccessibility {

namespace {

constexpr char hiddenProperty[] = "_kestraneAccessibilityHidden";
constexpr char combinedProperty[] = "_kestraneAccessibilityCombined";
constexpr char combinedActionProperty[] = "_kestraneAccessibilityCombinedAction";

class SelectableButtonAccessible final : public QAccessibleWidget {
public:
    explicit SelectableButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // KestraneSelectable is reached by a cast across from the widget, so this needs
        // dynamic_cast; if it fails, the button is simply not reported as selected.
        if (const auto* selectable = dynamic_cast<const KestraneSelectable*>(widget()))
            state.selected = selectable->isSelected();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString value = QAccessibleWidget::text(kind);
        // A name set on the button wins; only without one does its label, as KestraneMnemonicText
        // shows it, stand in.
        if (kind == QAccessible::Name && value.isEmpty())
            value = KestraneMnemonicText::shown(static_cast<QAbstractButton*>(widget())->text());
        return value;
    }

    // Replaces the base list, so the set-focus action QAccessibleWidget can offer is not listed,
    // and doAction() ignores it.
    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        // The base sets this from the focus policy, so a hidden widget that takes focus needs it
        // cleared.
        state.focusable = false;
        return state;
    }

    // Empty for every kind of text. The name stays readable through the widget's accessibleName(),
    // which KestraneActivityRow uses for its hidden avatar.
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

class CombinedAccessible final : public QAccessibleWidget {
public:
    explicit CombinedAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ListItem) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    // Overridden together with childAt(), because the base would look among the real child widgets
    // and contradict a child count of 0.
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return action() ? QStringList{pressAction()} : QStringList{}; }

    void doAction(const QString& name) override
    {
        if (QAbstractButton* button = action(); button && name == pressAction())
            button->click();
    }

private:
    // Looks the button up at each call, so it may be added, enabled or disabled after combine().
    // The name is tested first because findChild without a name would accept any button inside.
    QAbstractButton* action() const
    {
        const QString name = widget()->property(combinedActionProperty).toString();
        auto* button = name.isEmpty() ? nullptr : widget()->findChild<QAbstractButton*>(name);
        return button && button->isEnabled() ? button : nullptr;
    }
};

// The order of tests is the precedence: hidden, then combined, then selectable. Returning null
// leaves the widget to Qt's other factories.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    if (widget->property(combinedProperty).toBool())
        return new CombinedAccessible(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button && dynamic_cast<KestraneSelectable*>(button))
        return new SelectableButtonAccessible(button);
    return nullptr;
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

void hide(QWidget* widget)
{
    install();
    // Must precede the query, which may itself build and cache an interface through the factory.
    widget->setProperty(hiddenProperty, true);
    // An interface made before the mark (a name set while building) would
    // stay cached; drop it so the next query makes the hidden one.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && !dynamic_cast<HiddenAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void unhide(QWidget* widget)
{
    if (!isHidden(widget))
        return;
    // An invalid QVariant removes the dynamic property. A combined mark is left alone, so such a
    // widget becomes one element again.
    widget->setProperty(hiddenProperty, QVariant());
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && dynamic_cast<HiddenAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void combine(QWidget* widget, const QString& actionName)
{
    install();
    widget->setProperty(combinedProperty, true);
    widget->setProperty(combinedActionProperty, actionName);
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    // Calling again with another action name keeps the interface, which reads the new name from
    // the property.
    if (existing && !dynamic_cast<CombinedAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

bool isHidden(const QWidget* widget)
{
    return widget->property(hiddenProperty).toBool();
}

std::function<void(const QWidget*)>& selectionObserver()
{
    static std::function<void(const QWidget*)> observer;
    return observer;
}

void setSelectionAnnouncementObserver(std::function<void(const QWidget*)> observer)
{
    selectionObserver() = std::move(observer);
}

void announceSelectionChange(QWidget* widget)
{
    if (const auto& observer = selectionObserver())
        observer(widget);
    QAccessible::State changed;
    // In this event a set flag says which state changed, not its new value. Listeners read that
    // from the widget, so a control must update its selection before announcing it.
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace KestraneMac::KestraneAccessibility
