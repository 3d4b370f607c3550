#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;

namespace KestraneDocumentsViews {

// The round play or pause button of a source: the symbol in the action's
// text colour on a filled 44-point circle; its accessible name is the label.
class DocumentSourcePlayButton final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentSourcePlayButton(const DocumentEnvironment& environment, bool playing, const QString& label,
                             std::function<void()> action, QWidget* parent = nullptr);
    bool playing() const { return m_playing; }
    // Shows pause or play, named by the label.
    void setPlaying(bool playing, const QString& label);
    // "pause.fill" while playing, else "play.fill".
    QString symbol() const;
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
    bool m_playing;
};

// A titled card on the inset colour: the title and a trailing control on one
// line, the content below.
class DocumentSourceCard final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of control and content (either may be null).
    DocumentSourceCard(const DocumentEnvironment& environment, const QString& title, QWidget* control, QWidget* content,
                       QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
};

// The notes linked to a capture as inputs, one tappable row each, with
// "Unlink" in a row's context menu when an unlink action is given. The plain
// form lists them under "LINKED TO THIS CAPTURE"; the grouped form puts them
// in an "Added context" group with an optional "Add context" button.
class DocumentLinkedSourcesList final : public QWidget {
    Q_OBJECT

public:
    using InputAction = std::function<void(const KestraneDocuments::ArtifactInputDescriptor&)>;

    DocumentLinkedSourcesList(const DocumentEnvironment& environment,
                              std::vector<KestraneDocuments::ArtifactInputDescriptor> inputs, bool activeCapture,
                              InputAction inspect, InputAction unlink, bool grouped, std::function<void()> addContext,
                              QWidget* parent = nullptr);

    // The row of an input, found by its "document.linked-source.<ID>" name.
    QAbstractButton* row(const QUuid& inputID) const;
    // The context menu a row offers; empty without an unlink action. The
    // caller owns it.
    QMenu* contextMenu(const QUuid& inputID, QWidget* parent = nullptr) const;
    int dividerCount() const { return m_dividers; }

    // "Linked note" for an accessible input without a title, "Source
    // unavailable" for one that cannot be opened.
    static QString title(const KestraneDocuments::ArtifactInputDescriptor& input);

private:
    QWidget* legacyBody();
    QWidget* rows();
    QWidget* divider();
    QAbstractButton* makeRow(const KestraneDocuments::ArtifactInputDescriptor& input, bool grouped);

    DocumentEnvironment m_environment;
    std::vector<KestraneDocuments::ArtifactInputDescriptor> m_inputs;
    bool m_activeCapture;
    InputAction m_inspect;
    InputAction m_unlink;
    std::function<void()> m_addContext;
    int m_dividers = 0;
};

} // namespace KestraneDocumentsViews
