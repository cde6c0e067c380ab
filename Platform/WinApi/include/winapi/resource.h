// String resources and dialog templates per module. The program carries none: the production service
// is empty, so every LoadStringA answers 0 with 1813. Tests supply tables (ScopedResources, testing.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winapi/types.h"

namespace winapi {

inline constexpr WORD RT_DIALOG = 5;
inline constexpr WORD RT_STRING = 6;

// A dialog template in our own form, not the Windows binary layout: positions and sizes in dialog units.
struct DialogItemTemplate {
    std::string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX"
    WORD id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
    std::string text;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
    std::string fontFace;  // with DS_SETFONT
    WORD fontPoints = 0;
    std::string caption;
    std::vector<DialogItemTemplate> items;
};

class ResourceService {
public:
    virtual ~ResourceService() = default;
    virtual bool HasStrings(HMODULE module) const = 0;
    virtual const std::string* FindString(HMODULE module, uint16_t id) const = 0;
    virtual bool HasDialogs(HMODULE module) const = 0;
    virtual const DialogTemplate* FindDialog(HMODULE module, uint16_t id) const = 0;
};

ResourceService& Resources();
ResourceService* SetService(ResourceService* service);  // nullptr: production (empty)

// `module` null means the executable. Answers the characters copied without the NUL:
//   buffer null or bufferMax <= 0 -> 0, 87;  not a loaded module -> 0, 6;
//   no string table -> 0, 1813;  table without the id -> 0, 1813;
//   an empty text -> 0 with last error 0;  found -> at most bufferMax - 1 characters and a NUL.
int LoadStringA(HMODULE module, UINT id, char* buffer, int bufferMax);

// The dialog template `id` of a module; nullptr with 1813 (module without templates), 1814 (it has
// others) or 6 (not a loaded module).
const DialogTemplate* FindDialogTemplate(HMODULE module, uint16_t id);

// Per-module tables, as tests supply them.
using StringTables = std::map<HMODULE, std::map<uint16_t, std::string>>;
using DialogTables = std::map<HMODULE, std::map<uint16_t, std::shared_ptr<const DialogTemplate>>>;

}  // namespace winapi

namespace winapi::resource {
inline constexpr std::array<DWORD, 5> kCodesSet{0, 6, 87, 1813, 1814};
}  // namespace winapi::resource
