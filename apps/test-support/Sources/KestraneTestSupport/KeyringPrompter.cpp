/*
 * Drives gcr's mock prompter through function pointers looked up at run time. The constructor
 * starts it and keeps its bus name; an empty m_busName marks a failed start, and the other methods
 * that call into the library test it first, so they do nothing after a failure.
 */
#include <KestraneTestSupport/KeyringPrompter.h>

#include <KestraneFoundation/LoadedLibrary.h>

#include <stdexcept>

namespace KestraneTestSupport {

namespace {

// The mock prompter's functions (gcr's gcr-mock-prompter.h), with GLib's
// types spelled out: gchar is char, guint unsigned int, gboolean int.
struct MockPrompter {
    const char* (*start)();
    void (*stop)();
    void (*expectPasswordOk)(const char* password, const char* firstPropertyName, ...);
    void (*expectPasswordCancel)();
    void (*setDelayMsec)(unsigned);
    int (*isExpecting)();
};

const MockPrompter& mockPrompter()
{
    namespace Library = KestraneFoundation::LoadedLibrary;
    // Looked up on the first call and kept for the life of the process. If a lookup throws, the
    // static stays uninitialised and the next call tries again.
    static const MockPrompter functions = [] {
        const std::string what = "gcr's base library";
        void* gcr = Library::open("libgcr-base-3.so.1", what);
        MockPrompter found{};
        found.start = reinterpret_cast<const char* (*)()>(Library::find({gcr}, "gcr_mock_prompter_start", what));
        found.stop = reinterpret_cast<void (*)()>(Library::find({gcr}, "gcr_mock_prompter_stop", what));
        found.expectPasswordOk = reinterpret_cast<void (*)(const char*, const char*, ...)>(
            Library::find({gcr}, "gcr_mock_prompter_expect_password_ok", what));
        found.expectPasswordCancel =
            reinterpret_cast<void (*)()>(Library::find({gcr}, "gcr_mock_prompter_expect_password_cancel", what));
        found.setDelayMsec = reinterpret_cast<void (*)(unsigned)>(Library::find({gcr}, "gcr_mock_prompter_set_delay_msec", what));
        found.isExpecting = reinterpret_cast<int (*)()>(Library::find({gcr}, "gcr_mock_prompter_is_expecting", what));
        return found;
    }();
    return functions;
}

} // namespace

KeyringPrompter::KeyringPrompter()
{
    try {
        const char* name = mockPrompter().start();
        m_busName = QString::fromUtf8(name ? name : "");
        if (m_busName.isEmpty()) {
            // The destructor skips stop() when the bus name is empty, so a start that gave no name
            // is undone here.
            mockPrompter().stop();
            m_failure = QStringLiteral("gcr's mock prompter found no session bus");
        }
    } catch (const std::runtime_error& error) {
        // m_busName is still empty here, which keeps later calls from repeating the failed lookup.
        m_failure = QString::fromStdString(error.what());
    }
}

KeyringPrompter::~KeyringPrompter()
{
    if (!m_busName.isEmpty())
        mockPrompter().stop();
}

void KeyringPrompter::answerPassword(const QByteArray& password)
{
    // The null property name ends the variadic list, so no prompt properties are given. The
    // password goes as a C string and ends at its first zero byte.
    if (!m_busName.isEmpty())
        mockPrompter().expectPasswordOk(password.constData(), nullptr);
}

void KeyringPrompter::cancelPassword()
{
    if (!m_busName.isEmpty())
        mockPrompter().expectPasswordCancel();
}

void KeyringPrompter::setDelay(unsigned milliseconds)
{
    if (!m_busName.isEmpty())
        mockPrompter().setDelayMsec(milliseconds);
}

bool KeyringPrompter::isExpecting() const
{
    return !m_busName.isEmpty() && mockPrompter().isExpecting() != 0;
}

} // namespace KestraneTestSupport
