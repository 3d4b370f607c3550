#pragma once

#include <QFont>

namespace KestraneDocumentsViews {

// The named text styles the document views draw with, on the design
// system's type scale (desktop sizes).
namespace DocumentTextStyle {
QFont body(QFont::Weight weight = QFont::Normal);
QFont callout(QFont::Weight weight = QFont::Normal);
QFont subheadline(QFont::Weight weight = QFont::Normal);
QFont headline();
QFont title2(QFont::Weight weight = QFont::Normal);
QFont title3(QFont::Weight weight = QFont::Normal);
QFont footnote(QFont::Weight weight = QFont::Normal);
QFont caption(QFont::Weight weight = QFont::Normal);
} // namespace DocumentTextStyle

} // namespace KestraneDocumentsViews
