/*
 * Turns one list item into the strings of a feed row and lays them out as labels above a hairline.
 * The static function texts runs first, in the constructor's initializer list, and its result is
 * kept in m_texts; the labels and the accessible name are built once from that copy. A changed
 * item or selection therefore needs a new row. Painting reads nothing but the selection flag, to
 * choose the background.
 */
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedRow.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

KestraneTextLabel* feedRowCaption(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new KestraneTextLabel(text, parent);
    label->setObjectName(name);
    label->setFont(KestraneFont::system(10));
    label->setColor(KestraneColor::textSecondary());
    label->setMaximumLines(1);
    return label;
}

} // namespace

LivingArtifactFeedRow::Texts LivingArtifactFeedRow::texts(const ArtifactListItem& item, const QLocale& locale,
                                                          const QTimeZone& timeZone)
{
    Texts texts;
    texts.status = item.status();
    // Stays invalid when the item has neither an artifact nor a pending capture; the title is then
    // empty too, and the formatter is still called with this date.
    QDateTime date;
    if (const Artifact* artifact = item.artifact()) {
        texts.title = artifact->title;
        if (artifact->reportingDate)
            texts.reporting = QStringLiteral("Reporting ") + *artifact->reportingDate;
        date = artifact->displayDate();
    } else if (const PendingCapture* pending = item.pendingCapture()) {
        texts.title = pending->title;
        date = pending->createdAt.dateTime();
    }
    texts.date = KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).abbreviatedMonthDay(date);
    return texts;
}

LivingArtifactFeedRow::LivingArtifactFeedRow(const ArtifactListItem& item, bool selected, const QLocale& locale,
                                             const QTimeZone& timeZone, QWidget* parent)
    : QWidget(parent), m_texts(texts(item, locale, timeZone)), m_selected(selected)
{
    setObjectName(QStringLiteral("livingFeed.row"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 12, 8, 0);
    stack->setSpacing(5);

    m_title = new KestraneTextLabel(m_texts.title, this);
    m_title->setObjectName(QStringLiteral("livingFeed.row.title"));
    m_title->setFont(KestraneFont::ktInterfaceEmphasis());
    m_title->setColor(KestraneColor::textPrimary());
    m_title->setMaximumLines(2);
    stack->addWidget(m_title);

    if (m_texts.reporting)
        stack->addWidget(feedRowCaption(*m_texts.reporting, QStringLiteral("livingFeed.row.reporting"), this));

    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    statusLine->addWidget(feedRowCaption(m_texts.status, QStringLiteral("livingFeed.row.status"), this), 1,
                          Qt::AlignVCenter);
    auto* date = feedRowCaption(m_texts.date, QStringLiteral("livingFeed.row.date"), this);
    date->setAlignment(Qt::AlignRight);
    statusLine->addWidget(date, 0, Qt::AlignVCenter);
    stack->addLayout(statusLine);

    // The layout's own spacing of 5 already lies between the status line and the divider, so 8 - 5
    // = 3 is added for a gap of 8. Changing the spacing above keeps that gap.
    stack->addSpacing(8 - stack->spacing());
    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("livingFeed.row.divider"));
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, KestraneColor::borderHairline());
    divider->setPalette(dividerPalette);
    // A plain child QWidget does not paint its palette's Window colour by itself; without
    // auto-fill the line would not show.
    divider->setAutoFillBackground(true);
    stack->addWidget(divider);

    // One element for assistive technology: every text of the row.
    QStringList spoken{m_texts.title};
    if (m_texts.reporting)
        spoken << *m_texts.reporting;
    spoken << m_texts.status << m_texts.date;
    // With the title "Sync", the status "Ready" and no reporting date, the name is "Sync, Ready, "
    // followed by the day.
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LivingArtifactFeedRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_selected ? KestraneColor::surfaceInset() : KestraneColor::canvas());
}

} // namespace KestraneMac
