#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>

namespace KestraneDocumentsViews {

// The round mark at the end of a selectable row. It shows the row's state
// and takes no taps itself (the row does); hidden from accessibility.
class KestraneSelectionMark final : public QAbstractButton {
    Q_OBJECT

public:
    enum class Mode { single, multiple };

    KestraneSelectionMark(const DocumentEnvironment& environment, Mode mode, bool isSelected, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
    Mode m_mode;
};

// A round check badge over content (a photo), in the action colour when
// selected; hidden from accessibility.
class KestraneSelectionBadge final : public QAbstractButton {
    Q_OBJECT

public:
    KestraneSelectionBadge(const DocumentEnvironment& environment, bool isSelected, QWidget* parent = nullptr);

    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
};

} // namespace KestraneDocumentsViews
