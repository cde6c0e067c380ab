// The README's main command: the demo script's import step prints what the
// README shows.
#include "Spawn.h"
#include "ToolStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Cuts the sample output out of the README and compares it with what demo.sh prints from the same
// heading on. Output before that heading is ignored; anything extra after it fails the test.
TEST(Readme, DemoOutputMatchesTheReadme)
{
    std::ifstream in(std::string(PELMORA_SOURCE_ROOT) + "/README.md", std::ios::binary);
    std::string readme((std::istreambuf_iterator<char>(in)), {});
    const std::string start = "```\n== Importing the sample menu file\n";
    size_t begin = readme.find(start);
    ASSERT_NE(begin, std::string::npos);
    // Skips the opening fence, three backticks and a line feed, so the text begins at the heading.
    begin += 4;
    size_t end = readme.find("\n```", begin);
    ASSERT_NE(end, std::string::npos);
    // The added 1 keeps the line feed before the closing fence, as the script's last line ends
    // with one too.
    const std::string shown = readme.substr(begin, end + 1 - begin);

    ToolStore store;  // only its directory
    std::string bin = std::filesystem::path(PELMORA_EXE).parent_path().string();
    ChildRun r = RunChild({"/bin/bash",
                           {std::string(PELMORA_SOURCE_ROOT) + "/scripts/demo.sh", "--no-build"},
                           store.Env({"PELMORA_BIN=" + bin}),
                           store.dir});
    EXPECT_EQ(r.Code(), 0) << r.err;
    size_t from = r.out.find("== Importing the sample menu file\n");
    ASSERT_NE(from, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(from), shown);
}

}  // namespace
