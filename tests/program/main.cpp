/*
 * Runs the application with a setup taken from the environment.
 */
#include "test_setup.h"

int main(int argc, char** argv) {
    return app::runProgram(argc, argv, testSetupFromEnvironment());
}
