/*
 * Presents one pending edit as a title, an explanation and a single button, and draws that button
 * itself. The card keeps its own copy of the operation and builds its labels from it once, so a
 * changed operation needs a new card. outputRefreshWasRejected() decides both the wording and the
 * button: a rejected refresh is dismissed directly, while other edits go through confirmDiscard()
 * before the discard callback runs. The card changes no document state itself; it passes the
 * user's decision to its two callbacks.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentRecoveryCard.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KestraneDocumentsViews {

using KestraneDocuments::DocumentFailure;
using KestraneDocuments::PendingDocumentOperation;

namespace {

const QString thisMac = QStringLiteral("this Mac");

} // namespace

// A rejected output refresh is recognised before the failure is looked at, so its failure value
// does not matter here. An operation with no failure counts as invalid and, like offline and
// retryable, gets the general text after the switch.
QString DocumentRecoveryCard::title(const PendingDocumentOperation& operation)
{
    if (operation.outputRefreshWasRejected())
        return QStringLiteral("Output update unavailable");
    switch (operation.failure.value_or(DocumentFailure::invalid)) {
    case DocumentFailure::unauthorized:
        return QStringLiteral("Your access changed");
    case DocumentFailure::notFound:
        return QStringLiteral("This note is no longer available");
    case DocumentFailure::conflict:
        return QStringLiteral("This note changed on another device");
    case DocumentFailure::storage:
        return QStringLiteral("Saved edits need recovery");
    case DocumentFailure::offline:
    case DocumentFailure::retryable:
    case DocumentFailure::invalid:
        break;
    }
    return QStringLiteral("This edit couldn\u2019t be saved");
}

// Branches in the same order as title(), so both labels describe the same case; a change to one
// switch usually needs a matching change in the other. A conflict reads "Your edits are still on
// this Mac. To keep editing, load the latest version."
QString DocumentRecoveryCard::detail(const PendingDocumentOperation& operation)
{
    if (operation.outputRefreshWasRejected())
        return operation.recoveryMessage();
    switch (operation.failure.value_or(DocumentFailure::invalid)) {
    case DocumentFailure::unauthorized:
    case DocumentFailure::notFound:
        return QStringLiteral("Your edits are still on this Mac.");
    case DocumentFailure::conflict:
        return QStringLiteral("Your edits are still on ") + thisMac + QStringLiteral(". To keep editing, load the latest version.");
    case DocumentFailure::storage:
        return QStringLiteral("They have not been removed.");
    case DocumentFailure::offline:
    case DocumentFailure::retryable:
    case DocumentFailure::invalid:
        break;
    }
    return QStringLiteral("Kestrane didn\u2019t accept this change. Your edits are still on ") + thisMac + u'.';
}

DocumentRecoveryCard::DocumentRecoveryCard(PendingDocumentOperation operation, std::function<void()> dismiss,
                                           std::function<void()> discard, QWidget* parent)
    : QWidget(parent)
    , m_operation(std::move(operation))
    , m_dismiss(std::move(dismiss))
    , m_discard(std::move(discard))
{
    setObjectName(QStringLiteral("document.recovery"));
    const DocumentTheme theme = DocumentTheme::of(parent);
    // The two labels are children without a palette of their own, so they inherit this quieter
    // WindowText colour.
    QPalette quiet = palette();
    quiet.setColor(QPalette::WindowText, theme.secondary);
    setPalette(quiet);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(4);
    auto* titleLabel = new QLabel(title(m_operation), this);
    titleLabel->setObjectName(QStringLiteral("document.recovery.title"));
    titleLabel->setFont(DocumentTextStyle::subheadline(QFont::DemiBold));
    titleLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(titleLabel);
    auto* detailLabel = new QLabel(detail(m_operation), this);
    detailLabel->setObjectName(QStringLiteral("document.recovery.detail"));
    detailLabel->setFont(DocumentTextStyle::subheadline());
    // The wording may come from recoveryMessage(); as plain text, any markup-like characters in it
    // show as typed.
    detailLabel->setTextFormat(Qt::PlainText);
    detailLabel->setWordWrap(true);
    layout->addWidget(detailLabel);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    if (m_operation.outputRefreshWasRejected()) {
        m_button = new DocumentRecoveryButton(QStringLiteral("Dismiss"), theme.text, this);
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_dismiss)
                m_dismiss();
        });
    } else {
        m_button = new DocumentRecoveryButton(QStringLiteral("Discard my edits\u2026"), theme.error, this);
        m_button->setObjectName(QStringLiteral("document.recovery.discard"));
        connect(m_button, &QPushButton::clicked, this, &DocumentRecoveryCard::confirmDiscard);
    }
    row->addWidget(m_button);
    row->addStretch(1);
    layout->addLayout(row);
}

KestraneMac::KestraneAlert* DocumentRecoveryCard::discardConfirmation() const
{
    return m_confirmation;
}

// Asks before discarding; a further click while the question is open does nothing. Cancelling or
// closing the question runs neither callback.
void DocumentRecoveryCard::confirmDiscard()
{
    if (m_confirmation)
        return;
    m_confirmation = new KestraneMac::KestraneAlert(this);
    m_confirmation->setObjectName(QStringLiteral("document.recovery.confirmation"));
    m_confirmation->setWindowTitle(QStringLiteral("Discard your edits?"));
    m_confirmation->setText(QStringLiteral("Discard your edits?"));
    m_confirmation->setInformativeText(QStringLiteral(
        "Edits that haven\u2019t synced will be removed from this note, and the latest version will load."));
    QPushButton* discard = m_confirmation->addButton(QStringLiteral("Discard"), KestraneMac::KestraneAlert::Role::destructive,
                                                     QStringLiteral("document.recovery.confirm-discard"));
    m_confirmation->addButton(QStringLiteral("Cancel"), KestraneMac::KestraneAlert::Role::reject,
                              QStringLiteral("document.recovery.cancel"));
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // The alert deletes itself on close and m_confirmation is a raw pointer, so it is reset here;
    // otherwise the check above would test a dangling pointer and block the next question.
    connect(m_confirmation, &QObject::destroyed, this, [this] { m_confirmation = nullptr; });
    connect(m_confirmation, &KestraneMac::KestraneAlert::buttonClicked, this, [this, discard](QAbstractButton* clicked) {
        if (clicked == discard && m_discard)
            m_discard();
    });
    m_confirmation->open();
}

DocumentRecoveryButton::DocumentRecoveryButton(const QString& text, QColor tint, QWidget* parent)
    : QPushButton(text, parent)
    , m_tint(std::move(tint))
{
    setFont(DocumentTextStyle::body(QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Adds 32 to the text width, 16 on each side of the centred label. A font the same size as body()
// scales to 40 and is raised to 44; one half as large again gives 60.
QSize DocumentRecoveryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // 40 points at the body size, growing with the user's text size.
    const int scaled = int(std::lround(40.0 * font().pointSizeF() / DocumentTextStyle::body().pointSizeF()));
    return {metrics.horizontalAdvance(text()) + 32, std::max(44, scaled)};
}

// Replaces the stock button drawing completely. The opacity set here applies to fill, outline and
// text alike, so a pressed capsule fades as a whole.
void DocumentRecoveryButton::paintEvent(QPaintEvent*)
{
    const DocumentTheme theme = DocumentTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    // The half-pixel inset keeps the 1 wide outline, which is centred on the path, inside the
    // widget. In a button 44 high the capsule is 43 high with a radius of 21.5.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Qt::white);
    painter.setPen(QPen(theme.border, 1));
    painter.drawPath(capsule);
    painter.setPen(m_tint);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace KestraneDocumentsViews
