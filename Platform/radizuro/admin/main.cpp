/*
 * Runs the tool on the process's arguments and standard streams.
 */
#include <iostream>

#include "admin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return rdz::admin::Run(args, std::cout, std::cerr, std::cin);
}
