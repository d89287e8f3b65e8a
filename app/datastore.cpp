/*
 * Defines the one store object that the rest of the program shares.
 */
#include "datastore.h"

TPlxData Data;
