#pragma once

#include <QColor>
#include <QTextDocumentFragment>
#include <QWidget>

class QTextDocument;

namespace KestraneMac {

// Read-only rich text (inline styles and links) wrapped to the view's width.
// Text without a font or colour of its own takes the view's font and colour;
// a click on a link reports the link, which the owner resolves. The text is
// not selectable.
class KestraneAttributedTextView final : public QWidget {
    Q_OBJECT

public:
    explicit KestraneAttributedTextView(QWidget* parent = nullptr);

    void setText(const QTextDocumentFragment& text);
    QTextDocumentFragment text() const;
    QString plainText() const;
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // Extra space between lines, in points.
    qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal spacing);

    const QTextDocument* document() const { return m_document; }
    // The link under a point, or empty.
    QString linkAt(const QPointF& point) const;
    // Where a text position is drawn (the middle of its character cell), for
    // callers that point at a word.
    QPointF pointOfPosition(int position) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QString& link);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLayoutFormats();
    void layOut(qreal width) const;

    QTextDocument* m_document;
    QColor m_color;
    qreal m_lineSpacing = 0;
    QString m_pressedLink;
};

} // namespace KestraneMac
