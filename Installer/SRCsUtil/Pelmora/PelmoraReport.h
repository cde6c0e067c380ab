#pragma once
// Usage text, the error report of a database error, and the exit status.
#include "PelmoraOutput.h"

#include <string>

class KorExceptBase;

// The tool's own source path in its throw positions and its error report.
extern const char* const kPelmoraSource;

// Writes the usage text; returns 1.
int PrintUsage(ConsoleOut& out);

// The report of a database error, at most 511 bytes, without a final line end.
std::string BuildErrorReport(const KorExceptBase& error);

// The run's value as a Linux process status: 0, 1 and 3 unchanged, any other
// value its low byte, and 255 where that byte is 0, so no failure reads as success.
int ToProcessStatus(int value);
