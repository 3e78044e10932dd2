// Writes the stored saved state to the file named on the command line.
#include <cstdio>

#include "player/control_data.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        return 1;
    }
    const auto& bytes = player::storedControlData();
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
