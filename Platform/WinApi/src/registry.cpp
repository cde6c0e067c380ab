// Registry: HKEY_LOCAL_MACHINE in a REGEDIT4 text file, with a process-wide table of open keys.
#include "winapi/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/testing.h"

namespace winapi {

namespace {

// The one root the file may name. A section under another root makes the whole text fail to parse.
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

// ---- names and paths ----

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds ASCII letters only, which is enough for the format's own keywords. Key and value names are
// compared through NameUpper instead.
bool AsciiStartsWith(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
    return true;
}

bool AsciiEquals(std::string_view a, std::string_view b) { return a.size() == b.size() && AsciiStartsWith(a, b); }

// Path components; empty ones (doubled or trailing separators) are ignored.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

// A line break in a name would end its line in the file and corrupt it.
bool BreaksLine(std::string_view name) { return name.find_first_of("\r\n") != std::string_view::npos; }

// Compares upper-cased names, so case does not matter while the stored spelling is kept. The
// pointer goes into key.subkeys and is lost once an element is added to or erased from that
// vector.
template <class Node>
Node* FindChild(Node& key, std::string_view name) {
    const std::string upper = NameUpper(name);
    for (auto& child : key.subkeys)
        if (NameUpper(child.name) == upper) return &child;
    return nullptr;
}

// An empty list of parts answers the root itself. stored receives the names as spelled in the
// tree, and after a failure it still holds those found before the missing part, so a caller has to
// reset it before using it again.
template <class Node>
Node* FindPath(Node& root, const std::vector<std::string>& parts, std::vector<std::string>* stored = nullptr) {
    Node* node = &root;
    for (const std::string& part : parts) {
        node = FindChild(*node, part);
        if (node == nullptr) return nullptr;
        if (stored) stored->push_back(node->name);
    }
    return node;
}

// created is set to true for a new key and otherwise left alone. A caller can pass one flag
// through a whole path and learn whether any level was new.
RegKeyNode& ChildOrNew(RegKeyNode& key, std::string_view name, bool* created = nullptr) {
    if (RegKeyNode* child = FindChild(key, name)) return *child;
    // Growing the vector may move the siblings, so pointers to them taken earlier must not be used
    // afterwards.
    key.subkeys.push_back(RegKeyNode{std::string(name), {}, {}});
    if (created) *created = true;
    return key.subkeys.back();
}

// Serves const and mutable vectors alike. The &values[0] is used for its type and not evaluated,
// so an empty vector is fine. An empty name finds the default value, written as @ in the file.
template <class Values>
auto FindValue(Values& values, std::string_view name) -> decltype(&values[0]) {
    const std::string upper = NameUpper(name);
    for (auto& v : values)
        if (NameUpper(v.name) == upper) return &v;
    return nullptr;
}

// The order of enumeration and of the file: upper-cased names, byte by byte.
std::vector<const RegKeyNode*> SortedSubkeys(const RegKeyNode& key) {
    // Upper-cases a name once per child instead of in each comparison. The pointers are good as
    // long as the tree is not changed.
    std::vector<std::pair<std::string, const RegKeyNode*>> keyed;
    keyed.reserve(key.subkeys.size());
    for (const RegKeyNode& child : key.subkeys) keyed.emplace_back(NameUpper(child.name), &child);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const RegKeyNode*> out;
    out.reserve(keyed.size());
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// ---- the text format ----

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hexadecimal digits.
bool ParseHexNumber(std::string_view s, DWORD& out) {
    // Eight digits fill 32 bits, so the shift below cannot lose any. "1f" gives 1 * 16 + 15 = 31.
    // After a bad digit out holds a partial number.
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        out = (out << 4) | static_cast<DWORD>(d);
    }
    return true;
}

// A quoted name or text from s[pos] == '"'; in it \\ stands for \ and \" for ". pos ends past the quote.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
    // Steps over the opening quote without testing it; the callers have already seen it.
    ++pos;
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // Only these two pairs are shortened. A backslash before another character is kept as it
        // stands, so the text "a\n" yields three characters.
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
            out += s[pos + 1];
            pos += 2;
            continue;
        }
        out += c;
        ++pos;
    }
    return false;
}

// "01,ff,..." (an empty list and one trailing comma allowed).
bool ParseHexList(std::string_view s, std::string& bytes) {
    s = Trim(s);
    if (s.empty()) return true;
    // Removes one comma and no more: "01,," becomes "01,", whose second item is empty and refused.
    if (s.back() == ',') s.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = s.find(',', start);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view item = Trim(s.substr(start, end - start));
        // An item has one or two digits, so "1, ff" gives the bytes 01 and ff.
        if (item.empty() || item.size() > 2) return false;
        DWORD b = 0;
        if (!ParseHexNumber(item, b)) return false;
        bytes += static_cast<char>(b);
        if (end == s.size()) return true;
        start = end + 1;
    }
}

// An existing value keeps its place and the spelling of its name; only type and data change. When
// a name occurs twice in the file, the later data therefore wins in the earlier position.
void PutValue(RegKeyNode& key, RegValue value) {
    if (RegValue* existing = FindValue(key.values, value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        key.values.push_back(std::move(value));
    }
}

// The reverse of ReadQuoted: C:\a"b becomes "C:\\a\"b" with its quotes.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The quoted form leaves out the final NUL and the parser adds it again, so the data must end in
// exactly one. An inner NUL fails the control character test. Text without a final NUL, such as
// the two bytes "ab", is written as hex(1):61,62 and comes back unchanged.
bool WritableAsText(const RegValue& v) {
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != '\0') return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        const auto c = static_cast<unsigned char>(v.data[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

void AppendValue(std::string& out, const RegValue& v) {
    std::string line = v.name.empty() ? std::string("@") : Quote(v.name);
    line += '=';
    char buf[32];
    if (WritableAsText(v)) {
        line += Quote(std::string_view(v.data).substr(0, v.data.size() - 1));
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = 0;
        // The data is little-endian, so the loop starts at the highest byte: 01 00 00 00 gives
        // dword:00000001.
        for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        line += buf;
    } else {
        // The type is written as a number, so types without a form of their own survive.
        // REG_BINARY becomes hex(3): and is read back like plain hex:.
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        line += buf;
        // Where the current output line begins inside line. It starts at 0, so the value's name
        // counts towards the first line's length.
        size_t lineStart = 0;
        for (size_t i = 0; i < v.data.size(); ++i) {
            if (i > 0) {
                line += ',';
                // Long lists go on in indented lines, so lines stay short.
                if (line.size() - lineStart + 3 > 77) {
                    // The backslash has to be the last character, since the parser takes it there
                    // as a sign to go on. The indent is trimmed when the lines are joined.
                    line += "\\\n";
                    lineStart = line.size();
                    line += "  ";
                }
            }
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(v.data[i]));
            line += buf;
        }
    }
    out += line;
    out += '\n';
}

// A key without values or subkeys still gets its section line, or it would be gone after the next
// load. Values keep their stored order and subkeys are sorted, so the order in which subkeys were
// created does not show in the text.
void AppendKey(std::string& out, const std::string& path, const RegKeyNode& key) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegValue& v : key.values) AppendValue(out, v);
    out += '\n';
    for (const RegKeyNode* child : SortedSubkeys(key)) AppendKey(out, path + "\\" + child->name, *child);
}

}  // namespace

std::string RegistryText(const RegKeyNode& root) {
    std::string out = "REGEDIT4\n\n";
    const std::string rootName(kRootName);
    // The root exists without being mentioned, so its section is needed only for values of its
    // own.
    if (!root.values.empty()) {
        out += "[" + rootName + "]\n";
        for (const RegValue& v : root.values) AppendValue(out, v);
        out += '\n';
    }
    for (const RegKeyNode* child : SortedSubkeys(root)) AppendKey(out, rootName + "\\" + child->name, *child);
    return out;
}

// Builds a separate tree and moves it into root at the end, so a failure leaves root as it was.
// Text that is empty or blank gives an empty tree and needs no header.
bool ParseRegistryText(std::string_view text, RegKeyNode& root) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Accepts lines ended by CR LF as well as by LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }

    RegKeyNode result;
    bool header = false;
    RegKeyNode* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = Trim(lines[i]);
        if (t.empty()) continue;
        if (!header) {
            // The first line that is not blank must be the header, in this case and without
            // indentation. A comment before it is refused.
            if (TrimRight(lines[i]) != "REGEDIT4") return false;
            header = true;
            continue;
        }
        if (t.front() == ';') continue;
        if (t.front() == '[') {
            if (t.back() != ']') return false;
            const std::string_view inner = t.substr(1, t.size() - 2);
            const size_t sep = inner.find('\\');
            if (!AsciiEquals(inner.substr(0, sep), kRootName)) return false;  // also refuses [-...]
            // Starts from the root again for each section, creating missing parents on the way
            // down. A repeated section adds to the same key, and no pointer from an earlier
            // section is used after the vectors have grown.
            current = &result;
            if (sep != std::string_view::npos)
                for (const std::string& part : SplitPath(inner.substr(sep + 1))) current = &ChildOrNew(*current, part);
            continue;
        }
        // A value before the first section has no key to belong to.
        if (current == nullptr) return false;

        RegValue value;
        size_t pos = 0;
        if (t.front() == '@') {
            pos = 1;
        } else if (t.front() == '"') {
            if (!ReadQuoted(t, pos, value.name)) return false;
        } else {
            return false;
        }
        while (pos < t.size() && IsBlank(t[pos])) ++pos;
        if (pos >= t.size() || t[pos] != '=') return false;
        const std::string_view data = TrimLeft(t.substr(pos + 1));

        if (!data.empty() && data.front() == '"') {
            size_t p = 0;
            if (!ReadQuoted(data, p, value.data)) return false;
            // Nothing but blanks may follow the closing quote.
            if (!Trim(data.substr(p)).empty()) return false;
            value.type = REG_SZ;
            // String data is stored with its NUL, which the file does not show. The sizes given to
            // callers include it.
            value.data += '\0';
        } else if (AsciiStartsWith(data, "dword:")) {
            DWORD d = 0;
            if (!ParseHexNumber(data.substr(6), d)) return false;
            value.type = REG_DWORD;
            // Lowest byte first: dword:12345678 is stored as 78 56 34 12.
            for (int b = 0; b < 4; ++b) value.data += static_cast<char>((d >> (8 * b)) & 0xFF);
        } else if (AsciiStartsWith(data, "hex")) {
            std::string joined(data);
            while (!joined.empty() && joined.back() == '\\') {
                joined.pop_back();
                // Advances the outer loop's index, so a continuation line is not parsed again as a
                // line of its own. A backslash on the last line leaves the value incomplete and
                // fails.
                if (++i >= lines.size()) return false;
                joined += Trim(lines[i]);
            }
            std::string_view h(joined);
            h.remove_prefix(3);
            value.type = REG_BINARY;
            if (!h.empty() && h.front() == '(') {
                const size_t close = h.find(')');
                // The digits between the parentheses are the type in hexadecimal: hex(7): gives
                // type 7, while plain hex: keeps REG_BINARY. Empty parentheses are refused.
                if (close == std::string_view::npos || !ParseHexNumber(h.substr(1, close - 1), value.type))
                    return false;
                h.remove_prefix(close + 1);
            }
            if (h.empty() || h.front() != ':') return false;
            if (!ParseHexList(h.substr(1), value.data)) return false;
        } else {
            return false;  // also "name"=- deletions
        }
        PutValue(*current, std::move(value));
    }
    root = std::move(result);
    return true;
}

// An empty variable counts like an unset one.
std::string RegistryFilePath(const char* env) {
    return (env != nullptr && *env != '\0') ? std::string(env) : std::string(kDefaultRegistryFile);
}

namespace {

// ---- stores ----

DWORD WriteErrorOf(int error) {
    // Refusals by permission or by a read-only file system are access denied. Other errors, such
    // as a full disk, mean the write did not succeed.
    return (error == EACCES || error == EPERM || error == EROFS) ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

// Tells whether the file has changed without reading it. Replacing it by rename brings another
// inode, and an edit in place shows in size or modification time. The default value stands for a
// missing file.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;

    static FileStamp Of(const struct stat& st) {
        return FileStamp{true, st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
                         static_cast<int64_t>(st.st_mtim.tv_nsec)};
    }
    bool operator==(const FileStamp&) const = default;
};

// Keeps the last parsed tree together with the stamp of the file it came from. A tree is not
// changed once it is shared: a write builds another one and swaps the pointer, so a reader can go
// on using its own after the mutex is released.
class FileRegistry : public RegistryService {
public:
    explicit FileRegistry(std::string path) : path_(std::move(path)) {}

    DWORD Read(std::shared_ptr<const RegKeyNode>& root) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!Current()) {
            std::shared_ptr<const RegKeyNode> tree;
            FileStamp stamp;
            const DWORD code = Load(tree, stamp);
            if (code == ERROR_ACCESS_DENIED) return code;  // not kept: the next call tries again
            // A text that does not parse is kept too, with its code, so a broken file is not
            // parsed again until its stamp changes.
            Keep(code, std::move(tree), stamp);
        }
        // On failure the caller's pointer is left alone.
        if (code_ == ERROR_SUCCESS) root = tree_;
        return code_;
    }

    DWORD Write(const Change& change) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Writers of every process queue on the lock file; readers never wait.
        const std::string lockPath = path_ + ".lock";
        const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd < 0) return WriteErrorOf(errno);
        // Start and length stay zero, which covers the whole file whatever its size.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        int rc;
        // An open file description lock belongs to this open call, not to the process. Two
        // registry objects in one process therefore exclude each other, and closing another
        // descriptor of the same file does not drop it. The wait starts again when a signal
        // interrupts it.
        do rc = fcntl(lockFd, F_OFD_SETLKW, &fl);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(lockFd);
            return ERROR_CANTWRITE;
        }
        const DWORD code = WriteLocked(change);
        close(lockFd);  // releases the lock
        return code;
    }

private:
    // True when the kept contents are those of the file as it is now.
    bool Current() const {
        if (!loaded_) return false;
        struct stat st {};
        // A missing file matches a kept state that was loaded as missing. Other stat errors count
        // as changed, so Load runs and reports them.
        if (stat(path_.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) && !stamp_.exists;
        return stamp_ == FileStamp::Of(st);
    }

    void Keep(DWORD code, std::shared_ptr<const RegKeyNode> tree, const FileStamp& stamp) {
        loaded_ = true;
        code_ = code;
        tree_ = std::move(tree);
        stamp_ = stamp;
    }

    // Reads and parses the file: 0, 1009 (does not parse) or 5 (cannot be read).
    DWORD Load(std::shared_ptr<const RegKeyNode>& tree, FileStamp& stamp) const {
        // The default stamp says the file does not exist, and it stays so on the missing-file path
        // below.
        stamp = FileStamp{};
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file is an empty registry, not an error; the first change that is stored
            // creates it.
            if (errno != ENOENT && errno != ENOTDIR) return ERROR_ACCESS_DENIED;
            tree = std::make_shared<RegKeyNode>();
            return ERROR_SUCCESS;
        }
        struct stat st {};
        std::string text;
        // Asks the open descriptor, so the stamp belongs to the file being read even if the path
        // is replaced meanwhile. It is taken before reading, so an edit made during the read shows
        // up as a difference at the next call.
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        char buf[65536];
        while (ok) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        if (!ok) return ERROR_ACCESS_DENIED;
        // Set before parsing, so that the result for a broken text carries its stamp as well.
        stamp = FileStamp::Of(st);
        auto parsed = std::make_shared<RegKeyNode>();
        if (!ParseRegistryText(text, *parsed)) return ERROR_BADDB;
        tree = std::move(parsed);
        return ERROR_SUCCESS;
    }

    // Needs both mutex_ and the lock file held, since it reads the file, changes it and writes it
    // back as one step.
    DWORD WriteLocked(const Change& change) {
        std::shared_ptr<const RegKeyNode> fresh;
        FileStamp stamp;
        const DWORD loaded = Load(fresh, stamp);  // always the file as it is now, never the kept copy
        if (loaded == ERROR_ACCESS_DENIED) return loaded;
        Keep(loaded, fresh, stamp);
        if (loaded != ERROR_SUCCESS) return loaded;

        // The change works on a copy, because the loaded tree may already be shared with readers.
        // If change fails, the copy is dropped and nothing is stored.
        RegKeyNode next = *fresh;
        bool changed = false;
        const DWORD code = change(next, changed);
        // A change that reports success without setting changed ends here and the file is not
        // rewritten.
        if (code != ERROR_SUCCESS || !changed) return code;

        FileStamp written;
        const DWORD stored = Replace(RegistryText(next), written);
        if (stored != ERROR_SUCCESS) return stored;
        // The new tree is kept with the stamp of the file just written, so the next read finds it
        // current and does not parse its own output.
        Keep(ERROR_SUCCESS, std::make_shared<const RegKeyNode>(std::move(next)), written);
        return ERROR_SUCCESS;
    }

    // A file or directory without any write permission is read-only, also for root.
    static bool ReadOnly(const std::string& path) {
        struct stat st {};
        // 0222 covers the write bits of owner, group and others. They are tested by hand because
        // the kernel lets root write regardless of them.
        return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    }

    // Writes the text to a temporary file beside the registry file and renames it over that file.
    DWORD Replace(const std::string& text, FileStamp& written) const {
        const size_t slash = path_.rfind('/');
        // "reg.txt" gives ".", "/reg.txt" gives "/" and "/a/reg.txt" gives "/a".
        const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
        struct stat old {};
        const bool existed = stat(path_.c_str(), &old) == 0;
        if ((existed && (old.st_mode & 0222) == 0) || ReadOnly(dir)) return ERROR_ACCESS_DENIED;

        // The temporary file sits in the same directory because rename cannot cross file systems.
        // mkostemp writes the final name over the six X characters.
        std::string temp = path_ + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return WriteErrorOf(errno);
        int error = 0;
        // mkostemp makes the file private to its owner, so the old file's mode is put back, or
        // 0644 for a new one. Without this, other users could no longer read the registry after a
        // write.
        if (fchmod(fd, existed ? (old.st_mode & 07777) : 0644) != 0) error = errno;
        // Giving a file to another owner needs privileges, so this is tried for root alone. When
        // another user writes, the new file belongs to that user.
        if (error == 0 && existed && geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) error = errno;
        for (size_t done = 0; error == 0 && done < text.size();) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A write may take fewer bytes than offered, so the loop goes on from done. An answer
            // of zero counts as EIO, or the loop might not end.
            if (n <= 0) error = n < 0 ? errno : EIO;
            else done += static_cast<size_t>(n);
        }
        struct stat st {};
        // The contents must reach the disk before the rename; otherwise a crash could leave the
        // final name on an incomplete file.
        if (error == 0 && fsync(fd) != 0) error = errno;
        // Taken after the last write, so size and modification time are final. The rename changes
        // none of the fields kept in the stamp.
        if (error == 0 && fstat(fd, &st) != 0) error = errno;
        close(fd);
        if (error == 0 && rename(temp.c_str(), path_.c_str()) != 0) error = errno;
        if (error != 0) {
            // After an error the temporary file is removed, and the registry file still has its
            // old contents.
            unlink(temp.c_str());
            return WriteErrorOf(error);
        }
        // Syncing the directory makes the rename itself last through a crash. A failure here is
        // not reported, because the new file is already in place.
        const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            close(dirFd);
        }
        written = FileStamp::Of(st);
        return ERROR_SUCCESS;
    }

    std::string path_;
    std::mutex mutex_;
    bool loaded_ = false;
    DWORD code_ = ERROR_SUCCESS;
    std::shared_ptr<const RegKeyNode> tree_;
    FileStamp stamp_;
};

// Follows the same rules as the file store, with the tree held in memory. If the initial text does
// not parse, reads and writes both answer ERROR_BADDB.
class MemoryRegistry : public RegistryService {
public:
    explicit MemoryRegistry(std::string_view text) {
        auto root = std::make_shared<RegKeyNode>();
        if (!ParseRegistryText(text, *root)) code_ = ERROR_BADDB;
        tree_ = std::move(root);
    }
    DWORD Read(std::shared_ptr<const RegKeyNode>& root) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (code_ == ERROR_SUCCESS) root = tree_;
        return code_;
    }
    DWORD Write(const Change& change) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (code_ != ERROR_SUCCESS) return code_;
        // Changed as a copy, so trees already handed to readers stay as they were and a failed
        // change leaves no trace.
        RegKeyNode next = *tree_;
        bool changed = false;
        const DWORD code = change(next, changed);
        if (code == ERROR_SUCCESS && changed) tree_ = std::make_shared<const RegKeyNode>(std::move(next));
        return code;
    }

private:
    std::mutex mutex_;
    DWORD code_ = ERROR_SUCCESS;
    std::shared_ptr<const RegKeyNode> tree_;
};

// Null means no store has been installed, and Registry() then uses the one backed by the file.
std::atomic<RegistryService*>& CurrentService() {
    static std::atomic<RegistryService*> current{nullptr};
    return current;
}

// ---- open keys ----

struct OpenKey {
    // A handle keeps a path and not a node pointer, because a stored change or a reload replaces
    // the whole tree.
    std::vector<std::string> path;  // stored names from the root
    // The rights asked for when the key was opened. RegSetValueExA tests them.
    REGSAM access = 0;
    // Stays set when a key of the same path is created again, so an old handle does not come back
    // to life.
    bool deleted = false;  // deleted through this process since it was opened
};

// The mutex protects the table alone and is not held across calls into the store, so the two kinds
// of lock do not nest.
struct KeyTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, OpenKey> open;
    uintptr_t next = 0x1000;  // never reused
};

KeyTable& Keys() {
    static KeyTable* table = new KeyTable;  // never destroyed: keys may be closed during static destruction
    return *table;
}

HKEY NewKey(std::vector<std::string> path, REGSAM access) {
    KeyTable& t = Keys();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t id = t.next;
    // The first handles are 0x1000 and 0x1004. Starting above zero keeps them apart from the null
    // that stands for no key.
    t.next += 4;
    t.open.emplace(id, OpenKey{std::move(path), access, false});
    return reinterpret_cast<HKEY>(id);
}

// The key a handle names: 0, or 6 for a closed, unknown or other predefined handle.
DWORD LookUp(HKEY key, OpenKey& out) {
    // The predefined root has no table entry, carries all rights and cannot be marked as deleted.
    if (key == HKEY_LOCAL_MACHINE) {
        out = OpenKey{{}, KEY_ALL_ACCESS, false};
        return ERROR_SUCCESS;
    }
    KeyTable& t = Keys();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.open.find(reinterpret_cast<uintptr_t>(key));
    if (it == t.open.end()) return ERROR_INVALID_HANDLE;
    // Copied out, so the call can go on after the lock is released even if another thread closes
    // the handle.
    out = it->second;
    return ERROR_SUCCESS;
}

// The key's path as the fault plan sees it ("" for the root and unknown handles).
std::string FaultPath(HKEY key) {
    OpenKey k;
    return LookUp(key, k) == ERROR_SUCCESS ? JoinPath(k.path) : std::string();
}

std::string UpperPath(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += NameUpper(p) + '\\';
    return out;
}

// Marks the handles of the key itself and of anything below it. An empty path would match all
// handles; RegDeleteKeyA refuses the root before it gets here.
void MarkDeleted(const std::vector<std::string>& path) {
    const std::string upper = UpperPath(path);
    KeyTable& t = Keys();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [id, k] : t.open)
        if (UpperPath(k.path).starts_with(upper)) k.deleted = true;
}

// The current contents and the node of an open key: 0, the store's code, or 1018 when the key is gone.
DWORD Resolve(const OpenKey& k, std::shared_ptr<const RegKeyNode>& tree, const RegKeyNode*& node) {
    // Read before the deleted mark is tested, so a store that cannot be read is reported first.
    // node points into tree, and the caller has to hold tree for as long as it uses node.
    const DWORD code = Registry().Read(tree);
    if (code != ERROR_SUCCESS) return code;
    if (k.deleted) return ERROR_KEY_DELETED;
    // Finds nothing when the key was removed by another process or by an edit of the file, which
    // the deleted mark does not cover.
    node = FindPath(*tree, k.path);
    return node ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// What a handle names and that key's node in the current contents.
DWORD OpenNode(HKEY key, OpenKey& k, std::shared_ptr<const RegKeyNode>& tree, const RegKeyNode*& node) {
    const DWORD code = LookUp(key, k);
    return code != ERROR_SUCCESS ? code : Resolve(k, tree, node);
}

LSTATUS Answer(DWORD code) { return static_cast<LSTATUS>(code); }

// Copies a name into a caller's buffer of *length bytes; *length becomes its length without the zero.
DWORD PutName(const std::string& name, char* buffer, DWORD* length) {
    // "abc" needs 4 bytes and sets the length to 3. When the buffer is too short, the length is
    // left as the caller gave it.
    if (*length < name.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueExA does: a null buffer asks for the size only.
DWORD PutData(const RegValue& v, DWORD* type, BYTE* data, DWORD* dataSize) {
    // Set before the size is tested, so a caller learns the type even along with ERROR_MORE_DATA.
    if (type) *type = v.type;
    const auto size = static_cast<DWORD>(v.data.size());
    if (data == nullptr) {
        if (dataSize) *dataSize = size;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part; the caller gets the size needed. dataSize must not be null once
    // there is a buffer, which both callers test beforehand.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(data, v.data.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

}  // namespace

RegistryService& ProductionRegistry() {
    // The path is taken from the environment on first use and then stays. The object is not
    // destroyed at exit.
    static RegistryService* service = new FileRegistry(RegistryFilePath(std::getenv("KOR_REGISTRY")));
    return *service;
}

RegistryService& Registry() {
    RegistryService* s = CurrentService().load();
    return s ? *s : ProductionRegistry();
}

// Does not take ownership, so the store must outlive its time as the current one. The answer is
// not null: the production store is created and returned when none was installed, ready to be
// passed back.
RegistryService* SetService(RegistryService* service) {
    RegistryService* previous = CurrentService().exchange(service);
    return previous ? previous : &ProductionRegistry();
}

std::unique_ptr<RegistryService> NewFileRegistry(std::string posixPath) {
    return std::make_unique<FileRegistry>(std::move(posixPath));
}

std::unique_ptr<RegistryService> NewMemoryRegistry(std::string_view regText) {
    return std::make_unique<MemoryRegistry>(regText);
}

// The fault plan is asked before the parameters are tested. After that the result is cleared, so a
// failed lookup leaves a null key with the caller.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM samDesired, PHKEY result) {
    (void)options;
    DWORD code = 0;
    if (fault::Hit("RegOpenKeyExA", subKey, &code)) return Answer(code);
    if (result == nullptr) return Answer(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    OpenKey base;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, base, tree, node)) != ERROR_SUCCESS) return Answer(code);
    std::vector<std::string> path = base.path;
    // FindPath appends the stored names to the base path, so the handle carries the tree's
    // spelling, not the caller's. A null or empty subKey gives a second, independent handle to the
    // same key.
    if (FindPath(*node, SplitPath(subKey ? subKey : ""), &path) == nullptr) return Answer(ERROR_FILE_NOT_FOUND);
    *result = NewKey(std::move(path), samDesired);
    return Answer(ERROR_SUCCESS);
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, const char* className, DWORD options,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* security, PHKEY result, DWORD* disposition) {
    (void)reserved;
    (void)className;
    (void)security;
    DWORD code = 0;
    if (fault::Hit("RegCreateKeyExA", subKey, &code)) return Answer(code);
    // Volatile keys are refused, since the store has no way to mark a key as temporary.
    if (result == nullptr || (options & REG_OPTION_VOLATILE) != 0) return Answer(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    const std::vector<std::string> parts = SplitPath(subKey ? subKey : "");
    for (const std::string& p : parts)
        if (BreaksLine(p)) return Answer(ERROR_INVALID_PARAMETER);
    OpenKey base;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, base, tree, node)) != ERROR_SUCCESS) return Answer(code);

    std::vector<std::string> path = base.path;
    DWORD how = REG_OPENED_EXISTING_KEY;
    // An existing key is opened without going through the writers' lock.
    if (FindPath(*node, parts, &path) == nullptr) {
        // Created under the writers' lock, from the file as it is then.
        code = Registry().Write([&](RegKeyNode& root, bool& changed) -> DWORD {
            // Looked up again, because another writer may have removed the base key since the read
            // above.
            RegKeyNode* at = FindPath(root, base.path);
            if (at == nullptr) return ERROR_KEY_DELETED;
            // The failed lookup above may have appended the names it found, so the path is built
            // anew.
            path = base.path;
            for (const std::string& p : parts) {
                at = &ChildOrNew(*at, p, &changed);
                path.push_back(at->name);
            }
            // If another writer has created the whole path in the meantime, no level is new: the
            // key counts as opened, and the file is not rewritten.
            how = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        });
        if (code != ERROR_SUCCESS) return Answer(code);
    }
    *result = NewKey(std::move(path), samDesired);
    if (disposition) *disposition = how;
    return Answer(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
    (void)reserved;
    DWORD code = 0;
    if (fault::Hit("RegQueryValueExA", valueName, &code)) return Answer(code);
    // A null data pointer is allowed and asks for the size, but a buffer without its size is not.
    if (data != nullptr && dataSize == nullptr) return Answer(ERROR_INVALID_PARAMETER);
    OpenKey k;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, k, tree, node)) != ERROR_SUCCESS) return Answer(code);
    // A null name means the default value. The local tree keeps the value alive until its data is
    // copied.
    const RegValue* v = FindValue(node->values, valueName ? valueName : "");
    if (v == nullptr) return Answer(ERROR_FILE_NOT_FOUND);
    return Answer(PutData(*v, type, data, dataSize));
}

LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    (void)reserved;
    DWORD code = 0;
    if (fault::Hit("RegSetValueExA", valueName, &code)) return Answer(code);
    const std::string name = valueName ? valueName : "";
    // Only the name is tested for line breaks; data that does not fit the quoted form is written
    // as hex.
    if ((data == nullptr && dataSize > 0) || BreaksLine(name)) return Answer(ERROR_INVALID_PARAMETER);
    OpenKey k;
    if ((code = LookUp(key, k)) != ERROR_SUCCESS) return Answer(code);
    if ((k.access & KEY_SET_VALUE) == 0) return Answer(ERROR_ACCESS_DENIED);
    // The store is read first so that its own error takes precedence over the deleted key, the
    // same order as in Resolve.
    if (k.deleted) {
        std::shared_ptr<const RegKeyNode> tree;
        if ((code = Registry().Read(tree)) != ERROR_SUCCESS) return Answer(code);
        return Answer(ERROR_KEY_DELETED);
    }
    // Taken exactly as given. No NUL is added to a string that lacks one, and a null pointer with
    // size 0 stores an empty value.
    const std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
    return Answer(Registry().Write([&](RegKeyNode& root, bool& changed) -> DWORD {
        RegKeyNode* node = FindPath(root, k.path);
        if (node == nullptr) return ERROR_KEY_DELETED;
        RegValue* v = FindValue(node->values, name);
        // Setting the same type and data again leaves changed false, so the file and its stamp
        // stay as they are.
        if (v != nullptr && v->type == type && v->data == bytes) return ERROR_SUCCESS;
        PutValue(*node, RegValue{name, type, bytes});
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* reserved, char* className,
                      DWORD* classLength, FILETIME* lastWriteTime) {
    (void)reserved;
    DWORD code = 0;
    if (fault::Hit("RegEnumKeyExA", FaultPath(key), &code)) return Answer(code);
    if (name == nullptr || nameLength == nullptr) return Answer(ERROR_INVALID_PARAMETER);
    OpenKey k;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, k, tree, node)) != ERROR_SUCCESS) return Answer(code);
    // Sorted anew from the current contents on each call. A key created or deleted between two
    // calls can shift the indexes, so a loop that also changes subkeys may skip or repeat one.
    const std::vector<const RegKeyNode*> sorted = SortedSubkeys(*node);
    if (index >= sorted.size()) return Answer(ERROR_NO_MORE_ITEMS);
    if ((code = PutName(sorted[index]->name, name, nameLength)) != ERROR_SUCCESS) return Answer(code);
    // No class names or write times are stored, so callers get an empty class and a zero time.
    if (className != nullptr && classLength != nullptr && *classLength > 0) className[0] = '\0';
    if (classLength != nullptr) *classLength = 0;
    if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
    return Answer(ERROR_SUCCESS);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameLength, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize) {
    (void)reserved;
    DWORD code = 0;
    if (fault::Hit("RegEnumValueA", FaultPath(key), &code)) return Answer(code);
    if (valueName == nullptr || valueNameLength == nullptr || (data != nullptr && dataSize == nullptr))
        return Answer(ERROR_INVALID_PARAMETER);
    OpenKey k;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, k, tree, node)) != ERROR_SUCCESS) return Answer(code);
    // Values come in their stored order, unlike subkeys, which are sorted.
    if (index >= node->values.size()) return Answer(ERROR_NO_MORE_ITEMS);
    const RegValue& v = node->values[index];
    // The name goes out first. If the data buffer is then too small, the name and its length have
    // already been filled in alongside ERROR_MORE_DATA.
    if ((code = PutName(v.name, valueName, valueNameLength)) != ERROR_SUCCESS) return Answer(code);
    return Answer(PutData(v, type, data, dataSize));
}

LSTATUS RegDeleteKeyA(HKEY key, const char* subKey) {
    DWORD code = 0;
    if (fault::Hit("RegDeleteKeyA", subKey, &code)) return Answer(code);
    if (subKey == nullptr) return Answer(ERROR_INVALID_PARAMETER);
    OpenKey base;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, base, tree, node)) != ERROR_SUCCESS) return Answer(code);
    std::vector<std::string> target = base.path;
    for (std::string& p : SplitPath(subKey)) target.push_back(std::move(p));
    // An empty subKey names the handle's own key, which may be deleted unless it is the root.
    if (target.empty()) return Answer(ERROR_ACCESS_DENIED);  // the root itself

    std::vector<std::string> deleted;
    code = Registry().Write([&](RegKeyNode& root, bool& changed) -> DWORD {
        // Tested apart from the target: a vanished base key answers ERROR_KEY_DELETED, a missing
        // subkey ERROR_FILE_NOT_FOUND.
        if (FindPath(root, base.path) == nullptr) return ERROR_KEY_DELETED;
        RegKeyNode* parent = FindPath(root, std::vector<std::string>(target.begin(), target.end() - 1), &deleted);
        RegKeyNode* victim = parent ? FindChild(*parent, target.back()) : nullptr;
        if (victim == nullptr) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused, so a tree has to be deleted from its leaves upwards. The
        // key's values go with it.
        if (!victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
        // Noted before the erase, which moves the later siblings and leaves victim pointing at
        // something else.
        deleted.push_back(victim->name);
        parent->subkeys.erase(parent->subkeys.begin() + (victim - parent->subkeys.data()));
        changed = true;
        return ERROR_SUCCESS;
    });
    // Done after the store has accepted the change, so a failed write leaves the open handles
    // usable.
    if (code == ERROR_SUCCESS) MarkDeleted(deleted);
    return Answer(code);
}

LSTATUS RegDeleteValueA(HKEY key, const char* valueName) {
    DWORD code = 0;
    if (fault::Hit("RegDeleteValueA", valueName, &code)) return Answer(code);
    OpenKey k;
    std::shared_ptr<const RegKeyNode> tree;
    const RegKeyNode* node = nullptr;
    if ((code = OpenNode(key, k, tree, node)) != ERROR_SUCCESS) return Answer(code);
    const std::string name = valueName ? valueName : "";
    return Answer(Registry().Write([&](RegKeyNode& root, bool& changed) -> DWORD {
        // The key and the value are looked up inside the change, because the check above used an
        // earlier state of the store.
        RegKeyNode* at = FindPath(root, k.path);
        if (at == nullptr) return ERROR_KEY_DELETED;
        RegValue* v = FindValue(at->values, name);
        if (v == nullptr) return ERROR_FILE_NOT_FOUND;
        at->values.erase(at->values.begin() + (v - at->values.data()));
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS RegCloseKey(HKEY key) {
    DWORD code = 0;
    if (fault::Hit("RegCloseKey", FaultPath(key), &code)) return Answer(code);
    // The root is not in the table, so closing it succeeds without effect and it stays usable.
    if (key == HKEY_LOCAL_MACHINE) return Answer(ERROR_SUCCESS);
    KeyTable& t = Keys();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A second close of the same handle finds nothing and is refused; since numbers are not
    // reused, it cannot hit a key opened later.
    return Answer(t.open.erase(reinterpret_cast<uintptr_t>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

// own_ has to be constructed before previous_, whose initialiser installs it. Keys opened earlier
// stay in the table and are looked up by path in the new store.
ScopedRegistry::ScopedRegistry(std::string posixPath)
    : own_(NewFileRegistry(std::move(posixPath))), previous_(SetService(own_.get())) {}

// The store is borrowed and must outlive this object.
ScopedRegistry::ScopedRegistry(RegistryService& store) : previous_(SetService(&store)) {}

// The body runs before own_ is destroyed, so the current store does not point at a dead object.
// Nested scopes must end in reverse order.
ScopedRegistry::~ScopedRegistry() { SetService(previous_); }

}  // namespace winapi
