#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <vector>

namespace KestraneTestSupport {

// Keeps the Qt messages of one category (every category when none is given)
// while it lives, and passes every message on to the handler before it.
// One at a time; messages from any thread.
class MessageLog {
public:
    struct Line {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    explicit MessageLog(QByteArray category = {}) : m_category(std::move(category))
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    std::vector<Line> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& line) { return line.text == text; });
    }
    // Every text, one a line, for a failure message.
    QString text() const
    {
        std::lock_guard lock(m_mutex);
        QString all;
        for (const Line& line : m_lines)
            all += QString::fromUtf8(line.category) + QStringLiteral(": ") + line.text + QLatin1Char('\n');
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (MessageLog* log = s_current) {
            const QByteArray category(context.category ? context.category : "");
            if (log->m_category.isEmpty() || category == log->m_category) {
                std::lock_guard lock(log->m_mutex);
                log->m_lines.push_back({type, category, message});
            }
            if (log->m_previous)
                log->m_previous(type, context, message);
        }
    }

    static inline MessageLog* s_current = nullptr;
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace KestraneTestSupport
