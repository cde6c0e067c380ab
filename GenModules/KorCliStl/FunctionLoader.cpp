/*
 * Loads the client library and fills a table of function pointers from its exports, with one macro
 * list driving both the clearing and the resolving. The module handle is kept beside the pointers,
 * so releasing the library also nulls them and none is left pointing into unmapped code.
 */
#include "FunctionLoader.h"

#include "DbDescError.h"
#include "winapi/kernel.h"

#include <clocale>

namespace {
const char kSource[] = "GenModules/KorCliStl/FunctionLoader";
constexpr int32_t kLineSetLocale = 140;
}  // namespace

FunctionLoader::FunctionLoader(bool load)
{
    Clear();
    if (!load)
        return;
    module = winapi::LoadLibraryA("radizuro.dll");
    if (module)
        ResolveAll(module);
}

FunctionLoader::~FunctionLoader() { Unload(); }

void FunctionLoader::Clear()
{
#define FL_CLEAR(member, exportName, bytes) member = nullptr;
    FUNCTION_LOADER_ENTRIES(FL_CLEAR)
#undef FL_CLEAR
    module = nullptr;
}

void FunctionLoader::Load()
{
    winapi::HMODULE handle = winapi::LoadLibraryA("radizuro.dll");
    if (!handle)
        return;
    // A module held before is not released: its entries may still be in use.
    module = handle;
    ResolveAll(handle);
}

void FunctionLoader::Unload()
{
    if (module)
        winapi::FreeLibrary(module);
    Clear();
}

void FunctionLoader::ResolveAll(winapi::HMODULE handle)
{
// Builds the stdcall export name: an entry Foo with 8 bytes of arguments is looked up as _Foo@8. A
// name the library lacks leaves that pointer null.
#define FL_RESOLVE(member, exportName, bytes) \
    member = reinterpret_cast<decltype(member)>(                                                        \
        reinterpret_cast<void*>(winapi::GetProcAddress(handle, "_" #exportName "@" #bytes)));
    FUNCTION_LOADER_ENTRIES(FL_RESOLVE)
#undef FL_RESOLVE
}

const char* FunctionLoader::SetLocale(const char* localeName)
{
    const char* r = std::setlocale(LC_ALL, localeName);
    if (!r)
        throw DbDescError(0, SourceLocation(kSource, "NULL", kLineSetLocale), StrVector(), nullptr);
    return r;
}
