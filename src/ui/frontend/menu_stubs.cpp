// Stand-ins for the field loading and the host's level, field and campaign
// blocks until the network transfer of those blocks exists: the level session
// loads the field the level names itself, and every machine of a network game
// reads its levels from its own folder.
#include "ui/frontend/menu_links.h"

Status LoadChosenField() { return Success(); }
void ClearChosenField() {}
void ServeLevelBlock() {}
void ServeFieldBlock() {}
void ServeCampaignBlock() {}
