#include "engine/reader/http_station.h"
