#pragma once

#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Views/LivingCapture/KeyedViewTask.h>
#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace KestraneMac {

class ArtifactDocumentDomain;
class KestraneActivityRow;
class KestraneFilterChip;
class KestraneLazyColumn;
class MacAppModel;
class PhoneCoordinator;

// What the feed's rows need besides the model: the phone whose contacts name
// the callers of call rows, and the clock, locale and zone their dates are
// told in.
struct FeedRowEnvironment {
    QPointer<PhoneCoordinator> phone;
    // The current instant; the system's when empty.
    KestraneFoundation::Clock clock;
    // The user's locale and zone when absent.
    std::optional<QLocale> locale;
    std::optional<QTimeZone> timeZone;
};

// The account's notes as the feed lists them without living captures: the
// model's list narrowed by the kind chips, and by the search field, which runs
// the service's search under the key "notes-search" while showing the local
// matches until it answers. A click on a row selects it in the model. The
// column keeps only the search text and its search controller; the filter and
// the selection are the model's.
//
// Object names start with "feed.": ".title", ".subtitle", ".search",
// ".chip.<All|Captures|Calls|Photos>", ".searchStatus", ".searching",
// ".searchFailed", ".retry", ".rows", ".row.<item id>", ".empty",
// ".loadMore".
class FeedColumn final : public QWidget {
    Q_OBJECT

public:
    // What the service's search holds, as the rows read it.
    struct SearchAnswer {
        const std::vector<Artifact>* artifacts = nullptr;
        ArtifactQuery query;
        bool isCached = false;
        bool failed = false;
    };

    // The longest search text sent, in characters.
    static constexpr int searchLimit = 200;

    explicit FeedColumn(MacAppModel& model, FeedRowEnvironment environment = {}, QWidget* parent = nullptr);
    ~FeedColumn() override;

    // ---- Rules
    // The text without leading and trailing white space and line breaks.
    static QString trimmedSearch(const QString& text);
    // The query the service is asked: the trimmed text cut to its first 200
    // characters, and the filter's kind.
    static ArtifactQuery searchQuery(const QString& searchText, ArtifactFilter filter);
    // The rows: the model's list without a search; the service's answer,
    // narrowed by kind, once it answered the current query; else the local
    // matches of the model's list.
    static std::vector<ArtifactListItem> items(const std::vector<ArtifactListItem>& listItems,
                                               const QString& searchText, ArtifactFilter filter,
                                               const std::optional<SearchAnswer>& answer);

    // ---- State
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    ArtifactQuery searchQuery() const;
    std::vector<ArtifactListItem> items() const;
    ArtifactQueryController* search() const { return m_search.get(); }

    // ---- Operations
    // A chip's click: the filter, then a selection inside the filtered list.
    void chooseFilter(ArtifactFilter filter);
    void open(const ArtifactListItem& item);
    void retry();
    void loadMore();

    const KeyedViewTask& accountTask() const { return m_accountTask; }
    const KeyedViewTask& selectionTask() const { return m_selectionTask; }
    KestraneLazyColumn* rows() const { return m_rows; }
    // Draws the state now instead of with the next turn of the event loop.
    void renderNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader();
    void followModel();
    void followSearch();
    void followAccount();
    void followSelection();
    void queryChanged();
    void startSearch();
    bool isRowSelected(const ArtifactListItem& item) const;
    void scheduleRender();
    void render();

    MacAppModel& m_model;
    FeedRowEnvironment m_environment;
    QPointer<ArtifactDocumentDomain> m_domain;
    QString m_searchText;
    // The query last acted on, to tell an edit that changes it from one that does not.
    ArtifactQuery m_lastQuery;
    std::shared_ptr<ArtifactQueryController> m_search;
    KeyedViewTask m_accountTask;
    KeyedViewTask m_selectionTask;
    ScreenPresence m_presence;
    bool m_renderQueued = false;

    QLineEdit* m_field = nullptr;
    std::vector<KestraneFilterChip*> m_chips;
    QWidget* m_statusRow = nullptr;
    QWidget* m_searching = nullptr;
    QWidget* m_searchFailed = nullptr;
    KestraneActivityRow* m_empty = nullptr;
    QWidget* m_emptyHolder = nullptr;
    KestraneLazyColumn* m_rows = nullptr;
    QWidget* m_pagingRow = nullptr;
    QPushButton* m_loadMore = nullptr;
};

// The feed destination of the main window: the notes column (the living
// column while living captures are on, else FeedColumn), 324 wide, a hairline
// and the detail pane, which shows the capture in progress while the live
// capture is selected and records or is paused, else the selected note's
// page. Object names "feed.workspace", "feed.column", "feed.divider",
// "feed.detail"; the panes are the factories' widgets.
class FeedWorkspace final : public QWidget {
    Q_OBJECT

public:
    // Makes a pane; the workspace owns what it returns.
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;

    enum class Detail { liveCapture, artifact };

    struct Seams {
        // The capture in progress (ActiveCaptureWorkspace over the shell's
        // capture screens); without it the note's page stays.
        PaneFactory makeLiveCapture;
        // The selected note's page; ArtifactDetailView with the living
        // workspace a note's page hosts when empty.
        PaneFactory makeDetail;
        // The living column; LivingArtifactFeedColumn when empty.
        PaneFactory makeLivingColumn;
        FeedRowEnvironment rows;
    };

    static constexpr int columnWidth = 324;

    explicit FeedWorkspace(MacAppModel& model, Seams seams = {}, QWidget* parent = nullptr);
    ~FeedWorkspace() override;

    // The capture's own workspace only while it is selected and records or
    // is paused (the model's visible active capture: the signed-in account's).
    static Detail detail(bool isLiveCaptureSelected, bool recordingOrPaused);

    Detail shownDetail() const { return m_shownDetail; }
    QWidget* column() const { return m_column; }
    QWidget* detailPane() const { return m_detail; }

private:
    void chooseColumn();
    void chooseDetail();
    Detail wantedDetail() const;

    MacAppModel& m_model;
    Seams m_seams;
    QWidget* m_columnHolder = nullptr;
    QWidget* m_detailHolder = nullptr;
    QPointer<QWidget> m_column;
    QPointer<QWidget> m_detail;
    std::optional<bool> m_shownLiving;
    Detail m_shownDetail = Detail::artifact;
    bool m_detailBuilt = false;
};

} // namespace KestraneMac
