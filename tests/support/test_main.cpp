// The entry point of a folder's test executable: `tests_core test_nodes [Qt Test options]` runs the
// class of test_nodes.cpp as if it were a program of its own named test_nodes.
#include "test_main.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, tolvane::test::TestRunner>& registry()
{
    static std::map<std::string, tolvane::test::TestRunner> classes;
    return classes;
}

std::string base_name(const char* path)
{
    std::string name(path);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s TEST [Qt Test options]\ntests:\n", program);
    for (const auto& entry : registry())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

} // namespace

bool tolvane::test::register_test_class(const char* source_file, TestRunner run)
{
    const auto [it, inserted] = registry().emplace(base_name(source_file), run);
    if (!inserted) {
        std::fprintf(stderr, "two test classes are named %s\n", it->first.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(argv[0]);
    const auto it = registry().find(argv[1]);
    if (it == registry().end())
        return usage(argv[0]);
    // The class runs as a program named after it: Qt derives the application name (and with it
    // the settings and test-mode folders) from argv[0], so parallel tests never share them.
    std::string program(argv[0]);
    const auto slash = program.find_last_of("/\\");
    program = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + it->first;
    std::vector<char*> args;
    args.push_back(program.data());
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return it->second(argc - 1, args.data());
}
