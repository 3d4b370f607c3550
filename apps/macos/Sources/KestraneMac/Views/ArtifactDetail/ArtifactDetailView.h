#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>

#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <optional>
#include <vector>

class QLabel;

namespace KestraneMac {

class MacAppModel;
class PendingCaptureDetail;

// "Select a note": what the detail column shows with nothing selected.
class ArtifactSelectionEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactSelectionEmptyState(QWidget* parent = nullptr);
};

// "Opening <title>…" while a note's detail loads.
class ArtifactLoadingView final : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactLoadingView(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString text() const;

private:
    QLabel* m_text;
};

// The detail column of the notes and of a project: whatever notes row the
// model has selected. With nothing selected it says so; a capture still on
// this computer shows its progress page; a note of the service shows
// "Opening…" while its detail loads and then its full page. It holds no data
// of its own and sets its window title to the navigation title.
//
// Object names: "artifactDetail" (the column), "artifactDetail.empty",
// "artifactDetail.loading" (its text "artifactDetail.loading.text"); the pages
// "pendingCapture" and "remoteArtifact".
class ArtifactDetailView final : public QStackedWidget {
    Q_OBJECT

public:
    enum class Route { empty, pending, loading, remote };

    explicit ArtifactDetailView(MacAppModel& model, RemoteArtifactDetailSeams seams = {}, QWidget* parent = nullptr);
    ~ArtifactDetailView() override;

    // The remote page's inputs: the detail's when its artifact id is exactly
    // the row's, otherwise the row's artifact with nothing else and no rights.
    static RemoteArtifactInputs remoteInputs(const Artifact& listArtifact,
                                             const std::optional<ArtifactDetailResponse>& detail);
    static QString navigationTitle(const std::optional<ArtifactListItem>& item);

    Route route() const { return m_route; }
    QString navigationTitle() const { return m_navigationTitle; }
    PendingCaptureDetail* pendingDetail() const;
    RemoteArtifactDetail* remoteDetail() const { return m_remote; }

signals:
    void navigationTitleChanged(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void showPage(Route route, QWidget* page);

    QPointer<MacAppModel> m_model;
    RemoteArtifactDetailSeams m_seams;
    Route m_route = Route::empty;
    // Whether the column has been on screen (it renders from then on).
    bool m_shown = false;
    QString m_navigationTitle;
    ArtifactSelectionEmptyState* m_empty;
    ArtifactLoadingView* m_loading;
    QPointer<PendingCaptureDetail> m_pending;
    QPointer<RemoteArtifactDetail> m_remote;
};

} // namespace KestraneMac
