#pragma once

#include <QWidget>

namespace KestraneDocumentsViews {

// A 20 x 20 image of the package's bundle drawn as a template: its shape in
// the widget's foreground colour. Hidden from assistive technologies.
class DocumentControlIcon final : public QWidget {
    Q_OBJECT

public:
    explicit DocumentControlIcon(const QString& name, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
};

} // namespace KestraneDocumentsViews
