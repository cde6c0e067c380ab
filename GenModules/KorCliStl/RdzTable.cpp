/*
 * Gives callers one table's view of a DbDesc: names are resolved here, then navigation, finds,
 * list work and writes are passed on with the table's name. Two maps carry the names: visibleNames
 * leads from the name callers use to the real name, and fields leads from the real name to the
 * RdzFld. Renames touch just the first, and found.byName caches finished lookups, so code that
 * alters either map has to clear it. Errors are thrown as DbDescError with fixed position numbers.
 * Bookmarks and cursors are held by name, and ExportSql writes records as insert statements.
 */
#include "RdzTable.h"

#include "RdzBlobFld.h"

#include "KorChar.h"
#include "KorHexText.h"
#include "RdzCall.h"
#include "winapi/crt.h"


namespace {

const char kSource[] = "GenModules/KorCliStl/RdzTable";
const char kFieldSource[] = "GenModules/KorCliStl/RdzFld";

SourceLocation Pos(int32_t line) { return ClientPos(kSource, line); }

// The runtime's in-place upper-casing, on a copy.
std::string Strupr(const std::string& s)
{
    std::string u = s;
    winapi::crt::_strupr(u.data());
    return u;
}

[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, Pos(line), args, nullptr);
}

}  // namespace

// ---- the field constructor from a table ---------------------------------------------

RdzFld::RdzFld(const RdzTable& table, const char* field, bool isDetached)
{
    DbDesc* d = table.GetDbDescPtr();
    const char* f = field ? field : "";
    // d is tested first because GetFieldId is called through it; a missing DbDesc and an unknown
    // field therefore give the same error 2003.
    if (!d || d->GetFieldId(table.GetTableName(), f) < 0)
        throw DbDescError(2003, ClientPos(kFieldSource, 92), StrVector() << table.GetTableName() << f, nullptr);
    *this = RdzFld(d, table.GetTableName(), f, isDetached);
}

RdzBlobFld::RdzBlobFld(const RdzTable& table, const std::string& field)
{
    Bind(table.GetDbDescPtr(), table.GetTableName(), field);
}

// ---- construction ---------------------------------------------------------------------

RdzTable::RdzTable() = default;

// Destroying the bookmarks map releases the bookmarks in it, and a last release calls BookmarkDrop
// through the DbDesc, so the DbDesc must still exist when the table goes.
RdzTable::~RdzTable() = default;

RdzTable::RdzTable(DbDesc* d, const std::string& table)
{
    tableId = d ? d->GetTableId(table.c_str()) : -1;
    if (tableId == -1)
        Raise(2002, 93, StrVector() << (d ? d->GetDbName() : "") << table);
    // desc has to be set before GetDbName is called, since that goes through Desc, which raises on
    // null.
    desc = d;
    tableName = table;
    // Uses the table name as the caller spelled it, before the upper-casing below: database Shop
    // and table orders give Shop_orders_NextID, while tableName becomes ORDERS.
    NextIdName = std::string(GetDbName()) + "_" + table + "_NextID";
    winapi::crt::_strupr(tableName.data());
    recordEntry = desc->GetTableDesc(tableId);
    desc->GetTableFieldNames(tableId, fieldNames, false);
    // At the start each visible name equals its real name. Lookups upper-case the name they are
    // asked for, so the names stored here must be upper case to be found.
    for (const std::string& name : fieldNames) {
        fields.emplace(name, RdzFld(desc, tableName.c_str(), name.c_str(), false));
        visibleNames.emplace(name, name);
    }
    fieldMapBuilt = true;
}

DbDesc* RdzTable::GetDbDesc(const SourceLocation& pos) const
{
    if (!desc)
        throw DbDescError(2011, pos, StrVector(), nullptr);
    return desc;
}

// The null check that the forwarding methods go through. line is a fixed number for the error's
// position, so a new method needs one of its own to stay distinguishable.
DbDesc* RdzTable::Desc(int32_t line) const
{
    if (!desc)
        throw DbDescError(2011, Pos(line), StrVector(), nullptr);
    return desc;
}

const char* RdzTable::GetDbName() const { return Desc(623)->GetDbName(); }

std::string RdzTable::GetQualifiedName() const { return std::string(GetDbName()) + "." + tableName; }

// A key may be named after a field, so a visible field name is turned into the real one; any other
// name passes unchanged, with its case kept and no error. With ID renamed to NO, "no" gives "ID".
std::string RdzTable::KeyArg(const std::string& key) const
{
    auto it = visibleNames.find(korutils::ToUpper(key));
    return it == visibleNames.end() ? key : it->second;
}

// Unlike KeyArg this raises 2003 for an unknown name. The result is what the field itself reports
// as its name, not the map key.
std::string RdzTable::FieldArg(const std::string& field) { return FieldByName(field).GetFieldName(); }

// ---- fields ----------------------------------------------------------------------------

namespace {

// The field a visible name stands for, or null.
const RdzFld* VisibleField(const KoMap<std::string, std::string>& visible, const KoMap<std::string, RdzFld>& fields,
                           const std::string& upper)
{
    // Two steps: visible name to real name, then real name to field. Callers must pass upper case,
    // as no folding is done here.
    auto v = visible.find(upper);
    if (v == visible.end())
        return nullptr;
    auto f = fields.find(v->second);
    return f == fields.end() ? nullptr : &f->second;
}

}  // namespace

// The two forms raise on lines of their own, so the line tells which was called.
RdzFld& RdzTable::FieldByName(const std::string& name)
{
    // The cache is keyed by the spelling asked for, so "id" and "Id" get separate entries for one
    // field and repeated calls skip the upper-casing. It holds pointers into fields, which is why
    // it must be cleared when that map is rebuilt.
    auto hit = found.byName.find(name);
    if (hit != found.byName.end())
        return *hit->second;
    std::string upper = Strupr(name);
    if (const RdzFld* f = VisibleField(visibleNames, fields, upper)) {
        found.byName.emplace(name, const_cast<RdzFld*>(f));
        return const_cast<RdzFld&>(*f);
    }
    Raise(2003, 142, StrVector() << tableName << upper);
}

const RdzFld& RdzTable::FieldByNameConst(const std::string& name) const
{
    auto hit = found.byName.find(name);
    if (hit != found.byName.end())
        return *hit->second;
    std::string upper = Strupr(name);
    if (const RdzFld* f = VisibleField(visibleNames, fields, upper)) {
        found.byName.emplace(name, const_cast<RdzFld*>(f));
        return *f;
    }
    Raise(2003, 159, StrVector() << tableName << upper);
}

RdzFld& RdzTable::FieldByIndex(int16_t position)
{
    // position counts along fieldNames. GetFieldCount sets the first limit, and the size of
    // fieldNames is tested again before it is indexed; the numbers 170 and 176 tell the two
    // failures apart.
    if (position < 0 || position >= static_cast<int32_t>(GetFieldCount()))
        Raise(2003, 170, StrVector() << tableName << std::to_string(position));
    if (static_cast<size_t>(position) < fieldNames.size()) {
        auto f = fields.find(fieldNames[position]);
        if (f != fields.end())
            return f->second;
    }
    Raise(2003, 176, StrVector() << tableName << std::to_string(position));
}

const RdzFld& RdzTable::FieldByIndex(int16_t position) const
{
    if (position < 0 || position >= static_cast<int32_t>(GetFieldCount()))
        Raise(2003, 186, StrVector() << tableName << std::to_string(position));
    if (static_cast<size_t>(position) < fieldNames.size()) {
        auto f = fields.find(fieldNames[position]);
        if (f != fields.end())
            return f->second;
    }
    Raise(2003, 192, StrVector() << tableName << std::to_string(position));
}

bool RdzTable::HasField(const std::string& name, bool realNames) const
{
    std::string upper = korutils::ToUpper(name);
    // With just ID renamed to NO, "ID" is found when realNames is true and "NO" when it is false.
    return realNames ? fields.count(upper) != 0 : visibleNames.count(upper) != 0;
}

void RdzTable::GetFieldDescs(std::vector<FieldDesc>& out) const
{
    Desc(681)->GetTableFieldDescs(tableName.c_str(), out, true);
}

void RdzTable::SetFieldNames(std::vector<std::string> names)
{
    // The whole field set is replaced, and with it renames and added fields, since visible and
    // real names start out equal again.
    found.byName.clear();
    fields.clear();
    visibleNames.clear();
    fieldNames = std::move(names);
    for (const std::string& name : fieldNames) {
        fields.emplace(name, RdzFld(desc, tableName.c_str(), name.c_str(), false));
        visibleNames.emplace(name, name);
    }
    fieldMapBuilt = true;
}

void RdzTable::CopyFieldsFrom(const RdzTable& other)
{
    if (&other == this)
        return;
    found.byName.clear();
    fields.clear();
    visibleNames.clear();
    fieldNames = other.fieldNames;
    // Renames come along with this map, but the fields are built anew below so that they bind to
    // this table's desc and tableName instead of the other's.
    visibleNames = other.visibleNames;
    for (int16_t i = 0; i < static_cast<int32_t>(other.GetFieldCount()); ++i) {
        const RdzFld& f = other.FieldByIndex(i);
        // The name it is kept under: an added field keeps its own spelling.
        const std::string& name = other.fieldNames[static_cast<size_t>(i)];
        // A detached field is rebuilt from its descriptor's type, length and flags, without the
        // DbDesc.
        if (f.IsDetached()) {
            const FieldDesc& fd = f.GetFieldDesc();
            fields.emplace(name, RdzFld(tableName.c_str(), name.c_str(), fd.type, fd.length, fd.flags == 4));
        } else {
            fields.emplace(name, RdzFld(desc, tableName.c_str(), name.c_str(), false));
        }
    }
    fieldMapBuilt = true;
}

void RdzTable::AddField(const RdzFld& field)
{
    found.byName.clear();
    std::string name = Strupr(field.GetFieldName());
    // Tested against visible names, so a field renamed to this name blocks it too. Both checks
    // come before the maps change, and a refused field leaves the table's fields as they were.
    if (visibleNames.count(name))
        Raise(2003, 974, StrVector() << field.GetFieldName());
    if (name.empty())
        Raise(2003, 977, StrVector());
    fields.emplace(name, field);
    fieldNames.push_back(name);
    visibleNames.emplace(name, name);
    fieldMapBuilt = true;
}

// ---- visible names ---------------------------------------------------------------------

bool RdzTable::RenameField(const std::string& newName, const std::string& field)
{
    std::string n = Strupr(newName);
    std::string f = Strupr(field);
    if (n == f)
        return true;
    auto taken = visibleNames.find(n);
    if (taken != visibleNames.end()) {
        // Repeating a finished rename succeeds: once NO stands for ID, asking again for NO from ID
        // finds the pair in place. A name that stands for another field raises 2015.
        if (taken->second == f)
            return true;
        Raise(2015, 913, StrVector() << n);
    }
    // The source is looked up as a visible name. After ID becomes NO, a further rename to NUM must
    // start from NO, and the map then leads from NUM to ID.
    auto old = visibleNames.find(f);
    if (old == visibleNames.end())
        Raise(2003, 917, StrVector() << f);
    // A visible name renamed again keeps standing for its field.
    std::string target = old->second;
    // Without this, a cached old name would still lead to the field after its visible name is
    // gone.
    found.byName.clear();
    visibleNames.erase(old);
    visibleNames.emplace(n, target);
    fieldMapBuilt = true;
    return true;
}

bool RdzTable::RenameFields(const NamePairs& pairs)
{
    // The pairs are new name, then field, and are applied in order; a raise part way leaves the
    // earlier renames in force.
    for (const auto& p : pairs)
        if (!RenameField(p.first, p.second))
            return false;
    return true;
}

std::string RdzTable::GetCurrentFieldName(const std::string& field, bool mustExist)
{
    std::string f = korutils::ToUpper(field);
    // Runs the rename map backwards, from real to visible name, so it has to scan. When nothing
    // matches, mustExist decides between error 2003 and an empty string.
    for (const auto& v : visibleNames)
        if (v.second == f)
            return v.first;
    if (mustExist)
        Raise(2003, 949, StrVector() << tableName << f);
    return "";
}

void RdzTable::GetFieldNameMap(KoMap<std::string, std::string>& out)
{
    // Inverted on the way out: the real name is the key and the visible name the value. Entries
    // already in out are not cleared first.
    for (const auto& v : visibleNames)
        out.Add(v.second, v.first);
}

int16_t RdzTable::GetFieldIndex(const std::string& name)
{
    std::string upper = Strupr(name);
    auto v = visibleNames.find(upper);
    if (v == visibleNames.end())
        Raise(2003, 1031, StrVector() << upper);
    auto f = fields.find(v->second);
    if (f == fields.end())
        Raise(2003, 1027, StrVector() << v->second);
    return static_cast<int16_t>(std::distance(fields.begin(), f));
}

void RdzTable::Unsupported() { Raise(10038, 966, StrVector()); }

// ---- navigation and keys ----------------------------------------------------------------

bool RdzTable::Move(int mode, int) { return Desc(207)->Move(mode, tableName.c_str()); }

bool RdzTable::MoveWithKey(int mode, const std::string& key, int)
{
    return Desc(200)->MoveWithKey(mode, key.c_str(), tableName.c_str());
}

bool RdzTable::MoveInListTo(int position, int) { return SetListPos(position); }

bool RdzTable::MoveInList(int mode, int) { return Desc(504)->MoveInList(mode, tableName.c_str()); }

void RdzTable::DefineKey(const std::string& key)
{
    std::string k = KeyArg(key);
    Desc(214)->DefineKey(tableName.c_str(), k.c_str());
}

std::string RdzTable::GetCurrentKeyName()
{
    std::string name = Desc(221)->GetCurrentKeyName(tableName.c_str());
    // The reverse of the translation in DefineKey: a key named after a field comes back under its
    // visible name, while other key names are returned as they are.
    if (!name.empty() && HasField(name, true))
        return GetCurrentFieldName(name, false);
    return name;
}

std::string RdzTable::GetPrimaryKeyName() { return Desc(229)->GetPrimaryKeyName(tableName.c_str()); }

bool RdzTable::DefinePrimaryKey() { return Desc(236)->DefinePrimaryKey(tableName.c_str()); }

bool RdzTable::IsPrimaryKeyField(const std::string& field)
{
    // Taking the DbDesc first means that a table without one raises 2011 before the field name is
    // examined.
    DbDesc* d = Desc(241);
    std::string f = FieldArg(field);
    return d->IsPrimaryKeyField(tableName.c_str(), f.c_str());
}

bool RdzTable::IsUniqueKey(const std::string& key)
{
    std::string k = KeyArg(key);
    DbDesc* d = Desc(248);
    // An empty key gives false without a question to the DbDesc, though a missing DbDesc has
    // already raised above.
    return !k.empty() && d->IsUniqueKey(tableName.c_str(), k.c_str());
}

// ---- finds -------------------------------------------------------------------------------

#define RDZ_SINGLE_FIND(name, lineNoKey, lineKey)                      \
    bool RdzTable::name(int) { return Desc(lineNoKey)->name(tableName); } \
    bool RdzTable::name(const std::string& key, int)                   \
    {                                                                  \
        std::string k = KeyArg(key);                                   \
        DbDesc* d = Desc(lineKey);                                     \
        d->DefineKey(tableName.c_str(), k.c_str());                    \
        return d->name(tableName);                                     \
    }

// Each use makes two overloads. The one without a key searches by whatever key is current; the
// other defines its key first and leaves it current, so a later call without a key goes on using
// it. The two numbers are the error positions of the keyless and the keyed form, in that order.
RDZ_SINGLE_FIND(FindRec, 262, 255)
RDZ_SINGLE_FIND(FindRecNext, 539, 532)
RDZ_SINGLE_FIND(FindRecPrev, 567, 560)
RDZ_SINGLE_FIND(FindRecAppend, 276, 269)
RDZ_SINGLE_FIND(FindRecNextAppend, 553, 546)
RDZ_SINGLE_FIND(FindRecPrevAppend, 581, 574)
#undef RDZ_SINGLE_FIND

void RdzTable::BeginKeyList() { Desc(283)->BeginKeyList(tableName.c_str()); }

// Unlike the single finds, these pass the key as an argument and send no DefineKey.
#define RDZ_LIST_FIND(name, line, appendName, appendLine)     \
    bool RdzTable::name(const std::string& key, int mode)     \
    {                                                         \
        std::string k = KeyArg(key);                          \
        return Desc(line)->name(tableName, k, mode);          \
    }                                                         \
    bool RdzTable::appendName(const std::string& key)         \
    {                                                         \
        std::string k = KeyArg(key);                          \
        return Desc(appendLine)->appendName(tableName, k);    \
    }

// Each use defines a pair, of which the append form takes no mode. Here FindList reports position
// 290 and FindListAppend 332.
RDZ_LIST_FIND(FindList, 290, FindListAppend, 332)
RDZ_LIST_FIND(FindListOr, 297, FindListOrAppend, 339)
RDZ_LIST_FIND(FindGreater, 311, FindGreaterAppend, 346)
RDZ_LIST_FIND(FindLess, 318, FindLessAppend, 353)
RDZ_LIST_FIND(GetAllRec, 304, GetAllRecAppend, 360)
RDZ_LIST_FIND(FindBetween, 325, FindBetweenAppend, 367)
#undef RDZ_LIST_FIND

// ---- lists, writes ----------------------------------------------------------------------

bool RdzTable::NextInList() { return Desc(374)->NextInList(tableName.c_str()); }

std::string RdzTable::Aggregate(const std::string& field, int mode)
{
    DbDesc* d = Desc(413);
    std::string f = FieldArg(field);
    return d->Aggregate(tableName, f, mode);
}

void RdzTable::NewRec() { Desc(441)->NewRec(tableName); }
bool RdzTable::ModRec(bool mustExist) { return Desc(448)->ModRec(tableName, mustExist); }
bool RdzTable::DelRec(bool mustExist) { return Desc(455)->DelRec(tableName, mustExist); }
void RdzTable::TruncateFile() { Desc(462)->TruncateFile(tableName); }
bool RdzTable::UpdateListRec(bool mustExist) { return Desc(490)->UpdateListRec(tableName.c_str(), mustExist); }
bool RdzTable::RemoveCurrentFromList() { return Desc(497)->RemoveCurrentFromList(tableName.c_str()); }
int RdzTable::GetListPos() { return Desc(518)->GetListPos(tableName.c_str()); }
bool RdzTable::SetListPos(int position) { return Desc(525)->SetListPos(tableName.c_str(), position); }
bool RdzTable::ClearRecBuffer() { return Desc(588)->ClearRecBuffer(tableName.c_str()); }
bool RdzTable::ResetList() { return Desc(595)->ResetList(tableName.c_str()); }
int RdzTable::GetRecLength() { return Desc(602)->GetRecLength(tableName.c_str()); }

int RdzTable::GetFieldLength(const std::string& field, bool withoutTerminator)
{
    return Desc(609)->GetFieldLength(tableName.c_str(), field.c_str(), withoutTerminator);
}

bool RdzTable::ReadCurrentRec(bool mustExist) { return Desc(667)->ReadCurrentRec(tableName.c_str(), mustExist); }
int RdzTable::GetListCount() { return Desc(811)->GetListCount(tableName.c_str()); }
bool RdzTable::IsListEmpty() { return GetListCount() == 0; }

void RdzTable::SortList(const std::string& field, bool descending, int)
{
    DbDesc* d = Desc(758);
    std::string f = FieldArg(field);
    d->SortList(tableName.c_str(), f.c_str(), descending);
}

std::string RdzTable::GetSortField() { return Desc(765)->GetSortField(tableName.c_str()); }

void RdzTable::GetKeyComponents(const std::string& key, std::vector<std::string>& out)
{
    std::string k = KeyArg(key);
    Desc(803)->GetKeyComponentNamesByName(tableName.c_str(), k.c_str(), out);
    // The real names received are turned into visible ones. A component whose field this table
    // does not carry, for example after SetFieldNames with a shorter list, raises 2003.
    for (std::string& name : out)
        name = GetCurrentFieldName(name, true);
}

bool RdzTable::IsCompoundKey(const std::string& key)
{
    std::string k = KeyArg(key);
    return Desc(772)->IsCompoundKey(tableName.c_str(), k.c_str());
}

bool RdzTable::IsKeyField(const std::string& key, const std::string& field)
{
    std::string k = KeyArg(key);
    return Desc(779)->IsKeyField(tableName.c_str(), k.c_str(), field.c_str());
}

void RdzTable::GetKeyFields(const std::string& key, std::vector<std::string>& out)
{
    std::string k = KeyArg(key);
    Desc(786)->GetKeyFields(tableName.c_str(), k.c_str(), out);
    for (std::string& name : out)
        name = GetCurrentFieldName(name, true);
}

void RdzTable::GetFieldValues(const std::vector<std::string>& names, std::vector<std::string>& out)
{
    DbDesc* d = Desc(796);
    // Works on a copy so the caller's names keep their spelling. One unknown name raises before
    // the DbDesc is asked for values.
    std::vector<std::string> resolved = names;
    for (std::string& name : resolved)
        name = FieldArg(name);
    d->GetFieldValues(tableName.c_str(), resolved, out);
}

bool RdzTable::LocateInListMulti(const NamePairs& pairs, int start)
{
    DbDesc* d = Desc(390);
    NamePairs resolved;
    for (const auto& p : pairs)
        resolved.emplace_back(FieldArg(p.first), p.second);
    return d->LocateInListMulti(tableName.c_str(), resolved, start);
}

bool RdzTable::LocateInList(const std::string& field, const std::string& value, int start)
{
    DbDesc* d = Desc(381);
    std::string f = FieldArg(field);
    return d->LocateInList(tableName.c_str(), f.c_str(), value, start);
}

int RdzTable::FindInListMulti(const NamePairs& pairs, int start)
{
    DbDesc* d = Desc(406);
    NamePairs resolved;
    for (const auto& p : pairs)
        resolved.emplace_back(FieldArg(p.first), p.second);
    return d->FindInListMulti(tableName.c_str(), resolved, start);
}

int RdzTable::FindInList(const std::string& field, const std::string& value, int start)
{
    DbDesc* d = Desc(397);
    std::string f = FieldArg(field);
    return d->FindInList(tableName.c_str(), f.c_str(), value, start);
}

bool RdzTable::RemoveFromList(int position) { return Desc(420)->RemoveFromList(tableName.c_str(), position); }

int RdzTable::RemoveFromListByValue(const std::string& field, const std::string& value, int start)
{
    DbDesc* d = Desc(427);
    std::string f = FieldArg(field);
    return d->RemoveFromListByValue(tableName.c_str(), f.c_str(), value, start);
}

void RdzTable::RemoveAllFromListByValue(const std::string& field, const std::string& value, int start)
{
    DbDesc* d = Desc(434);
    std::string f = FieldArg(field);
    d->RemoveAllFromListByValue(tableName.c_str(), f.c_str(), value, start);
}

// Returns a reference, so a caller can change the stored name in place; GetNextId reads it afresh
// on each call.
std::string& RdzTable::GetNextIdName() { return NextIdName; }
void RdzTable::SetNextIdName(const std::string& name) { NextIdName = name; }
int32_t RdzTable::GetNextId() { return Desc(883)->GetNextId(NextIdName); }
int RdzTable::GetCount() { return Desc(890)->GetCount(tableName); }

// ---- bookmarks and cursors ---------------------------------------------------------------

bool RdzTable::CreateBookmark(const std::string& name)
{
    if (bookmarks.count(name))
        Raise(2036, 1048, StrVector() << name);
    RdzBookmark bookmark(Desc(1050), tableName);
    int32_t status = bookmark.Create();
    // A failed create leaves no counted holder, so the local bookmark's destructor sends no drop.
    // The status itself becomes the error code.
    if (status != 0)
        Raise(status, 1055, StrVector() << name);
    // The map stores a copy, which raises the count above 1; it is back at 1 once the local
    // bookmark goes out of scope. The server object so outlives this method and belongs to the
    // map's entry.
    bookmarks.emplace(name, bookmark);
    return true;
}

// Erasing destroys the held bookmark, whose destructor sends the drop if it was the last counted
// holder. The status of that drop is not passed on.
void RdzTable::DropBookmark(const std::string& name) { bookmarks.erase(name); }

bool RdzTable::BookmarkMode1(const std::string& name)
{
    // A bookmark without a server id also returns 2034, so the position tells the cases apart:
    // 1075 for an unknown name, 1078 for a failed operation.
    auto it = bookmarks.find(name);
    if (it == bookmarks.end())
        Raise(2034, 1075, StrVector() << name);
    int32_t status = it->second.Mode1();
    if (status != 0)
        Raise(status, 1078, StrVector() << name);
    return true;
}

bool RdzTable::BookmarkMode0(const std::string& name)
{
    auto it = bookmarks.find(name);
    if (it == bookmarks.end())
        Raise(2034, 1089, StrVector() << name);
    int32_t status = it->second.Mode0();
    if (status != 0)
        Raise(status, 1092, StrVector() << name);
    return true;
}

bool RdzTable::CreateCursor(const std::string& name, const std::string& key)
{
    if (cursors.count(name))
        Raise(2038, 1102, StrVector() << name);
    // Translated once at creation, so the cursor keeps the real key name and later renames do not
    // affect it.
    std::string k = KeyArg(key);
    RdzCursor cursor(Desc(1104), tableName, k);
    int32_t status = cursor.Create();
    if (status != 0)
        Raise(status, 1109, StrVector() << name);
    cursors.emplace(name, cursor);
    return true;
}

void RdzTable::DropCursor(const std::string& name) { cursors.erase(name); }

bool RdzTable::MoveCursor(const std::string& name, int direction, int)
{
    auto it = cursors.find(name);
    if (it == cursors.end())
        Raise(2037, 1129, StrVector() << name);
    // Step makes the same DbDesc Move call as the table's own Move, but under the cursor's key.
    // Its 10002 means that no record was reached and becomes false, so a loop can end without an
    // exception.
    int32_t status = it->second.Step(direction);
    if (status == 0)
        return true;
    if (status == 10002)
        return false;
    Raise(status, 1135, StrVector());
}

// ---- forwarders --------------------------------------------------------------------------

void RdzTable::AppendCurrentToList() { Desc(469)->AppendCurrentToList(tableName.c_str()); }

bool RdzTable::AppendListFromValues(const std::string& field, const std::vector<std::string>& values)
{
    return Desc(476)->AppendListFromValues(tableName.c_str(), field.c_str(), values);
}

bool RdzTable::AppendListFromColumns(const std::map<std::string, std::vector<std::string>>& columns)
{
    return Desc(483)->AppendListFromColumns(tableName.c_str(), columns);
}

bool RdzTable::LockRecord(int32_t value, std::string& holder) { return Desc(646)->LockRecord(tableName, value, holder); }
bool RdzTable::UnlockRecord(int32_t value) { return Desc(653)->UnlockRecord(tableName, value); }
bool RdzTable::WhoMadeLock(int32_t value, std::string& holder)
{
    return Desc(660)->WhoMadeLock(tableName, value, holder);
}
// No table name is passed here or in EndTransaction: the transaction belongs to the DbDesc, not to
// this table.
bool RdzTable::BeginTransaction(const std::string& name, bool flag) { return Desc(695)->BeginTransaction(name, flag); }
void RdzTable::EndTransaction(bool commit) { Desc(702)->EndTransaction(commit); }
void RdzTable::SetRecList(const uint8_t* records, uint32_t bytes)
{
    Desc(834)->SetRecList(tableName.c_str(), records, bytes);
}
void RdzTable::SetTableOptions(const KoSet<int32_t>& options) { Desc(841)->SetTableOptions(tableName.c_str(), options); }
KoSet<int32_t> RdzTable::GetTableOptions() { return Desc(848)->GetTableOptions(tableName.c_str()); }
void RdzTable::AddTableOption(int option) { Desc(855)->AddTableOption(tableName.c_str(), option); }
void RdzTable::RemoveTableOption(int option) { Desc(862)->RemoveTableOption(tableName.c_str(), option); }

const char* RdzTable::FindKeyByFields(const std::vector<std::string>& names)
{
    // The names are upper-cased in a copy but not translated from visible to real ones.
    std::vector<std::string> upper = names;
    for (std::string& n : upper)
        n = Strupr(n);
    return Desc(1039)->FindCompoundKey(tableName.c_str(), upper);
}

SqlInfo RdzTable::GetSqlInfo(int32_t fieldId) { return Desc(1143)->GetSqlInfo(fieldId); }
SqlInfo RdzTable::GetSqlInfo(const std::string& field) { return Desc(1150)->GetSqlInfo(tableName.c_str(), field.c_str()); }

// ---- SQL export ---------------------------------------------------------------------------

void RdzTable::ExportSql(std::ostream& out, bool wholeTable)
{
    if (wholeTable) {
        // Mode 0 begins the walk and mode 2 continues it until a move reports no record.
        for (bool found = Move(0, 0); found; found = Move(2, 0))
            WriteInsertStatement(out);
    } else {
        // Goes on from wherever the list stands; nothing here resets it, so the caller decides the
        // starting point.
        while (NextInList())
            WriteInsertStatement(out);
    }
    out << "commit;\n";
}

void RdzTable::WriteInsertStatement(std::ostream& out)
{
    std::vector<FieldDesc> descs;
    GetFieldDescs(descs);
    std::vector<std::string> names;
    GetFieldNames(names);
    out << "insert into " << GetQualifiedName() << "(";
    for (size_t i = 0; i < names.size(); ++i)
        out << (i ? "," : "") << names[i];
    out << ")\n\tvalues(";
    // Each name with its own descriptor: groups and compound keys have no value.
    size_t n = 0;
    // n advances just for descriptors that produce a value. With descriptors c, k, c and two
    // names, the first name pairs with the first c, k is passed over, and the second name pairs
    // with the last c.
    for (const FieldDesc& fd : descs) {
        if (fd.type == 'g' || fd.type == 'k')
            continue;
        if (n >= names.size())
            break;
        // Looked up directly in fields, past the rename map, so names must hold keys of that map.
        auto it = fields.find(names[n]);
        if (it == fields.end())
            Raise(2003, 142, StrVector() << tableName << names[n]);
        RdzFld& field = it->second;
        std::string text;
        // This test has to come before the general c case, which would write the single character
        // as quoted text instead of unquoted hex.
        if (fd.type == 'c' && fd.length == 1) {
            text = korutils::ByteToHex(static_cast<uint8_t>(field.AsChar()), false);
        } else if (fd.type == 'c' || field.GetSqlInfo().sqlType == 4) {
            const std::string value = field.AsString();
            text.reserve(value.size() + 2);
            // Embedded quotes are doubled so that they do not end the literal: O'Neil becomes
            // 'O''Neil'. The reserve covers the two outer quotes, and the string grows if there
            // are more.
            text.push_back('\'');
            for (char c : value) {
                text.push_back(c);
                if (c == '\'')
                    text.push_back('\'');
            }
            text.push_back('\'');
        } else {
            text = field.AsString();
        }
        out << (n ? ", " : "") << text;
        ++n;
    }
    out << ");\n";
}
