#include "engine/connector/resolver.h"
