#include "engine/reader/asf_header.h"
