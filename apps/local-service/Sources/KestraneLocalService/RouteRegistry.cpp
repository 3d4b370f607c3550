#include <KestraneLocalService/LocalService.h>

namespace KestraneLocalService {

void registerHealthRoutes(LocalService& service);
void registerCaptureLifecycleRoutes(LocalService& service);
void registerAuthRoutes(LocalService& service);
void registerArtifactRoutes(LocalService& service);
void registerAccountRoutes(LocalService& service);
void registerDocumentRoutes(LocalService& service);
void registerCaptureActionRoutes(LocalService& service);
void registerCaptureGuideRoutes(LocalService& service);

void registerAllRoutes(LocalService& service)
{
    registerHealthRoutes(service);
    registerCaptureLifecycleRoutes(service);
    registerAuthRoutes(service);
    registerArtifactRoutes(service);
    registerAccountRoutes(service);
    registerDocumentRoutes(service);
    registerCaptureActionRoutes(service);
    registerCaptureGuideRoutes(service);
}

} // namespace KestraneLocalService
