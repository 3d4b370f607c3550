/*
 * Fills a popup with one capture's hidden items, taken from the view model's projection. The
 * constructor builds the fixed parts once; the rows between them are discarded and rebuilt by
 * refresh() whenever the projection or the access level changes. A click on a row's button only
 * passes a request to the coordinator, and the row goes when a later projection no longer lists
 * the item. Hiding the popup emits dismissed().
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace KestraneMac {


CaptureGuideHiddenPopover::CaptureGuideHiddenPopover(CaptureGuideViewEnvironment environment, QString captureID, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
{
    setObjectName(QStringLiteral("captureGuideHiddenPopover"));
    setFixedWidth(340);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::surfaceRaised());
    setPalette(palette);
    setFrameShape(QFrame::StyledPanel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(ScreenParts::text(QStringLiteral("Hidden items"), KestraneFont::system(13, QFont::DemiBold),
                                        KestraneColor::textHeading(), QStringLiteral("captureGuideHidden.title"), this));
    m_empty = ScreenParts::text(QStringLiteral("No hidden items"), KestraneFont::system(12), KestraneColor::textSecondary(),
                                QStringLiteral("captureGuideHidden.empty"), this);
    column->addWidget(m_empty);
    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("captureGuideHidden.rows"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    column->addWidget(rows);
    column->addWidget(ScreenParts::text(QStringLiteral("Hidden items remain available to Kestrane as context. You can restore them "
                                                       "at any time."),
                                        KestraneFont::system(11), KestraneColor::textSecondary(),
                                        QStringLiteral("captureGuideHidden.note"), this));
    // The column's SetFixedSize constraint takes the popup's size from its content, so the width
    // of 340 has to come from the children: 340 less the two side margins of 16 leaves 308 for
    // each. The loop reaches only what is already in the column, so a widget added after it would
    // keep its own width.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            widget->setFixedWidth(340 - 32);

    // Without a coordinator m_model stays null, and refresh() then shows the empty text. The
    // projection decides which rows exist and the access level whether their buttons work, so both
    // signals lead to a rebuild.
    if (m_environment.coordinator) {
        m_model = m_environment.coordinator->model(m_captureID);
        connect(m_model, &CaptureGuideViewModel::projectionChanged, this, &CaptureGuideHiddenPopover::refresh);
        connect(m_model, &CaptureGuideViewModel::accessChanged, this, &CaptureGuideHiddenPopover::refresh);
    }
    refresh();
}

void CaptureGuideHiddenPopover::refresh()
{
    // takeAt() gives up the layout item but leaves its widget alive, so both are disposed of here.
    // The widget is deleted later because this can run inside a click on that row's own button,
    // should restore() change the projection before it returns; hiding it keeps the old row from
    // showing until then.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::vector<CaptureGuideItem> hidden = m_model ? m_model->projection().snapshot.hiddenItems() : std::vector<CaptureGuideItem>{};
    // Without owner access the items are still listed, but their buttons are disabled.
    const bool canRestore = m_model && m_model->access() == CaptureGuideViewModel::Access::owner;
    m_empty->setVisible(hidden.empty());
    for (const CaptureGuideItem& item : hidden) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("captureGuideHidden.row"));
        row->setProperty("itemID", item.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* title = ScreenParts::text(item.title, KestraneFont::system(12), KestraneColor::textPrimary(),
                                        QStringLiteral("captureGuideHidden.itemTitle"), row);
        line->addWidget(title, 1, Qt::AlignTop);
        line->addSpacing(8);
        auto* restore = new QPushButton(QStringLiteral("Restore"), row);
        restore->setObjectName(QStringLiteral("captureGuideHidden.restore"));
        restore->setEnabled(canRestore);
        // The handler needs its own copy of the id, since item refers into a local vector that is
        // gone when refresh() returns.
        const QString itemID = item.id;
        connect(restore, &QPushButton::clicked, this, [this, itemID] {
            if (m_environment.coordinator)
                m_environment.coordinator->restore(m_captureID, itemID);
        });
        line->addWidget(restore, 0, Qt::AlignTop);
        m_rows->addWidget(row);
        // The row is shown after addWidget() has given it a parent, as a widget without one would
        // open as a separate window. It must also come before adjustSize(), because layouts leave
        // hidden widgets out of their size.
        row->show();
    }
    adjustSize();
}

void CaptureGuideHiddenPopover::showBelow(QWidget* anchor)
{
    // The size is settled first because the position depends on width(). With the anchor's middle
    // at x 550 and a width of 340, the left edge lands at 550 - 170 = 380.
    adjustSize();
    const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    move(bottom.x() - width() / 2, bottom.y());
    show();
}

// A Qt::Popup window closes by itself on a click outside it, so the signal is tied to the hide
// event and not to a button.
void CaptureGuideHiddenPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

} // namespace KestraneMac
