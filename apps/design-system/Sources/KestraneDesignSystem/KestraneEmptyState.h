#pragma once

#include <QString>
#include <QWidget>

namespace KestraneMac {

class KestraneTextLabel;

// The centred placeholder of an empty list or page: a symbol over a title and
// a line of detail, lines centred. Its children are "emptyState.title" and
// "emptyState.detail".
class KestraneEmptyState final : public QWidget {
    Q_OBJECT

public:
    KestraneEmptyState(const QString& systemImage, const QString& title, const QString& detail,
                       QWidget* parent = nullptr);

    QString systemImage() const { return m_systemImage; }
    QString title() const;
    QString detail() const;

private:
    QString m_systemImage;
    KestraneTextLabel* m_title;
    KestraneTextLabel* m_detail;
};

} // namespace KestraneMac
