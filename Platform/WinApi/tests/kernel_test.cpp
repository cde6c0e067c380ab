/*
 * Drives the kernel layer through its public calls and checks the answer together with the
 * thread's last-error code. Before a call that should fail, the tests mostly store 0 with
 * SetLastError, so that an old code cannot pass for the expected one. Library tests copy a real
 * system library under a name holding the process id and check where it is found. Changes to the
 * working directory, the host service and injected faults belong to scoped objects whose
 * destructors undo them, so declaration order matters. One test starts this same binary again,
 * because the loader path must be set before a process begins.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "winapi/kernel.h"
#include "winapi/testing.h"

using namespace winapi;
namespace fs = std::filesystem;

namespace {

// readlink writes no terminating NUL, so the string is built from the returned length. A failed or
// empty read gives an empty string.
std::string ExePath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// A real shared library of the system, copied where a test needs one.
std::string SystemLibrary(const char* soname) {
    // RTLD_NOLOAD asks for a library that is already mapped; the second dlopen loads it if it is
    // not. The handle stays open, so the library remains mapped for the rest of the process,
    // whatever the layer later releases.
    void* dl = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (dl == nullptr) dl = dlopen(soname, RTLD_LAZY);
    if (dl == nullptr) return std::string();
    Dl_info info{};
    // The fourth letter tells the two sonames in use apart: 's' in libsqlite3, 'c' in libcrypto. A
    // third library would need its own symbol here, since dladdr finds the file through an address
    // inside it.
    void* symbol = dlsym(dl, soname[3] == 's' ? "sqlite3_libversion" : "EVP_sha3_256");
    std::string path = (symbol && dladdr(symbol, &info) && info.dli_fname) ? info.dli_fname : "";
    // Resolving symbolic links gives the real file, which the tests can copy or compare with a
    // module file name. An empty path does not exist, so it comes back empty and the caller skips
    // its test.
    return fs::exists(path) ? fs::canonical(path).string() : std::string();
}

// A unique scratch directory, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id separates parallel runs, and the object's address separates two
        // directories alive at the same time in one process.
        path = fs::temp_directory_path() / ("winapi-kernel-" + std::to_string(getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Enters a directory for the length of a scope. The member initializer of saved runs before the
// constructor body, so it holds the old directory. Declare it after the TempDir it enters: it is
// then destroyed first, and the process has left the directory before that is removed.
struct CurrentDir {
    fs::path saved = fs::current_path();
    explicit CurrentDir(const fs::path& p) { fs::current_path(p); }
    ~CurrentDir() { fs::current_path(saved); }
};

// Its address lies inside the executable's own image, which the lookups by address need.
int SomeFunction() { return 42; }

}  // namespace

TEST(Kernel, LastErrorIsPerThread) {
    SetLastError(1813);
    // Starting at 99 shows that the 0 was really read in the new thread. The 5 stored there must
    // not replace the 1813 of this thread.
    DWORD other = 99;
    std::thread([&] { other = GetLastError(); SetLastError(5); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 1813u);
}

TEST(Kernel, LibraryFileNameTable) {
    // The last component after either kind of slash is lower-cased, loses .dll, and gains lib and
    // .so: C:\kor\X.Dll becomes x, then libx.so. Names that already carry .so, also with a version
    // behind it as in x.so.1, stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"radizuro.dll", "libradizuro.so"}, {"Radizuro.DLL", "libradizuro.so"}, {"radizuro", "libradizuro.so"},
        {"libx.so", "libx.so"},             {"x.so.1", "x.so.1"},               {"/opt/kor/lib/x.dll", "libx.so"},
        {"C:\\kor\\X.Dll", "libx.so"},      {"sub\\x.dll", "libx.so"},          {"sub/Other", "libother.so"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LibraryFileName(in), out) << in;
}

TEST(Kernel, ExportLabelTable) {
    // A leading underscore, a name, @ and digits up to the end turn into name_digits, so
    // _FindRec@20 gives FindRec_20. The text stays unchanged if one part is missing or wrong: no
    // digits, an empty name, a letter after the digits, no underscore, or a name that starts with
    // a digit.
    const std::pair<const char*, const char*> cases[] = {
        {"_FreePtr@4", "FreePtr_4"}, {"_FindRec@20", "FindRec_20"}, {"_Reindex@8", "Reindex_8"},
        {"_Reindex@4", "Reindex_4"}, {"CreateDbHandler", "CreateDbHandler"}, {"_x@", "_x@"},
        {"_@4", "_@4"},              {"_a@4b", "_a@4b"},            {"Name@4", "Name@4"},
        {"_1a@4", "_1a@4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ExportLabel(in), out) << in;
}

TEST(Kernel, LoadByAbsolutePathAndDecoratedNames) {
    std::string crypto = SystemLibrary("libcrypto.so.3");
    if (crypto.empty()) GTEST_SKIP() << "libcrypto not found";
    HMODULE m = LoadLibraryA(crypto.c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    // The two decorated forms with different byte counts reach two different labels.
    FARPROC a = GetProcAddress(m, "_EVP_sha3@256");
    FARPROC b = GetProcAddress(m, "_EVP_sha3@512");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // _EVP_sha3@256 is looked up under the label EVP_sha3_256, so the plain spelling must reach
    // the same address. These real exports happen to fit the label form, which saves building a
    // special test library.
    EXPECT_EQ(a, GetProcAddress(m, "EVP_sha3_256"));

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "_NoSuchExport@4"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    // The pointer is a small number and not the address of a text, so the layer must recognise it
    // before reading from it.
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<const char*>(uintptr_t{12})), nullptr);  // an ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // Same file again: same handle; the module of one of its addresses is that handle.
    HMODULE again = LoadLibraryA(crypto.c_str());
    // The second load returns an equal handle but still counts, so m and again need one release
    // each.
    EXPECT_EQ(again, m);
    HMODULE byAddress = nullptr;
    // Flags 6 combine 4, look up by address, with 2, leave the count alone. byAddress therefore
    // needs no release of its own.
    EXPECT_TRUE(GetModuleHandleExA(6, reinterpret_cast<const char*>(a), &byAddress));
    EXPECT_EQ(byAddress, m);
    EXPECT_EQ(GetModuleHandleA("libcrypto.so.3"), m);

    char name[600];
    DWORD n = GetModuleFileNameA(m, name, sizeof name);
    // Module file names come back in Windows form: the root is drive C: and slashes turn into
    // backslashes. The length n does not include the NUL.
    std::string expected = "C:" + crypto;
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(name, n), expected);

    // Flag 4 alone raises the count like a load: three releases are needed now.
    HMODULE counted = nullptr;
    EXPECT_TRUE(GetModuleHandleExA(4, reinterpret_cast<const char*>(a), &counted));
    EXPECT_EQ(counted, m);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(m));
    // Two of the three references are gone and the module still resolves names.
    EXPECT_EQ(GetProcAddress(m, "EVP_sha3_256"), a);
    EXPECT_TRUE(FreeLibrary(counted));
    SetLastError(0);
    // The third release makes the layer forget the module, although SystemLibrary still holds it
    // open through dlopen. What counts here is the layer's own bookkeeping, and the old handle is
    // refused from now on by both FreeLibrary and GetProcAddress.
    EXPECT_EQ(GetModuleHandleA("libcrypto.so.3"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m, "EVP_sha3_256"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Kernel, SearchOrderBesideTheExecutableThenLib) {
    std::string sqlite = SystemLibrary("libsqlite3.so.0");
    if (sqlite.empty()) GTEST_SKIP() << "libsqlite3 not found";
    fs::path exeDir = fs::path(ExePath()).parent_path();
    // The process id keeps the name clear of installed libraries and of parallel runs. It is lower
    // case because the layer lower-cases the name it is given.
    std::string base = "wapizz" + std::to_string(getpid());
    // The second place searched is the lib directory next to the executable's directory: for
    // /x/bin/test it is /x/lib.
    fs::path libDir = exeDir.parent_path() / "lib";
    fs::create_directories(libDir);
    fs::path inLib = libDir / ("lib" + base + ".so");
    fs::copy_file(sqlite, inLib, fs::copy_options::overwrite_existing);

    std::string mixedCase = base;
    // With W in front and .DLL behind, the load succeeds only if the name is folded to the file
    // name created above.
    mixedCase[0] = 'W';
    HMODULE m = LoadLibraryA((mixedCase + ".DLL").c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    EXPECT_NE(GetProcAddress(m, "sqlite3_libversion"), nullptr);
    char name[600];
    DWORD n = GetModuleFileNameA(m, name, sizeof name);
    EXPECT_NE(std::string(name, n).find("\\lib\\lib" + base + ".so"), std::string::npos) << name;
    EXPECT_TRUE(FreeLibrary(m));

    // Beside the executable comes first.
    fs::path beside = exeDir / ("lib" + base + ".so");
    // Both places now hold a library of the same name. The first module was released before this,
    // so the load has to search again and the order decides.
    fs::copy_file(sqlite, beside, fs::copy_options::overwrite_existing);
    m = LoadLibraryA(base.c_str());
    ASSERT_NE(m, nullptr);
    n = GetModuleFileNameA(m, name, sizeof name);
    EXPECT_EQ(std::string(name, n).find("\\lib\\lib" + base), std::string::npos) << name;
    EXPECT_TRUE(FreeLibrary(m));
    fs::remove(beside);
    fs::remove(inLib);

    SetLastError(0);
    // With both copies removed the same name fails, so no earlier result is remembered.
    EXPECT_EQ(LoadLibraryA(base.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Kernel, NeverTheCurrentDirectory) {
    std::string sqlite = SystemLibrary("libsqlite3.so.0");
    if (sqlite.empty()) GTEST_SKIP() << "libsqlite3 not found";
    TempDir dir;
    std::string base = "wapicwd" + std::to_string(getpid());
    fs::copy_file(sqlite, dir.path / ("lib" + base + ".so"));
    fs::create_directories(dir.path / "sub");
    // Both files exist where the relative names below point. A failed load therefore means that
    // the current directory was not searched, not that the file was missing.
    fs::copy_file(sqlite, dir.path / "sub" / ("lib" + base + ".so"));
    CurrentDir cd(dir.path);
    for (std::string name : {base, base + ".dll", "sub\\" + base + ".dll", "sub/lib" + base + ".so"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
    }
    // Named by its absolute path it loads.
    std::string absolute = (dir.path / ("lib" + base + ".so")).string();
    HMODULE m = LoadLibraryA(absolute.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(FreeLibrary(m));
}

// Run in a child whose loader path reaches the current directory (see the next test).
TEST(KernelChild, LoaderPathIntoTheCurrentDirectory) {
    // The variable is set by the parent test alone, so an ordinary run of the whole binary skips
    // this one.
    const char* name = std::getenv("WINAPI_CWD_LIBRARY");
    if (name == nullptr) GTEST_SKIP() << "runs only as the child of NeverTheCurrentDirectoryThroughTheLoaderPath";
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Kernel, NeverTheCurrentDirectoryThroughTheLoaderPath) {
    std::string sqlite = SystemLibrary("libsqlite3.so.0");
    if (sqlite.empty()) GTEST_SKIP() << "libsqlite3 not found";
    TempDir dir;
    std::string base = "wapildp" + std::to_string(getpid());
    fs::copy_file(sqlite, dir.path / ("lib" + base + ".so"));
    // The loader reads an empty entry, as in ":", as the current directory. The three values thus
    // reach the same directory as a dot, as an empty entry and by its full path.
    for (std::string libraryPath : {std::string("."), std::string(":"), dir.path.string()}) {
        // The dynamic loader takes LD_LIBRARY_PATH at process start, so setting it in the running
        // process would not change the search. A fork followed by exec gives a process that starts
        // with it.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Codes 3 and 4 tell a failed chdir or exec from a failed test. _exit leaves without
            // running destructors, so the child does not remove the parent's TempDir.
            if (chdir(dir.path.c_str()) != 0) _exit(3);
            setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
            // Without this variable the child would skip its test and still exit with 0, and the
            // parent would pass without having tested anything.
            setenv("WINAPI_CWD_LIBRARY", base.c_str(), 1);
            std::string exe = ExePath();
            execl(exe.c_str(), exe.c_str(), "--gtest_filter=KernelChild.LoaderPathIntoTheCurrentDirectory",
                  static_cast<char*>(nullptr));
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status, so WIFEXITED must be asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "LD_LIBRARY_PATH=" << libraryPath;
    }
}

TEST(Kernel, FailureCodes) {
    TempDir dir;
    { std::ofstream(dir.path / "libbad.so") << "not an object file"; }
    std::string bad = (dir.path / "libbad.so").string();
    // This leads to the same damaged file by translation: C: is dropped, the slashes are turned
    // and bad.dll becomes libbad.so. Getting the bad-format code instead of not-found shows that
    // the file was reached.
    std::string windowsForm = "C:" + (dir.path / "bad.dll").string();
    for (char& c : windowsForm)
        if (c == '/') c = '\\';
    std::string missing = dir.path.string() + "/missing.dll";
    // A file that exists but is no object file gives ERROR_BAD_EXE_FORMAT. A missing, empty,
    // malformed or null name gives ERROR_MOD_NOT_FOUND. The optional lets the null pointer stand
    // in the table beside real texts.
    const std::pair<std::optional<std::string>, DWORD> cases[] = {
        {bad, ERROR_BAD_EXE_FORMAT},
        {windowsForm, ERROR_BAD_EXE_FORMAT},
        {missing, ERROR_MOD_NOT_FOUND},
        {"no-such-library-anywhere.dll", ERROR_MOD_NOT_FOUND},
        {"", ERROR_MOD_NOT_FOUND},
        {"C:\\dir\\bad|name.dll", ERROR_MOD_NOT_FOUND},
        {std::nullopt, ERROR_MOD_NOT_FOUND},
    };
    for (const auto& [name, code] : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name ? name->c_str() : nullptr), nullptr) << name.value_or("(null)");
        EXPECT_EQ(GetLastError(), code) << name.value_or("(null)");
    }
}

TEST(Kernel, ExecutableHandle) {
    HMODULE exe = GetModuleHandleA(nullptr);
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(exe, OwnModule());
    HMODULE m = nullptr;
    // Flag 4 counts a reference for a library, but the executable's handle outlives releases, as
    // the FreeLibrary call below shows.
    EXPECT_TRUE(GetModuleHandleExA(4, reinterpret_cast<const char*>(&SomeFunction), &m));
    EXPECT_EQ(m, exe);
    EXPECT_TRUE(GetModuleHandleExA(6, reinterpret_cast<const char*>(&SomeFunction), &m));
    EXPECT_EQ(m, exe);
    EXPECT_TRUE(FreeLibrary(exe));  // never released
    EXPECT_EQ(GetModuleHandleA(nullptr), exe);

    std::string exeName = fs::path(ExePath()).filename().string();
    std::string upper = exeName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The executable is found by its file name with .exe added, whatever the directory in front
    // and the case of the letters.
    EXPECT_EQ(GetModuleHandleA((exeName + ".exe").c_str()), exe);
    EXPECT_EQ(GetModuleHandleA(("C:\\bin\\" + upper + ".EXE").c_str()), exe);

    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("radizuro-not-loaded.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExA(1, reinterpret_cast<const char*>(&SomeFunction), &m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    int onTheStack = 0;
    SetLastError(0);
    // A stack address belongs to no loaded module. m held the executable's handle after the
    // lookups above, so the null checked last shows that a failed call clears the output.
    EXPECT_FALSE(GetModuleHandleExA(6, reinterpret_cast<const char*>(&onTheStack), &m));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(m, nullptr);
}

TEST(Kernel, ModuleFileName) {
    std::string expected = "C:" + ExePath();
    for (char& c : expected)
        if (c == '/') c = '\\';
    char buffer[1024];
    SetLastError(0);
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), expected);
    EXPECT_EQ(GetLastError(), 0u);

    // Too small: cut to size - 1 plus a NUL, answer size, 122.
    n = GetModuleFileNameA(nullptr, buffer, 6);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Reading the buffer as a C string also proves the NUL: with size 6, five characters fit in
    // front of it.
    EXPECT_EQ(std::string(buffer), expected.substr(0, 5));

    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(uintptr_t{0x1234}), buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Kernel, CriticalSectionIsReentrant) {
    CRITICAL_SECTION cs{};
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    BOOL otherGot = TRUE;
    // The attempt must come from another thread, because the owner would simply enter once more.
    // Joining at once makes otherGot ready to read.
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    LeaveCriticalSection(&cs);
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);  // still held once
    LeaveCriticalSection(&cs);
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        // The thread that got the section must leave it itself; otherwise it would still be held
        // when DeleteCriticalSection runs, which the death test below expects to abort in debug
        // builds.
        if (otherGot) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);
}

namespace {
// Stands in for the system behind the kernel calls. With ok false it reports an errno value, which
// lets a test follow the mapping to a Windows code. The executable path stays the real one.
struct FakeHost : KernelService {
    std::string host;
    bool ok = true;
    bool HostName(std::string& name, int* error) const override {
        if (!ok) {
            *error = ENAMETOOLONG;
            return false;
        }
        name = host;
        return true;
    }
    DWORD ProcessId() const override { return 4711; }
    std::string ExecutablePath() const override { return ExePath(); }
};
}  // namespace

#ifndef NDEBUG
TEST(KernelDeathTest, CriticalSectionMisuseAborts) {
    // The threadsafe style runs the test binary anew for the dying statement instead of only
    // forking, which matters because other tests here start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CRITICAL_SECTION cs{};
            InitializeCriticalSection(&cs);
            LeaveCriticalSection(&cs);
        },
        "");
    EXPECT_DEATH(
        {
            CRITICAL_SECTION cs{};
            InitializeCriticalSection(&cs);
            EnterCriticalSection(&cs);
            DeleteCriticalSection(&cs);
        },
        "");
}
#endif

TEST(Kernel, ComputerName) {
    FakeHost fake;
    Scoped<KernelService> s(fake);
    EXPECT_EQ(GetCurrentProcessId(), 4711u);
    // The host name is cut at the first dot, then to 15 characters, and ASCII letters are raised:
    // my-long-hostname-abc ends as MY-LONG-HOSTNAM. The byte E9 is not ASCII and stays unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"my-long-hostname-abc.example.org", "MY-LONG-HOSTNAM"},
        {"pc7.lan", "PC7"},
        {"Build\xE9x", "BUILD\xE9X"},
    };
    for (auto [host, name] : cases) {
        fake.host = host;
        // Sixteen bytes hold the longest name, 15 characters, and its NUL. On success size is set
        // to the length without the NUL.
        char buffer[16];
        DWORD size = sizeof buffer;
        ASSERT_TRUE(GetComputerNameA(buffer, &size)) << host;
        EXPECT_STREQ(buffer, name);
        EXPECT_EQ(size, std::string(name).size());
    }
    fake.host = "abcdef";
    char small[6];
    DWORD size = sizeof small;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameA(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    // abcdef needs seven bytes with its NUL and six were offered, so the call fails and reports
    // the size required.
    EXPECT_EQ(size, 7u);
    fake.ok = false;
    // The failed call left 7 in size, more than small holds, so it must be set again.
    size = sizeof small;
    EXPECT_FALSE(GetComputerNameA(small, &size));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);  // through the errno table
}

TEST(Kernel, VersionWaitingAndMemory) {
    // The low byte is the major version, the next one the minor and the high word the build: 6, 2
    // and 0x23F0, which is 9200. A clear top bit marks the NT family.
    EXPECT_EQ(GetVersion(), 0x23F00206u);
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);

    HANDLE handles[2] = {reinterpret_cast<HANDLE>(uintptr_t{0x100}), reinterpret_cast<HANDLE>(uintptr_t{0x104})};
    // The count is checked before the handles. 0 and 65 lie outside 1 to 64 and are invalid
    // parameters; 2 and 64 pass that check and fail on the handles.
    const std::pair<DWORD, DWORD> cases[] = {{0, ERROR_INVALID_PARAMETER}, {65, ERROR_INVALID_PARAMETER},
                                             {2, ERROR_INVALID_HANDLE}, {64, ERROR_INVALID_HANDLE}};
    for (auto [count, code] : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(count, handles, TRUE, 10), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), code) << count;
    }

    void* p = LocalAlloc(LMEM_FIXED, 10);
    ASSERT_NE(p, nullptr);
    // LocalFree answers null for success, and freeing null counts as success too.
    EXPECT_EQ(LocalFree(p), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(FaultPlan, TimesAfterAndWhen) {
    FaultPlan plan;
    // After(1) lets the first matching call through, and Times(2) then fails the next two. Of the
    // four x.dll calls below, the second and third get the injected code. The call with a null
    // name between them does not match and uses up neither number.
    FaultRule rule = FaultPlan::Fail("GetModuleHandleA", ERROR_ACCESS_DENIED).After(1).Times(2).When(
        [](std::string_view name) { return name == "x.dll"; });
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("x.dll"), nullptr);  // skipped by After: the real answer
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);  // predicate does not match
    EXPECT_EQ(GetModuleHandleA("x.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetModuleHandleA("x.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetModuleHandleA("x.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);  // used up
    EXPECT_EQ(rule.Fired(), 2);

    // For this call the predicate receives the handle count as text. A count of 3 meets the
    // injected code, while a count of 0 falls through to the real parameter check.
    FaultPlan::Fail("WaitForMultipleObjects", ERROR_ACCESS_DENIED).When([](std::string_view n) { return n == "3"; });
    HANDLE h[3] = {};
    WaitForMultipleObjects(3, h, FALSE, 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    WaitForMultipleObjects(0, h, FALSE, 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FaultPlan, ScopeEmptiesThePlan) {
    {
        FaultPlan plan;
        // Without When, After or Times the rule hits repeatedly: first through the real call, then
        // through fault::Hit asked directly. Another call name is not affected.
        FaultPlan::Fail("GetModuleHandleA", ERROR_ACCESS_DENIED);
        EXPECT_EQ(GetModuleHandleA(nullptr), nullptr);
        DWORD code = 0;
        EXPECT_TRUE(fault::Hit("GetModuleHandleA", "any", &code));
        EXPECT_EQ(code, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(fault::Hit("OtherCall", "any", &code));
    }
    // The plan's destructor has dropped the rule, so the real answer is back.
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    DWORD code = 0;
    EXPECT_FALSE(fault::Hit("GetModuleHandleA", "any", &code));
}
