#pragma once

// The app module ties the others together: the program's start order and threads (app.cc), shared by
// the Linux and Windows entries (main_linux.cc, main_windows.cc) and their platform shells.

namespace dormel::app {

// The program: claims the port, opens the store, starts every task in order and hands the main
// thread to the platform's shell. Returns (with status 0) only when another instance holds the
// port; every other way out ends the process itself.
int Main();

}  // namespace dormel::app
