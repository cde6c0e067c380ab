#pragma once
// One data file's state as the server reports it: the file's 60-byte entry of
// its database's file table and the three values the server gave for it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct DataFileInfo {
    uint8_t entry[60];   // byte 51: the file's kind
    uint32_t first;      // 10011 when the server's call failed for the file
    uint32_t second;
    uint32_t third;
};
#pragma pack(pop)

static_assert(sizeof(DataFileInfo) == 72);
static_assert(offsetof(DataFileInfo, first) == 60);

// Built from its parts with memcpy only: the record is packed.
inline DataFileInfo MakeDataFileInfo(const uint8_t* entry, uint32_t first, uint32_t second, uint32_t third)
{
    DataFileInfo info;
    uint8_t* at = reinterpret_cast<uint8_t*>(&info);
    std::memcpy(at, entry, sizeof info.entry);
    std::memcpy(at + offsetof(DataFileInfo, first), &first, sizeof first);
    std::memcpy(at + offsetof(DataFileInfo, second), &second, sizeof second);
    std::memcpy(at + offsetof(DataFileInfo, third), &third, sizeof third);
    return info;
}

// One of the three values (0, 1, 2), read with memcpy.
inline uint32_t DataFileValue(const DataFileInfo& info, int32_t which)
{
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&info) + offsetof(DataFileInfo, first) + 4 * which, sizeof v);
    return v;
}
