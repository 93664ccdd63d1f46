/*
 * Holds the one process-wide pointer to the registered services, without owning them.
 */
#include "presentation/bridge/app_services.h"

namespace orvanto {

namespace {
AppServices *g_current = nullptr;
}

AppServices *AppServices::current()
{
    return g_current;
}

void AppServices::setCurrent(AppServices *services)
{
    g_current = services;
}

} // namespace orvanto
