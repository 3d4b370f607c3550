/*
 * Frames a block of a note's page in a titled card, and builds the fixed card that stands in while
 * notes are being written. Both constructors fill a plain inner widget first and hand it to a
 * KestraneCard as their last step. Whether a section has an action button is settled in its
 * constructor; the later setters only rename the parts or change the heading text, so code that
 * uses the button has to allow for its absence.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactDocumentSection.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

ArtifactDocumentSection::ArtifactDocumentSection(const QString& label, const QString& systemImage,
                                                 std::optional<QString> actionTitle, std::function<void()> action,
                                                 QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingRow->addWidget(ScreenParts::symbol(systemImage, 12, KestraneColor::interactiveFill(), inner));
    m_heading = ScreenParts::label(label.toUpper(), ArtifactDetailParts::sectionCaption(), KestraneColor::interactiveFill(),
                                   QString(), inner);
    headingRow->addWidget(m_heading);
    headingRow->addStretch(1);
    // A title without a callback, or an empty callback, leaves m_action null. setSectionName()
    // tests for that before naming the button, and callers of actionButton() must do the same.
    if (actionTitle && action) {
        m_action = ScreenParts::quietButton(*actionTitle, QString(), inner);
        QFont font = ArtifactDetailParts::caption();
        font.setWeight(QFont::DemiBold);
        m_action->setFont(font);
        m_action->setMinimumHeight(32);
        m_action->setAccessibleName(actionAccessibilityLabel(*actionTitle, label));
        // The callback is moved into the connection, so nothing below this point may use action.
        connect(m_action, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        headingRow->addWidget(m_action);
    }
    column->addLayout(headingRow);
    // Null content gives a card with only its heading row. Otherwise the content becomes a child
    // of the inner widget and is deleted along with it, so the caller must not delete it as well.
    if (content) {
        content->setParent(inner);
        column->addWidget(content);
    }
    outer->addWidget(new KestraneCard(inner, 20, 1.0, this));
}

void ArtifactDocumentSection::setSectionName(const QString& name)
{
    setObjectName(name);
    m_heading->setObjectName(name + QStringLiteral(".heading"));
    if (m_action)
        m_action->setObjectName(name + QStringLiteral(".action"));
}

QString ArtifactDocumentSection::heading() const
{
    return m_heading->text();
}

void ArtifactDocumentSection::setHeading(const QString& label)
{
    m_heading->setText(label.toUpper());
}

// Only the label is lower-cased, so the action's own capitals survive: "Copy" on "Action Items"
// reads "Copy action items".
QString ArtifactDocumentSection::actionAccessibilityLabel(const QString& actionTitle, const QString& label)
{
    return actionTitle + QLatin1Char(' ') + label.toLower();
}

ArtifactProcessingCard::ArtifactProcessingCard(QWidget* parent) : QWidget(parent)
{
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("processingCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* spinner = Parts::progressBar(QStringLiteral("processingCard.progress"), inner);
    // An empty range from 0 to 0 is how QProgressBar shows a moving busy indicator, as there is no
    // percentage to report here.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(32);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ScreenParts::label(QStringLiteral("Generating notes"), Parts::headline(), KestraneColor::textPrimary(),
                                        QStringLiteral("processingCard.title"), inner));
    texts->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Your capture is safe. This usually takes a minute or two."),
                                               Parts::callout(), KestraneColor::textSecondary(),
                                               QStringLiteral("processingCard.detail"), inner));
    row->addLayout(texts, 1);
    outer->addWidget(new KestraneCard(inner, 16, 1.0, this));
}

} // namespace KestraneMac
