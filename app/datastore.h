#pragma once

#include "dataproc.h"

// The program's one store: every viewer window's engine reads it, the refresh timer updates it.
// Made before the application and gone after it, which removes its cache file.
extern TPlxData Data;
