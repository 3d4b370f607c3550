#pragma once

#include <KestraneMac/Models/CaptureGuideMutation.h>

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace KestraneMac {

// The observable state of one capture's guide as the views read it. The
// coordinator writes it; the views may also set the error text and the item
// offered for undo. A setter notifies only when the value changes; the two
// in-place updates (one source entry, the presentation) always notify.
class CaptureGuideViewModel : public QObject {
    Q_OBJECT
public:
    enum class Connection { connecting, connected, reconnecting, offline, unavailable };
    Q_ENUM(Connection)
    enum class Access { unknown, owner, readOnly, missing };
    Q_ENUM(Access)

    using SourceDetails = std::map<QString, CaptureGuideSource>;

private:
    Q_PROPERTY(KestraneMac::CaptureGuideProjection projection READ projection NOTIFY projectionChanged)
    Q_PROPERTY(Connection connection READ connection NOTIFY connectionChanged)
    Q_PROPERTY(Access access READ access NOTIFY accessChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> undoItemID READ undoItemID WRITE setUndoItemID NOTIFY undoItemIDChanged)
    Q_PROPERTY(SourceDetails sourceDetails READ sourceDetails NOTIFY sourceDetailsChanged)
    Q_PROPERTY(std::set<QString> recentlyUpdatedItemIDs READ recentlyUpdatedItemIDs NOTIFY recentlyUpdatedItemIDsChanged)
    Q_PROPERTY(bool hasLoadedFromServer READ hasLoadedFromServer NOTIFY hasLoadedFromServerChanged)

public:
    // The placeholder projection of the capture (its id lower-cased).
    explicit CaptureGuideViewModel(const QString& captureID, QObject* parent = nullptr);

    const CaptureGuideProjection& projection() const { return m_projection; }
    Connection connection() const { return m_connection; }
    Access access() const { return m_access; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& undoItemID() const { return m_undoItemID; }
    const SourceDetails& sourceDetails() const { return m_sourceDetails; }
    const std::set<QString>& recentlyUpdatedItemIDs() const { return m_recentlyUpdatedItemIDs; }
    bool hasLoadedFromServer() const { return m_hasLoadedFromServer; }

    void setProjection(const CaptureGuideProjection& projection);
    void setConnection(Connection connection);
    void setAccess(Access access);
    void setErrorMessage(const std::optional<QString>& message);
    void setUndoItemID(const std::optional<QString>& itemID);
    void setSourceDetails(const SourceDetails& details);
    void setRecentlyUpdatedItemIDs(const std::set<QString>& itemIDs);
    void setHasLoadedFromServer(bool loaded);

    // In-place updates: they notify even when nothing changed.
    void updateSourceDetail(const QString& sourceID, const CaptureGuideSource& source);
    void updatePresentation(const std::function<void(CaptureGuidePresentation&)>& change);

signals:
    void projectionChanged();
    void connectionChanged();
    void accessChanged();
    void errorMessageChanged();
    void undoItemIDChanged();
    void sourceDetailsChanged();
    void recentlyUpdatedItemIDsChanged();
    void hasLoadedFromServerChanged();

private:
    CaptureGuideProjection m_projection;
    Connection m_connection = Connection::connecting;
    Access m_access = Access::unknown;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_undoItemID;
    SourceDetails m_sourceDetails;
    std::set<QString> m_recentlyUpdatedItemIDs;
    bool m_hasLoadedFromServer = false;
};

} // namespace KestraneMac
