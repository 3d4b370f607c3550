#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace KestraneMac {

// The titled card that frames each block of a note's page: an upper-case
// heading with its symbol, an optional text action at the heading's end,
// and the block under it, leading-aligned.
//
// Children: "<name>.heading", "<name>.action" where <name> is the object name
// the page gives the section.
class ArtifactDocumentSection final : public QWidget {
    Q_OBJECT

public:
    ArtifactDocumentSection(const QString& label, const QString& systemImage, std::optional<QString> actionTitle,
                            std::function<void()> action, QWidget* content, QWidget* parent = nullptr);

    // Names the section and its heading and action after it.
    void setSectionName(const QString& name);
    QString heading() const;
    // A new label, shown upper-cased as the first one.
    void setHeading(const QString& label);
    // The action button, absent unless both a title and an action were given.
    QPushButton* actionButton() const { return m_action; }
    QWidget* content() const { return m_content; }
    // "Edit summary" for an action "Edit" on a section "Summary".
    static QString actionAccessibilityLabel(const QString& actionTitle, const QString& label);

private:
    QLabel* m_heading;
    QPushButton* m_action = nullptr;
    QWidget* m_content;
};

// "Generating notes": shown while the service is still writing a note's notes.
class ArtifactProcessingCard final : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactProcessingCard(QWidget* parent = nullptr);
};

} // namespace KestraneMac
