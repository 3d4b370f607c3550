/*
 * Renders a document as text blocks parted by blank lines. render takes the sections in position
 * order, asks plainTextSectionLines for the lines of each, and drops those that give none; tasks
 * come last. Only answered values reach the text, and plainTextValue turns them into words, using
 * option labels where the definition has them. Items and rows also follow their positions, while
 * the parts of a row follow the definition's columns.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentPlainText.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <QStringList>

#include <algorithm>
#include <map>

namespace KestraneDocuments {

namespace {

const QString plainTextBullet = QStringLiteral("\u2022 ");

// Sorts its own copy; entries with equal positions keep the order they came in.
template <class T>
std::vector<T> plainTextByPosition(std::vector<T> list)
{
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.position < b.position; });
    return list;
}

// The text of an answered value under its definition.
QString plainTextValue(const DocumentValue& value, const DocumentDefinition& definition)
{
    // With duplicate ids the first option's label wins.
    std::map<QString, QString> labels;
    if (definition.options) {
        for (const auto& option : *definition.options)
            labels.emplace(option.id, option.label);
    }
    // An id that matches no option is shown as it is, so the answer still appears in the text.
    const auto label = [&](const QString& id) {
        const auto found = labels.find(id);
        return found == labels.end() ? id : found->second;
    };
    const auto& data = value.data;
    if (definition.type == DocumentComponentKind::singleSelect && data.string())
        return label(*data.string());
    if (definition.type == DocumentComponentKind::multiSelect) {
        QStringList texts;
        for (const auto& id : data.strings())
            texts.append(label(id));
        return texts.join(QStringLiteral(", "));
    }
    if (definition.type == DocumentComponentKind::attachments && data.arrayValue()) {
        const auto count = data.arrayValue()->size();
        return QString::number(count) + QStringLiteral(" attachment") + (count == 1 ? QString() : QStringLiteral("s"));
    }
    // A single select whose data is no string and attachments whose data is no array end up here
    // too.
    QString text = data.display();
    if (definition.unit)
        text += u' ' + *definition.unit;
    return text;
}

QStringList plainTextSectionLines(const DocumentSection& section)
{
    std::vector<DocumentItem> visible;
    for (const auto& item : section.items) {
        if (item.active && !item.hidden)
            visible.push_back(item);
    }
    visible = plainTextByPosition(std::move(visible));

    QStringList lines;
    for (const auto& item : visible) {
        if (isGroup(item.definition.type)) {
            for (const auto& row : plainTextByPosition(item.rows)) {
                QStringList parts;
                // Columns, not cells, set the order and wording: a cell whose key matches no
                // column is left out, and a row with nothing to say gives no line. Two answers
                // come out as "• Size: 5 cm; Color: red".
                for (const auto& column : item.definition.columns.value_or(std::vector<DocumentColumn>{})) {
                    const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                                   [&](const DocumentCell& c) { return c.columnKey == column.key; });
                    if (cell == row.cells.end() || cell->value.state != DocumentValueState::answered)
                        continue;
                    const QString text = plainTextValue(cell->value, column.definition).trimmed();
                    if (!text.isEmpty())
                        parts.append(column.label + QStringLiteral(": ") + text);
                }
                if (!parts.isEmpty())
                    lines.append(plainTextBullet + parts.join(QStringLiteral("; ")));
            }
            continue;
        }
        if (item.value.state != DocumentValueState::answered)
            continue;
        const QString text = plainTextValue(item.value, item.definition).trimmed();
        if (text.isEmpty())
            continue;
        if (item.definition.type != DocumentComponentKind::note) {
            lines.append(plainTextBullet + item.title + QStringLiteral(": ") + text);
            continue;
        }
        // A note has no bullet, and its title goes above it only when the section has at least two
        // visible items and the title differs from the section's. Unanswered items count as
        // visible here.
        if (visible.size() >= 2 && item.title != section.title)
            lines.append(item.title);
        lines.append(text);
    }
    return lines;
}

} // namespace

QString DocumentPlainText::render(const QString& title, const DocumentSnapshot& snapshot,
                                  const std::vector<Task>& tasks, bool tasksHeading)
{
    QStringList blocks;
    if (!title.isEmpty())
        blocks.append(title);

    // The pointers lead into ordered, which has to outlive this list and stay unchanged. Sections
    // are collected before any is written because their headings depend on how many have lines.
    std::vector<std::pair<const DocumentSection*, QStringList>> sections;
    const auto ordered = plainTextByPosition(snapshot.sections);
    for (const auto& section : ordered) {
        auto lines = plainTextSectionLines(section);
        if (!lines.isEmpty())
            sections.emplace_back(&section, std::move(lines));
    }
    for (auto& [section, lines] : sections) {
        // A lone section needs no heading.
        if (sections.size() >= 2)
            lines.prepend(section->title);
        blocks.append(lines.join(u'\n'));
    }

    if (!tasks.empty()) {
        QStringList lines;
        if (tasksHeading)
            lines.append(QStringLiteral("To-dos"));
        for (const auto& task : tasks)
            lines.append(plainTextBullet + task.title() + (task.completed() ? QStringLiteral(" (done)") : QString()));
        blocks.append(lines.join(u'\n'));
    }
    // With no title, no section lines and no tasks the list is empty, and so is the result.
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace KestraneDocuments
