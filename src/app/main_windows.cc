#include <windows.h>

#include "app/app.h"
#include "app/platform.h"

// A windowed program: no console, no arguments read.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { dormel::app::EndProcess(dormel::app::Main()); }
