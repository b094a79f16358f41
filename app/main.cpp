// The desktop client's process entry. Command-line arguments are not read:
// the environment, the settings files and the window's saved placement
// configure the program.
#include "app/Program.hpp"

int main() { return ridaz::ridazMain(); }
