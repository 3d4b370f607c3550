#pragma once

#include <QObject>

namespace KestraneMac {

// Listens on the session bus for the Secret Service's reports that an item of
// any collection was created, changed or deleted, by this process or another.
// Counts them, so that what was read before a report can be told from what
// was read after it.
class SecretServiceWatcher final : public QObject {
    Q_OBJECT

public:
    explicit SecretServiceWatcher(QObject* parent = nullptr);

    // Whether the reports can arrive at all (a session bus is there).
    bool isWatching() const { return m_watching; }
    // Reports received so far.
    quint64 changes() const { return m_changes; }

signals:
    void itemsChanged();

private slots:
    void onItemReport();

private:
    bool m_watching = false;
    quint64 m_changes = 0;
};

} // namespace KestraneMac
