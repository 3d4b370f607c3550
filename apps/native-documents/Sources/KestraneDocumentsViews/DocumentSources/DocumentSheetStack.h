#pragma once

#include <QStackedWidget>
#include <QString>

#include <vector>

class QAbstractButton;

namespace KestraneDocumentsViews {

// The pages of a sheet: a root page and pages pushed over it. While a page is
// pushed the sheet's title is the page's and a back button ("document.back")
// leads to the page below.
class DocumentSheetStack final : public QStackedWidget {
    Q_OBJECT

public:
    // Takes ownership of the root.
    DocumentSheetStack(QWidget* root, const QString& rootTitle, QWidget* parent = nullptr);

    // Takes ownership of the page.
    void push(QWidget* page, const QString& title);
    void back();
    int depth() const { return count(); }
    QString title() const { return m_titles.back(); }
    QAbstractButton* backButton() const { return m_back; }

    // The stack a widget sits in, if any.
    static DocumentSheetStack* containing(const QWidget* widget);

signals:
    // A page was pushed or popped.
    void pageChanged();

private:
    void showTitle();

    std::vector<QString> m_titles;
    QAbstractButton* m_back = nullptr;
};

} // namespace KestraneDocumentsViews
