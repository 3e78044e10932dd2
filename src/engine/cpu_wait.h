#pragma once

namespace engine {

// How long the calling thread has been ready to run without a CPU to run on,
// in ms since it began (the kernel's run-queue wait). 0 where the kernel keeps
// no such count. A thread that waited tens of ms in a fraction of a second runs
// on a machine too busy to wake it promptly.
double cpuWaitMs();

}  // namespace engine
