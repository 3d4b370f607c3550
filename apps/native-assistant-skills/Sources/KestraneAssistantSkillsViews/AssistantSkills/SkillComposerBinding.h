#pragma once

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillToken.h>

#include <QObject>
#include <QString>

namespace KestraneAssistantSkillsViews {

// A composer's text and caret state as the skills views share them with the
// host: either side writes, both hear of real changes.
class SkillComposerBinding final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit SkillComposerBinding(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    const KestraneAssistantSkills::AssistantSkillComposerState& state() const { return m_state; }
    void setState(const KestraneAssistantSkills::AssistantSkillComposerState& state);

signals:
    void textChanged();
    void stateChanged();

private:
    QString m_text;
    KestraneAssistantSkills::AssistantSkillComposerState m_state;
};

} // namespace KestraneAssistantSkillsViews
