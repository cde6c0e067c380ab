#pragma once
// The process-wide table of the client library's entry points, filled before
// main by loading the library by name and resolving each decorated export.
#include "FunctionTable.h"

#include <radizuro.h>

#include "winapi/types.h"

#include <cstdint>

class FunctionLoader {
public:
    explicit FunctionLoader(bool load);
    ~FunctionLoader();
    FunctionLoader(const FunctionLoader&) = delete;
    FunctionLoader& operator=(const FunctionLoader&) = delete;

    void Clear();
    void Load();
    void Unload();
    void ResolveAll(winapi::HMODULE moduleHandle);
    bool IsLoaded() const { return module != nullptr; }
    static const char* SetLocale(const char* localeName);

#define FL_MEMBER(member, exportName, bytes) Rdz##exportName##_##bytes##_fn member = nullptr;
    FUNCTION_LOADER_ENTRIES(FL_MEMBER)
#undef FL_MEMBER

    winapi::HMODULE module = nullptr;   // the loaded library, or null
};

// The one instance, built before main.
FunctionLoader& Functions();
