/*
 * Draws the rounded frame behind a column of rows and the thin rules between them. Callers add
 * their widgets to rows() and call addDivider() where a rule belongs, so rows and rules share one
 * layout in the order they were added.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillCard.h>

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneAssistantSkillsViews {

namespace {

class SkillCardDivider final : public QWidget {
public:
    SkillCardDivider(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("skillCardDivider"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(16, 0, -16, 0), m_color);
    }

private:
    QColor m_color;
};

} // namespace

SkillCard::SkillCard(Kind kind, const AssistantSkillsAppearance& appearance, QWidget* parent)
    : QFrame(parent)
    , m_kind(kind)
    , m_appearance(appearance)
    , m_rows(new QVBoxLayout(this))
{
    // The 1-point margin keeps rows from covering the outline, which the card paints beneath its
    // children.
    m_rows->setContentsMargins(1, 1, 1, 1);
    m_rows->setSpacing(0);
}

void SkillCard::addDivider()
{
    m_rows->addWidget(new SkillCardDivider(m_appearance.border, this));
}

void SkillCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-point pen is centred on its path, so the box moves in by half a point: on a card 100
    // wide it runs from 0.5 to 99.5 and the stroke stays within 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 12, 12);
    if (m_kind == Kind::card)
        painter.fillPath(outline, m_appearance.canvas);
    painter.setPen(QPen(m_appearance.border, 1));
    painter.drawPath(outline);
}

} // namespace KestraneAssistantSkillsViews
