#pragma once

#include <KestraneDocumentsViews/CaptureStatus/CaptureMissingDock.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QBoxLayout;

namespace KestraneDocumentsViews {

// What a document workspace hands up for the page's missing-fields dock.
struct DocumentArtifactMissingDockPresentation {
    std::vector<KestraneDocuments::CaptureMissingField> fields;
    CaptureMissingSelectionBinding selection;
    DocumentTheme theme;
    CaptureMissingDock::Action navigate;
    CaptureMissingDock::Action edit;
    // Told each newly measured height of the dock or bar.
    std::function<void(int)> measuredHeight;
};

// The dock's inputs published up to the page; a later present value wins.
struct DocumentArtifactMissingDockPreference {
    using Value = std::shared_ptr<const DocumentArtifactMissingDockPresentation>;

    static Value defaultValue() { return nullptr; }
    static void reduce(Value& value, const Value& nextValue)
    {
        if (nextValue)
            value = nextValue;
    }
};

// What both page wrappers share: the collector their content publishes the
// dock's inputs into, the content above a reserved space, and the dock.
class DocumentArtifactMissingDockHost : public QWidget {
    Q_OBJECT

public:
    ~DocumentArtifactMissingDockHost() override;

    // The environment to build the content with: it carries the collector
    // the dock's inputs are read from.
    const DocumentEnvironment& contentEnvironment() const { return m_contentEnvironment; }
    void setContent(QWidget* content);
    // The dock, while a workspace publishes one.
    CaptureMissingDock* dock() const { return m_presentation ? m_dock : nullptr; }

protected:
    explicit DocumentArtifactMissingDockHost(const DocumentEnvironment& environment, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    // Reads what is published now and hands it to the dock.
    void readPresentation();
    // Reserves the height below the content; false when it did not change.
    bool reserve(int height);
    virtual void follow() = 0;
    virtual void place() = 0;

    DocumentEnvironment m_contentEnvironment;
    QBoxLayout* m_column;
    QWidget* m_inset;
    CaptureMissingDock* m_dock;
    DocumentArtifactMissingDockPreference::Value m_presentation;
    int m_reserved = 0;
};

// Pins the published dock to the page's bottom edge and reserves its height
// below the content, so the content can scroll clear of it.
class DocumentArtifactMissingFieldNavigator final : public DocumentArtifactMissingDockHost {
    Q_OBJECT

public:
    explicit DocumentArtifactMissingFieldNavigator(const DocumentEnvironment& environment, QWidget* parent = nullptr);

    // The space reserved below the content.
    int dockHeight() const { return m_reserved; }

private:
    void follow() override;
    void place() override;
};

// A bottom bar holding the published dock and an accessory of the page's:
// side by side for a missing list (the accessory told whether the dock is
// expanded), stacked for undelivered rows. Reserves the bar's height below
// the content; nothing while the keyboard shows.
class DocumentArtifactBottomBar final : public DocumentArtifactMissingDockHost {
    Q_OBJECT

public:
    using Accessory = std::function<QWidget*(bool)>;

    DocumentArtifactBottomBar(const DocumentEnvironment& environment, int horizontalPadding, int bottomPadding,
                              Accessory accessory, QWidget* parent = nullptr);

    void setKeyboardVisible(bool visible);

    int barHeight() const { return m_reserved; }
    QWidget* bar() const { return m_bar; }
    QWidget* accessory() const { return m_accessoryWidget; }
    // Whether the accessory was built for an expanded dock.
    bool accessoryExpanded() const { return m_accessoryExpanded; }
    bool stacked() const { return m_stacked; }

private:
    void follow() override;
    void place() override;

    int m_horizontalPadding;
    int m_bottomPadding;
    Accessory m_accessory;
    QWidget* m_bar;
    QWidget* m_accessoryWidget = nullptr;
    std::optional<std::tuple<bool, bool, bool>> m_arrangement;
    bool m_accessoryExpanded = false;
    bool m_stacked = false;
    bool m_keyboardVisible = false;
};

} // namespace KestraneDocumentsViews
