#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <QAbstractButton>

class QLabel;

namespace KestraneDocumentsViews::CaptureStatusParts {

// A symbol of the symbol table in a fixed square, in one colour; hidden from
// assistive technologies unless told otherwise.
class SymbolView final : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, const QColor& color, int side, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    const QColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
};

// A button in plain style: no chrome of its own, its children (laid out by
// the caller) drawn as they are, the whole rectangle taking presses.
class PlainButton final : public QAbstractButton {
    Q_OBJECT

public:
    PlainButton(int minimumHeight, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A wrapping text in a font and colour.
QLabel* text(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setTextColor(QLabel* label, const QColor& color);

} // namespace KestraneDocumentsViews::CaptureStatusParts
