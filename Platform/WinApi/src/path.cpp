/*
 * Converts between Windows path text in the ANSI code page and UTF-8 POSIX paths, and answers the
 * current-directory calls on top of getcwd and chdir. Input goes through Normalise, which yields a
 * drive letter and clean components; WindowsText prints these, ToPosixPath puts the drive's
 * directory in front, and Reverse finds the drive for a POSIX path. The drive table comes from a
 * replaceable service behind an atomic pointer, and a replacement raises a generation number. The
 * parsed current directory is cached under that number and the real directory, so a change of
 * either causes a new parse.
 */
#include "winapi/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/file.h"
#include "winapi/kernel.h"
#include "winapi/fault.h"

namespace winapi {
namespace {

constexpr size_t kMaxWindowsPath = 260;  // a normalised Windows form must stay below this

bool Faulted(const char* function, const char* path, DWORD& code) { return fault::Hit(function, path, &code); }

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

class ProductionPathService final : public PathService {
public:
    const DriveTable& Drives() override {
        // The environment is read on the first call, so a later change of KOR_DRIVES has no effect
        // here. Threads arriving together wait until the table is parsed.
        std::call_once(once_, [this] { drives_ = ParseDriveTable(std::getenv("KOR_DRIVES")); });
        return drives_;
    }

private:
    std::once_flag once_;
    DriveTable drives_;
};

ProductionPathService& Production() {
    static ProductionPathService* service = new ProductionPathService;  // never freed
    return *service;
}

std::atomic<PathService*> g_current{nullptr};
std::atomic<unsigned> g_generation{0};  // changes with the drive table

// A path after lexical normalisation: drive 0 means a POSIX path outside the drive table.
struct Parsed {
    char drive = 0;
    std::vector<std::string> parts;
    // The input ended in a separator. Printed only after a component, because a bare root already
    // ends in one.
    bool trailing = false;
};

// Works on the text alone: ".." drops the component before it without following symbolic links,
// and does nothing at the root. "/a/./b//../c" gives a, c.
std::vector<std::string> SplitPosix(std::string_view p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.emplace_back(c);
        }
        i = j + 1;
    }
    return parts;
}

// Whole components are compared, so /mnt/data is not under /mnt/da. An empty dir, the root, holds
// any path.
bool UnderDir(const std::vector<std::string>& path, const std::vector<std::string>& dir) {
    if (dir.size() > path.size()) return false;
    for (size_t i = 0; i < dir.size(); ++i)
        if (path[i] != dir[i]) return false;
    return true;
}

// POSIX (UTF-8) -> Parsed with the drive of the longest prefix; false when no drive holds it.
bool Reverse(std::string_view posix, Parsed& out) {
    const std::vector<std::string> parts = SplitPosix(posix);
    const DriveTable& drives = Paths().Drives();
    char best = 0;
    size_t bestLen = 0;
    for (const auto& [letter, dir] : drives) {
        const std::vector<std::string> d = SplitPosix(dir);
        if (!UnderDir(parts, d)) continue;
        // The test for best == 0 is needed because a drive at "/" has length 0, which is not
        // greater than bestLen. Among equal lengths C wins, otherwise the first one met stays.
        // With the default table, where all letters map to "/", the answer is therefore C.
        if (best == 0 || d.size() > bestLen || (d.size() == bestLen && letter == 'C')) {
            best = letter;
            bestLen = d.size();
        }
    }
    if (best == 0) return false;
    out.drive = best;
    // Drops the drive's own directory: with D at /mnt/d, the path /mnt/d/x/y leaves x, y.
    out.parts.assign(parts.begin() + static_cast<std::ptrdiff_t>(bestLen), parts.end());
    return true;
}

// Drive C with a, b gives C:\a\b, without parts C:\, and drive 0 gives \a\b.
std::string WindowsText(const Parsed& p) {
    std::string s;
    if (p.drive != 0) {
        s.push_back(p.drive);
        s.push_back(':');
    }
    s.push_back('\\');
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i > 0) s.push_back('\\');
        s += p.parts[i];
    }
    if (p.trailing && !p.parts.empty()) s.push_back('\\');
    return s;
}

// The mutex guards all the other fields. windows is the parsed form of posix under the drive table
// of that generation.
struct CwdState {
    std::mutex mutex;
    bool valid = false;
    unsigned generation = 0;
    std::string posix;  // UTF-8
    Parsed windows;
};

CwdState& Cwd() {
    static CwdState* state = new CwdState;  // never freed
    return *state;
}

std::string PosixCwd() {
    std::string buf(PATH_MAX, '\0');
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        // ERANGE means the buffer is too short and is answered by doubling it. Other failures,
        // such as a removed directory, count as the root.
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// The current directory as a parsed Windows path (drive 0: a POSIX directory under no drive).
// Parts are UTF-8 throughout; only the texts handed out are ANSI.
bool CurrentParsed(Parsed& out, std::string* posixOut = nullptr) {
    CwdState& st = Cwd();
    const std::string now = PosixCwd();
    std::lock_guard<std::mutex> lock(st.mutex);
    const unsigned gen = g_generation.load();
    // The system is asked for its directory on each call, so a chdir made elsewhere is noticed.
    // While nothing has changed, the form stored by SetCurrentDirectoryA stays in use.
    if (!st.valid || st.posix != now || st.generation != gen) {
        Parsed p;
        if (!Reverse(now, p)) p = Parsed{0, SplitPosix(now), false};
        st.posix = now;
        st.windows = p;
        st.generation = gen;
        st.valid = true;
    }
    out = st.windows;
    if (posixOut) *posixOut = st.posix;
    return true;
}

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

bool BadComponent(const std::string& c, bool wildcardsAllowed) {
    // Read as unsigned, so UTF-8 bytes from 0x80 up do not fall below 0x20 and are accepted. A
    // colon is refused because the caller has already cut off the drive prefix.
    for (unsigned char ch : c) {
        if (ch < 0x20 || ch == '<' || ch == '>' || ch == '"' || ch == '|' || ch == ':') return true;
        if ((ch == '?' || ch == '*') && !wildcardsAllowed) return true;
    }
    return false;
}

// Steps 1 and 2: the input forms, lexical normalisation and the checks.
bool Normalise(std::string_view ansiIn, Parsed& out, PathUse use) {
    if (ansiIn.empty()) return Fail(ERROR_INVALID_NAME);
    // Separators and the checked characters are ASCII, so the work is done on UTF-8.
    std::string utf8;
    if (!AnsiToUtf8(ansiIn, utf8)) return false;
    std::string_view in = utf8;
    // Two leading separators of either kind are a network path, so "//x" is refused here before
    // the test for a POSIX absolute path.
    if (in.size() >= 2 && IsSep(in[0]) && IsSep(in[1])) return Fail(ERROR_BAD_NETPATH);

    Parsed base;
    std::string_view rest = in;
    if (in.size() >= 2 && in[1] == ':' && IsLetter(in[0])) {
        const char drive = Upper(in[0]);
        rest = in.substr(2);
        if (!rest.empty() && IsSep(rest[0])) {
            base.drive = drive;
        } else {
            Parsed cur;
            CurrentParsed(cur);
            // There is one current directory, not one per drive. "D:x" continues from it when it
            // lies on D, and otherwise starts at the root of D.
            if (cur.drive == drive) base = cur;
            else base.drive = drive;
        }
    } else if (in[0] == '/') {
        base.drive = 0;  // POSIX absolute
    } else if (in[0] == '\\') {
        // A leading backslash means the root of the current drive, while a leading slash above
        // means the POSIX root.
        Parsed cur;
        CurrentParsed(cur);
        base.drive = cur.drive;
    } else {
        CurrentParsed(base);
    }
    base.trailing = false;

    // Split the input's own components; only these are checked.
    std::vector<std::string> parts;
    size_t i = 0;
    // The <= yields a final empty component after a trailing separator. The test for the last
    // component below counts on it: "dir\*\" splits into dir, * and "", and * still counts as
    // last.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) ++j;
        parts.emplace_back(rest.substr(i, j - i));
        i = j + 1;
    }
    const bool trailing = !rest.empty() && IsSep(rest.back());
    for (size_t k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size() || (trailing && k + 2 == parts.size());
        // Runs before ".." is applied, so a bad component fails even when a later ".." would
        // remove it.
        if (BadComponent(parts[k], use == PathUse::Pattern && last)) return Fail(ERROR_INVALID_NAME);
    }
    for (const std::string& c : parts) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!base.parts.empty()) base.parts.pop_back();  // stops at the root
            continue;
        }
        base.parts.push_back(c);
    }
    base.trailing = trailing;
    if (base.drive != 0 && Paths().Drives().count(base.drive) == 0) return Fail(ERROR_PATH_NOT_FOUND);
    // The length rule is one of the Windows form; a POSIX path counts as if it had a drive prefix.
    size_t chars = base.drive == 0 ? 2 : 0;
    for (unsigned char c : WindowsText(base))
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars >= kMaxWindowsPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
    out = std::move(base);
    return true;
}

}  // namespace

DriveTable DefaultDriveTable() {
    DriveTable t;
    // With all letters at the root, any drive prefix is accepted and C:\tmp becomes /tmp.
    for (char c = 'A'; c <= 'Z'; ++c) t[c] = "/";
    return t;
}

DriveTable ParseDriveTable(const char* value) {
    if (value == nullptr || *value == '\0') return DefaultDriveTable();
    DriveTable t;
    std::string_view v(value);
    size_t i = 0;
    while (i < v.size()) {
        size_t j = v.find(';', i);
        if (j == std::string_view::npos) j = v.size();
        std::string_view entry = v.substr(i, j - i);
        i = j + 1;
        if (entry.empty()) continue;
        // One malformed entry discards the whole table in favour of the default.
        // "C=/srv/c/;D=/mnt/d" gives C at /srv/c and D at /mnt/d; a letter given twice keeps the
        // later directory.
        if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != '=' || entry[2] != '/') return DefaultDriveTable();
        std::string dir(entry.substr(2));
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        t[Upper(entry[0])] = dir;
    }
    return t.empty() ? DefaultDriveTable() : t;
}

PathService& Paths() {
    PathService* s = g_current.load(std::memory_order_acquire);
    return s ? *s : Production();
}

// Does not take ownership. The answer is not null, since the production service stands in for
// "none", so it can be handed back later to restore the earlier state.
PathService* SetService(PathService* service) {
    PathService* old = g_current.exchange(service, std::memory_order_acq_rel);
    // Raised after the exchange: a reader that sees the new number also sees the new table. The
    // other way round, the old drives could be cached under the new number.
    g_generation.fetch_add(1);
    return old ? old : &Production();
}

// Publishes the address of fixed_, which must therefore be constructed before previous_. Scopes
// have to end in the reverse order of their creation.
ScopedDrives::ScopedDrives(DriveTable drives) : fixed_(std::move(drives)), previous_(SetService(&fixed_)) {}

ScopedDrives::~ScopedDrives() { SetService(previous_); }

bool FullWindowsPath(std::string_view path, std::string& full, PathUse use) {
    Parsed p;
    if (!Normalise(path, p, use)) return false;
    if (p.drive == 0) {
        const bool trailing = p.trailing;
        std::string posix = WindowsText(p);
        // Turns a text such as \mnt\d\x into /mnt/d/x, the form Reverse takes.
        for (char& c : posix)
            if (c == '\\') c = '/';
        if (!Reverse(posix, p)) return Fail(ERROR_PATH_NOT_FOUND);
        p.trailing = trailing;
    }
    return Utf8ToAnsiStrict(WindowsText(p), full);
}

bool ToPosixPath(std::string_view path, std::string& posix, PathUse use) {
    Parsed p;
    if (!Normalise(path, p, use)) return false;
    posix.clear();
    if (p.drive != 0) {
        posix = Paths().Drives().at(p.drive);
        // The components below bring their own slash, so keeping "/" would give "//x".
        if (posix == "/") posix.clear();
    }
    for (const std::string& c : p.parts) {
        posix.push_back('/');
        posix += c;
    }
    if (posix.empty()) posix = "/";
    else if (p.trailing && !p.parts.empty()) posix.push_back('/');
    return true;
}

bool ToWindowsPath(std::string_view posix, std::string& windows) {
    Parsed p;
    // The split drops empty components, so a trailing slash does not survive.
    if (!Reverse(posix, p)) return Fail(ERROR_PATH_NOT_FOUND);
    return Utf8ToAnsiStrict(WindowsText(p), windows);
}

namespace {

// Copies text with its NUL when it fits; answers the length, or the size needed with the NUL.
DWORD CopyOut(const std::string& text, DWORD bufferLength, char* buffer) {
    const DWORD need = static_cast<DWORD>(text.size() + 1);
    // The buffer stays untouched when it is too short. "C:\x" needs 5 bytes: with 5 the answer is
    // 4, with 4 it is 5.
    if (buffer == nullptr || bufferLength < need) return need;
    std::memcpy(buffer, text.c_str(), need);
    return need - 1;
}

}  // namespace

DWORD GetFullPathNameA(const char* fileName, DWORD bufferLength, char* buffer, char** filePart) {
    DWORD injected = 0;
    if (Faulted("GetFullPathNameA", fileName, injected)) {
        SetLastError(injected);
        return 0;
    }
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string full;
    if (!FullWindowsPath(fileName, full)) return 0;
    const DWORD n = CopyOut(full, bufferLength, buffer);
    if (filePart != nullptr && n < bufferLength) {
        // In C:\a\b.txt the last backslash is at 4, so the file part starts at 5. A path that ends
        // in a backslash has none and gets null.
        const size_t cut = full.rfind('\\');
        *filePart = (cut + 1 < full.size()) ? buffer + cut + 1 : nullptr;
    }
    return n;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
    DWORD injected = 0;
    if (Faulted("GetCurrentDirectoryA", nullptr, injected)) {
        SetLastError(injected);
        return 0;
    }
    Parsed p;
    CurrentParsed(p);
    // A directory under no drive has no Windows name to hand out.
    if (p.drive == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string text;
    if (!Utf8ToAnsiStrict(WindowsText(p), text)) return 0;
    return CopyOut(text, bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(const char* pathName) {
    DWORD injected = 0;
    if (Faulted("SetCurrentDirectoryA", pathName, injected)) {
        SetLastError(injected);
        return 0;
    }
    if (pathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string posix;
    if (!ToPosixPath(pathName, posix)) return 0;
    // Looked at before chdir so that an existing file which is not a directory gets its own code.
    struct stat st {};
    if (stat(posix.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, posix));
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    if (chdir(posix.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, posix));
        return 0;
    }
    // Keep the form the caller chose, so a directory reached through D: stays on D:.
    Parsed p;
    if (!Normalise(pathName, p, PathUse::File)) return 0;
    p.trailing = false;
    CwdState& cwd = Cwd();
    // The stored key is what getcwd reports, because CurrentParsed compares against that; the text
    // passed to chdir may differ where symbolic links are involved.
    const std::string now = PosixCwd();
    std::lock_guard<std::mutex> lock(cwd.mutex);
    cwd.posix = now;
    if (p.drive == 0 && !Reverse(now, p)) p = Parsed{0, SplitPosix(now), false};
    cwd.windows = p;
    cwd.generation = g_generation.load();
    cwd.valid = true;
    return 1;
}

}  // namespace winapi
