/*
 * Defines the unit pool pointer, null until AllocUnitPool gives it memory.
 */
#include "world/unit_records.h"

UnitRecord* UnitPool = nullptr;
