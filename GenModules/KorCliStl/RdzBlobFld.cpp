/*
 * Passes the stored table and field names to the description's blob members, which do the reading,
 * storing and deleting. Bind sets the description, the names and the id together, and an object
 * may be built empty and bound later, because pDsc raises an error if a call comes too early. The
 * writing members end in Store or Delete and differ in the replace flag and in how they treat
 * missing data.
 */
#include "RdzBlobFld.h"

#include "DbDesc.h"
#include "DbDescError.h"
#include "KorBuf.h"
#include "KorCliStl/rdzfld.h"

#include <cstdlib>

namespace {

const char kSource[] = "GenModules/KorCliStl/RdzBlobFld";
constexpr int32_t kLineNoDesc = 160;

}  // namespace

RdzBlobFld::RdzBlobFld() = default;

RdzBlobFld::RdzBlobFld(DbDesc* d, const std::string& table, const std::string& field) { Bind(d, table, field); }

RdzBlobFld::RdzBlobFld(const RdzFld& field) { Bind(field.GetDbDesc(), field.GetTableName(), field.GetFieldName()); }

RdzBlobFld::~RdzBlobFld() = default;

int32_t RdzBlobFld::Bind(DbDesc* d, const std::string& table, const std::string& field)
{
    desc = d;
    tableName = table;
    fieldName = field;
    // Reads and writes go by name and not by this id, so an unknown field is not refused here.
    fieldId = desc ? desc->GetFieldId(table.c_str(), field.c_str()) : -1;
    return fieldId;
}

DbDesc* RdzBlobFld::pDsc() const
{
    if (!desc)
        throw DbDescError(2011, SourceLocation(kSource, "NULL", kLineNoDesc), StrVector() << "RdzBlobFld::pDsc",
                          nullptr);
    return desc;
}

bool RdzBlobFld::Read(uint8_t** data, uint32_t* length)
{
    return pDsc()->ReadBlobField(tableName.c_str(), fieldName.c_str(), data, length);
}

bool RdzBlobFld::Read(KorBuf& out)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!Read(&data, &length)) {
        out.Clear();
        return false;
    }
    // No free here: the malloc block passes to the buffer.
    out.Attach(data, length);
    return true;
}

bool RdzBlobFld::Read(std::string& out)
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!Read(&data, &length))
        return false;
    // The zero a text write adds, and any before it, go.
    while (length > 0 && data[length - 1] == 0)
        --length;
    // The bytes are copied, so the block is freed here; "ab" stored with its zero as 3 bytes comes
    // back with length 2.
    out.assign(reinterpret_cast<const char*>(data), length);
    std::free(data);
    return true;
}

bool RdzBlobFld::Store(const void* data, uint32_t length, bool replace)
{
    return pDsc()->WriteBlobField(tableName.c_str(), fieldName.c_str(), data, length, replace);
}

// The pointer decides, not the length: a non-null pointer with length 0 stores an empty blob.
bool RdzBlobFld::Set(const void* data, uint32_t length) { return data ? Store(data, length, true) : Delete(); }

bool RdzBlobFld::Set(const KorBuf& data) { return data.Data() ? Store(data.Data(), data.Size(), true) : Delete(); }

bool RdzBlobFld::Set(const std::string& text)
{
    // The closing zero is stored too, so "abc" takes 4 bytes.
    return text.empty() ? Delete() : Store(text.c_str(), static_cast<uint32_t>(text.size() + 1), true);
}

bool RdzBlobFld::Write(const void* data, uint32_t length) { return Store(data, length, false); }

bool RdzBlobFld::Write(const KorBuf& data) { return Store(data.Data(), data.Size(), false); }

bool RdzBlobFld::Write(const std::string& text)
{
    return Store(text.c_str(), static_cast<uint32_t>(text.size() + 1), false);
}

bool RdzBlobFld::Replace(const void* data, uint32_t length) { return Store(data, length, true); }

bool RdzBlobFld::Replace(const KorBuf& data) { return Store(data.Data(), data.Size(), true); }

bool RdzBlobFld::Replace(const std::string& text)
{
    // An empty text is stored as a single zero byte, where Set would delete the blob.
    return Store(text.c_str(), static_cast<uint32_t>(text.size() + 1), true);
}

bool RdzBlobFld::Delete() { return pDsc()->DeleteBlobField(tableName.c_str(), fieldName.c_str()); }
