/*
 * Builds palettes and passes them down the widget tree through a dynamic property. install()
 * stores a shared copy on a widget; of() climbs from a widget through its parents to the first one
 * carrying the property. Without one it returns standard(), built from the application palette as
 * it is at that call.
 */
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <memory>

// Lets a QVariant hold the shared pointer; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::shared_ptr<const KestraneDocumentsViews::DocumentTheme>)

namespace KestraneDocumentsViews {

namespace {

constexpr const char* documentThemeProperty = "kestraneDocumentTheme";

} // namespace

QColor DocumentTheme::withOpacity(QColor color, qreal factor)
{
    // The factor scales the opacity the colour already has: 0.5 with a factor of 0.3 gives 0.15.
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

DocumentTheme DocumentTheme::make(QColor canvas, QColor text, QColor secondary, QColor border, QColor action,
                                  QColor actionText, QColor warning, std::optional<QColor> warningBackground,
                                  std::optional<QColor> warningMark, QColor success, QColor inset, QColor error,
                                  QColor quiet, std::optional<QColor> editable)
{
    DocumentTheme theme;
    theme.canvas = canvas;
    theme.text = text;
    theme.secondary = secondary;
    theme.border = border;
    theme.action = action;
    theme.actionText = actionText;
    theme.success = success;
    theme.inset = inset;
    theme.error = error;
    theme.quiet = quiet;
    theme.warning = warning;
    // The tints derive from the colours passed in, so a host that gives just warning and action
    // still gets matching backgrounds.
    theme.warningBackground = warningBackground.value_or(withOpacity(warning, 0.16));
    theme.warningMark = warningMark.value_or(warning);
    theme.editable = editable.value_or(withOpacity(action, 0.12));
    return theme;
}

DocumentTheme DocumentTheme::standard()
{
    const QPalette palette = QApplication::palette();
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor orange(0xff, 0x95, 0x00);
    return make(Qt::transparent, primary, secondary, withOpacity(secondary, 0.3), accent, Qt::white, orange,
                std::nullopt, std::nullopt, QColor(0x34, 0xc7, 0x59), withOpacity(secondary, 0.1),
                QColor(0xff, 0x3b, 0x30), accent, std::nullopt);
}

void DocumentTheme::install(QWidget* widget, const DocumentTheme& theme)
{
    // The property holds its own immutable copy, so later changes to the caller's theme show only
    // after another install().
    widget->setProperty(documentThemeProperty,
                        QVariant::fromValue(std::make_shared<const DocumentTheme>(theme)));
    widget->update();
}

DocumentTheme DocumentTheme::of(const QWidget* widget)
{
    // parentWidget() also leads out of a window, so a dialog with a parent widget finds the
    // palette installed around that parent.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(documentThemeProperty);
        if (value.isValid())
            return *value.value<std::shared_ptr<const DocumentTheme>>();
    }
    return standard();
}

} // namespace KestraneDocumentsViews
