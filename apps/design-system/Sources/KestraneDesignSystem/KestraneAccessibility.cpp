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

class SelectableButtonAccessible final : public QAccessibleWidget {
public:
    explicit SelectableButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        if (const auto* selectable = dynamic_cast<const KestraneSelectable*>(widget()))
            state.selected = selectable->isSelected();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString value = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && value.isEmpty())
            value = KestraneMnemonicText::shown(static_cast<QAbstractButton*>(widget())->text());
        return value;
    }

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
        state.focusable = false;
        return state;
    }

    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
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
    widget->setProperty(hiddenProperty, QVariant());
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (existing && dynamic_cast<HiddenAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

bool isHidden(const QWidget* widget)
{
    return widget->property(hiddenProperty).toBool();
}

void announceSelectionChange(QWidget* widget)
{
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace KestraneMac::KestraneAccessibility
