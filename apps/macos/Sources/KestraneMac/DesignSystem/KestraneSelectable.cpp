/*
 * Presents buttons that implement KestraneSelectable to assistive technology as selectable, with
 * their current selection and a press action. Once installAccessibility has registered the
 * factory, Qt calls it when it needs an object's interface, and it answers only for such buttons.
 * The selection is read from the widget at each query, so no copy can go stale.
 */
#include "KestraneSelectable.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace KestraneMac {

namespace {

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
        // Falls back to the button's own text when the base class finds no name.
        if (kind == QAccessible::Name && value.isEmpty())
            value = static_cast<QAbstractButton*>(widget())->text();
        return value;
    }

    // Replaces the base class's list, so pressing is the only action offered.
    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<QAbstractButton*>(widget())->click();
    }
};

QAccessibleInterface* selectableFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && dynamic_cast<KestraneSelectable*>(button))
        return new SelectableButtonAccessible(button);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

void KestraneSelectable::installAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(selectableFactory); });
}

} // namespace KestraneMac
