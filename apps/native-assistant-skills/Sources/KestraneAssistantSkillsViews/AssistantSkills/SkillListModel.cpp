#include <KestraneAssistantSkillsViews/AssistantSkills/SkillListModel.h>

namespace KestraneAssistantSkillsViews {

void SkillListModel::setRows(std::vector<Row> rows)
{
    if (m_rows == rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SkillListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SkillListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.skill.name;
    case subtitleRole:
        return row.subtitle;
    case skillIDRole:
        return row.skill.id;
    case scopeLabelRole:
        return row.skill.scopeLabel();
    case Qt::AccessibleTextRole:
        return row.accessibleName;
    case Qt::AccessibleDescriptionRole:
        return row.accessibleValue;
    default:
        return {};
    }
}

} // namespace KestraneAssistantSkillsViews
