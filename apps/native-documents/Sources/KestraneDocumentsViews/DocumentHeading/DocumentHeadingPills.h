#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLabel;

namespace KestraneDocumentsViews {

class DocumentMetadataPillFace;

// The attendee pill: two people and, from one up, the count in the locale's
// digits; read as "Attending" with "1 person" or "n people".
class DocumentPeopleButton final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentPeopleButton(const DocumentEnvironment& environment, std::optional<int> count, std::function<void()> action,
                         QWidget* parent = nullptr);

    // The number shown; none below one.
    std::optional<QString> countText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
    std::optional<int> m_count;
};

// The location pill: the location in a pill face, or the add-location icon
// alone; inactive without an action.
class DocumentLocationButton final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentLocationButton(const DocumentEnvironment& environment, std::optional<QString> title,
                           const QString& accessibilityValue, std::function<void()> action, QWidget* parent = nullptr);

    DocumentMetadataPillFace* face() const { return m_face; }
    QString iconSymbol() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_title;
    DocumentMetadataPillFace* m_face = nullptr;
};

} // namespace KestraneDocumentsViews
