/*
 * Builds the modal sheet around a content widget: a title bar, the content below it, and one path
 * by which closing is decided. The close button calls requestClose(), which puts the discard
 * question while the options say dirty and otherwise goes on to finishClose(); that runs the
 * host's onClose or, without one, dismiss(). Escape and the window's close enter through reject()
 * and join the same path, unless blocksSwipe decides for them. The confirm pill is created on
 * first need, and updateConfirm() carries later changes of m_options.confirm to the button and to
 * the sheet's keys.
 */
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace KestraneSheetFrameDetail {

// The confirm pill: the title (and a busy mark) on a capsule.
class SheetConfirmPill final : public QPushButton {
public:
    // The font is set on the widget itself, so that sizeHint() measures with the same weight that
    // paintEvent() draws.
    explicit SheetConfirmPill(QWidget* parent) : QPushButton(parent)
    {
        QFont semibold = font();
        semibold.setWeight(QFont::DemiBold);
        setFont(semibold);
        setCursor(Qt::PointingHandCursor);
    }
    void setBusy(bool busy)
    {
        // Repaints but does not tell the layout that the width changed; updateConfirm() follows up
        // with updateGeometry().
        m_busy = busy;
        update();
    }
    bool busy() const { return m_busy; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // 32 is the 16 inset on both sides and 20 is the 14 wide busy arc plus a gap of 6, so a
        // title 60 wide asks for 92, or 112 while busy. The height of 44 leaves 4 above and below
        // the 36 high capsule.
        return {metrics.horizontalAdvance(text()) + 32 + (m_busy ? 20 : 0), 44};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DocumentTheme theme = DocumentTheme::of(this);
        // updateConfirm() disables the pill while it is busy, so the enabled state alone would
        // draw running work in the greyed colours.
        const bool lit = isEnabled() || m_busy;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(0, 4, width(), 36);
        painter.setPen(Qt::NoPen);
        painter.setBrush(lit ? theme.action : theme.inset);
        painter.drawRoundedRect(capsule, 18, 18);
        painter.setPen(lit ? theme.actionText : theme.secondary);
        QRectF label = capsule.adjusted(16, 0, -16, 0);
        if (m_busy) {
            // Angles count in sixteenths of a degree, so this is a still three-quarter circle. The
            // title then centres in what remains to its right.
            painter.drawArc(QRectF(label.left(), capsule.center().y() - 7, 14, 14), 0, 270 * 16);
            label.setLeft(label.left() + 20);
        }
        painter.drawText(label, Qt::AlignCenter, text());
    }

private:
    bool m_busy = false;
};

} // namespace KestraneSheetFrameDetail

KestraneSheetCloseButton::KestraneSheetCloseButton(std::optional<DocumentTheme> theme,
                                                   const std::optional<QString>& identifier, QWidget* parent)
    : QPushButton(parent)
    , m_theme(std::move(theme))
{
    setFixedSize(44, 44);
    setObjectName(identifier.value_or(QStringLiteral("sheet.close")));
    setAccessibleName(QStringLiteral("Close"));
    setCursor(Qt::PointingHandCursor);
}

void KestraneSheetCloseButton::paintEvent(QPaintEvent*)
{
    // Looked up at paint time rather than stored, so a button without its own theme follows
    // whatever is installed around it when it draws.
    const DocumentTheme theme = m_theme.value_or(DocumentTheme::of(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(4, 4, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.inset);
    painter.drawEllipse(circle);
    KestraneSymbol::paint(painter, QStringLiteral("xmark"), circle.adjusted(11, 11, -11, -11), theme.text);
}


// The content must not be null, since it is reparented without a check. The options are moved into
// m_options first, so the body has to read them from there and not from the parameter.
KestraneSheetFrame::KestraneSheetFrame(QWidget* content, const QString& title, Options options, QWidget* parent)
    : QDialog(parent)
    , m_content(content)
    , m_options(std::move(options))
{
    setModal(true);
    setWindowTitle(title);
    setObjectName(QStringLiteral("sheet"));
    // The sheet's own parts and any content reading the installed palette
    // draw with the environment handed in.
    if (m_options.environment)
        DocumentTheme::install(this, m_options.environment->documentTheme);
    const DocumentTheme theme = m_options.environment ? m_options.environment->documentTheme : DocumentTheme::of(parent);
    // The sheet paints an opaque background of the palette's canvas (over the
    // window colour when the canvas is clear).
    setAutoFillBackground(true);
    if (theme.canvas.alpha() > 0) {
        QPalette background = palette();
        background.setColor(QPalette::Window, theme.canvas);
        setPalette(background);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    auto* header = new QHBoxLayout();
    m_header = header;
    m_closeButton = new KestraneSheetCloseButton(std::nullopt, m_options.closeIdentifier, this);
    connect(m_closeButton, &QPushButton::clicked, this, &KestraneSheetFrame::requestClose);
    header->addWidget(m_closeButton);
    m_title = new QLabel(title, this);
    // Plain text keeps a title that contains markup characters from being rendered as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("sheet.title"));
    QFont headline = m_title->font();
    headline.setWeight(QFont::DemiBold);
    m_title->setFont(headline);
    m_title->setAlignment(Qt::AlignCenter);
    header->addWidget(m_title, 1);
    m_trailing = new QHBoxLayout();
    m_trailing->setSpacing(6);
    header->addLayout(m_trailing);
    layout->addLayout(header);
    content->setParent(this);
    layout->addWidget(content, 1);
    // No primary button exists yet; updateConfirm() below names one when the options hold a
    // confirm.
    KestraneMac::KestraneSheetKeys::install(this, nullptr);
    // Escape and the window's close take reject(), which asks while the host
    // says the sheet is dirty.
    KestraneMac::KestraneSheetKeys::letEscapeClose(this);
    updateConfirm();

    switch (m_options.size) {
    case KestraneSheetSize::fit:
        // The dialog then follows its layout's size hint, so it grows and shrinks with the content
        // and the user cannot resize it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        break;
    case KestraneSheetSize::halfThenFull:
        resize(560, 420);
        break;
    case KestraneSheetSize::full:
        resize(560, 760);
        break;
    }
}

// The search starts at the widget itself, so a frame finds itself, nested sheets yield the
// innermost one, and null gives null.
KestraneSheetFrame* KestraneSheetFrame::containing(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<KestraneSheetFrame*>(const_cast<QWidget*>(w)))
            return frame;
    }
    return nullptr;
}

// The flag is read at the next request to close; a discard question already showing is not
// withdrawn.
void KestraneSheetFrame::setDirty(bool isDirty)
{
    m_options.isDirty = isDirty;
}

void KestraneSheetFrame::setConfirm(std::optional<KestraneSheetConfirm> confirm)
{
    m_options.confirm = std::move(confirm);
    updateConfirm();
}

void KestraneSheetFrame::setToolbarItem(QWidget* item)
{
    item->setParent(this);
    // Index 0 keeps the item left of the confirm pill, whichever of the two came first. Earlier
    // items stay, to the right of the new one.
    m_trailing->insertWidget(0, item);
}

void KestraneSheetFrame::setCancellationItem(QWidget* item)
{
    // Without this return, passing the current item again would schedule the deletion of the very
    // widget being placed.
    if (m_cancellationItem == item)
        return;
    if (m_cancellationItem) {
        m_header->removeWidget(m_cancellationItem);
        m_cancellationItem->hide();
        // The sheet disposes of the replaced item, so a caller must not reuse it. The delayed
        // deletion lets a back button be swapped from within its own click handler.
        m_cancellationItem->deleteLater();
    }
    m_cancellationItem = item;
    if (item) {
        item->setParent(this);
        m_header->insertWidget(0, item);
        item->show();
        // Never what Return presses.
        if (auto* button = qobject_cast<QPushButton*>(item))
            button->setAutoDefault(false);
    }
    m_closeButton->setVisible(!item);
}

void KestraneSheetFrame::setTitle(const QString& title)
{
    setWindowTitle(title);
    m_title->setText(title);
}

void KestraneSheetFrame::updateConfirm()
{
    // The pill is hidden, not deleted, and is taken up again by the next confirm. The keys must
    // let go of it too, or they would still point at a hidden button.
    if (!m_options.confirm) {
        if (m_confirmButton)
            m_confirmButton->hide();
        KestraneMac::KestraneSheetKeys::setPrimary(this, nullptr);
        return;
    }
    // The cast holds because m_confirmButton is assigned nothing but a SheetConfirmPill, just
    // below; it is null until then.
    auto* pill = static_cast<KestraneSheetFrameDetail::SheetConfirmPill*>(m_confirmButton);
    if (!pill) {
        pill = new KestraneSheetFrameDetail::SheetConfirmPill(this);
        m_confirmButton = pill;
        m_trailing->addWidget(pill);
        // Connected once. The handler reads m_options at click time, so a later setConfirm()
        // changes the action without a new connection.
        connect(pill, &QPushButton::clicked, this, [this] {
            if (m_options.confirm && m_options.confirm->action)
                m_options.confirm->action();
        });
    }
    const KestraneSheetConfirm& confirm = *m_options.confirm;
    pill->setText(confirm.title);
    pill->setObjectName(confirm.identifier.value_or(QStringLiteral("sheet.confirm")));
    pill->setBusy(confirm.isBusy);
    // Busy wins over enabled, so work in progress cannot be started a second time from the pill.
    pill->setEnabled(confirm.isEnabled && !confirm.isBusy);
    pill->show();
    pill->updateGeometry();
    KestraneMac::KestraneSheetKeys::setPrimary(this, pill);
}

void KestraneSheetFrame::requestClose()
{
    if (m_options.isDirty) {
        // One question at a time: repeated requests while it shows are dropped. The destroyed
        // connection below clears the pointer, which lets a later request ask again.
        if (m_discardConfirmation)
            return;
        m_discardConfirmation = KestraneMac::KestraneSheetKeys::confirmDiscard(this, [this] { finishClose(); });
        connect(m_discardConfirmation, &QObject::destroyed, this, [this] { m_discardConfirmation = nullptr; });
        return;
    }
    finishClose();
}

// With onClose set the sheet stays up until the host acts; nothing here hides it.
void KestraneSheetFrame::finishClose()
{
    if (m_options.onClose)
        m_options.onClose();
    else
        dismiss();
}

// The flag marks the span of done(), so that a reject() arriving meanwhile goes to QDialog and
// does not start another request to close.
void KestraneSheetFrame::dismiss()
{
    m_dismissing = true;
    done(QDialog::Rejected);
    m_dismissing = false;
}

void KestraneSheetFrame::reject()
{
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    // Escape and the window's close take the close button's way out, so the
    // host learns of it and typed text is asked about; a host's blocksSwipe
    // decides instead whether they may close at all, and then without asking.
    if (!m_options.blocksSwipe)
        requestClose();
    else if (!*m_options.blocksSwipe)
        finishClose();
}

} // namespace KestraneDocumentsViews
