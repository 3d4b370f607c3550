#pragma once

#include <QByteArray>
#include <QString>

namespace KestraneTestSupport {

// The desktop's prompter for a gnome-keyring a test starts: gcr's own mock of
// it (in libgcr-base-3, which gnome-keyring links, loaded when made), on the
// session bus in a thread of its own. A daemon started with its bus name in
// GNOME_KEYRING_TEST_PROMPTER asks it for a new keyring's password or an
// unlock, and it answers each prompt with the next answer the test queued,
// after the delay then set. One at a time in a process.
class KeyringPrompter {
public:
    KeyringPrompter();
    ~KeyringPrompter();
    KeyringPrompter(const KeyringPrompter&) = delete;
    KeyringPrompter& operator=(const KeyringPrompter&) = delete;

    // Where a daemon finds it; empty when it could not start (see failure()).
    QString busName() const { return m_busName; }
    QString failure() const { return m_failure; }

    // The next password prompt is answered with `password`, as a user who
    // typed it and went on.
    void answerPassword(const QByteArray& password);
    // The next password prompt is cancelled.
    void cancelPassword();
    // Prompts from now on are answered this long after they are shown; a
    // long delay holds a prompt open for the rest of a test.
    void setDelay(unsigned milliseconds);
    // Whether an answer queued is still waiting for its prompt.
    bool isExpecting() const;

private:
    QString m_busName;
    QString m_failure;
};

} // namespace KestraneTestSupport
