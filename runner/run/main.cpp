/*
 * Entry point: runs plugin-host with the process's standard streams.
 */
#include <iostream>

#include "run/plugin_host.h"

int main(int argc, char** argv) { return RunPluginHost(argc, argv, std::cout, std::cerr); }
