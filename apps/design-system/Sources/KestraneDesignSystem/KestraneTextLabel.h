#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

namespace KestraneMac {

// Plain text in one font and colour, wrapped at word boundaries to its width
// and cut to a number of lines, the last one ending in an ellipsis when the
// text does not fit. Its height follows its width.
class KestraneTextLabel final : public QWidget {
    Q_OBJECT

public:
    explicit KestraneTextLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // 0 means no limit.
    int maximumLines() const { return m_maximumLines; }
    void setMaximumLines(int lines);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn at a width.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList breakLines(int width) const;
    // Forgets the measured lines after a change of text, font or line limit.
    void textLayoutChanged();

    QString m_text;
    QColor m_color;
    int m_maximumLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;

    // Breaking text into lines is the costly part of the label, and layouts
    // ask for the same few widths over and over (size hint, the width the
    // layout gives, painting), so the last few answers are kept.
    struct MeasuredLines {
        int width = -1;
        QStringList lines;
    };
    mutable std::array<MeasuredLines, 3> m_measured;
    mutable std::size_t m_nextMeasured = 0;
    mutable std::optional<int> m_naturalWidth;
};

} // namespace KestraneMac
