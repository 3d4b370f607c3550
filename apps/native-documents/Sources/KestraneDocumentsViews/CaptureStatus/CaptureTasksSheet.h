#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace KestraneDocuments {
class CaptureTaskActivity;
struct CaptureTask;
}

namespace KestraneDocumentsViews {

// The background tasks of one capture, shown in a sheet of two heights: at
// half height the first group that has tasks, three rows at most; at full
// height every group, and one task's details. Elapsed times tick once a
// second on the service's clock, and freeze at its last time while the
// activity is stale. Reads the activity only.
class CaptureTasksSheet final : public QWidget {
    Q_OBJECT

public:
    enum class Detent { medium, large };
    using URLOpener = std::function<void(const QUrl&)>;

    CaptureTasksSheet(const DocumentEnvironment& environment, KestraneDocuments::CaptureTaskActivity* activity,
                      QWidget* parent = nullptr);

    Detent detent() const { return m_detent; }
    void setDetent(Detent detent);
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    // Whether the details page shows (the selected task is still listed).
    bool showsDetails() const;
    QStringList visibleGroups() const;
    QString title() const;
    // The service's time the elapsed texts are computed at.
    QDateTime now() const;

    // Source links open through this; https only ever reaches it.
    void setURLOpener(URLOpener opener) { m_openURL = std::move(opener); }
    // Sizes the presenting sheet for the detent: half or all of its parent's height.
    void applyDetent();

    static QString groupName(const KestraneDocuments::CaptureTask& task);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void tick();
    void select(const QString& taskId);
    void back();
    QWidget* groupsPage();
    QWidget* taskRow(const KestraneDocuments::CaptureTask& task);
    QWidget* taskIcon(const KestraneDocuments::CaptureTask& task, QWidget* parent);
    QWidget* detailPage(const KestraneDocuments::CaptureTask& task);
    void addDetailField(QVBoxLayout* column, const QString& label, const QString& value);
    void addTicking(QLabel* label, std::function<QString()> text);
    int fullHeight() const;

    DocumentEnvironment m_environment;
    QPointer<KestraneDocuments::CaptureTaskActivity> m_activity;
    Detent m_detent = Detent::medium;
    std::optional<QString> m_selectedID;
    URLOpener m_openURL;
    QScrollArea* m_scroll;
    QTimer* m_ticker;
    std::vector<std::pair<QPointer<QLabel>, std::function<QString()>>> m_ticking;
    int m_appliedHeight = -1;
    bool m_watchingFrame = false;
};

} // namespace KestraneDocumentsViews
