#pragma once

#include <KestraneDocumentsViews/CaptureStatus/CaptureMissingDock.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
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

// Wraps a page's content and pins the missing-fields dock that a workspace
// inside publishes to the page's bottom edge, reserving the dock's height
// below the content so it can scroll clear of it.
class DocumentArtifactMissingFieldNavigator final : public QWidget {
    Q_OBJECT

public:
    explicit DocumentArtifactMissingFieldNavigator(const DocumentEnvironment& environment, QWidget* parent = nullptr);

    // The environment to build the content with: it carries the collector
    // the dock's inputs are read from.
    const DocumentEnvironment& contentEnvironment() const { return m_contentEnvironment; }
    void setContent(QWidget* content);

    // The space reserved below the content.
    int dockHeight() const { return m_dockHeight; }
    // The dock, while a workspace publishes one.
    CaptureMissingDock* dock() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place();

    DocumentEnvironment m_contentEnvironment;
    QBoxLayout* m_column;
    QWidget* m_inset;
    CaptureMissingDock* m_dock;
    DocumentArtifactMissingDockPreference::Value m_presentation;
    int m_dockHeight = 0;
};

// Wraps a page's content with a bottom bar holding the published dock and an
// accessory of the page's: side by side for a missing list (the accessory
// told whether the dock is expanded), stacked for undelivered rows. Reserves
// the bar's height below the content; nothing while the keyboard shows.
class DocumentArtifactBottomBar final : public QWidget {
    Q_OBJECT

public:
    using Accessory = std::function<QWidget*(bool)>;

    DocumentArtifactBottomBar(const DocumentEnvironment& environment, int horizontalPadding, int bottomPadding,
                              Accessory accessory, QWidget* parent = nullptr);

    const DocumentEnvironment& contentEnvironment() const { return m_contentEnvironment; }
    void setContent(QWidget* content);
    void setKeyboardVisible(bool visible);

    int barHeight() const { return m_barHeight; }
    QWidget* bar() const { return m_bar; }
    CaptureMissingDock* dock() const;
    QWidget* accessory() const { return m_accessoryWidget; }
    // Whether the accessory was built for an expanded dock.
    bool accessoryExpanded() const { return m_accessoryExpanded; }
    bool stacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void place();

    DocumentEnvironment m_contentEnvironment;
    int m_horizontalPadding;
    int m_bottomPadding;
    Accessory m_accessory;
    QBoxLayout* m_column;
    QWidget* m_inset;
    QWidget* m_bar;
    CaptureMissingDock* m_dock;
    QWidget* m_accessoryWidget = nullptr;
    DocumentArtifactMissingDockPreference::Value m_presentation;
    std::optional<std::tuple<bool, bool, bool>> m_arrangement;
    bool m_accessoryExpanded = false;
    bool m_stacked = false;
    bool m_keyboardVisible = false;
    int m_barHeight = 0;
};

} // namespace KestraneDocumentsViews
