#include "world/player_records.h"

PlayerRecordsImage PlayerRecordsStore;
