#include "engine/decoder/stream_decoder.h"
