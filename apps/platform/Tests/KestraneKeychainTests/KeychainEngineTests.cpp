#include <KestraneKeychain/KeychainEngine.h>

#include <KestraneTestSupport/LoadedLibraries.h>

#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

using KestraneKeychain::KeychainEngineError;
using KestraneKeychain::KeychainOutcome;
using KestraneKeychain::KeychainRequest;

bool keychainEngineLoads()
{
    if (KestraneKeychain::keychainEngine())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(KestraneKeychain::keychainEngineUnavailableReason()));
    return false;
}

// The keychain library costs a start that reads no secret nothing: the engine
// is loaded with the first request. Run in a fresh process of this program
// (death tests re-run it with this test alone), so no earlier test loaded it.
TEST(KeychainEngine, TheKeychainLibraryIsLoadedWithTheFirstUseOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KestraneTestSupport::exitWhetherLoadedByFirstUse("libqt6keychain", keychainEngineLoads), ::testing::ExitedWithCode(0),
                "before=0 after=1 used=1\n");
}

KeychainOutcome keychainEngineRun(KeychainRequest request, const QString& service, const QString& key,
                                  const QByteArray& data = {})
{
    std::optional<KeychainOutcome> ended;
    KestraneKeychain::keychainEngine()->start(request, service, key, data,
                                              [&ended](KeychainOutcome outcome) { ended = std::move(outcome); });
    // Never inside the call: the request starts from the event loop.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 30000));
    return ended.value_or(KeychainOutcome{KeychainEngineError::other, QStringLiteral("no answer"), {}});
}

// Writes, reads back, removes and misses a secret in the session's Secret
// Service, bytes kept exactly (a zero byte and bytes that are not UTF-8).
TEST(KeychainEngine, KeepsReadsAndRemovesASecret)
{
    ASSERT_NE(KestraneKeychain::keychainEngine(), nullptr) << qPrintable(KestraneKeychain::keychainEngineUnavailableReason());
    const QString service = QStringLiteral("com.kestrane.test.keychain-engine.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray secret("s\0e\xff\xfe" "cret", 9);

    EXPECT_EQ(keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session")).error,
              KeychainEngineError::entryNotFound);
    const KeychainOutcome written = keychainEngineRun(KeychainRequest::write, service, QStringLiteral("session"), secret);
    ASSERT_EQ(written.error, KeychainEngineError::none) << qPrintable(written.message);
    const KeychainOutcome read = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
    ASSERT_EQ(read.error, KeychainEngineError::none) << qPrintable(read.message);
    EXPECT_EQ(read.data, secret);
    EXPECT_TRUE(read.message.isEmpty());
    EXPECT_EQ(keychainEngineRun(KeychainRequest::remove, service, QStringLiteral("session")).error,
              KeychainEngineError::none);
    const KeychainOutcome missing = keychainEngineRun(KeychainRequest::read, service, QStringLiteral("session"));
    EXPECT_EQ(missing.error, KeychainEngineError::entryNotFound);
    EXPECT_FALSE(missing.message.isEmpty());
    EXPECT_TRUE(missing.data.isEmpty());
}

} // namespace
