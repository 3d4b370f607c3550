/*
 * Keeps a sheet's pages in a stack and makes the title and Back button follow the top page. The
 * titles run parallel to the pages, so both are added and removed together. Pushing and going back
 * change the pages first, then refresh the title and button from the new count, and announce the
 * change last.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>

#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QPointer>

namespace KestraneDocumentsViews {

DocumentSheetStack::DocumentSheetStack(QWidget* root, const QString& rootTitle, QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("document.sheet-stack"));
    addWidget(root);
    m_titles.push_back(rootTitle);
}

DocumentSheetStack* DocumentSheetStack::containing(const QWidget* widget)
{
    // Starts at the parent, so a stack asked about itself finds an outer one.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<DocumentSheetStack*>(w))
            return stack;
    }
    return nullptr;
}

void DocumentSheetStack::push(QWidget* page, const QString& title)
{
    addWidget(page);
    m_titles.push_back(title);
    setCurrentWidget(page);
    showTitle();
    emit pageChanged();
}

void DocumentSheetStack::back()
{
    // The root stays, so m_titles is never emptied.
    if (count() <= 1)
        return;
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->hide();
    // Deferred, so a handler still running inside the page can finish.
    top->deleteLater();
    m_titles.pop_back();
    setCurrentIndex(count() - 1);
    showTitle();
    emit pageChanged();
}

void DocumentSheetStack::showTitle()
{
    KestraneSheetFrame* frame = KestraneSheetFrame::containing(this);
    // One button serves every depth above the root: going from two pages to three adds none.
    if (count() > 1 && !m_back) {
        auto* back = new DocumentQuietButton(QStringLiteral("Back"));
        back->setObjectName(QStringLiteral("document.back"));
        QPointer<DocumentSheetStack> self(this);
        connect(back, &QPushButton::clicked, this, [self] {
            if (self)
                self->back();
        });
        m_back = back;
        if (frame)
            frame->setCancellationItem(back);
        else
            back->setParent(this); // a stack shown on its own keeps the button
    } else if (count() == 1 && m_back) {
        if (frame)
            frame->setCancellationItem(nullptr);
        else
            m_back->deleteLater();
        m_back = nullptr;
    }
    if (frame)
        frame->setTitle(m_titles.back());
}

} // namespace KestraneDocumentsViews
