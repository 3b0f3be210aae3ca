// lintavo_backend: the local HTTP back end of the desktop translation client.
#include "initialize/startup.hpp"

int main(int argc, char** argv) { return initialize::Startup(std::vector<std::string>(argv + 1, argv + argc)); }
