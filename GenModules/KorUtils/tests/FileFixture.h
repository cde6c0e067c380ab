/*
 * Gives each test its own temporary directory tree: SetUp creates the root and then the drive
 * table that names it, the helpers resolve names against that root, and TearDown drops the table
 * before deleting the tree.
 */
#pragma once
// A fresh directory mapped as drive D: (C: is "/"), so tests name files as D:\t\a.txt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <winapi/path.h>

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/korfilesXXXXXX";
        // mkdtemp writes the final name over the X's, so tmpl must be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        drives = std::make_unique<winapi::ScopedDrives>(winapi::DriveTable{{'C', "/"}, {'D', root}});
    }
    void TearDown() override
    {
        drives.reset();
        // Write permission comes back first, since rm cannot empty a read-only directory.
        std::system(("chmod -R u+w " + root + " 2>/dev/null; rm -rf " + root).c_str());
    }
    // Windows-form relative names ("t\\a.txt") under the fixture root.
    std::string P(const std::string& name) const
    {
        std::string p = root + "/" + name;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return p;
    }
    void Put(const std::string& name, const std::string& text = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(P(name)).parent_path());
        std::ofstream(P(name), std::ios::binary) << text;
    }
    std::string Get(const std::string& name) const
    {
        // A missing file reads as an empty string, just like an empty one.
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        // lstat does not follow links, so a dangling link still exists.
        return lstat(P(name).c_str(), &st) == 0;
    }
    void Dir(const std::string& name) const { std::filesystem::create_directories(P(name)); }
    void Link(const std::string& target, const std::string& name) const
    {
        // The link stores an absolute path; its target may be absent, but its parent directory
        // must exist.
        ASSERT_EQ(symlink(P(target).c_str(), P(name).c_str()), 0);
    }

    std::string root;
    std::unique_ptr<winapi::ScopedDrives> drives;
};
