#pragma once

#include <QColor>

#include <optional>

class QWidget;

namespace KestraneDocumentsViews {

// The palette every view of the documents package draws with. A host installs
// one on a widget; the views inside read the nearest installed palette, or
// the default built from the application palette when none is installed.
struct DocumentTheme {
    QColor canvas;
    QColor text;
    QColor secondary;
    QColor border;
    QColor action;
    QColor actionText;
    QColor success;
    QColor inset;
    QColor error;
    QColor quiet;
    QColor warning;
    QColor warningBackground;
    QColor warningMark;
    QColor editable;

    // Arguments in the order hosts pass them; a missing warning background,
    // warning mark or editable tint is derived from warning and action.
    static DocumentTheme make(QColor canvas, QColor text, QColor secondary, QColor border, QColor action,
                              QColor actionText, QColor warning, std::optional<QColor> warningBackground,
                              std::optional<QColor> warningMark, QColor success, QColor inset, QColor error,
                              QColor quiet, std::optional<QColor> editable);

    // The palette of semantic colours of the current application palette.
    static DocumentTheme standard();

    // Installs a palette on a widget for it and everything inside it.
    static void install(QWidget* widget, const DocumentTheme& theme);
    // The palette the nearest ancestor (the widget included) installed, else standard().
    static DocumentTheme of(const QWidget* widget);

    // A colour with its opacity multiplied by a factor.
    static QColor withOpacity(QColor color, qreal factor);
};

} // namespace KestraneDocumentsViews
