// Kernel basics on Linux: last error, the module table over dlopen/dladdr, critical sections,
// process facts, waiting and local memory.
#include "winapi/kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel_internal.h"
#include "winapi/fault.h"
#include "winapi/file.h"
#include "winapi/path.h"

namespace winapi {

// ---- last error

namespace {
// One value per thread, so a failure on one thread does not overwrite the code another thread is
// about to read. The functions below set it on their failure paths and mostly leave it alone on
// success, so it means something only after a call has reported failure.
thread_local DWORD tLastError = 0;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

// ---- the production kernel service

namespace {

class ProductionKernel : public KernelService {
public:
    // Returns the host name as the system reports it, domain part included; GetComputerNameA does
    // the trimming and upper-casing.
    bool HostName(std::string& name, int* error) const override {
        // The buffer is zeroed and gethostname is told it is one byte shorter, so the last byte
        // stays zero and a name that fills the space still ends in a terminator.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, sizeof buffer - 1) != 0) {
            // errno is copied at once, before another library call can change it.
            if (error) *error = errno;
            return false;
        }
        name = buffer;
        return true;
    }
    DWORD ProcessId() const override { return static_cast<DWORD>(getpid()); }
    std::string ExecutablePath() const override { return internal::ReadExecutablePath(); }
};

KernelService& ProductionKernelService() {
    // Allocated once and not deleted, so code that runs during static destruction can still use
    // the service.
    static KernelService* service = new ProductionKernel;
    return *service;
}

// Holds the installed replacement service; null means the production one is in force. Keeping it
// inside a function makes it usable from static initialisers in other translation units.
std::atomic<KernelService*>& CurrentKernel() {
    static std::atomic<KernelService*> current{nullptr};
    return current;
}

}  // namespace

// The choice is made anew on each call, so a service installed by SetService takes effect from the
// next call on. The pointer is not owned here: an installed service must outlive its use.
KernelService& Kernel() {
    KernelService* s = CurrentKernel().load();
    return s ? *s : ProductionKernelService();
}

// Swaps the service atomically and returns the one that was in force. The result is not null even
// on the first call, so a caller can hand it back later to restore the earlier state. Passing null
// returns to the production service.
KernelService* SetService(KernelService* service) {
    KernelService* previous = CurrentKernel().exchange(service);
    return previous ? previous : &ProductionKernelService();
}

// ---- helpers shared with the other layers

namespace internal {

// Reads the link the Linux kernel keeps for the running program. An empty string means the link
// could not be read, and callers must check for that before building paths from it.
std::string ReadExecutablePath() {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return std::string();
    // readlink writes no terminator, so the string is built from the returned length.
    return std::string(buffer, static_cast<size_t>(n));
}

// The result has no trailing slash except for the root: "/opt/app/tool" gives "/opt/app", "/tool"
// gives "/", and "tool" gives an empty string.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    // This must come first: with a shorter text the subtraction below would wrap around and the
    // pointer would leave the text.
    if (text.size() < tail.size()) return false;
    return strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

// The module loader's paths go through the path layer's drive table.
bool PosixPathOf(std::string_view windows, std::string& posix) { return ToPosixPath(windows, posix); }

bool WindowsPathOf(const std::string& posix, std::string& windows) { return ToWindowsPath(posix, windows); }

}  // namespace internal

// ---- modules

namespace {

// One opened object. Its address doubles as the HMODULE handed to callers, and device plus inode
// identify the file, so two spellings of a path or a symlink to it count as the same module.
struct Module {
    void* dl = nullptr;
    std::string path;  // absolute POSIX path
    dev_t dev = 0;
    ino_t ino = 0;
    // Counts the loads that FreeLibrary has yet to balance. The executable's entry stays at 1,
    // since each place that changes the count skips it.
    int32_t refs = 0;
    bool executable = false;
    // Cleared when the last reference goes. Lookups skip dead entries, and loading the file again
    // creates a new entry with a different handle.
    bool alive = false;
};

struct ModuleTable {
    std::recursive_mutex mutex;   // dlopen and dlclose run library code that may call back
    std::vector<Module*> modules;  // entries are never freed: a stale handle stays recognisable
    // Set while the table is built and not changed afterwards, which is why OwnModule can read it
    // without the lock.
    Module* executable = nullptr;
};

// Never destroyed: the client function table calls FreeLibrary after main.
ModuleTable& Table() {
    // Built on first use; the language makes threads that arrive meanwhile wait until the
    // executable's entry is in place.
    static ModuleTable* table = [] {
        auto* t = new ModuleTable;
        auto* exe = new Module;
        // A null name opens the main program itself, so symbol lookups on this entry search the
        // program and the libraries loaded globally with it.
        exe->dl = dlopen(nullptr, RTLD_NOW);
        exe->path = internal::ReadExecutablePath();
        struct stat st {};
        // If the path or its stat fails, device and inode stay 0 and the executable can still be
        // reached through a null handle or OwnModule.
        if (!exe->path.empty() && stat(exe->path.c_str(), &st) == 0) {
            exe->dev = st.st_dev;
            exe->ino = st.st_ino;
        }
        exe->refs = 1;
        exe->executable = true;
        exe->alive = true;
        t->modules.push_back(exe);
        t->executable = exe;
        return t;
    }();
    return *table;
}

HMODULE HandleOf(Module* m) { return reinterpret_cast<HMODULE>(m); }

// The live entry a handle names, or nullptr. Caller holds the table lock.
Module* Find(HMODULE handle) {
    ModuleTable& t = Table();
    // A null handle means the executable, as in GetProcAddress and GetModuleFileNameA. FreeLibrary
    // must not accept that meaning, so it tests for null before calling here.
    if (handle == nullptr) return t.executable;
    // The handle is compared with known entries and not dereferenced, so an arbitrary value just
    // yields nullptr.
    for (Module* m : t.modules)
        if (HandleOf(m) == handle && m->alive) return m;
    return nullptr;
}

// Accepts both slash kinds, since names come in Windows and POSIX form. A name that ends in a
// separator gives an empty string.
std::string LastComponent(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string WithSlashes(std::string_view path) {
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Needs a separator after the colon: "C:\x" and "c:/x" qualify, while the drive-relative "C:x"
// does not.
bool IsDriveForm(std::string_view p) {
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
           (p[2] == '\\' || p[2] == '/');
}

// Lexical clean-up of an absolute POSIX path: repeated "/", "." and ".." (stopping at the root).
std::string Normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound is inclusive so that the part after the last slash is handled too. On that pass j
    // becomes the size and i moves one past it, which ends the loop.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            // "/opt/app/bin/../lib//libfoo.so" drops "bin" here and skips the empty part, giving
            // "/opt/app/lib/libfoo.so". Symlinks are not resolved, so ".." removes the written
            // parent.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX + 1];
    if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

// The path the loader took an object from; "" when unknown.
std::string LoadedPath(void* dl) {
    struct link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return std::string();
    return map->l_name;
}

// Adds a freshly opened object to the table, or merges it with an entry of the same file.
HMODULE Register(void* dl, const std::string& path) {
    struct stat st {};
    // Taken before the lock, so file system access does not hold up other threads. When it fails
    // the object cannot be matched to an existing entry and gets one of its own.
    bool known = stat(path.c_str(), &st) == 0;
    ModuleTable& t = Table();
    std::unique_lock<std::recursive_mutex> lock(t.mutex);
    if (known) {
        for (Module* m : t.modules) {
            if (m->alive && m->dev == st.st_dev && m->ino == st.st_ino) {
                // A second load of the same file returns the same handle with a higher count, so
                // each successful load needs its own FreeLibrary.
                if (!m->executable) ++m->refs;
                lock.unlock();
                if (m->dl != dl) dlclose(dl);  // the loader counted this open; our entry keeps one
                return HandleOf(m);
            }
        }
    }
    auto* m = new Module;
    m->dl = dl;
    m->path = path;
    m->dev = known ? st.st_dev : 0;
    m->ino = known ? st.st_ino : 0;
    m->refs = 1;
    m->alive = true;
    t.modules.push_back(m);
    return HandleOf(m);
}

// A path that does not map (unknown drive, bad name) names no file either.
HMODULE NotFound() {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Keeps a file that is not there apart from one that is there but will not open: the first lets
// LoadLibraryA go on to the next candidate, the second ends its search.
enum class Outcome { Loaded, Missing, Refused };

// Tries one absolute candidate file.
Outcome TryFile(const std::string& path, HMODULE* out) {
    struct stat st {};
    // A directory with the library's name counts as missing, so it does not stop the search.
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Outcome::Missing;
    // Called without the table lock, because opening a library runs its constructors. RTLD_NOW
    // makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL keeps
    // the symbols from satisfying other libraries.
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) return Outcome::Refused;
    *out = Register(dl, path);
    return Outcome::Loaded;
}

}  // namespace

// True also for a null handle, which Find takes as the executable.
bool internal::IsLoadedModule(HMODULE module) {
    ModuleTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    return Find(module) != nullptr;
}

HMODULE OwnModule() {
    ModuleTable& t = Table();
    return HandleOf(t.executable);
}

// Turns a Windows library name into the file name looked for on disk: "Plugins\Foo.DLL" and "Foo"
// both give "libfoo.so". Names with another extension, such as "libbar.so", keep their spelling
// and case. An empty result means there was no file part.
std::string LibraryFileName(std::string_view name) {
    std::string file = LastComponent(name);
    if (file.empty()) return file;
    // Added first so that a name without an extension takes the same route through the ".dll" rule
    // below.
    if (file.find('.') == std::string::npos) file += ".dll";
    if (internal::EndsWithNoCase(file, ".dll")) {
        std::string base = file.substr(0, file.size() - 4);
        for (char& c : base)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return "lib" + base + ".so";
    }
    return file;
}

// Converts a decorated stdcall name into one that is a valid C identifier: "_Open@8" becomes
// "Open_8". Anything that does not fit the pattern exactly comes back unchanged, so plain export
// names pass through.
std::string ExportLabel(std::string_view name) {
    // _Name@N: underscore, identifier, "@", decimal digits.
    if (name.size() < 4 || name[0] != '_') return std::string(name);
    size_t at = name.rfind('@');
    // Position 1 would leave no identifier between "_" and "@", and an "@" at the end would leave
    // no digits. The check also keeps ident[0] below within range.
    if (at == std::string_view::npos || at < 2 || at + 1 >= name.size()) return std::string(name);
    std::string_view ident = name.substr(1, at - 1);
    std::string_view digits = name.substr(at + 1);
    auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isAlpha(ident[0])) return std::string(name);
    for (char c : ident)
        if (!isAlpha(c) && !isDigit(c)) return std::string(name);
    for (char c : digits)
        if (!isDigit(c)) return std::string(name);
    return std::string(ident) + "_" + std::string(digits);
}

// Builds a list of absolute candidates from the form of the name and takes the first that exists.
// With the program in /opt/app/bin, "Foo.dll" is tried as /opt/app/bin/libfoo.so, then
// /opt/app/lib/libfoo.so, then through the system loader's search. "sub\Foo.dll" tries the sub
// folder in the first two places and does not reach the system search.
HMODULE LoadLibraryA(const char* fileName) {
    if (fault::Fails("LoadLibraryA", fileName)) return nullptr;
    std::string_view name = fileName ? fileName : "";
    std::string file = LibraryFileName(name);
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    std::vector<std::string> candidates;
    bool systemPath = false;
    std::string exeDir = internal::DirectoryOf(Kernel().ExecutablePath());
    size_t cut = name.find_last_of("/\\");
    if (!name.empty() && (name[0] == '/' || IsDriveForm(name))) {
        std::string posix;
        if (IsDriveForm(name)) {
            // NotFound replaces whatever error the path conversion left, so callers see the same
            // code as for a missing file.
            if (!internal::PosixPathOf(name, posix)) return NotFound();
        } else {
            posix = WithSlashes(name);
        }
        // The directory comes from the caller and the file name from LibraryFileName. For a file
        // in the root this joins "/" and "/" into "//libfoo.so", which Normalise reduces to
        // "/libfoo.so".
        candidates.push_back(Normalise(internal::DirectoryOf(posix) + "/" + file));
    } else if (!name.empty() && name[0] == '\\') {
        std::string posix;
        if (!internal::PosixPathOf(name, posix)) return NotFound();
        candidates.push_back(Normalise(internal::DirectoryOf(posix) + "/" + file));
    } else if (cut != std::string_view::npos) {
        std::string sub = WithSlashes(name.substr(0, cut));
        if (!exeDir.empty()) {
            candidates.push_back(Normalise(exeDir + "/" + sub + "/" + file));
            candidates.push_back(Normalise(exeDir + "/../lib/" + sub + "/" + file));
        }
    } else {
        if (!exeDir.empty()) {
            candidates.push_back(Normalise(exeDir + "/" + file));
            candidates.push_back(Normalise(exeDir + "/../lib/" + file));
        }
        // Only a name without a directory part may fall back to the system search.
        systemPath = true;
    }

    for (const std::string& path : candidates) {
        HMODULE module = nullptr;
        switch (TryFile(path, &module)) {
        case Outcome::Loaded: return module;
        // Stopping here reports the broken file instead of hiding it behind a different copy found
        // later.
        case Outcome::Refused: SetLastError(ERROR_BAD_EXE_FORMAT); return nullptr;
        case Outcome::Missing: break;
        }
    }

    if (systemPath) {
        // The name holds no slash, so dlopen uses its own search path instead of opening a
        // relative file.
        void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dl == nullptr) {
            const char* why = dlerror();
            // dlopen gives only a text, so the reason is read from its wording.
            bool missing = why == nullptr || std::strstr(why, "No such file") != nullptr;
            SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        // A relative or empty LD_LIBRARY_PATH entry can reach the current directory: refuse that.
        std::string loaded = LoadedPath(dl);
        std::string cwd = CurrentDirectory();
        if (loaded.empty() || loaded[0] != '/' || (!cwd.empty() && internal::DirectoryOf(loaded) == cwd)) {
            dlclose(dl);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // Registered under the path the loader really used, so GetModuleFileNameA can report it
        // and a later load by full path merges with this entry.
        return Register(dl, loaded);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (fault::Fails("FreeLibrary", static_cast<const void*>(module))) return FALSE;
    ModuleTable& t = Table();
    void* toClose = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(t.mutex);
        // Null is turned away here, because Find would take it as the executable.
        Module* m = module ? Find(module) : nullptr;
        if (m == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The program cannot be unloaded; the call succeeds and changes nothing.
        if (m->executable) return TRUE;
        if (--m->refs == 0) {
            // Marked dead and stripped of its loader handle while still locked, so other threads
            // stop finding the entry before dlclose starts.
            m->alive = false;
            toClose = m->dl;
            m->dl = nullptr;
        }
    }
    if (toClose) dlclose(toClose);  // the library's destructors may call the layers
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    // A value below 0x10000 is an ordinal and not a pointer, so it must not be read as text; an
    // empty name is passed on instead.
    if (fault::Fails("GetProcAddress",
                     reinterpret_cast<uintptr_t>(procName) < 0x10000 ? std::string_view() : std::string_view(procName)))
        return nullptr;
    void* dl = nullptr;
    {
        ModuleTable& t = Table();
        std::lock_guard<std::recursive_mutex> lock(t.mutex);
        Module* m = Find(module);
        if (m == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Copied so that dlsym runs after the lock is released.
        dl = m->dl;
    }
    // Lookup by ordinal has no counterpart in dlsym, so ordinals, and a null name with them,
    // report that the procedure was not found.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000 || dl == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string label = ExportLabel(procName);
    dlerror();
    void* symbol = dlsym(dl, label.c_str());
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

namespace {

// The entry a module name names, or nullptr. Caller holds the table lock.
Module* FindByName(std::string_view name) {
    ModuleTable& t = Table();
    if (internal::EndsWithNoCase(name, ".exe")) {
        // The extension is cut off because the Linux program file has none: "Game.exe" matches an
        // executable called "game", ignoring case.
        std::string base = LastComponent(name.substr(0, name.size() - 4));
        std::string exe = LastComponent(t.executable->path);
        if (!base.empty() && strcasecmp(base.c_str(), exe.c_str()) == 0) return t.executable;
        return nullptr;
    }
    // The requested name goes through the same mapping as in LoadLibraryA, so "Foo" finds the
    // module loaded from libfoo.so. Directories are ignored on both sides, and the earliest live
    // entry wins.
    std::string file = LibraryFileName(name);
    for (Module* m : t.modules)
        if (m->alive && !m->executable && LastComponent(m->path) == file) return m;
    return nullptr;
}

}  // namespace

// The returned handle is borrowed: the count is not raised, so the caller must not balance it with
// FreeLibrary.
HMODULE GetModuleHandleA(const char* moduleName) {
    if (fault::Fails("GetModuleHandleA", moduleName)) return nullptr;
    ModuleTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    if (moduleName == nullptr || *moduleName == '\0') return HandleOf(t.executable);
    Module* m = FindByName(moduleName);
    if (m == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return HandleOf(m);
}

BOOL GetModuleHandleExA(DWORD flags, const char* moduleNameOrAddress, HMODULE* module) {
    bool fromAddress = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0;
    // In address mode the argument may point at code, so it is passed as a pointer and not as a
    // string.
    if (fromAddress ? fault::Fails("GetModuleHandleExA", static_cast<const void*>(moduleNameOrAddress))
                    : fault::Fails("GetModuleHandleExA", moduleNameOrAddress)) {
        if (module) *module = nullptr;
        return FALSE;
    }
    // The accepted values are 2 (leave the count), 4 (look up by address) and both together, 6.
    // Anything else, 0 included, is an invalid parameter.
    if (module == nullptr || (flags != 2 && flags != 4 && flags != 6)) {
        if (module) *module = nullptr;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    ModuleTable& t = Table();
    std::lock_guard<std::recursive_mutex> lock(t.mutex);
    Module* found = nullptr;
    if (fromAddress) {
        Dl_info info{};
        Dl_info own{};
        if (moduleNameOrAddress != nullptr && dladdr(moduleNameOrAddress, &info) != 0) {
            // An address in the same loaded object as this code belongs to the executable's entry,
            // whatever file that object came from. Comparing load addresses avoids relying on path
            // names.
            if (dladdr(reinterpret_cast<const void*>(&OwnModule), &own) != 0 && info.dli_fbase == own.dli_fbase) {
                found = t.executable;
            } else if (info.dli_fname != nullptr) {
                struct stat st {};
                // The loader's name may be spelled differently from the stored path, so the match
                // is by device and inode.
                if (stat(info.dli_fname, &st) == 0) {
                    for (Module* m : t.modules)
                        if (m->alive && m->dev == st.st_dev && m->ino == st.st_ino) found = m;
                }
            }
        }
    } else {
        found = (moduleNameOrAddress == nullptr || *moduleNameOrAddress == '\0') ? t.executable
                                                                                 : FindByName(moduleNameOrAddress);
    }
    if (found == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // With flag 4 alone the caller gains a reference and owes a FreeLibrary; with flag 2 set the
    // handle is only borrowed.
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 && !found->executable) ++found->refs;
    *module = HandleOf(found);
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
    if (fault::Fails("GetModuleFileNameA", static_cast<const void*>(module))) return 0;
    std::string path;
    {
        ModuleTable& t = Table();
        std::lock_guard<std::recursive_mutex> lock(t.mutex);
        Module* m = Find(module);
        if (m == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // Copied under the lock so that the conversion and the writes to the caller's buffer
        // happen outside it.
        path = m->path;
    }
    if (fileName == nullptr && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string windows;
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!internal::WindowsPathOf(path, windows)) return 0;  // last error set
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A path of 10 characters needs a size of 11. With size 5 the caller gets 4 characters and a
    // terminator, and the return value 5 equals the size; on success it is smaller, so a caller
    // can tell the two apart.
    if (windows.size() + 1 > size) {
        std::memcpy(fileName, windows.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, windows.c_str(), windows.size() + 1);
    return static_cast<DWORD>(windows.size());
}

// ---- critical section

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    section->owner.store(std::thread::id());
    section->recursion = 0;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    // The owner and the count are written only after the lock is held, so the mutex itself
    // protects the count.
    section->mutex.lock();
    section->owner.store(std::this_thread::get_id());
    ++section->recursion;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    if (!section->mutex.try_lock()) return FALSE;
    section->owner.store(std::this_thread::get_id());
    ++section->recursion;
    return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
#ifndef NDEBUG
    if (section->owner.load() != std::this_thread::get_id() || section->recursion <= 0) std::abort();
#endif
    // Must come before the unlock: afterwards another thread may already have entered, and this
    // store would wipe out its ownership. Inner levels of a nested entry keep the owner.
    if (--section->recursion == 0) section->owner.store(std::thread::id());
    section->mutex.unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
#ifndef NDEBUG
    if (section->recursion > 0) std::abort();
#endif
    (void)section;
}

// ---- process

DWORD GetCurrentProcessId() { return Kernel().ProcessId(); }

BOOL GetComputerNameA(char* buffer, DWORD* size) {
    if (fault::Fails("GetComputerNameA")) return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    int error = 0;
    if (!Kernel().HostName(host, &error)) {
        SetLastError(ErrorFromErrno(error));
        return FALSE;
    }
    // Only the first label is used: "node7.local" becomes "NODE7". Without a dot find returns npos
    // and substr keeps the whole name.
    std::string name = host.substr(0, host.find('.'));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    // On failure the size receives the space needed with the terminator, 6 for "NODE7"; on success
    // it receives the length without it, 5. A null buffer can therefore be used to ask for the
    // size.
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *size = needed - 1;
    return TRUE;
}

// The low byte holds the major version 6, the next byte the minor version 2, and the upper half
// 0x23F0 is 9200.
DWORD GetVersion() { return 0x23F00206; }  // 6.2, build 9200; high bit clear: NT

// ---- waiting

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    (void)handles;
    (void)waitAll;
    (void)milliseconds;
    if (fault::Fails("WaitForMultipleObjects", uint64_t{count})) return WAIT_FAILED;
    // The count is judged first: zero or too many handles is a parameter error, and a count in
    // range reports an invalid handle.
    SetLastError(count == 0 || count > MAXIMUM_WAIT_OBJECTS ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

// ---- local memory
//
// Every block is in a table: a fixed block under its address, a movable one under a handle that is
// never an address. The table lets a caller learn a block's size and lets tests count the live blocks.

namespace {

struct LocalBlock {
    void* data = nullptr;
    // The size that was asked for, so it can be 0 although one byte is really allocated.
    size_t size = 0;
    bool movable = false;
    // Changes only for movable blocks; locking a fixed block leaves it at 0.
    int32_t locks = 0;
};

struct LocalTable {
    std::mutex mutex;
    std::map<uintptr_t, LocalBlock> blocks;  // by handle
    uintptr_t nextHandle = 0x1000;           // small values: no heap address is this low
};

LocalTable& Locals() {
    static LocalTable* table = new LocalTable;
    return *table;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (fault::Fails("LocalAlloc", uint64_t{bytes})) return nullptr;
    // A request for 0 bytes still allocates one, so that success gives a real address and null
    // keeps its meaning of failure.
    size_t n = bytes ? bytes : 1;
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> lock(t.mutex);
    LocalBlock block{p, bytes, (flags & LMEM_MOVEABLE) != 0, 0};
    uintptr_t handle = reinterpret_cast<uintptr_t>(p);
    if (block.movable) {
        // Handles run 0x1000, 0x1008, 0x1010 and so on, and are not reused after a free. The
        // caller must go through LocalLock to get the address.
        handle = t.nextHandle;
        t.nextHandle += 8;
    }
    t.blocks.emplace(handle, block);
    return reinterpret_cast<HLOCAL>(handle);
}

// Null means success here, and a failed call returns the handle it was given. Freeing null
// succeeds without effect, and a block is released even if its lock count is above zero.
HLOCAL LocalFree(HLOCAL memory) {
    if (memory == nullptr) return nullptr;
    void* data = nullptr;
    {
        LocalTable& t = Locals();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.blocks.find(reinterpret_cast<uintptr_t>(memory));
        if (it == t.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
        data = it->second.data;
        // Removed before the memory is released. In the other order another thread could be given
        // the same address, and its emplace would fail against the old entry.
        t.blocks.erase(it);
    }
    std::free(data);
    return nullptr;
}

void* LocalLock(HLOCAL memory) {
    if (fault::Fails("LocalLock", memory)) return nullptr;
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A fixed block's handle is already its address, so it is returned without counting.
    if (it->second.movable) ++it->second.locks;
    return it->second.data;
}

BOOL LocalUnlock(HLOCAL memory) {
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == t.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!it->second.movable || it->second.locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // After two locks the first unlock returns TRUE. The second returns FALSE with last error 0,
    // which is how callers tell "now unlocked" from a failure.
    if (--it->second.locks > 0) return TRUE;
    SetLastError(0);
    return FALSE;
}

SIZE_T LocalBlockCount() {
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.blocks.size();
}

namespace internal {

// Tells how many bytes remain from an address to the end of the block around it: 4 bytes into a
// 16-byte block leaves 12. When no block contains the address, the result is false and rest is not
// written.
bool LocalBlockRest(const void* address, size_t* rest) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    LocalTable& t = Locals();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The whole table is searched because the address may lie inside a block, and movable blocks
    // are keyed by handle, not by address.
    for (const auto& [handle, block] : t.blocks) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(block.data);
        // A block of size 0 still claims its one allocated byte, so its start address is
        // recognised and reports 0 bytes left.
        if (a >= start && a < start + std::max<size_t>(block.size, 1)) {
            *rest = block.size - (a - start);
            return true;
        }
    }
    return false;
}

}  // namespace internal

}  // namespace winapi
