/*
 * Feeds skill rows to list views and brings them to a new state by removing, then inserting,
 * moving and updating single rows. Each structural change sits between its begin and end calls, so
 * views can follow every step.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillListModel.h>

#include <algorithm>
#include <cstddef>

namespace KestraneAssistantSkillsViews {

void SkillListModel::setRows(std::vector<Row> rows)
{
    // Rows are kept by skill: a skill still present keeps its row (moved if
    // its place changed, announced only if what it shows changed), so views
    // keep their selection, hover and scroll position.
    auto idOf = [](const Row& row) { return row.skill.id; };
    auto placeOf = [&](const QString& id, size_t from) {
        for (size_t i = from; i < m_rows.size(); ++i) {
            if (idOf(m_rows[i]) == id)
                return i;
        }
        return m_rows.size();
    };
    // Goes from the back so that an erased row does not shift the ones still to be checked.
    for (size_t i = m_rows.size(); i-- > 0;) {
        const QString id = idOf(m_rows[i]);
        const bool kept = std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return idOf(row) == id; });
        if (!kept) {
            beginRemoveRows(QModelIndex(), int(i), int(i));
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(i));
            endRemoveRows();
        }
    }
    // Before step i, rows 0 to i - 1 are already final, so the search starts at i. From a, b, c to
    // c, a, d: b is gone by now, c moves from 1 to 0, a is in place, d is inserted at 2.
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t at = placeOf(idOf(rows[i]), i);
        if (at == m_rows.size()) {
            beginInsertRows(QModelIndex(), int(i), int(i));
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), std::move(rows[i]));
            endInsertRows();
            continue;
        }
        if (at != i) {
            // The search does not look before i, so a move goes up the list and i is the row's
            // final place, with no adjustment for its own removal.
            beginMoveRows(QModelIndex(), int(at), int(at), QModelIndex(), int(i));
            Row moved = std::move(m_rows[at]);
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(at));
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(i), std::move(moved));
            endMoveRows();
        }
        if (!(m_rows[i] == rows[i])) {
            m_rows[i] = std::move(rows[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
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
