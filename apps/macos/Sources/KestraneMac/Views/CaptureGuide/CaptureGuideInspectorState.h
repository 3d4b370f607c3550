#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>

#include <QObject>
#include <QString>

#include <optional>

namespace KestraneMac {

// What the inspector shows: one item and the one evidence the user picked,
// copied at that moment.
struct CaptureGuideInspectorTarget {
    CaptureGuideItem item;
    CaptureGuideEvidence evidence;

    // The item's id, "/", the evidence's source id.
    QString id() const { return item.id + QLatin1Char('/') + evidence.sourceId; }
    bool operator==(const CaptureGuideInspectorTarget&) const = default;
};

// The inspector's target and whether it is shown: owned by the screen that
// hosts a live-notes block and its inspector pane. The block writes the
// target; the pane's close action clears it.
class CaptureGuideInspectorState final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<CaptureGuideInspectorTarget>& target() const { return m_target; }
    void setTarget(const std::optional<CaptureGuideInspectorTarget>& target);
    bool isPresented() const { return m_isPresented; }
    void setPresented(bool presented);

signals:
    void targetChanged();
    void isPresentedChanged();

private:
    std::optional<CaptureGuideInspectorTarget> m_target;
    bool m_isPresented = false;
};

} // namespace KestraneMac
