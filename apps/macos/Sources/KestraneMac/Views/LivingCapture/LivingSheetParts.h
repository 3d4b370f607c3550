#pragma once

#include <QSize>
#include <QString>
#include <QUuid>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the living capture's search sheets share.
namespace KestraneMac::LivingSheetParts {

// An id text that reads as a UUID; none otherwise.
std::optional<QUuid> uuidOf(const std::optional<QString>& text);

// A window-modal sheet on the canvas colour, at least `minimum` and first
// shown at `ideal`; returns its column, inset 24 with 16 between regions.
QVBoxLayout* prepare(QDialog* sheet, const QString& objectName, const QString& title, QSize minimum, QSize ideal);

// The header row: the title (and a line under it), a flexible space, and a
// quiet button that rejects the sheet. Object names under `prefix`: title,
// subtitle and the button's `buttonName`.
QPushButton* addHeader(QDialog* sheet, QVBoxLayout* column, const QString& prefix, const QString& title,
                       const std::optional<QString>& subtitle, const QString& buttonTitle, const char* buttonName);

// A small busy indicator with its text; object name `prefix` + "progress"
// or the given name.
QWidget* progressRow(const QString& text, const QString& objectName, QWidget* parent);

// A row with a failure text and "Try again": prefix + "failure",
// "failure.text" and "retry".
struct FailureRow {
    QWidget* row = nullptr;
    QLabel* text = nullptr;
    QPushButton* retry = nullptr;
};
FailureRow failureRow(const QString& prefix, bool withSymbol, QWidget* parent);

} // namespace KestraneMac::LivingSheetParts
