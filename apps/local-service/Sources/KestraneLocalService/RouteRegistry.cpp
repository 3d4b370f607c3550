#include <KestraneLocalService/LocalService.h>

namespace KestraneLocalService {

void registerHealthRoutes(LocalService& service);

void registerAllRoutes(LocalService& service)
{
    registerHealthRoutes(service);
}

} // namespace KestraneLocalService
