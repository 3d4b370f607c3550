#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <KestraneDesignSystem/KestraneSelectable.h>

#include <QAbstractButton>

namespace KestraneAssistantSkillsViews {

// A plain row of the skills views, at least 64 high and clickable over its
// whole rectangle: a title, then either a value with an optional chevron (a
// link row) or a check mark while selected (a choice row, which carries the
// selected trait).
class SkillRowButton final : public QAbstractButton, public KestraneMac::KestraneSelectable {
    Q_OBJECT

public:
    enum class Kind { link, choice };

    SkillRowButton(Kind kind, const AssistantSkillsAppearance& appearance, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString value() const { return m_value; }
    void setValue(const QString& value);
    bool showsChevron() const { return m_chevron; }
    void setShowsChevron(bool chevron);
    bool isSelected() const override { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    AssistantSkillsAppearance m_appearance;
    QString m_value;
    bool m_chevron = false;
    bool m_selected = false;
};

} // namespace KestraneAssistantSkillsViews
