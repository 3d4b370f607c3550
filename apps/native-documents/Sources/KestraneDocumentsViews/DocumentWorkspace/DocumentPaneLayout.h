#pragma once

#include <QLayout>
#include <QList>

namespace KestraneDocumentsViews {

// Holds several document panes but measures and places only the one at
// `selectedIndex`: the container takes that pane's size, not the largest
// pane's. An index outside the children gives a zero size and places
// nothing. Hiding the other panes is the owner's concern.
class DocumentPaneLayout final : public QLayout {
    Q_OBJECT

public:
    explicit DocumentPaneLayout(QWidget* parent = nullptr);
    ~DocumentPaneLayout() override;

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* selected() const;

    QList<QLayoutItem*> m_items;
    int m_selectedIndex = 0;
};

} // namespace KestraneDocumentsViews
