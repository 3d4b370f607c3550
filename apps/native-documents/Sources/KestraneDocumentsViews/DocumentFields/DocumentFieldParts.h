#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace KestraneDocumentsViews {

// A named plain-text label of the field views in a font and colour; it
// wraps and lets clicks through to the row under it.
QLabel* documentFieldText(const QString& text, const QFont& font, const QColor& color, const QString& name,
                          QWidget* parent);
void setDocumentFieldTextColor(QLabel* label, const QColor& color);

// The delivery mark of a row or section: its symbol at the trailing end of
// a frame at least 44 wide and 28 high, all of which takes taps.
class DocumentDeliveryMark final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentDeliveryMark(const QString& symbol, const QColor& color, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {44, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace KestraneDocumentsViews
