// Registry: HKEY_LOCAL_MACHINE kept in one REGEDIT4 text file ($KOR_REGISTRY, default
// /etc/kor/registry.reg). A missing file is an empty registry; a file that does not parse makes every
// call answer ERROR_BADDB (1009) until it is repaired. Names match without regard to case (NameUpper)
// and keep the case they were created with. Every change is one locked read-modify-replace of the file.
//
// The Reg* calls answer their code and leave the thread's last error alone. Under the fault plan the
// main argument is the subkey path for RegOpenKeyExA, RegCreateKeyExA and RegDeleteKeyA, the value name
// for RegQueryValueExA, RegSetValueExA and RegDeleteValueA, and the key's full path (as
// "software\x\y", "" for the root) for RegEnumKeyExA, RegEnumValueA and RegCloseKey.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/file.h"
#include "winapi/types.h"

namespace winapi {

using REGSAM = DWORD;
using PHKEY = HKEY*;

inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted and ignored
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted and ignored
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;  // refused (87): the model keeps only the file

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The contents of the registry: a key with its values (in creation order) and its subkeys.
struct RegValue {
    std::string name;  // "" is the default value (@ in the file)
    DWORD type = REG_NONE;
    std::string data;  // the bytes as stored
};

struct RegKeyNode {
    std::string name;  // as created; "" for the root
    std::vector<RegValue> values;
    std::vector<RegKeyNode> subkeys;
};

// The store behind the calls below.
class RegistryService {
public:
    virtual ~RegistryService() = default;
    // The current contents: ERROR_SUCCESS and the tree, or the code every call answers (5, 1009).
    virtual DWORD Read(std::shared_ptr<const RegKeyNode>& root) = 0;
    // One atomic change. `change` runs on the current contents and answers a code; when it answers 0
    // and sets `changed`, the new contents are stored. Answers change's code or the store's
    // (5, 1009, 1013).
    using Change = std::function<DWORD(RegKeyNode& root, bool& changed)>;
    virtual DWORD Write(const Change& change) = 0;
};

RegistryService& Registry();                              // the current service
RegistryService* SetService(RegistryService* service);    // nullptr: production; answers the previous one
RegistryService& ProductionRegistry();                    // the file at KOR_REGISTRY, read once
std::unique_ptr<RegistryService> NewFileRegistry(std::string posixPath);
// A store in memory, starting from a registry text (an unparsable text answers 1009 to every call).
std::unique_ptr<RegistryService> NewMemoryRegistry(std::string_view regText = std::string_view());

// The registry file the production service uses: KOR_REGISTRY when set and not empty, else the default.
std::string RegistryFilePath(const char* env);
inline constexpr const char* kDefaultRegistryFile = "/etc/kor/registry.reg";

// The REGEDIT4 text of a tree, and the tree of a text (false when the text does not parse).
std::string RegistryText(const RegKeyNode& root);
bool ParseRegistryText(std::string_view text, RegKeyNode& root);

// Windows-named calls.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM samDesired, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, const char* className, DWORD options,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* security, PHKEY result, DWORD* disposition);
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize);
LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* reserved, char* className,
                      DWORD* classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameLength, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegDeleteKeyA(HKEY key, const char* subKey);
LSTATUS RegDeleteValueA(HKEY key, const char* valueName);
LSTATUS RegCloseKey(HKEY key);

}  // namespace winapi

namespace winapi::registry {
// Every code the Reg* calls answer.
inline constexpr std::array<DWORD, 9> kCodesSet{2, 5, 6, 87, 234, 259, 1009, 1013, 1018};
}  // namespace winapi::registry
