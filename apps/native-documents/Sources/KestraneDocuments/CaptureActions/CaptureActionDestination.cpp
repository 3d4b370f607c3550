/*
 * Finds a destination's display title by scanning a small fixed table for its provider and
 * operation.
 */
#include <KestraneDocuments/CaptureActions/CaptureActionDestination.h>

#include <array>

namespace KestraneDocuments {

QString CaptureActionDestination::title() const
{
    struct Row {
        const char* provider;
        const char* operationKey;
        const char* title;
    };
    static constexpr std::array<Row, 6> rows{{
        {"procore", "daily_log.create", "Procore Daily Log"},
        {"procore", "observation.create", "Procore Observation"},
        {"procore", "task.create", "Procore Task"},
        {"procore", "punch_list.create", "Procore Punch List"},
        {"procore", "inspection.create", "Procore Inspection"},
        {"fieldwire", "task.create", "Fieldwire Task"},
    }};
    for (const Row& row : rows) {
        // Both columns must match because task.create appears twice: with procore it gives
        // "Procore Task", with fieldwire "Fieldwire Task". The comparison is case-sensitive, so
        // "Procore" would fall through to the default.
        if (provider == QLatin1String(row.provider) && operationKey == QLatin1String(row.operationKey))
            return QString::fromLatin1(row.title);
    }
    return QStringLiteral("Destination");
}

} // namespace KestraneDocuments
