#include <KestraneMac/Networking/CaptureRequestScope.h>

namespace KestraneMac {

void CaptureRequestScope::validate(const KestraneFoundation::RequestContext& context,
                                   const std::optional<QString>& accountID)
{
    context.throwIfCancelled();
    if (!context.boundAccountID)
        return;
    if (!accountID || *accountID != *context.boundAccountID)
        throw KestraneFoundation::CancellationError();
}

} // namespace KestraneMac
