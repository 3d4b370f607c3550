#pragma once

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace KestraneAssistantSkillsViews {

// Rows of skills as the lists of the skills views show them: the skill, the
// secondary line and what assistive technologies read.
class SkillListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        KestraneAssistantSkills::AssistantSkill skill;
        QString subtitle;
        QString accessibleName;
        QString accessibleValue;
        bool operator==(const Row&) const = default;
    };
    enum Role { subtitleRole = Qt::UserRole + 1, skillIDRole, scopeLabelRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows, keeping each skill's row by its id: rows are moved,
    // removed, inserted or updated, never reset; nothing is announced when
    // they are the same.
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> m_rows;
};

} // namespace KestraneAssistantSkillsViews
