// String resources and dialog templates: empty in production, injectable for tests.
#include "winapi/resource.h"

#include <atomic>
#include <cstring>

#include "kernel_internal.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

namespace winapi {

namespace {

// Answers string and dialog lookups by module and 16-bit id through one replaceable
// ResourceService. The public calls check their input, turn a null module into the executable's
// own handle, then ask the service that Resources() finds. With nothing installed that is a
// permanent instance that reports no resources. A test installs filled tables through
// ScopedResources, which puts the earlier service back when it ends.
class EmptyResources : public ResourceService {
public:
    bool HasStrings(HMODULE) const override { return false; }
    const std::string* FindString(HMODULE, uint16_t) const override { return nullptr; }
    bool HasDialogs(HMODULE) const override { return false; }
    const DialogTemplate* FindDialog(HMODULE, uint16_t) const override { return nullptr; }
};

ResourceService& Production() {
    static ResourceService* service = new EmptyResources;
    return *service;
}

std::atomic<ResourceService*>& Current() {
    static std::atomic<ResourceService*> current{nullptr};
    return current;
}

// The null handle and the executable's handle are the same module.
HMODULE Canonical(HMODULE module) { return module == nullptr ? OwnModule() : module; }

bool IsLoaded(HMODULE module) { return internal::IsLoadedModule(module); }

}  // namespace

ResourceService& Resources() {
    ResourceService* s = Current().load();
    return s ? *s : Production();
}

// Stores the pointer without taking ownership, so the service must outlive its installation. The
// result is never null and can be passed back later to restore the earlier state; passing null
// selects the production service.
ResourceService* SetService(ResourceService* service) {
    ResourceService* previous = Current().exchange(service);
    return previous ? previous : &Production();
}

int LoadStringA(HMODULE module, UINT id, char* buffer, int bufferMax) {
    if (fault::Fails("LoadStringA", uint64_t{id})) return 0;
    if (buffer == nullptr || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Must come before the lookups, because the test tables are keyed by the canonical handle.
    module = Canonical(module);
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    ResourceService& r = Resources();
    // The range test guards the cast: id 0x10005 would otherwise be cut to 5 and find the wrong
    // string.
    const std::string* text = (id <= 0xFFFF && r.HasStrings(module)) ? r.FindString(module, static_cast<uint16_t>(id))
                                                                     : nullptr;
    if (text == nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    if (text->empty()) {
        // An empty string returns 0 just as a failure does, so the last error is what tells the
        // two apart.
        SetLastError(ERROR_SUCCESS);
        buffer[0] = '\0';
        return 0;
    }
    // One byte is kept for the terminator: "hello" with bufferMax 4 gives "hel" and returns 3.
    // Truncation sets no error.
    size_t n = std::min<size_t>(text->size(), static_cast<size_t>(bufferMax) - 1);
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

const DialogTemplate* FindDialogTemplate(HMODULE module, uint16_t id) {
    if (fault::Fails("FindDialogTemplate", uint64_t{id})) return nullptr;
    module = Canonical(module);
    if (!IsLoaded(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ResourceService& r = Resources();
    // A module with no dialogs at all gets a different error from one that merely lacks this id.
    if (!r.HasDialogs(module)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    const DialogTemplate* t = r.FindDialog(module, id);
    if (t == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return t;
}

// ---- test seam

class ScopedResources::Tables : public ResourceService {
public:
    Tables(StringTables s, DialogTables d) {
        // Null and the executable's handle become one key, so if both are given the table moved
        // last replaces the other.
        for (auto& [m, table] : s) strings_[Canonical(m)] = std::move(table);
        for (auto& [m, table] : d) dialogs_[Canonical(m)] = std::move(table);
    }
    bool HasStrings(HMODULE m) const override { return strings_.count(m) != 0; }
    const std::string* FindString(HMODULE m, uint16_t id) const override {
        auto t = strings_.find(m);
        if (t == strings_.end()) return nullptr;
        auto e = t->second.find(id);
        return e == t->second.end() ? nullptr : &e->second;
    }
    bool HasDialogs(HMODULE m) const override { return dialogs_.count(m) != 0; }
    const DialogTemplate* FindDialog(HMODULE m, uint16_t id) const override {
        auto t = dialogs_.find(m);
        if (t == dialogs_.end()) return nullptr;
        auto e = t->second.find(id);
        return e == t->second.end() ? nullptr : e->second.get();
    }

private:
    StringTables strings_;
    DialogTables dialogs_;
};

// The tables must exist before SetService receives their address, so tables_ has to be declared
// ahead of previous_ in the class.
ScopedResources::ScopedResources(StringTables strings, DialogTables dialogs)
    : tables_(std::make_unique<Tables>(std::move(strings), std::move(dialogs))), previous_(SetService(tables_.get())) {}

// Runs before tables_ is freed, so the service slot doesn't keep a dangling pointer. Nested scopes
// must end in reverse order.
ScopedResources::~ScopedResources() { SetService(previous_); }

}  // namespace winapi
