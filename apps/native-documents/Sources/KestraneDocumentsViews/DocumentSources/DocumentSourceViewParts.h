#pragma once

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <QFont>
#include <QString>

#include <functional>

class QLayout;
class QObject;
class QScrollArea;
class QWidget;

// Small pieces the source, publication and delivery sheets share.
namespace KestraneDocumentsViews::DocumentSourceViewParts {

// A 1-point rule in the border colour.
QWidget* hairline(const DocumentTheme& theme);
// A plain widget outlined by a rounded 1-point hairline in the border colour.
QWidget* outlinedCard(const DocumentTheme& theme, qreal cornerRadius = 12);
// Removes and deletes (later) every item of a layout.
void clearLayout(QLayout* layout);
// A frameless scroll area whose page follows its width.
QScrollArea* scrollPage(QWidget* page);
// An indeterminate progress indicator with an accessible name.
QWidget* progress(const QString& accessibleName, int maximumWidth);
// A symbol before a wrapping text; the text is named `name` + ".text".
QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                     const QString& name, int symbolSide = 14);
// Runs `rebuild` once after a burst of changes, on the next turn of the loop.
std::function<void()> coalesced(QObject* owner, std::function<void()> rebuild);

} // namespace KestraneDocumentsViews::DocumentSourceViewParts
