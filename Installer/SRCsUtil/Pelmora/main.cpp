#include "PelmoraReport.h"
#include "PelmoraRun.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    // Each complete message reaches a pipe as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    StdoutConsole out;
    int value = argc == 3 ? RunImport(argv[1], argv[2], out) : PrintUsage(out);
    return ToProcessStatus(value);
}
