#pragma once
// Dictionary records exchanged with the client library in the description
// image and stored in ".dbd" files: little-endian, packed to one byte.
// Read and written with memcpy only.
#include <cstdint>

#pragma pack(push, 1)
struct DbdHeader {
    uint8_t engine[8];
    int16_t fileCount;
    int16_t tableCount;
    int16_t fieldCount;
    int16_t setCount;
    int16_t memberCount;
    int16_t sortCount;
    int16_t keyCount;
};

struct FileDesc {
    uint8_t bytes[60];   // byte 51: the file's kind, 'd' for a data file
};

struct TableDesc {
    uint8_t reserved0[2];
    int16_t recEnd;
    int16_t dataStart;
    int16_t firstField;
    uint8_t reserved8[4];
};

struct FieldDesc {
    char keyKind;        // 'n' no key, 'u' unique, other letters: not unique
    char type;           // c s i l f F d g k
    int16_t length;
    uint8_t reserved4[6];
    uint8_t reserved10[4];
    int16_t offset;      // place in the record; for 'k' the first KeyDesc index
    int16_t table;
    int16_t flags;       // 4: unsigned
};

struct KeyDesc {
    int16_t keyField;
    int16_t component;
    uint8_t reserved4[4];
};

struct SetDesc {
    uint8_t bytes[12];
};

struct MemberDesc {
    uint8_t bytes[8];
};

struct SortDesc {
    uint8_t bytes[4];
};

struct SqlInfo {
    uint32_t sqlType;
    int16_t sqlLength;
    int16_t sqlPrecision;
    uint8_t flag;
};
#pragma pack(pop)

static_assert(sizeof(DbdHeader) == 22);
static_assert(sizeof(FileDesc) == 60);
static_assert(sizeof(TableDesc) == 12);
static_assert(sizeof(FieldDesc) == 20);
static_assert(sizeof(KeyDesc) == 8);
static_assert(sizeof(SetDesc) == 12);
static_assert(sizeof(MemberDesc) == 8);
static_assert(sizeof(SortDesc) == 4);
static_assert(sizeof(SqlInfo) == 9);

constexpr int16_t kFieldUnsigned = 4;
