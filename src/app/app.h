#pragma once

namespace dormel::app {

// The program: claims the port, opens the store, starts every task in order and hands the main
// thread to the platform's shell. Returns (with status 0) only when another instance holds the
// port; every other way out ends the process itself.
int Main();

}  // namespace dormel::app
