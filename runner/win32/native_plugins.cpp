#include "engine_host_window.h"

namespace orvanto::win32 {

namespace {

// The Windows sides of the credential store, the object store and the URL launcher are linked
// into the app itself and need no window messages, so each only has to be known to the engine
// under its name; the engine loads the matching app-side part when it sees the registrar taken.
constexpr const char *nativePluginNames[] = {"credential_store", "object_store", "url_launcher"};

} // namespace

void RegisterNativePlugins(EngineViewController &viewController)
{
    for (const char *name : nativePluginNames)
        static_cast<void>(viewController.Registrar(name));
}

} // namespace orvanto::win32
