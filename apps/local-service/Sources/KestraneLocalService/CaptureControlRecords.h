#pragma once

#include <QString>

namespace KestraneLocalService {

class LocalService;

// What capture control leaves in the service for tests to read: each capture
// evaluation asked for, and whether living captures are offered to an account.
struct LivingCaptureAvailability {
    bool livingCapturesEnabled = true;
    bool unifiedCaptureEnabled = true;
};

void ensureCaptureControlSchema(LocalService& service);
// Once per account and operation id: a replay is not a second request.
void recordCaptureEvaluation(LocalService& service, const QString& account, const QString& captureID,
                             const QString& operationID, const QString& trigger);
// As the control route last switched them for the account, else as the
// service was started (on unless told otherwise).
LivingCaptureAvailability livingCaptureAvailability(LocalService& service, const QString& account);

} // namespace KestraneLocalService
