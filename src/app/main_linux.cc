#include "app/app.h"
#include "app/platform.h"

int main() { dormel::app::EndProcess(dormel::app::Main()); }
