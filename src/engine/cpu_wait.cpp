#include "engine/cpu_wait.h"

#include <cstdio>

namespace engine {

double cpuWaitMs() {
    // "<ns on a CPU> <ns waiting for one> <time slices>"
    FILE* f = std::fopen("/proc/thread-self/schedstat", "re");
    if (f == nullptr) {
        return 0;
    }
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    const int n = std::fscanf(f, "%llu %llu", &running, &waiting);
    std::fclose(f);
    return n == 2 ? static_cast<double>(waiting) / 1e6 : 0;
}

}  // namespace engine
