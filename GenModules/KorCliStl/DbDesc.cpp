/*
 * Holds the working data of a database description: for each table a record buffer, a result list
 * and a key list, all laid out by a DbStruct. Init checks an image, fills the structure and then
 * builds the buffers and lists in table order, so one index serves all three. Table ids are 10000
 * plus that index, and field ids are the index times 1000 plus the field's number. The structure
 * can be shared with copies and refilled while buffers keep their old size, so accesses are
 * checked against the buffer itself. Field values pass between bytes and text through FieldText
 * and TextToField. Blob calls go to the client library with the stored handler.
 */
#include "DbDesc.h"

#include "DbDescError.h"
#include "FunctionLoader.h"
#include "RdzCall.h"
#include "KorNumber.h"
#include "winapi/crt.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char kSource[] = "GenModules/KorCliStl/DbDesc";

// Throw sites without a fixed line of their own.
constexpr int32_t kLineFieldOutside = 500;
constexpr int32_t kLineSetFieldText = 545;
constexpr int32_t kLineGetList = 690;
constexpr int32_t kLineBlobStream = 3320;
constexpr int32_t kLineMissingEntry = 3321;

[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, SourceLocation(kSource, "NULL", line), args, nullptr);
}

std::string FieldArg(const DbStruct& s, int32_t fieldId)
{
    return std::string(s.GetName()) + ".fld: " + std::to_string(fieldId);
}

// A malloc block that is never null, also for 0 bytes.
void* AllocBlock(size_t n) { return std::malloc(n ? n : 1); }

int32_t Atol32(const std::string& text) { return winapi::crt::Atol32(text.c_str()); }

// RL of a table as the structure now gives it; fallback when it has no such table.
size_t RecordLength(const DbStruct& s, int32_t index, size_t fallback)
{
    const std::vector<TableDesc>& tables = s.Tables();
    if (index < 0 || static_cast<size_t>(index) >= tables.size())
        return fallback;
    // A negative span counts as 0, so it cannot turn into a huge size.
    int32_t rl = tables[index].recEnd - tables[index].dataStart;
    return rl > 0 ? static_cast<size_t>(rl) : 0;
}

// Whether a field id of an existing table lands inside the field table.
bool Resolves(const DbStruct& s, int32_t fieldId)
{
    int32_t i = fieldId / 1000;
    const std::vector<TableDesc>& tables = s.Tables();
    if (i < 0 || static_cast<size_t>(i) >= tables.size())
        return true;   // the table lookup reports it
    // Computed in 64 bits so that the sum cannot overflow. Field 3007, with table 3 starting at
    // field 40, lands on 47.
    int64_t g = static_cast<int64_t>(fieldId) - static_cast<int64_t>(i) * 1000 + tables[i].firstField;
    return g >= 0 && g < static_cast<int64_t>(s.FieldCount());
}

// Copies the bytes because a field may start at any offset of a record, where a direct typed read
// could be misaligned. Store does the same for writing.
template <typename T>
T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Succeeds only for values from 2147483648 to 4294967295, and sets value only then. Leading space
// and one '+' are skipped, and characters after the digits are ignored. "2147483647", "-1" and
// "4294967296" all give false, which sends TextToField to the signed conversion.
bool UnsignedAbove31Bits(const std::string& text, uint32_t& value)
{
    size_t i = 0;
    while (i < text.size() && winapi::crt::IsSpace(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i >= text.size() || !winapi::crt::IsDigit(text[i]))
        return false;
    uint64_t v = 0;
    for (; i < text.size() && winapi::crt::IsDigit(text[i]); ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - '0');
        // Leaving at the first excess keeps v far below the 64-bit limit, however many digits
        // follow.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (v < 0x80000000ull)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The bytes a conversion may touch: the larger of the type's own width and the declared length. An
// 'F' of length 4 still needs 8, and a 'c' of length 20 needs 20. The bounds checks use this
// because Load and Store work in full type widths.
size_t FieldValueBytes(const FieldDesc& fd)
{
    size_t width = 0;
    switch (fd.type) {
    case 's': width = 2; break;
    case 'i': case 'l': case 'd': case 'f': width = 4; break;
    case 'F': width = 8; break;
    default: break;
    }
    return std::max(width, static_cast<size_t>(fd.length < 0 ? 0 : fd.length));
}

// structure is never null; a description without an image points to the shared empty structure.
DbDesc::DbDesc() : structure(&DbStruct::Empty()) {}

DbDesc::DbDesc(const DbDesc& other) : structure(&DbStruct::Empty()) { *this = other; }

DbDesc::~DbDesc() { Reset(); }

// Leaves position and recLength as they are. With data null and capacity 0 the list can be filled
// again at once.
void DbDesc::FreeList(RecList& list)
{
    std::free(list.data);
    list.data = nullptr;
    list.size = 0;
    list.capacity = 0;
}

// Frees the malloc blocks of the lists before the vectors that hold their pointers are emptied.
// The structure, the handler and tableEntries are not touched.
void DbDesc::Reset()
{
    for (RecList& l : resultLists)
        FreeList(l);
    for (RecList& l : keyLists)
        FreeList(l);
    recBuffers.clear();
    resultLists.clear();
    keyLists.clear();
}

// The structure is shared with the source, while buffers and lists are copied in full. Pointers
// obtained earlier from RecBuffer or GetList no longer hold afterwards.
DbDesc& DbDesc::operator=(const DbDesc& other)
{
    if (this == &other)
        return *this;
    Reset();
    structure = other.structure;
    ownStructure = other.ownStructure;
    std::memcpy(version, other.version, sizeof version);
    tableEntries = other.tableEntries;
    handler = other.handler;

    const std::vector<TableDesc>& tables = structure->Tables();
    for (size_t i = 0; i < tables.size() && i < other.recBuffers.size(); ++i) {
        // Sized by the structure's present layout, not by the source buffer. If a record has grown
        // from 40 to 48 bytes, 40 are copied and the last 8 stay zero.
        size_t rl = static_cast<size_t>(tables[i].recEnd - tables[i].dataStart);
        std::vector<uint8_t> block(rl, 0);
        size_t n = std::min(rl, other.recBuffers[i].size());
        if (n)
            std::memcpy(block.data(), other.recBuffers[i].data(), n);
        recBuffers.push_back(std::move(block));
    }
    auto copyLists = [](const std::vector<RecList>& from, std::vector<RecList>& to) {
        to.clear();
        for (const RecList& l : from) {
            // Takes over position and record length; the block pointer is cleared at once so that
            // two lists never free the same block.
            RecList c = l;
            c.data = nullptr;
            c.capacity = 0;
            if (l.data) {
                c.data = static_cast<uint8_t*>(AllocBlock(l.size));
                if (!c.data)
                    throw std::bad_alloc();
                if (l.size)
                    std::memcpy(c.data, l.data, l.size);
                c.capacity = l.size;
            }
            to.push_back(c);
        }
    };
    copyLists(other.resultLists, resultLists);
    copyLists(other.keyLists, keyLists);
    return *this;
}

// A structure passed in stays the caller's and must outlive its use here; null selects the shared
// empty one. Buffers and lists are not rebuilt, so they may differ in size from the new layout.
void DbDesc::SetStruct(DbStruct* s)
{
    structure = s ? s : &DbStruct::Empty();
    // Handed its own structure back, the description keeps it alive.
    if (structure != ownStructure.get())
        ownStructure.reset();
}

// Returns 0, or 10011 for an image that fails validation. A structure that is already set is
// refilled in place, so copies sharing it see the new layout while their own buffers keep the old
// size.
int32_t DbDesc::Init(const void* bytes, uint32_t length, const std::string& name, int32_t number, DbDesc* sysdb)
{
    // A rejected image changes nothing: not the structure, not the buffers.
    if (!DbStruct::ValidateImage(bytes, length))
        return 10011;
    // The shared empty structure stays empty: a description without one gets
    // its own, shared by its copies.
    if (structure == &DbStruct::Empty()) {
        ownStructure = std::make_shared<DbStruct>();
        structure = ownStructure.get();
    }
    // The buffers and lists were built for the old layout and must go before the new ones are
    // appended, or the indexes would no longer match the tables.
    Reset();
    structure->Init(bytes, length, name, number);

    // Entries from an earlier Init are still there, since Reset does not clear tableEntries.
    const std::vector<std::string>& names = structure->TableNameList();
    for (const std::string& n : names)
        tableEntries.emplace(n, NameEntry{-1, "", DefaultOptions()});
    for (const TableDesc& td : structure->Tables()) {
        uint32_t rl = static_cast<uint32_t>(td.recEnd - td.dataStart);
        recBuffers.emplace_back(rl, 0);
        RecList empty;
        empty.recLength = rl;
        resultLists.push_back(empty);
        keyLists.push_back(empty);
    }
    structure->LoadFromCatalog(number, sysdb);
    return 0;
}

KoSet<int32_t> DbDesc::DefaultOptions()
{
    KoSet<int32_t> s;
    s.Add(5);
    return s;
}

// Turns a name into an index: id 10003 gives 3. Gives -1 for an unknown name, and also for a table
// the structure has gained since the buffers were made. An id below 10000 becomes a huge value in
// the unsigned comparison and is refused too.
int32_t DbDesc::TableIndex(const char* table) const
{
    int32_t id = structure->GetTableId(table);
    if (id < 0)
        return -1;
    int32_t i = id - 10000;
    if (static_cast<size_t>(i) >= recBuffers.size())
        return -1;
    return i;
}

// The pointer leads into the buffer itself and holds until the next Init, Reset or assignment.
// Null means a bad index, but may also come from a table with an empty record.
uint8_t* DbDesc::RecBuffer(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= recBuffers.size())
        return nullptr;
    return recBuffers[index].data();
}

const uint8_t* DbDesc::RecBuffer(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= recBuffers.size())
        return nullptr;
    return recBuffers[index].data();
}

// ---- record buffers -----------------------------------------------------------

int32_t DbDesc::GetRecLength(const char* table) const { return structure->GetRecLength(table); }

int32_t DbDesc::GetFieldLength(const char* table, const char* field, bool withoutTerminator) const
{
    return structure->GetFieldLength(table, field, withoutTerminator);
}

bool DbDesc::ClearRecBuffer(const char* table)
{
    int32_t i = TableIndex(table);
    if (i < 0)
        return false;
    std::fill(recBuffers[i].begin(), recBuffers[i].end(), 0);
    return true;
}

// On success the caller owns the malloc block in image and must free it. On failure image is left
// as it was.
bool DbDesc::CopyRecBuffer(void*& image, const char* table) const
{
    int32_t i = TableIndex(table);
    if (i < 0)
        return false;
    const std::vector<uint8_t>& b = recBuffers[i];
    // A record of the structure's length, though this buffer may be older.
    size_t rl = RecordLength(*structure, i, b.size());
    void* p = AllocBlock(rl);
    if (!p)
        return false;
    size_t n = std::min(rl, b.size());
    if (n)
        std::memcpy(p, b.data(), n);
    if (rl > n)
        std::memset(static_cast<uint8_t*>(p) + n, 0, rl - n);
    image = p;
    return true;
}

// The size of image is not passed, so the caller must supply a full record. The smaller of the
// structure's length and the buffer's is copied; buffer bytes beyond that keep their old content.
bool DbDesc::LoadRecBuffer(const void* image, const char* table)
{
    int32_t i = TableIndex(table);
    if (i < 0 || !image)
        return false;
    std::vector<uint8_t>& b = recBuffers[i];
    size_t n = std::min(RecordLength(*structure, i, b.size()), b.size());
    if (n)
        std::memcpy(b.data(), image, n);
    return true;
}

void DbDesc::SetRecList(const char* table, const void* bytes, uint32_t length)
{
    int32_t i = TableIndex(table);
    if (i < 0)
        Raise(2002, 668, StrVector() << (table ? table : ""));
    StoreRecList(i, bytes, length);
}

void DbDesc::AppendRecList(const char* table, const void* bytes, uint32_t length)
{
    int32_t i = TableIndex(table);
    if (i < 0)
        Raise(2002, 679, StrVector() << (table ? table : ""));
    AppendToRecList(i, bytes, length);
}

RecList& DbDesc::GetList(int32_t index)
{
    return const_cast<RecList&>(static_cast<const DbDesc*>(this)->GetList(index));
}

// Picks the list in use for a table: the key list while its index is in keyListTables, otherwise
// the result list. Storing, appending and resetting go through here, so they change that one and
// leave the other alone.
const RecList& DbDesc::GetList(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= resultLists.size() ||
        static_cast<size_t>(index) >= keyLists.size())
        Raise(2002, kLineGetList,
              StrVector() << (index <= INT32_MAX - 10000 ? structure->GetTableName(10000 + index) : std::string()));
    return keyListTables.count(index) ? keyLists[index] : resultLists[index];
}

// Also forgets the table's sort field, since records stored later need not be in that order. The
// record length stays.
void DbDesc::ResetRecList(int32_t index)
{
    RecList& l = GetList(index);
    FreeList(l);
    l.position = -1;
    auto it = tableEntries.find(structure->GetTableName(10000 + index));
    if (it != tableEntries.end())
        it->second.sortField.clear();
}

// Replaces the list's content and makes its first record current. A null data with a length stores
// that many zero bytes.
void DbDesc::StoreRecList(int32_t index, const void* data, uint32_t length)
{
    // Copied before the reset: the bytes may be this list's own records.
    uint8_t* block = static_cast<uint8_t*>(AllocBlock(length));
    if (!block)
        throw std::bad_alloc();
    if (length && data)
        std::memcpy(block, data, length);
    else if (length)
        std::memset(block, 0, length);   // records announced without bytes
    try {
        // Raises 2002 for a bad index. The new block belongs to no list yet, so it has to be freed
        // here.
        ResetRecList(index);
    } catch (...) {
        std::free(block);
        throw;
    }
    RecList& l = GetList(index);
    l.data = block;
    l.size = length;
    l.capacity = length;
    l.position = length ? 0 : -1;   // an empty store has no current record
}

// Adds bytes at the end without moving the current position or clearing the sort field. If memory
// runs out, the old records are still in the list.
void DbDesc::AppendToRecList(int32_t index, const void* data, uint32_t length)
{
    RecList& l = GetList(index);
    // Added in 64 bits, because a 32-bit sum could wrap and pass the capacity test below.
    uint64_t need = static_cast<uint64_t>(l.size) + length;
    if (need > std::numeric_limits<uint32_t>::max())
        throw std::bad_alloc();
    // The bytes may lie in this very block, which the growth may move.
    uintptr_t from = reinterpret_cast<uintptr_t>(data);
    uintptr_t base = reinterpret_cast<uintptr_t>(l.data);
    bool own = l.data && data && from >= base && from < base + l.capacity;
    if (!l.data || need > l.capacity) {
        // Grow by doubling, so appending n records one by one is linear.
        uint64_t cap = l.capacity ? l.capacity : 64;
        // Starting from nothing, 100 bytes give a capacity of 128; another 100 need 200 and give
        // 256.
        while (cap < need)
            cap *= 2;
        // Doubling may pass the 32-bit limit. need was checked against that limit above, so the
        // capped value is still large enough.
        cap = std::min<uint64_t>(cap, std::numeric_limits<uint32_t>::max());
        void* p = std::realloc(l.data, static_cast<size_t>(cap));
        if (!p)
            throw std::bad_alloc();
        l.data = static_cast<uint8_t*>(p);
        l.capacity = static_cast<uint32_t>(cap);
        // realloc may have released the old block, so the source is found again by its distance
        // from the start.
        if (own)
            data = l.data + (from - base);
    }
    if (length && data)
        std::memmove(l.data + l.size, data, length);
    else if (length)
        std::memset(l.data + l.size, 0, length);
    l.size = static_cast<uint32_t>(need);
}

int32_t DbDesc::GetFieldOffset(const char* table, const char* field) const
{
    int32_t tid = structure->GetTableId(table);
    if (tid < 0)
        Raise(2002, 3265, StrVector() << (table ? table : ""));
    int32_t fid = structure->GetFieldId(table, field);
    if (fid < 0)
        Raise(2003, 3266, StrVector() << (table ? table : "") << (field ? field : ""));
    return GetFieldOffsetById(tid, fid);
}

// Offsets in the structure and dataStart count from the same origin. With dataStart 120, a field
// at 132 lies at byte 12 of the record.
int32_t DbDesc::GetFieldOffsetById(int32_t tableId, int32_t fieldId) const
{
    TableDesc td = structure->GetTableDesc(tableId);
    FieldDesc fd = structure->GetFieldDesc(fieldId);
    return fd.offset - td.dataStart;
}

// ---- raw field values -----------------------------------------------------------

DbDesc::FieldPlace DbDesc::PlaceOf(int32_t fieldId) const
{
    int32_t i = fieldId / 1000;
    // The lookup takes a 16-bit index. Without the clamp, table 65536 would be cut to 0 and name
    // the first table. FieldPlace keeps the unclamped index, so callers can still refuse it.
    TableDesc td = structure->GetTableDescAt(static_cast<int16_t>(i < INT16_MIN ? INT16_MIN : i > INT16_MAX ? INT16_MAX : i));
    FieldDesc fd = structure->GetFieldDesc(fieldId);
    return FieldPlace{i, fd.offset - td.dataStart, fd};
}

// Copies the raw bytes of one field out of a record supplied by the caller. record must be a full
// record of the field's table, and out must have room for the field's declared length. No zero
// byte is added.
void DbDesc::CopyFieldOut(const void* record, void* out, int32_t fieldId) const
{
    if (!Resolves(*structure, fieldId))
        Raise(2003, 464, StrVector() << FieldArg(*structure, fieldId));
    FieldPlace p = PlaceOf(fieldId);
    TableDesc td = structure->GetTableDescAt(static_cast<int16_t>(p.table));
    // An id that names no field of its own table, or a field outside the
    // record, must not address anything.
    if (p.desc.type == 'g' || p.desc.type == 'k' || p.desc.table != p.table || p.offset < 0 ||
        p.desc.length < 0 || p.offset + p.desc.length > td.recEnd - td.dataStart)
        Raise(2003, 464, StrVector() << FieldArg(*structure, fieldId));
    std::memcpy(out, static_cast<const uint8_t*>(record) + p.offset, static_cast<size_t>(p.desc.length));
}

// The counterpart of CopyFieldOut with the same checks. bytes must supply the whole declared
// length, even for a shorter text, because all of it is copied.
void DbDesc::CopyFieldIn(void* record, const void* bytes, int32_t fieldId) const
{
    if (!Resolves(*structure, fieldId))
        Raise(2003, 479, StrVector() << FieldArg(*structure, fieldId));
    FieldPlace p = PlaceOf(fieldId);
    TableDesc td = structure->GetTableDescAt(static_cast<int16_t>(p.table));
    if (p.desc.type == 'g' || p.desc.type == 'k' || p.desc.table != p.table || p.offset < 0 ||
        p.desc.length < 0 || p.offset + p.desc.length > td.recEnd - td.dataStart)
        Raise(2003, 479, StrVector() << FieldArg(*structure, fieldId));
    std::memcpy(static_cast<uint8_t*>(record) + p.offset, bytes, static_cast<size_t>(p.desc.length));
}

void DbDesc::GetFieldBytes(const void* record, void* out, const char* table, const char* field) const
{
    int32_t fid = structure->GetFieldId(table, field);
    if (fid < 0)
        Raise(2003, 464, StrVector() << (table ? table : "") << (field ? field : ""));
    CopyFieldOut(record, out, fid);
}

void DbDesc::PutFieldBytes(void* record, const void* bytes, const char* table, const char* field) const
{
    int32_t fid = structure->GetFieldId(table, field);
    if (fid < 0)
        Raise(2003, 479, StrVector() << (table ? table : "") << (field ? field : ""));
    CopyFieldIn(record, bytes, fid);
}

// ---- field values as text -------------------------------------------------------

std::string DbDesc::GetFieldText(int32_t fieldId) const
{
    std::string result;
    ReadFieldText(fieldId, result);
    return result;
}

// Reads from the table's record buffer. A field of type 'g' or 'k', or of a type FieldText does
// not know, gives an empty text. A field that does not fit in the buffer raises 2003.
void DbDesc::ReadFieldText(int32_t fieldId, std::string& out) const
{
    FieldDesc fd = structure->GetFieldDesc(fieldId);   // an unknown field raises before its table is looked at
    int32_t i = fieldId / 1000;
    TableDesc td = structure->GetTableDescAt(static_cast<int16_t>(i < INT16_MIN ? INT16_MIN : i > INT16_MAX ? INT16_MAX : i));
    FieldPlace p{i, fd.offset - td.dataStart, fd};
    if (p.table < 0 || static_cast<size_t>(p.table) >= recBuffers.size())
        Raise(2003, 516, StrVector() << FieldArg(*structure, fieldId));
    const std::vector<uint8_t>& b = recBuffers[p.table];
    if (p.desc.type == 'g' || p.desc.type == 'k') {
        out.clear();
        return;
    }
    // The structure may have been refilled with a larger record since this
    // buffer was made.
    if (p.offset < 0 || p.desc.length < 0 || static_cast<size_t>(p.offset) + FieldValueBytes(p.desc) > b.size())
        Raise(2003, kLineFieldOutside,
              StrVector() << structure->GetTableName(10000 + p.table) << structure->GetFieldName(fieldId, nullptr));
    if (!FieldText(fd, b.data() + p.offset, out))
        out.clear();
}

std::string DbDesc::GetFieldText(const char* table, const char* field) const
{
    int32_t fid = structure->GetFieldId(table, field);
    if (fid < 0)
        Raise(2003, 528, StrVector() << (table ? table : "") << (field ? field : ""));
    return GetFieldText(fid);
}

// Writes into the table's record buffer. An unknown field raises, but a field without a place in
// the buffer only gives false, where ReadFieldText raises, so callers need to look at the result.
bool DbDesc::SetFieldText(const std::string& text, int32_t fieldId)
{
    // Called for its error alone: an unknown field must raise before PlaceOf looks up a table for
    // it.
    structure->GetFieldDesc(fieldId);
    FieldPlace p = PlaceOf(fieldId);
    if (p.table < 0 || static_cast<size_t>(p.table) >= recBuffers.size())
        return false;
    std::vector<uint8_t>& b = recBuffers[p.table];
    if (p.desc.type == 'g' || p.desc.type == 'k')
        return false;
    if (p.offset < 0 || p.desc.length < 0 || static_cast<size_t>(p.offset) + FieldValueBytes(p.desc) > b.size())
        return false;
    return TextToField(b.data() + p.offset, text, fieldId);
}

bool DbDesc::SetFieldText(const std::string& text, const char* table, const char* field)
{
    int32_t fid = structure->GetFieldId(table, field);
    if (fid < 0)
        Raise(2003, 560, StrVector() << (table ? table : "") << (field ? field : ""));
    (void)kLineSetFieldText;
    return SetFieldText(text, fid);
}

bool DbDesc::FieldToText(const void* place, std::string& out, int32_t fieldId) const
{
    return FieldText(structure->GetFieldDesc(fieldId), place, out);
}

namespace {

template <typename T>
void Decimal(T v, std::string& out)
{
    // Ample for the types used here; the longest text is "-2147483648" with 11 characters.
    // to_chars writes no zero byte, so the end comes from r.ptr.
    char text[24];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.assign(text, r.ptr);
}

}  // namespace

// Converts by type code alone, without looking at a buffer. place must offer FieldValueBytes(fd)
// bytes. For an unknown type it returns false and leaves out unchanged, so ReadFieldText clears
// it.
bool DbDesc::FieldText(const FieldDesc& fd, const void* place, std::string& out)
{
    bool isUnsigned = (fd.flags & kFieldUnsigned) != 0;
    const uint8_t* p = static_cast<const uint8_t*>(place);
    switch (fd.type) {
    case 'F':
        out = korutils::DoubleToString(Load<double>(p), -1);
        return true;
    case 'f':
        out = korutils::DoubleToString(static_cast<double>(Load<float>(p)), -1);
        return true;
    case 'c':
        if (fd.length == 1) {
            // A zero byte means no character and gives an empty text. In an unsigned field it is a
            // value, and gives a text of length 1 holding that byte.
            if (p[0] == 0 && !isUnsigned)
                out.clear();
            else
                out.assign(1, static_cast<char>(p[0]));
        } else {
            // At most the field's length: a value without its zero byte must
            // not read into the next field.
            size_t n = 0;
            size_t len = fd.length > 0 ? static_cast<size_t>(fd.length) : 0;
            while (n < len && p[n])
                ++n;
            out.assign(reinterpret_cast<const char*>(p), n);
        }
        return true;
    case 'd':
        Decimal(Load<uint32_t>(p), out);
        return true;
    case 'i':
        // Signed whatever the flags say: four bytes of FF read as -1 here, as 4294967295 for 'd',
        // and as either for 'l' depending on its flag.
        Decimal(Load<int32_t>(p), out);
        return true;
    case 'l':
        if (isUnsigned)
            Decimal(Load<uint32_t>(p), out);
        else
            Decimal(Load<int32_t>(p), out);
        return true;
    case 's':
        if (isUnsigned)
            Decimal(Load<uint16_t>(p), out);
        else
            Decimal(Load<int16_t>(p), out);
        return true;
    default:
        return false;
    }
}

// The reverse of FieldText. It does not check place, so the caller must make sure that
// FieldValueBytes bytes are there, as SetFieldText does. False means an unknown type, with nothing
// written.
bool DbDesc::TextToField(void* place, const std::string& text, int32_t fieldId) const
{
    FieldDesc fd = structure->GetFieldDesc(fieldId);
    uint8_t* p = static_cast<uint8_t*>(place);
    auto tableAndField = [&] {
        std::string tableName;
        std::string fieldName = structure->GetFieldName(fieldId, &tableName);
        return StrVector() << tableName << fieldName;
    };
    switch (fd.type) {
    case 'F':
        Store<double>(p, korutils::ToDouble(text.c_str(), true, nullptr));
        return true;
    case 'f':
        Store<float>(p, NarrowToFloat(korutils::ToDouble(text.c_str(), true, nullptr)));
        return true;
    case 'c':
        if (fd.length == 1) {
            try {
                // A single character is stored as it is, longer text is read as hex. The error
                // raised there knows only the text, so 2004 is raised again with the table and
                // field names.
                p[0] = HexTextToByte(text);
            } catch (const DbDescError& e) {
                if (e.GetErrorCode() != 2004)
                    throw;
                Raise(2004, 772, tableAndField());
            }
        } else {
            // One byte is kept for the zero: a field of length 10 takes 9 characters, and a tenth
            // raises 2040 instead of being cut off.
            if (fd.length < 1 || text.size() > static_cast<size_t>(fd.length - 1))
                Raise(2040, 783, tableAndField());
            // The text and its zero only; older bytes after it stay.
            std::memcpy(p, text.c_str(), text.size() + 1);
        }
        return true;
    case 'd':
    case 'l': {
        // "3000000000" in an unsigned field takes the first branch; smaller or negative numbers go
        // through the signed conversion.
        uint32_t u = 0;
        // An unsigned value's own text reads back as it was written.
        if ((fd.type == 'd' || (fd.flags & kFieldUnsigned)) && UnsignedAbove31Bits(text, u))
            Store<uint32_t>(p, u);
        else
            Store<int32_t>(p, Atol32(text));
        return true;
    }
    case 'i':
        Store<int32_t>(p, Atol32(text));
        return true;
    case 's':
        // Keeps the low 16 bits without a range check: 65535 is stored as FFFF and reads back as
        // 65535 or -1 by the unsigned flag, while 70000 becomes 4464.
        Store<int16_t>(p, static_cast<int16_t>(static_cast<uint32_t>(Atol32(text)) & 0xFFFF));
        return true;
    default:
        return false;
    }
}

// Gives the four-character form that HexTextToByte reads back: 31 becomes "0x1F".
std::string DbDesc::ByteToHexText(uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string r = "0x";
    r += digits[byte >> 4];
    r += digits[byte & 15];
    return r;
}

// Empty text gives 0 and a single character gives its own code, so "7" is 0x37, not 7. Two hex
// digits, with or without "0x" and in either case, give their value: "1f" and "0x1F" are both 31.
// Other lengths and characters raise 2004 with the text as it was passed.
uint8_t DbDesc::HexTextToByte(const std::string& text)
{
    if (text.empty())
        return 0;
    if (text.size() == 1)
        return static_cast<uint8_t>(text[0]);
    std::string t = text;
    for (char& c : t)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    if (t.size() == 4) {
        if (t[0] != '0' || t[1] != 'X')
            Raise(2004, 850, StrVector() << text);
        t = t.substr(2);
    }
    if (t.size() != 2)
        Raise(2004, 853, StrVector() << text);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    int hi = digit(t[0]);
    if (hi < 0)
        Raise(2004, 862, StrVector() << text);
    int lo = digit(t[1]);
    if (lo < 0)
        Raise(2004, 871, StrVector() << text);
    return static_cast<uint8_t>(hi * 16 + lo);
}

// ---- blob streams ---------------------------------------------------------------

namespace {

SourceLocation StreamPos() { return ClientPos(kSource, kLineBlobStream); }

void Check(int32_t status, int32_t stream) { CheckStatus(status, StreamPos(), StrVector() << std::to_string(stream)); }

template <typename Entry>
Entry Need(Entry entry, const char* member)
{
    return NeedEntry(entry, member, ClientPos(kSource, kLineMissingEntry));
}

}  // namespace

void DbDesc::CreateBlobStream(int32_t stream, int32_t value)
{
    Check(Need(Functions().pfCreateBlobStream, "pfCreateBlobStream")(handler, stream, value), stream);
}

void DbDesc::WriteBlobStream(int32_t stream, uint32_t a, uint32_t b)
{
    Check(Need(Functions().pfWriteBlobStream, "pfWriteBlobStream")(handler, stream, static_cast<int32_t>(a),
                                                                   static_cast<int32_t>(b)),
          stream);
}

// Returns false on status 10073 and leaves length and data untouched. On true, a caller that
// passed data owns the copy and releases it with free.
bool DbDesc::ReadBlobStream(int32_t stream, uint32_t* length, uint8_t** data)
{
    auto read = Need(Functions().pfReadBlobStream, "pfReadBlobStream");
    // The result is not needed here. Asking before the read lets a missing entry show up before
    // the library has handed over a block.
    Need(Functions().pfFreePtr, "pfFreePtr");
    uint32_t n = 0;
    void* block = nullptr;
    int32_t status = read(handler, stream, &n, &block);
    // Tested ahead of Check, which would otherwise treat this status like the others.
    if (status == 10073)
        return false;
    Check(status, stream);
    uint8_t* copy = TakeBlock(block, n, StreamPos());
    if (length)
        *length = n;
    if (data)
        *data = copy;
    else
        std::free(copy);
    return true;
}

void DbDesc::CloseBlobStream(int32_t stream, bool flag)
{
    Check(Need(Functions().pfCloseBlobStream, "pfCloseBlobStream")(handler, stream, flag ? 1 : 0), stream);
}

void DbDesc::DestroyBlobStream(int32_t stream)
{
    Check(Need(Functions().pfDestroyBlobStream, "pfDestroyBlobStream")(handler, stream), stream);
}
