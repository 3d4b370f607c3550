#include <KestraneLocalService/LocalService.h>

namespace KestraneLocalService {

void registerHealthRoutes(LocalService& service);
void registerCaptureLifecycleRoutes(LocalService& service);

void registerAllRoutes(LocalService& service)
{
    registerHealthRoutes(service);
    registerCaptureLifecycleRoutes(service);
}

} // namespace KestraneLocalService
