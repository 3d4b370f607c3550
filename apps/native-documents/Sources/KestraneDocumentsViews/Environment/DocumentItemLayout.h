#pragma once

#include <QLayout>

#include <vector>

namespace KestraneDocumentsViews {

// A layout that keeps its items in a list and leaves the arrangement to its
// subclass: the item bookkeeping the package's wrapping layouts share.
class DocumentItemLayout : public QLayout {
    Q_OBJECT

public:
    explicit DocumentItemLayout(QWidget* parent = nullptr);
    ~DocumentItemLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    bool hasHeightForWidth() const override { return true; }
    Qt::Orientations expandingDirections() const override { return {}; }

protected:
    const std::vector<QLayoutItem*>& items() const { return m_items; }

private:
    std::vector<QLayoutItem*> m_items;
};

} // namespace KestraneDocumentsViews
