/*
 * Builds a placeholder page once, in the constructor: a painted symbol, a title and an optional
 * detail in a vertical layout. The labels hold the texts, and title() and detail() read them back
 * from there. For assistive technology the symbol is hidden and the widget itself carries both
 * texts as one name.
 */
#include <KestraneDesignSystem/KestraneEmptyState.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>
#include <QVBoxLayout>

namespace KestraneMac {

namespace KestraneEmptyStateDetail {

constexpr int emptyStateSymbolSide = 36;

// A fixed square that paints its symbol across its whole area, so the layout can place it like any
// other child.
class EmptyStateSymbol final : public QWidget {
public:
    EmptyStateSymbol(const QString& name, QWidget* parent) : QWidget(parent), m_name(name)
    {
        setFixedSize(emptyStateSymbolSide, emptyStateSymbolSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KestraneSymbol::paint(painter, m_name, QRectF(rect()), KestraneColor::textTertiary());
    }

private:
    QString m_name;
};

} // namespace KestraneEmptyStateDetail

KestraneEmptyState::KestraneEmptyState(const QString& systemImage, const QString& title, const QString& detail,
                                       QWidget* parent)
    : QWidget(parent), m_systemImage(systemImage)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which centres the content
    // vertically.
    layout->addStretch(1);
    auto* symbol = new KestraneEmptyStateDetail::EmptyStateSymbol(systemImage, this);
    KestraneAccessibility::hide(symbol);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    // Comes on top of the layout's spacing of 8, so the title starts 12 below the symbol.
    layout->addSpacing(4);

    m_title = new KestraneTextLabel(title, this);
    m_title->setObjectName(QStringLiteral("emptyState.title"));
    m_title->setFont(KestraneFont::system(15, QFont::DemiBold));
    m_title->setColor(KestraneColor::textPrimary());
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);

    m_detail = new KestraneTextLabel(detail, this);
    m_detail->setObjectName(QStringLiteral("emptyState.detail"));
    m_detail->setFont(KestraneFont::ktInterface());
    m_detail->setColor(KestraneColor::textSecondary());
    m_detail->setAlignment(Qt::AlignHCenter);
    // The layout skips a hidden label, so an empty detail takes neither height nor spacing. This
    // is decided here once, from the text passed in.
    m_detail->setVisible(!detail.isEmpty());
    // Full width, so the label wraps to the width it is given.
    layout->addWidget(m_detail);
    layout->addStretch(1);
    // A title "No notes" with the detail "Add one" reads "No notes, Add one"; with an empty detail
    // the separator is left out.
    setAccessibleName(detail.isEmpty() ? title : title + QStringLiteral(", ") + detail);
}

QString KestraneEmptyState::title() const { return m_title->text(); }
QString KestraneEmptyState::detail() const { return m_detail->text(); }

} // namespace KestraneMac
