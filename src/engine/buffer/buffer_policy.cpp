#include "engine/buffer/buffer_policy.h"
