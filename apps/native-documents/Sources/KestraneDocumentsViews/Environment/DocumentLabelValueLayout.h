#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>

#include <optional>

namespace KestraneDocumentsViews {

// A field's label and its value: side by side, sharing their first text
// baseline, when both fit the width; otherwise the value under the label at
// the full width. Holds exactly two items, the label first; with any other
// count it reports spacing x 0 and places nothing.
class DocumentLabelValueLayout final : public QLayout {
    Q_OBJECT

public:
    DocumentLabelValueLayout(qreal spacing, qreal lineGap, QWidget* parent = nullptr);
    ~DocumentLabelValueLayout() override;

    qreal labelSpacing() const { return m_spacing; }
    qreal lineGap() const { return m_lineGap; }

    struct Arrangement {
        QSizeF label{0, 0};
        QSizeF value{0, 0};
        bool isInline = true;
    };
    // The sizes and the choice for a proposed width; none measures ideal sizes.
    Arrangement arrangement(std::optional<qreal> width) const;
    QSizeF sizeThatFits(std::optional<qreal> width) const;

    // A widget's first text baseline below its top: for a label, its top
    // margin plus the first line's ascent.
    static qreal firstBaseline(const QWidget* widget, const QSizeF& size);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    qreal m_spacing;
    qreal m_lineGap;
    QList<QLayoutItem*> m_items;
};

} // namespace KestraneDocumentsViews
