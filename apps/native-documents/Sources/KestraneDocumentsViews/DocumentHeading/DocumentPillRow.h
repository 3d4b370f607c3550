#pragma once

#include <KestraneDocumentsViews/Environment/DocumentItemLayout.h>

#include <QRect>

#include <optional>
#include <vector>

namespace KestraneDocumentsViews {

// The heading's pills in lines filled greedily: a pill without width (an
// empty slot) takes no place, a pill wider than the line sits alone at the
// line's width, and each pill is centred in its line's height.
class DocumentPillRow final : public DocumentItemLayout {
    Q_OBJECT

public:
    struct Arrangement {
        std::vector<QRect> frames;
        QSize size;
    };
    static Arrangement arrange(const std::vector<QSize>& ideal, std::optional<int> width, int spacing = 8,
                               int lineSpacing = 4);

    explicit DocumentPillRow(QWidget* parent = nullptr);

    int pillSpacing() const { return m_spacing; }
    int lineSpacing() const { return m_lineSpacing; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    Arrangement arrangeItems(std::optional<int> width) const;
    int m_spacing = 8;
    int m_lineSpacing = 4;
};

} // namespace KestraneDocumentsViews
