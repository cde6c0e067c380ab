// Replays every file of the given folders through the fuzz entry point.
#include "FuzzWalk.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    // Has to come first, since each replayed input uses the store and connection made here.
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            // Only regular files directly in the folder are replayed; subfolders are not entered.
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++inputs;
        }
    }
    std::printf("replayed %d inputs, %zu messages\n", inputs, PelmoraFuzzMessages());
    // A run that found no input fails, so an empty folder cannot pass as success.
    return inputs > 0 ? 0 : 1;
}
