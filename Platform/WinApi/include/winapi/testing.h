// Test seams: replace a layer's service, make modelled calls fail, supply resources and locales.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/registry.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"
#include "winapi/types.h"

namespace winapi {

// Replaces a layer's service for the scope: Scoped<ResourceService> s(fake). Every service type has an
// overload `S* SetService(S*)` (nullptr: production) in its layer's header; include that header first.
template <class S>
class Scoped {
public:
    explicit Scoped(S& service) : previous_(SetService(&service)) {}
    ~Scoped() { SetService(previous_); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    S* previous_;
};

namespace fault::detail {
struct Rule;
}

// One rule of the fault plan, returned by FaultPlan::Fail for chaining.
class FaultRule {
public:
    explicit FaultRule(std::shared_ptr<fault::detail::Rule> rule) : rule_(std::move(rule)) {}
    FaultRule& Times(int count);  // at most this many failures (default: every matching call)
    FaultRule& After(int count);  // let the first `count` matching calls pass
    // Only calls whose main argument satisfies the predicate match (numbers as decimal text).
    FaultRule& When(std::function<bool(std::string_view mainArg)> predicate);
    int Fired() const;            // failures produced so far

private:
    std::shared_ptr<fault::detail::Rule> rule_;
};

// The process-wide fault plan. A FaultPlan object is a scope: it empties the plan when it is made and
// when it ends. Rules are checked in the order they were added; the first that matches fails the call.
//     FaultPlan plan;
//     FaultPlan::Fail("CreateFileA", ERROR_SHARING_VIOLATION).Times(1).When(
//         [](std::string_view path) { return path.ends_with("a.dbd"); });
class FaultPlan {
public:
    FaultPlan();
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    static FaultRule Fail(const char* function, DWORD code);
    static void Clear();
};

// Supplies string tables (and dialog templates) per module for the scope; put them on OwnModule().
//     ScopedResources res({{OwnModule(), {{20753, "XML error %1"}}}});
class ScopedResources {
public:
    explicit ScopedResources(StringTables strings, DialogTables dialogs = {});
    ~ScopedResources();
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;

private:
    class Tables;
    std::unique_ptr<Tables> tables_;
    ResourceService* previous_;
};

// Replaces the installed locales and the user default for the scope (the system default stays en-US).
//     ScopedLocaleSet set({LocaleHuHu(), LocaleEnUs(), LocaleEnGb()}, 0x040E);
class ScopedLocaleSet {
public:
    ScopedLocaleSet(std::vector<LocaleData> set, LCID userDefault);
    ~ScopedLocaleSet();
    ScopedLocaleSet(const ScopedLocaleSet&) = delete;
    ScopedLocaleSet& operator=(const ScopedLocaleSet&) = delete;

private:
    class Fixed;
    std::unique_ptr<Fixed> fixed_;
    LocaleService* previous_;
};

// Replaces the registry for the scope: a registry file of the test's own (a POSIX path; a missing file
// is an empty registry), or any store, e.g. one from NewMemoryRegistry(text).
//     ScopedRegistry reg(dir + "/registry.reg");
class ScopedRegistry {
public:
    explicit ScopedRegistry(std::string posixPath);
    explicit ScopedRegistry(RegistryService& store);
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

private:
    std::unique_ptr<RegistryService> own_;
    RegistryService* previous_;
};

// Makes the production locale service read LC_ALL, LC_MESSAGES and LANG again on its next use.
void RereadLocaleEnvironment();

}  // namespace winapi
