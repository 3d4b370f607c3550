/*
 * Keeps the guide state and tells observers about changes. The setters share one helper that
 * compares, stores and then signals, so repeating a value is silent. The two in-place updates skip
 * the comparison and signal on each completed call.
 */
#include <KestraneMac/Models/CaptureGuideViewModel.h>

namespace KestraneMac {

namespace {

template <class T, class Signal>
void captureGuideAssign(CaptureGuideViewModel* model, T& field, const T& value, Signal signal)
{
    // Also ends feedback loops: a slot that sets the same value again stops here instead of
    // signalling forever.
    if (field == value)
        return;
    // Stored before the signal, because directly connected slots run inside the emit and read the
    // new value through the getters.
    field = value;
    emit(model->*signal)();
}

} // namespace

CaptureGuideViewModel::CaptureGuideViewModel(const QString& captureID, QObject* parent)
    : QObject(parent)
    , m_projection(CaptureGuideProjection::make(std::nullopt, captureID.toLower(), {}, {}))
{
}

void CaptureGuideViewModel::setProjection(const CaptureGuideProjection& projection)
{
    captureGuideAssign(this, m_projection, projection, &CaptureGuideViewModel::projectionChanged);
}

void CaptureGuideViewModel::setConnection(Connection connection)
{
    captureGuideAssign(this, m_connection, connection, &CaptureGuideViewModel::connectionChanged);
}

void CaptureGuideViewModel::setAccess(Access access)
{
    captureGuideAssign(this, m_access, access, &CaptureGuideViewModel::accessChanged);
}

void CaptureGuideViewModel::setErrorMessage(const std::optional<QString>& message)
{
    captureGuideAssign(this, m_errorMessage, message, &CaptureGuideViewModel::errorMessageChanged);
}

void CaptureGuideViewModel::setUndoItemID(const std::optional<QString>& itemID)
{
    captureGuideAssign(this, m_undoItemID, itemID, &CaptureGuideViewModel::undoItemIDChanged);
}

void CaptureGuideViewModel::setSourceDetails(const SourceDetails& details)
{
    captureGuideAssign(this, m_sourceDetails, details, &CaptureGuideViewModel::sourceDetailsChanged);
}

void CaptureGuideViewModel::setRecentlyUpdatedItemIDs(const std::set<QString>& itemIDs)
{
    captureGuideAssign(this, m_recentlyUpdatedItemIDs, itemIDs, &CaptureGuideViewModel::recentlyUpdatedItemIDsChanged);
}

void CaptureGuideViewModel::setHasLoadedFromServer(bool loaded)
{
    captureGuideAssign(this, m_hasLoadedFromServer, loaded, &CaptureGuideViewModel::hasLoadedFromServerChanged);
}

void CaptureGuideViewModel::updateSourceDetail(const QString& sourceID, const CaptureGuideSource& source)
{
    // Adds the entry if the id is new and replaces it otherwise; other entries stay, whereas
    // setSourceDetails replaces the whole map.
    m_sourceDetails[sourceID] = source;
    emit sourceDetailsChanged();
}

void CaptureGuideViewModel::updatePresentation(const std::function<void(CaptureGuidePresentation&)>& change)
{
    // Edits the live presentation, so several edits in one call give one signal. An empty function
    // throws std::bad_function_call here.
    change(m_projection.presentation);
    emit projectionChanged();
}

} // namespace KestraneMac
