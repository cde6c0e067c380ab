// The commands of radizuro-admin, callable in-process (the tests do).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace rdz::admin {

// argv without the program name. Exit codes: 0 done, 1 usage, 2 bad input,
// 3 store error.
int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace rdz::admin
