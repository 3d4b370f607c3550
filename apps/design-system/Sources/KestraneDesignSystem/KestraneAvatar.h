#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace KestraneMac {

// At most two upper-case letters for a person's display name: the first
// letter of the first word and of the last word (one letter for one word),
// skipping characters that are not letters; none when the name has no letter.
std::optional<QString> contactAvatarInitials(const QString& name);

// A round avatar with a person's initials, or the person symbol when the name
// gives none.
class KestraneAvatar final : public QWidget {
    Q_OBJECT

public:
    KestraneAvatar(const QString& name, qreal size, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    qreal diameter() const { return m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_size;
};

} // namespace KestraneMac
