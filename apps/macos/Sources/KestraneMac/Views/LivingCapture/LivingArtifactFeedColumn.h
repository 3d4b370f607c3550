#pragma once

#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Views/LivingCapture/KeyedViewTask.h>
#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace KestraneDocuments {
class ActionCatalogController;
}

namespace KestraneMac {

class ArtifactDocumentDomain;
class KestraneLazyColumn;
class KestraneMenuButton;
class LivingFeedRowButton;
class MacAppModel;
class ReportingCalendar;

// The notes feed of the main window while living captures are on: the
// account's notes with the captures still queued here, narrowed by search
// text, document type, project and reporting date, as a list or a month
// calendar, paged through the service's search. A click selects the entry in
// the application model. The search runs on the domain's "feed" query
// controller; document-type names come from the account's action catalog,
// and, for types the catalog no longer lists, from the notes' pinned actions.
//
// Three keyed tasks run while the column is on screen: the account's
// (controllers and first load), the document-type lookup (keyed by the
// account and the loaded notes' types) and the selection's detail. Changes of
// the filter, view mode, month and the model's notes reload the search; a new
// account starts from the empty filter in the list.
//
// Object names start with "livingFeed.": ".title", ".refresh", ".search",
// ".document", ".project", ".reportingDate" (its menu's ".any", ".today",
// ".choose"), ".reportingDate.value", ".viewMode.List", ".viewMode.Calendar",
// ".calendar", ".progress", ".status", ".tryAgain", ".failure", ".rows",
// ".row.<entry id>", ".empty", ".loadMore".
class LivingArtifactFeedColumn final : public QWidget {
    Q_OBJECT

public:
    enum class ViewMode { list, calendar };
    // The segment's text: "List", "Calendar".
    static QString rawValue(ViewMode mode);

    struct ActionChoice {
        QUuid id;
        QString name;
        bool operator==(const ActionChoice&) const = default;
    };

    struct Environment {
        KestraneFoundation::Clock now = KestraneFoundation::systemClock();
        // The machine's zone, for "Today".
        std::function<QString()> timezone;
        QLocale locale;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    explicit LivingArtifactFeedColumn(MacAppModel& model, QWidget* parent = nullptr);
    LivingArtifactFeedColumn(MacAppModel& model, Environment environment, QWidget* parent = nullptr);
    ~LivingArtifactFeedColumn() override;

    // ---- Rules
    // The filter in force: in the calendar, the whole shown month in UTC
    // replaces the filter's reporting dates.
    static ArtifactQuery currentQuery(const ArtifactQuery& filter, ViewMode mode, const QDateTime& month);
    // The rows: the search's results (or, without a search, the model's feed
    // notes the query matches), without archived or hidden notes and, in the
    // calendar, only the picked day's; the queued captures only under the
    // empty query.
    static std::vector<ArtifactListItem> visibleItems(const std::vector<Artifact>* queried,
                                                      const std::vector<Artifact>& feedArtifacts,
                                                      const std::vector<PendingCapture>& pendingCaptures,
                                                      const ArtifactQuery& currentQuery, ViewMode mode,
                                                      const std::optional<QString>& selectedDay);
    // The Document picker's entries by name: the catalog's names over the
    // historical ones, one per id.
    static std::vector<ActionChoice> actionChoices(const std::map<QUuid, QString>& historical,
                                                   const std::vector<KestraneDocuments::CaptureActionDefinition>& catalog);
    // "<account>|<definition>:<artifact>|..." over the notes with a type.
    static QString historicalLookupKey(const std::optional<QString>& accountID, const std::vector<Artifact>& artifacts);
    // The line under the status for a first page that failed; none without one.
    static std::optional<QString> failureText(const std::optional<KestraneDocuments::DocumentFailure>& failure);

    // ---- State
    const ArtifactQuery& filter() const { return m_filter; }
    void setFilter(ArtifactQuery value);
    ViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ViewMode value);
    const QDateTime& month() const { return m_month; }
    void setMonth(QDateTime value);
    const std::optional<QString>& selectedDay() const { return m_selectedDay; }
    void setSelectedDay(std::optional<QString> value);
    const std::map<QUuid, QString>& historicalActions() const { return m_historicalActions; }
    ArtifactQueryController* query() const { return m_query.get(); }
    KestraneDocuments::ActionCatalogController* catalog() const { return m_catalog.get(); }

    ArtifactQuery currentQuery() const { return currentQuery(m_filter, m_viewMode, m_month); }
    std::vector<ArtifactListItem> visibleItems() const;
    std::vector<ActionChoice> actionChoices() const;
    QString historicalLookupKey() const;

    // ---- Operations
    // A first-page load of the current query; nothing without a search.
    void reload();
    void open(const ArtifactListItem& item);

    // The tasks, for tests: each start raises its generation.
    const KeyedViewTask& accountTask() const { return m_accountTask; }
    const KeyedViewTask& lookupTask() const { return m_lookupTask; }
    const KeyedViewTask& selectionTask() const { return m_selectionTask; }
    ReportingCalendar* calendar() const { return m_calendar; }
    // Draws the state now instead of with the next turn of the event loop.
    void renderNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader();
    void followModel();
    void followQuery();
    void followCatalog();
    void startTasks();
    void stopTasks();
    void followAccount();
    void followLookupKey();
    void followSelection();
    void runAccountTask();
    static QCoro::Task<void> lookUpHistoricalActions(QPointer<LivingArtifactFeedColumn> self, std::stop_token stop,
                                                     std::uint64_t generation);
    void filterChanged();
    void startAtTop();
    void scheduleRender();
    void render();
    void renderHeader();
    void renderRows(std::vector<ArtifactListItem> items);
    QWidget* makeRow(const ArtifactListItem& item);
    bool isSelected(const ArtifactListItem& item) const;

    MacAppModel& m_model;
    Environment m_environment;
    QPointer<ArtifactDocumentDomain> m_domain;

    std::shared_ptr<ArtifactQueryController> m_query;
    std::shared_ptr<KestraneDocuments::ActionCatalogController> m_catalog;
    ArtifactQuery m_filter;
    ViewMode m_viewMode = ViewMode::list;
    QDateTime m_month;
    std::optional<QString> m_selectedDay;
    std::map<QUuid, QString> m_historicalActions;

    KeyedViewTask m_accountTask;
    KeyedViewTask m_lookupTask;
    KeyedViewTask m_selectionTask;
    ScreenPresence m_presence;
    // The account the column last served, to tell a change of account from
    // the column coming back for the same one.
    std::optional<std::optional<QString>> m_servedAccount;
    bool m_renderQueued = false;
    // What the rows show now, so an unchanged list is not built again.
    std::optional<std::vector<ArtifactListItem>> m_shownItems;
    std::optional<QString> m_shownSelection;
    bool m_shownLiveSelection = false;
    bool m_shownHasMore = false;
    bool m_shownLoading = false;
    // The entry rows made, by entry id, and while the rows are replaced, those
    // of the rows before.
    std::map<QString, QPointer<LivingFeedRowButton>> m_rowsByID;
    std::map<QString, QPointer<LivingFeedRowButton>> m_reusableRows;

    QLineEdit* m_search = nullptr;
    QComboBox* m_document = nullptr;
    QComboBox* m_project = nullptr;
    QWidget* m_reportingRow = nullptr;
    KestraneMenuButton* m_reportingMenu = nullptr;
    QLabel* m_reportingValue = nullptr;
    QButtonGroup* m_viewModes = nullptr;
    QWidget* m_calendarHolder = nullptr;
    ReportingCalendar* m_calendar = nullptr;
    QWidget* m_statusRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QLabel* m_failure = nullptr;
    KestraneLazyColumn* m_rows = nullptr;
};

} // namespace KestraneMac
