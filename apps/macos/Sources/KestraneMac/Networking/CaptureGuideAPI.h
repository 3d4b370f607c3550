#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>

namespace KestraneMac {

struct CaptureGuideSnapshot;
struct CaptureGuideSource;
struct CaptureGuideMutation;
struct CaptureGuideMutationReceipt;

// The service calls of the capture guide engine; KestraneAPIClient answers them.
class CaptureGuideAPI {
public:
    virtual ~CaptureGuideAPI() = default;

    virtual QCoro::Task<CaptureGuideSnapshot> captureGuide(QString id, KestraneFoundation::RequestContext context = {}) = 0;
    virtual QCoro::Task<CaptureGuideSource> captureGuideSource(QString captureID, QString kind, QString sourceID,
                                                               KestraneFoundation::RequestContext context = {}) = 0;
    // Sends one queued edit under its operation id; fails with
    // CaptureGuideError::invalidSnapshot, before anything is sent, for an edit
    // that lacks what its action needs.
    virtual QCoro::Task<CaptureGuideMutationReceipt> applyCaptureGuideMutation(CaptureGuideMutation mutation,
                                                                               KestraneFoundation::RequestContext context = {}) = 0;
    virtual QCoro::Task<CaptureGuideMutationReceipt> requestCaptureGuideEvaluation(QString captureID, QString trigger,
                                                                                   QString operationID,
                                                                                   KestraneFoundation::RequestContext context = {}) = 0;
};

} // namespace KestraneMac
