#pragma once

// Faults that only the test build of the program (Project2_testhooks) can raise,
// so the tests can reach its error paths. RADIO_TEST_FAULT holds a comma-separated
// list of fault names. In the real program every check is a constant false.
// Faults of the skin: "skin" hands the skin engine a damaged skin stream;
// "errorbox" raises a handler failure once the loop runs; "showfail" fails the
// start-up as the main window is first shown.
#ifdef RADIO_TEST_HOOKS
bool testFault(const char* name);
#else
constexpr bool testFault(const char*) {
    return false;
}
#endif
