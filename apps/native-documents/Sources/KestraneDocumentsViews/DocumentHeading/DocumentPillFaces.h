#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QWidget>

#include <optional>

class QLabel;

namespace KestraneDocumentsViews {

namespace DocumentPill {
inline constexpr int height = 32;
}

// A symbol at 16 points in the theme's secondary colour; hidden from
// assistive technologies.
class DocumentPillIcon : public QWidget {
    Q_OBJECT

public:
    DocumentPillIcon(const DocumentEnvironment& environment, const QString& symbol, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    DocumentTheme m_theme;

private:
    QString m_symbol;
};

// The folder of a project pill: with a check badge when the capture is in a
// project, with a plus when it is not.
class DocumentProjectFolderIcon final : public DocumentPillIcon {
    Q_OBJECT

public:
    DocumentProjectFolderIcon(const DocumentEnvironment& environment, bool assigned, QWidget* parent = nullptr);
    bool assigned() const { return m_assigned; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_assigned;
};

// The capsule face of a heading pill: the icon and an optional one-line
// title cut at its end, in the caption font, at most `maxWidth` wide
// (padding aside), at least 44 x 32, outlined in the border colour.
class DocumentMetadataPillFace final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the icon.
    DocumentMetadataPillFace(const DocumentEnvironment& environment, std::optional<QString> title, int maxWidth,
                             bool isFlexible, QWidget* icon, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* icon() const { return m_icon; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentWidth() const;

    DocumentTheme m_theme;
    std::optional<QString> m_titleText;
    int m_maxWidth;
    bool m_isFlexible;
    QWidget* m_icon;
    QLabel* m_title = nullptr;
};

// The face of the project pill.
DocumentMetadataPillFace* makeDocumentProjectPillFace(const DocumentEnvironment& environment,
                                                       std::optional<QString> projectName, bool assigned, int maxWidth,
                                                       bool isFlexible, QWidget* parent = nullptr);

// A read-only project pill, read as "Project" with the name as its value.
class DocumentProjectPill final : public QWidget {
    Q_OBJECT

public:
    DocumentProjectPill(const DocumentEnvironment& environment, const QString& projectName, bool isFlexible,
                        QWidget* parent = nullptr);
};

} // namespace KestraneDocumentsViews
