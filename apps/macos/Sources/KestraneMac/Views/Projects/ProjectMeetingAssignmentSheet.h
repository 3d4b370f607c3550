#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace KestraneMac {

class MacAppModel;
class PhoneCoordinator;
class KestraneLazyColumn;
class ProjectArtifactRow;

// The 560 x 560 sheet that adds one of the account's captures, calls or notes
// to the open project: the candidates newest first, narrowed by a search on
// title and summary; a click assigns and, when that worked, closes the sheet.
class ProjectMeetingAssignmentSheet final : public QDialog {
    Q_OBJECT

public:
    enum class Content { everythingAssigned, noMatches, rows };

    // `phone` (may be null) names the callers of call rows from its contacts.
    ProjectMeetingAssignmentSheet(MacAppModel& model, PhoneCoordinator* phone, const QLocale& locale,
                                  const QTimeZone& timeZone, QWidget* parent = nullptr);

    Content shownContent() const { return m_shownContent; }

    // The candidates whose title, or else summary, holds the trimmed query,
    // ignoring case and accents; all of them for a blank query.
    static std::vector<Artifact> visibleArtifacts(const std::vector<Artifact>& candidates, const QString& searchText);
    static Content content(bool hasCandidates, bool hasVisible);
    // "Choose an existing capture or call for Harbour."
    static QString subtitle(const std::optional<QString>& projectName);

private:
    void render();
    void renderBusy();
    void markBusy(ProjectArtifactRow* row);

    QPointer<MacAppModel> m_model;
    QPointer<PhoneCoordinator> m_phone;
    QLocale m_locale;
    QTimeZone m_timeZone;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_content = nullptr;
    KestraneLazyColumn* m_list = nullptr;
    QPointer<QWidget> m_empty;
    // What the list shows, for a render that changes nothing to keep it.
    std::shared_ptr<const std::vector<Artifact>> m_listed;
    std::optional<QString> m_listedSearch;
    Content m_shownContent = Content::rows;
};

} // namespace KestraneMac
