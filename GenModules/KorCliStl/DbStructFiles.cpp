// The catalogue step of a structure (SQL descriptions and file-blob ids from
// SYSDB) and the ".dbd" dictionary files.
#include "DbDesc.h"
#include "DbStruct.h"
#include "File.h"
#include "RdzTable.h"
#include "winapi/file.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSqlTypeBits = 0xFF;
constexpr uint32_t kSqlFlagBit = 0x100;
constexpr uint64_t kLargestFile = 0xFFFFFFFEull;

// A name that is one plain file name: nothing that would leave the folder.
bool SafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\')
            return false;
    return true;
}

// The folder of a path, for a temporary file beside it.
std::string FolderOf(const std::string& path)
{
    size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos)
        return path.substr(0, sep + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return ".";
}

}  // namespace

// ---- catalogue ----------------------------------------------------------------

void DbStruct::LoadFromCatalog(int32_t dbNumber, DbDesc* sysdb)
{
    if (!sysdb)
        return;
    RdzTable catalogTables(sysdb, "tables");
    RdzTable catalogFields(sysdb, "fields");

    auto fill = [this, &catalogFields](const std::string& table) {
        int32_t id = GetFieldId(table.c_str(), catalogFields.FieldByName("fldname").AsString().c_str());
        if (id < 0)
            return;
        int32_t i = id / 1000;
        if (static_cast<size_t>(i) >= tables.size())
            return;
        int64_t g = static_cast<int64_t>(id) - static_cast<int64_t>(i) * 1000 + tables[i].firstField;
        if (g < 0 || g >= static_cast<int64_t>(sqlInfos.size()))
            return;
        uint32_t type = static_cast<uint32_t>(catalogFields.FieldByName("sqltype").AsLong());
        SqlInfo& info = sqlInfos[static_cast<size_t>(g)];
        info.sqlType = type & kSqlTypeBits;
        info.sqlLength = catalogFields.FieldByName("length").AsShort();
        info.sqlPrecision = catalogFields.FieldByName("precision").AsShort();
        info.flag = (type & kSqlFlagBit) ? 1 : 0;
    };

    if (catalogTables.HasField("id", false)) {
        catalogTables.FieldByName("id").SetLong(dbNumber);
        if (catalogTables.FindList("id", 5)) {
            while (catalogTables.NextInList()) {
                catalogFields.FieldByName("tableid").SetLong(catalogTables.FieldByName("tableid").AsLong());
                std::string table = catalogTables.FieldByName("tabname").AsString();
                if (catalogFields.FindList("tableid", 5))
                    while (catalogFields.NextInList())
                        fill(table);
            }
        }
    } else {
        RdzTable spaces(sysdb, "tablespace");
        spaces.FieldByName("dbid").SetLong(dbNumber);
        // Without a tablespace row there is no name to list the fields by.
        if (spaces.FindRec("dbid")) {
            catalogFields.FieldByName("tspname").SetString(spaces.FieldByName("name").AsString());
            if (catalogFields.FindList("tspname", 5))
                while (catalogFields.NextInList())
                    fill(catalogFields.FieldByName("tabname").AsString());
        }
    }

    RdzTable blobs(sysdb, "fileblobs");
    if (blobs.FindList("", 5))
        while (blobs.NextInList())
            fileBlobIds[UpperName(blobs.FieldByName("fb_alias").AsString())] = blobs.FieldByName("fb_id").AsLong();
}

// ---- dictionary files -----------------------------------------------------------

int32_t DbStruct::ReadDbdFile(const char* path, std::vector<uint8_t>& bytes)
{
    File file(path ? path : "", 'r', false);
    if (!file.IsOpen())
        return 10011;
    uint64_t size = 0;
    if (file.GetFullSize(size, false) != 0 || size == 0 || size > kLargestFile)
        return 10011;
    try {
        bytes.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return 10016;
    }
    uint32_t length = static_cast<uint32_t>(size);
    if (file.LockedRead(bytes.data(), length, 0) != length)
        return 10011;
    return 0;
}

int32_t DbStruct::LoadDbdFile(const char* path, const char* dbName, int32_t dbNumber)
{
    std::vector<uint8_t> bytes;
    int32_t status = ReadDbdFile(path, bytes);
    if (status != 0)
        return status;
    if (!ParseImage(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return 10011;
    name = dbName ? dbName : "";
    number = dbNumber;
    return 0;
}

int32_t DbStruct::WriteDbd(const char* prefix) const
{
    if (!SafeFileName(name))
        return 10006;
    // A header that announces records the structure does not hold makes a
    // file that never reads back.
    if (header.fileCount != static_cast<int64_t>(files.size()) ||
        header.tableCount != static_cast<int64_t>(tables.size()) ||
        header.fieldCount != static_cast<int64_t>(fields.size()) ||
        header.setCount != static_cast<int64_t>(sets.size()) ||
        header.memberCount != static_cast<int64_t>(members.size()) ||
        header.sortCount != static_cast<int64_t>(sorts.size()) ||
        header.keyCount != static_cast<int64_t>(keys.size()) || tableNames.size() != tables.size() ||
        fieldNames.size() != fields.size())
        return 10006;
    uint8_t* image = nullptr;
    uint32_t length = 0;
    BuildImage(image, length);
    std::vector<uint8_t> bytes(image, image + length);
    std::free(image);
    if (!ValidateImage(bytes.data(), length))
        return 10006;

    // The new file is written beside the old one and then takes its place, so
    // a failed write leaves the old file as it was.
    std::string path = std::string(prefix ? prefix : "") + name + ".dbd";
    char temp[winapi::MAX_PATH] = {};
    if (winapi::GetTempFileNameA(FolderOf(path).c_str(), "dbd", 0, temp) == 0)
        return 10006;
    bool written = false;
    {
        File file;
        written = file.Open(temp, 'w', false) && file.LockedAppend(bytes.data(), length) == 0 &&
                  file.Close(false);
    }
    if (!written || !winapi::MoveFileExA(temp, path.c_str(), winapi::MOVEFILE_REPLACE_EXISTING)) {
        winapi::DeleteFileA(temp);
        return 10006;
    }
    return 0;
}

int32_t DbDesc::LoadDbdFile(const char* path, const char* name, int32_t number)
{
    std::vector<uint8_t> bytes;
    int32_t status = DbStruct::ReadDbdFile(path, bytes);
    if (status != 0)
        return status;
    return Init(bytes.data(), static_cast<uint32_t>(bytes.size()), name ? name : "", number, nullptr);
}
