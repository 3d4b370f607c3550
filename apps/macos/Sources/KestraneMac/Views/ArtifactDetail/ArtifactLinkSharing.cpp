/*
 * Each public action sets its busy flag, clears the old offline text, emits changed and starts a
 * coroutine that waits on shareURLForAction. That call fills m_shareURL or m_offlineShareText, and
 * the action then writes the result to the clipboard or emits shareRequested. The coroutines hold
 * the object through a QPointer and check it after each wait, because the object can be destroyed
 * while a request is pending.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactLinkSharing.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QPointer>
#include <QStringList>

namespace KestraneMac {

ArtifactLinkSharing::Operations ArtifactLinkSharing::Operations::of(MacAppModel& model)
{
    QPointer<MacAppModel> held(&model);
    Operations operations;
    // The QPointer turns a model destroyed before the call into a plain Failure instead of a
    // dangling access.
    operations.createShareLink = [held](Artifact artifact) -> QCoro::Task<ArtifactShareResult> {
        if (!held)
            co_return ArtifactShareResult{ArtifactShareResult::Failure{}};
        co_return co_await held->createArtifactShareLink(std::move(artifact));
    };
    operations.clipboard = CaptureGuideClipboard::system();
    return operations;
}

ArtifactLinkSharing::ArtifactLinkSharing(Artifact artifact, Operations operations, QObject* parent)
    : QObject(parent), m_artifact(std::move(artifact)), m_operations(std::move(operations)), m_feedback(new CopyFeedback(this))
{
    connect(m_feedback, &CopyFeedback::changed, this, &ArtifactLinkSharing::changed);
}

// Absent and blank parts add no separator: title " Standup ", no summary and transcript "Hi" give
// "Standup", a blank line, then "Hi". With nothing usable the result is an empty string.
QString ArtifactLinkSharing::shareText(const Artifact& artifact)
{
    QStringList parts;
    std::vector<std::optional<QString>> texts{artifact.title};
    if (artifact.processing) {
        texts.push_back(artifact.processing->summary);
        texts.push_back(artifact.processing->transcript);
    }
    for (const std::optional<QString>& text : texts) {
        if (text && !text->trimmed().isEmpty())
            parts << text->trimmed();
    }
    return parts.join(QStringLiteral("\n\n"));
}

bool ArtifactLinkSharing::didCopy() const
{
    return m_feedback->didCopy();
}

std::optional<QString> ArtifactLinkSharing::shareItem() const
{
    if (m_shareURL)
        return m_shareURL->toString();
    return m_offlineShareText;
}

QCoro::Task<std::optional<QUrl>> ArtifactLinkSharing::shareURLForAction()
{
    // Returned as copies: the task may move from what it is given.
    if (m_shareURL)
        co_return std::optional<QUrl>(m_shareURL);
    // Members are written after the wait, so the object's survival has to be checked first.
    const QPointer<ArtifactLinkSharing> self(this);
    const ArtifactShareResult result = co_await m_operations.createShareLink(m_artifact);
    if (!self)
        co_return std::nullopt;
    if (const auto* link = std::get_if<ArtifactShareResult::Link>(&result.value)) {
        m_shareURL = link->url;
        co_return std::optional<QUrl>(m_shareURL);
    }
    // This reads m_artifact after the wait, so a setArtifact call made during the request shows up
    // in the fallback text.
    if (std::holds_alternative<ArtifactShareResult::OfflineFallback>(result.value))
        m_offlineShareText = shareText(m_artifact);
    // A failure is the model's alert.
    co_return std::nullopt;
}

void ArtifactLinkSharing::copyMeetingLink()
{
    if (m_isCopying || m_isSharing)
        return;
    m_isCopying = true;
    // Only this attempt's outcome is copied, never text left from an earlier one.
    m_offlineShareText.reset();
    emit changed();
    // The lambda captures nothing and takes the pointer as a parameter, because parameters live in
    // the coroutine frame while captures would die with the temporary lambda.
    m_running.keep([](QPointer<ArtifactLinkSharing> self) -> QCoro::Task<void> {
        const std::optional<QUrl> url = co_await self->shareURLForAction();
        if (!self)
            co_return;
        self->m_isCopying = false;
        std::optional<QString> text = self->m_offlineShareText;
        if (url)
            text = url->toString();
        if (!text) {
            emit self->changed();
            co_return;
        }
        if (self->m_operations.clipboard)
            self->m_operations.clipboard->setText(*text);
        // This path emits no changed itself and relies on the feedback's signal, which the
        // constructor forwards.
        self->m_feedback->copied();
    }(QPointer<ArtifactLinkSharing>(this)));
}

void ArtifactLinkSharing::shareMeetingLink()
{
    if (m_isCopying || m_isSharing)
        return;
    m_isSharing = true;
    m_offlineShareText.reset();
    emit changed();
    m_running.keep([](QPointer<ArtifactLinkSharing> self) -> QCoro::Task<void> {
        co_await self->shareURLForAction();
        if (!self)
            co_return;
        // The flag is cleared and announced before shareRequested, so listeners see the idle state
        // before a menu opens.
        self->m_isSharing = false;
        emit self->changed();
        const std::optional<QString> item = self->shareItem();
        if (item)
            emit self->shareRequested(*item);
    }(QPointer<ArtifactLinkSharing>(this)));
}

} // namespace KestraneMac
