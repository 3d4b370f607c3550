#pragma once

#include <KestraneDocumentsViews/Environment/DocumentItemLayout.h>

#include <QRect>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneDocumentsViews {

// Children left to right in wrapping rows, 8 apart within a row, rows
// stacked without a gap and top-aligned; a child wider than the row gets a
// row of its own at the row's width. Keeps no cache: every pass measures again.
class DocumentEvidenceFlow final : public DocumentItemLayout {
    Q_OBJECT

public:
    static constexpr int spacing = 8;

    struct Arrangement {
        std::vector<QRect> frames;
        QSize size;
    };
    // Given each child's natural size and its height at a width (none: the
    // natural height), for a width or none (as wide as all of them).
    static Arrangement arrange(const std::vector<QSize>& natural, std::optional<int> width,
                               const std::function<int(std::size_t index, int width)>& heightFor = {});

    explicit DocumentEvidenceFlow(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    Arrangement arrangeItems(std::optional<int> width) const;
};

} // namespace KestraneDocumentsViews
