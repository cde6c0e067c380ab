#pragma once
// A fresh store in the test's own directory: the shipped rights schema, the
// test rows and the account TESTER/SECRET (user 42), with helpers to read the
// rows and counters back through the admin tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

class ToolStore {
public:
    ToolStore()
    {
        char tmpl[] = "/tmp/pelmora-store-XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
    }
    ~ToolStore() { std::filesystem::remove_all(dir); }

    // Builds the store; false with the failing command in `failed`.
    bool Build(const std::string& schema = "")
    {
        std::string appright = dir + "/appright.xml";
        if (schema.empty()) {
            if (Run(std::string(RADIZURO_ADMIN) + " print-schema appright > " + appright) != 0)
                return false;
        } else {
            std::ofstream(appright) << schema;
        }
        std::string rows = schema.empty() ? std::string(" ") + PELMORA_TEST_DATA "/fixture-rows.xml" : "";
        return Admin("init") && Admin("load " + appright + rows) &&
               Admin("add-user TESTER SECRET 42 --iterations 1000");
    }

    bool Admin(const std::string& args)
    {
        std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + dir + " " + args + " >/dev/null";
        if (Run(cmd) == 0)
            return true;
        failed = cmd;
        return false;
    }

    std::string AdminOutput(const std::string& args) const
    {
        std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + dir + " " + args;
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            pclose(p);
        }
        return out;
    }

    // Rows of an APPRIGHT table, each its tab-separated line, without the heading.
    std::vector<std::string> Rows(const std::string& table) const
    {
        std::istringstream in(AdminOutput("dump APPRIGHT " + table));
        std::vector<std::string> rows;
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line))
            rows.push_back(line);
        return rows;
    }

    // The counters' last values by name.
    std::map<std::string, int> Counters() const
    {
        std::istringstream in(AdminOutput("list"));
        std::map<std::string, int> out;
        std::string line;
        bool inCounters = false;
        while (std::getline(in, line)) {
            if (line == "counters:") {
                inCounters = true;
                continue;
            }
            if (inCounters && line.rfind("  ", 0) != 0)
                break;
            size_t tab = line.find('\t');
            if (inCounters && tab != std::string::npos)
                out[line.substr(2, tab - 2)] = std::atoi(line.c_str() + tab + 1);
        }
        return out;
    }

    // The test's registry: one alias on the local store.
    std::string WriteRegistry(const std::string& alias = "TESTALIAS") const
    {
        std::string path = dir + "/registry.reg";
        std::ofstream(path) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\" << alias
                            << "]\n\"server\"=\"local\"\n";
        return path;
    }

    // The environment of a child run on this store; sanitizer settings pass through.
    std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env = {"LANG=C", "RADIZURO_DATA=" + dir,
                                        "KOR_REGISTRY=" + dir + "/registry.reg"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH"})
            if (const char* v = std::getenv(name))
                env.push_back(std::string(name) + "=" + v);
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    std::string dir;
    std::string failed;

private:
    static int Run(const std::string& cmd) { return std::system(cmd.c_str()); }
};

// A command row as `dump` writes it.
inline std::string CommandRow(int id, int app, int parent, const std::string& name,
                              const std::string& shortName, int order, int mask, int mon)
{
    std::ostringstream s;
    s << id << '\t' << app << '\t' << parent << '\t' << name << '\t' << shortName << "\t-1\t" << order
      << '\t' << mask << '\t' << mon << '\t';
    return s.str();
}
