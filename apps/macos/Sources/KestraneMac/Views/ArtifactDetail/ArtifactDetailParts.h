#pragma once

#include <QFont>
#include <QString>

class QProgressBar;
class QWidget;

// The text styles and small pieces the detail page's blocks share.
namespace KestraneMac::ArtifactDetailParts {

QFont title2();   // 17 bold
QFont headline(); // 13 semibold
QFont body();     // 13 regular
QFont callout();  // 12 regular
QFont caption();  // 10 regular
// Section headings and small captions: 10 bold, letter tracking 0.7 (shown upper-cased).
QFont sectionCaption();

// A progress bar tinted with the interactive fill; indeterminate without a value.
QProgressBar* progressBar(const QString& objectName, QWidget* parent);

} // namespace KestraneMac::ArtifactDetailParts
