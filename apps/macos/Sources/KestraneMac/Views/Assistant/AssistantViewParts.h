#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QCoroTask>
#include <QWidget>

#include <type_traits>

// Pieces the assistant screens share.
namespace KestraneMac::AssistantViewParts {

// Runs a model operation started from a button: the screen neither waits for
// it nor keeps it, and it goes on when the screen goes.
template <class T>
void launch(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>)
        QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
    else
        QCoro::connect(std::move(task), QCoreApplication::instance(), [](const T&) {});
}

// A widget that fills a rounded rectangle (or a capsule when the radius is
// negative) behind its content.
class RoundedFill final : public QWidget {
    Q_OBJECT

public:
    RoundedFill(QColor fill, qreal radius, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

} // namespace KestraneMac::AssistantViewParts
