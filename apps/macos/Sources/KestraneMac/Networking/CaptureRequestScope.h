#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QString>

#include <optional>

namespace KestraneMac {

// Binds a stretch of asynchronous work to the account that started it. The
// binding travels in the work's RequestContext; every request or write on its
// way checks it, and a mismatch stops the work as a cancellation.
struct CaptureRequestScope {
    // The context of work bound to the account; what it awaits inherits the binding.
    static KestraneFoundation::RequestContext bind(const KestraneFoundation::RequestContext& context,
                                                   const QString& accountID)
    {
        return context.boundTo(accountID);
    }

    static const std::optional<QString>& accountID(const KestraneFoundation::RequestContext& context)
    {
        return context.boundAccountID;
    }

    // Throws CancellationError when the work was cancelled, or when it is bound
    // to an account and the given account is absent or another one (compared
    // exactly, letter case included). Unbound work passes any account.
    static void validate(const KestraneFoundation::RequestContext& context, const std::optional<QString>& accountID);
};

} // namespace KestraneMac
