#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stop_token>

namespace KestraneFoundation {

// Thrown by an operation that stopped because it was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// Whether a caught failure is a cancellation rather than a failure.
inline bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

inline void throwIfCancelled(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

// What an asynchronous request carries with it: its cancellation and, when the
// caller bound one, the account that started it.
struct RequestContext {
    std::stop_token stopToken;
    std::optional<QString> boundAccountID;

    bool isCancelled() const { return stopToken.stop_requested(); }
    void throwIfCancelled() const { KestraneFoundation::throwIfCancelled(stopToken); }
    RequestContext boundTo(const QString& accountID) const { return {stopToken, accountID}; }
};

} // namespace KestraneFoundation
