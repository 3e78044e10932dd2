#include "app/program.h"

// The program as shipped: built from its real parts, with nothing handed in.
int main(int argc, char** argv) {
    return app::runProgram(argc, argv, {});
}
