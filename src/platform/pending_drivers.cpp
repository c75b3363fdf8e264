// Placeholders until the input, sound and network drivers land: each reports
// success and leaves its missing-service defaults in place.
#include "platform/startup_services.h"

Status InitInputDriver() { return Success(); }
void ShutdownInputDriver() {}
