#pragma once

#include <QByteArray>

namespace KestraneTestSupport {

// A secret a test hands on without keeping a copy of it: the test holds only
// its bytes masked, so a search of this process's memory finds the copies the
// code under test left (freed without being wiped, say), never the test's.
class MaskedSecret {
public:
    // `size` random bytes.
    explicit MaskedSecret(qsizetype size);

    // The secret itself, in a buffer of its own, to be handed on (moved).
    QByteArray reveal() const;
    // Its base64 text, masked the same way.
    MaskedSecret base64() const;
    // Whether `bytes` are the secret.
    bool matches(const QByteArray& bytes) const;
    // Whether any stretch of `piece` bytes of the secret is anywhere in this
    // process's readable and writable memory (its heaps, stacks and data).
    bool isInProcessMemory(qsizetype piece = 32) const;

private:
    MaskedSecret() = default;
    QByteArray m_masked;
};

} // namespace KestraneTestSupport
