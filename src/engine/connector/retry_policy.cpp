#include "engine/connector/retry_policy.h"
