#pragma once

#include <KestraneMac/Phone/CallBridgeEngine.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace PhoneTestSupport {

// A call page driven by the test: it records every command and reports what
// the test tells it to. Commands are shared with the test through `log`,
// which outlives the engine the coordinator owns.
class ScriptedCallBridgeEngine final : public KestraneMac::CallBridgeEngine {
public:
    struct Command {
        QString name;
        std::optional<KestraneFoundation::Json> payload;
    };
    struct Log {
        std::vector<Command> commands;
        KestraneMac::CallBridgeEngine::EventHandler handler;
        // Reported while "connect" is being sent (a page that fails at once).
        std::optional<KestraneMac::TelnyxBridgeEvent> answerConnect;

        QStringList names() const
        {
            QStringList out;
            for (const auto& command : commands)
                out << command.name;
            return out;
        }
        // "name(payload)" of each command, as the page would be called.
        QStringList calls() const
        {
            QStringList out;
            for (const auto& command : commands)
                out << command.name + QLatin1Char('(')
                        + (command.payload ? QString::fromStdString(command.payload->dump()) : QString()) + QLatin1Char(')');
            return out;
        }
        void report(const KestraneMac::TelnyxBridgeEvent& event)
        {
            if (handler)
                handler(event);
        }
    };

    explicit ScriptedCallBridgeEngine(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ~ScriptedCallBridgeEngine() override { m_log->handler = nullptr; }

    void setOnEvent(EventHandler handler) override { m_log->handler = std::move(handler); }
    void send(const QString& command, const std::optional<KestraneFoundation::Json>& payload = std::nullopt) override
    {
        m_log->commands.push_back({command, payload});
        if (command == QLatin1String("connect") && m_log->answerConnect)
            m_log->report(*m_log->answerConnect);
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace PhoneTestSupport
