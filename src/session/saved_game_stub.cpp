// Stands in for the saved-game loader until it is built: every saved game is
// reported as unreadable, so the front end goes on with its catalogue.
#include <cstring>

#include "platform/error_vectors.h"
#include "session/level_session.h"

Result<WorldView*> LoadSavedGame(const char16_t* path) {
  uint32_t n = 0;
  for (; n + 1 < ERROR_PARAMETER_UNITS && path[n] != 0; ++n) ErrorParameterTexts[0][n] = path[n];
  ErrorParameterTexts[0][n] = 0;
  return Failure(ERROR_FILE_READ);
}
