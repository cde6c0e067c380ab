// The server's administration through the connection: calls on the
// connection's own handler, and calls on a temporary handler attached to a
// server without a log-on.
#include "AdminBlocks.h"
#include "DbDescError.h"
#include "FunctionLoader.h"
#include "KoConn.h"
#include "KorExcept.h"
#include "RdzCall.h"

#include <cctype>
#include <cstring>

namespace {

const char kSource[] = "GenModules/KorCliStl/KoConn";

// Pos puts one of these numbers into the location of an error, so the position reported is the
// constant and not the place of the throw. A base constant with an offset tells apart several
// entry tests that stand together.
constexpr int32_t kLineArchiveLogon = 668;
constexpr int32_t kLineArchiveEntry = 670;
constexpr int32_t kLineArchive = 674;
constexpr int32_t kLineRestoreLogon = 682;
constexpr int32_t kLineRestoreEntry = 684;
constexpr int32_t kLineRestore = 688;
constexpr int32_t kLineCreateDbEntries = 695;   // to 698, in the order the entries are tested
constexpr int32_t kLineCreateDbHandler = 702;
constexpr int32_t kLineCreateDbConnect = 706;
constexpr int32_t kLineCreateDb = 711;
constexpr int32_t kLineDropLogon = 719;
constexpr int32_t kLineDropEntry = 721;
constexpr int32_t kLineDrop = 724;
constexpr int32_t kLineTablespaceLogon = 732;
constexpr int32_t kLineTablespaceEntry = 734;
constexpr int32_t kLineTablespace = 737;
constexpr int32_t kLineReindexLogon = 745;
constexpr int32_t kLineReindexEntry = 748;
constexpr int32_t kLineReindex = 752;
constexpr int32_t kLineServicesEntry = 769;
constexpr int32_t kLineServices = 772;
constexpr int32_t kLineServicesBlock = 775;
constexpr int32_t kLineServicesFree = 782;
constexpr int32_t kLineTimestampsEntries = 791;   // to 794
constexpr int32_t kLineTimestampsSettings = 801;
constexpr int32_t kLineTimestampsModule = 808;
constexpr int32_t kLineTimestampsHandler = 815;
constexpr int32_t kLineTimestampsConnect = 819;
constexpr int32_t kLineTimestamps = 824;
constexpr int32_t kLineFileInfoEntries = 872;   // to 877
constexpr int32_t kLineFileInfoSettings = 879;
constexpr int32_t kLineFileInfoHandler = 883;
constexpr int32_t kLineFileInfoConnect = 887;
constexpr int32_t kLineFileInfoBlock = 891;
constexpr int32_t kLineFileInfoMalformed = 893;

// Serves twice: as the code raised when there is no log-on, and as the starting value of a
// temporary handler until pfCreateDbHandler fills it in.
constexpr int32_t kNoHandler = 10014;
constexpr int32_t kMalformedBlock = 10011;   // as a refused description image
// Not raised: GetV3FileInfo puts it in the first value of a file whose query failed.
constexpr uint32_t kFailedFile = 10011;
// Fixed width of the name in a descriptor block. One byte must be the closing zero, so a name has
// 259 bytes at most.
constexpr uint32_t kNameBytes = 260;
constexpr size_t kKindByte = 51;

SourceLocation Pos(int32_t line) { return SourceLocation(kSource, "NULL", line); }

[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args = StrVector())
{
    throw DbDescError(code, Pos(line), args, nullptr);
}

// Works on a copy that nobody wipes, so the log-on password goes through UpperInPlace instead. The
// cast to unsigned char is needed because toupper is undefined for negative values.
std::string Upper(const std::string& text)
{
    std::string r = text;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The process-wide log-on dialog is gone whichever way the prompt ends.
class DialogOnExit {
public:
    DialogOnExit() = default;
    ~DialogOnExit() { KoConn::DeleteDialog(); }
    DialogOnExit(const DialogOnExit&) = delete;
    DialogOnExit& operator=(const DialogOnExit&) = delete;
};

// Copies the bytes because a number that follows an image of odd length is not aligned. The value
// is taken in the machine's own byte order.
uint32_t ReadU32(const uint8_t* at)
{
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

}  // namespace

// ---- block readers ------------------------------------------------------------------

bool ParseDescriptorBlock(const void* data, uint32_t size, std::vector<DescriptorEntry>& out)
{
    // The block is a 4-byte count, then for each database 260 name bytes, a 4-byte length and that
    // many image bytes. The list is filled only after the last entry has passed, so a refusal
    // leaves it empty.
    out.clear();
    if (!data || size < 4)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The product below is formed in 64 bits and cannot wrap. With a size of 540, two databases
    // need 528 of the 536 bytes left and pass, three need 792 and are refused, which also bounds
    // the reserve.
    uint32_t count = ReadU32(bytes);
    // Each database takes its name and length at least: a count the size
    // cannot hold is refused before anything is read.
    if (static_cast<uint64_t>(count) * (kNameBytes + 4) > size - 4u)
        return false;
    std::vector<DescriptorEntry> found;
    found.reserve(count);
    // Kept in 64 bits so that adding a length near the 32-bit limit cannot wrap past the size
    // test.
    uint64_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // The first test counted names and lengths alone. The images read so far have used up
        // space too, so the room is tested again for each entry.
        if (at + kNameBytes + 4 > size)
            return false;
        const char* name = reinterpret_cast<const char*>(bytes + at);
        size_t nameLength = strnlen(name, kNameBytes);
        if (nameLength == kNameBytes)
            return false;
        uint32_t length = ReadU32(bytes + at + kNameBytes);
        at += kNameBytes + 4;
        if (at + length > size)
            return false;
        DescriptorEntry e;
        e.name.assign(name, nameLength);
        // Points into the caller's block and copies nothing: the block must stay allocated for as
        // long as the entries are used.
        e.image = bytes + at;
        e.length = length;
        found.push_back(std::move(e));
        at += length;
    }
    // Bytes left over after the last image are ignored.
    out = std::move(found);
    return true;
}

bool ParseServiceNames(const char* data, uint32_t size, int32_t count, std::vector<std::string>& out)
{
    // A count of zero or less succeeds with an empty list, even without a block. Otherwise the
    // names stand one after another, each closed by a zero, and the list is filled only when all
    // of them were found.
    out.clear();
    if (count <= 0)
        return true;
    if (!data)
        return false;
    std::vector<std::string> found;
    uint32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (at >= size)
            return false;
        // For "ab", zero, "cd", zero with size 6, the names start at 0 and 3 and the position ends
        // at 6, so a third name would be refused. With size 5 the second name has length 2, which
        // equals the rest, and is refused as unclosed.
        size_t length = strnlen(data + at, size - at);
        if (length == size - at)
            return false;   // no zero within the block
        found.emplace_back(data + at, length);
        at += static_cast<uint32_t>(length) + 1;
    }
    out = std::move(found);
    return true;
}

// ---- calls on the connection's handler ----------------------------------------------

bool KoConn::ArchiveDb()
{
    // The log-on is tested before the entry: without one the caller gets 10014, whether or not the
    // library has the function.
    if (!loggedOn)
        Raise(kNoHandler, kLineArchiveLogon);
    auto entry = NeedEntry(Functions().pfArchiveDb, "pfArchiveDb", Pos(kLineArchiveEntry));
    // Failure leaves as an exception carrying the library's status, so the result can only be
    // true.
    CheckStatus(entry(handler), Pos(kLineArchive), StrVector() << alias << "ArchiveDb");
    return true;
}

bool KoConn::RestoreArchive(const char* name)
{
    if (!loggedOn)
        Raise(kNoHandler, kLineRestoreLogon);
    auto entry = NeedEntry(Functions().pfRestoreArchive, "pfRestoreArchive", Pos(kLineRestoreEntry));
    // A null name goes to the library as it is; only the error's argument is turned into an empty
    // text.
    CheckStatus(entry(handler, name), Pos(kLineRestore), StrVector() << (name ? name : ""));
    return true;
}

void KoConn::DropDatabase(std::string name)
{
    if (!loggedOn)
        Raise(kNoHandler, kLineDropLogon);
    auto entry = NeedEntry(Functions().pfDropDatabase, "pfDropDatabase", Pos(kLineDropEntry));
    CheckStatus(entry(handler, name.c_str()), Pos(kLineDrop), StrVector() << name);
}

void KoConn::CreateTablespace(std::string name)
{
    if (!loggedOn)
        Raise(kNoHandler, kLineTablespaceLogon);
    auto entry = NeedEntry(Functions().pfCreateTablespace, "pfCreateTablespace", Pos(kLineTablespaceEntry));
    CheckStatus(entry(handler, name.c_str()), Pos(kLineTablespace), StrVector());
}

void KoConn::Reindex(int32_t value)
{
    if (!loggedOn)
        Raise(kNoHandler, kLineReindexLogon);
    FunctionLoader& f = Functions();
    // The value -1 takes the form without a value if the library has it, else it is passed to
    // pfReindex2 like any other number. Any other value needs pfReindex2, even when pfReindex1 is
    // present.
    bool one = value == -1 && f.pfReindex1;
    if (!one && !f.pfReindex2)
        Raise(10038, kLineReindexEntry, StrVector() << "pfReindex");
    int32_t status = one ? f.pfReindex1(handler) : f.pfReindex2(handler, value);
    CheckStatus(status, Pos(kLineReindex), StrVector());
}

bool KoConn::CanReindex(bool withValue) const
{
    // Follows the choice in Reindex: without a value either entry will do, with one only
    // pfReindex2.
    const FunctionLoader& f = Functions();
    return withValue ? f.pfReindex2 != nullptr : (f.pfReindex1 != nullptr || f.pfReindex2 != nullptr);
}

void KoConn::GetServiceNames(StrVector* list)
{
    // Names are added behind what the list already holds. With a null list the call and the check
    // of the block still take place.
    FunctionLoader& f = Functions();
    auto entry = NeedEntry(f.pfGetServiceNames, "pfGetServiceNames", Pos(kLineServicesEntry));
    // The release is checked before the library hands out a block.
    auto release = NeedEntry(f.pfFreePtr, "pfFreePtr", Pos(kLineServicesFree));
    LayerBlockGuard block(release);
    char* data = nullptr;
    uint32_t size = 0;
    int32_t count = 0;
    int32_t status = entry(handler, &data, &size, &count);
    if (status != 0)
        Raise(status, kLineServices);
    // Held as soon as the call has succeeded and before parsing, so that the block is also given
    // back when the parser refuses it or a copy throws.
    block.Hold(data);
    std::vector<std::string> names;
    if (!ParseServiceNames(data, size, count, names))
        Raise(kMalformedBlock, kLineServicesBlock);
    if (list)
        for (const std::string& n : names)
            list->push_back(n);
}

// ---- calls on a temporary handler ---------------------------------------------------

void KoConn::CreateDatabase(std::string server, std::string text1, std::string text2, std::string text3)
{
    // The four entries are tested before a handler exists, so none is created that could not be
    // freed again.
    FunctionLoader& f = Functions();
    auto create = NeedEntry(f.pfCreateDbHandler, "pfCreateDbHandler", Pos(kLineCreateDbEntries));
    auto connect = NeedEntry(f.pfConnect, "pfConnect", Pos(kLineCreateDbEntries + 1));
    auto make = NeedEntry(f.pfCreateDatabase, "pfCreateDatabase", Pos(kLineCreateDbEntries + 2));
    auto release = NeedEntry(f.pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineCreateDbEntries + 3));

    int32_t temp = kNoHandler;
    int32_t status = create(&temp);
    if (status != 0)
        Raise(status, kLineCreateDbHandler);
    // From here on the guard owns the handler, and a failed connect below can raise without losing
    // it.
    TempHandlerGuard guard(release, temp);
    status = connect(temp, server.c_str());
    if (status != 0)
        Raise(status, kLineCreateDbConnect);
    status = make(temp, text1.c_str(), text2.c_str(), text3.c_str());
    // The handler is given up before the status is looked at, so success and failure part with it
    // at the same point.
    guard.Release();
    if (status != 0)
        Raise(status, kLineCreateDb, StrVector() << server + "::" + text1);
}

// The three texts are preset in the dialog and written back only after it was confirmed; each
// pointer may be null. False means that the prompt was cancelled or that no dialog could be made,
// and the texts are then unchanged.
bool KoConn::RestoreTimestampsLogon(std::string* aliasText, std::string* userText, std::string* passwordText,
                                    bool databaseBoxEnabled, const StrVector* aliases)
{
    StrVector names;
    if (aliases)
        names = *aliases;
    else
        GetAliases(&names);
    // Declared before the dialog is fetched, so it also covers the early returns and an exception
    // from a dialog call.
    DialogOnExit gone;
    if (!dialog && dialogFactory)
        dialog = dialogFactory();
    if (!dialog)
        return false;
    std::string captions[6];
    // Log-on messages 3 to 8 fill the captions in the order SetCaptions takes them. The array
    // keeps the texts alive while their pointers are passed.
    for (int32_t i = 0; i < 6; ++i)
        captions[i] = GetLogonMessage(3 + i);
    dialog->SetCaptions(captions[0].c_str(), captions[1].c_str(), captions[2].c_str(), captions[3].c_str(),
                        captions[4].c_str(), captions[5].c_str(), databaseBoxEnabled);
    dialog->SetDatabases(names);
    dialog->SetDatabase(aliasText ? *aliasText : std::string());
    dialog->SetUser(userText ? *userText : std::string());
    dialog->SetPassword(passwordText ? *passwordText : std::string());
    if (!dialog->Execute())
        return false;

    // What was typed is sent as the dialog shows it: in upper case.
    std::string typed = dialog->GetPassword();
    WipeOnExit wipeTyped(typed);
    if (userText)
        *userText = Upper(dialog->GetUser());
    if (passwordText) {
        // The old password is wiped first, since the assignment may move to a new buffer and leave
        // the old characters in memory.
        WipeText(*passwordText);
        UpperInPlace(typed);
        *passwordText = typed;
    }
    if (aliasText)
        *aliasText = Upper(dialog->GetDatabase());
    return true;
}

// The order is prompt, settings, module switch, temporary handler, connect, restore. False comes
// only from the prompt; the failures after it are raised.
bool KoConn::RestoreTimestamps(std::string aliasName, std::string userName, std::string passwordText, bool ask,
                               bool databaseBoxEnabled)
{
    WipeOnExit wipePassword(passwordText);
    // The entries are read through this reference at each call and not kept in variables, because
    // SwitchClientModule can change them.
    FunctionLoader& f = Functions();
    // Tested again after a module switch: the new module may lack one.
    auto needEntries = [&f]() {
        NeedEntry(f.pfCreateDbHandler, "pfCreateDbHandler", Pos(kLineTimestampsEntries));
        NeedEntry(f.pfConnect, "pfConnect", Pos(kLineTimestampsEntries + 1));
        NeedEntry(f.pfRestoreTimestamps, "pfRestoreTimestamps", Pos(kLineTimestampsEntries + 2));
        NeedEntry(f.pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineTimestampsEntries + 3));
    };
    needEntries();

    if (ask && !RestoreTimestampsLogon(&aliasName, &userName, &passwordText, databaseBoxEnabled, nullptr))
        return false;

    // Read after the prompt, because the user may have chosen another alias there.
    RdzLogonRec record{};
    if (!ReadSettings(aliasName, &record))
        Raise(10039, kLineTimestampsSettings, StrVector() << aliasName);
    SwitchClientModule(kLineTimestampsModule);
    needEntries();

    int32_t temp = kNoHandler;
    int32_t status = f.pfCreateDbHandler(&temp);
    if (status != 0)
        Raise(status, kLineTimestampsHandler, StrVector() << aliasName);
    // Takes the release entry after the switch, so the handler is freed by the module that created
    // it.
    TempHandlerGuard guard(f.pfFreeDbHandler, temp);
    status = f.pfConnect(temp, record.server);
    if (status != 0)
        Raise(status, kLineTimestampsConnect, StrVector() << aliasName);
    status = f.pfRestoreTimestamps(temp, record.service, userName.c_str(), passwordText.c_str());
    guard.Release();
    if (status != 0)
        Raise(status, kLineTimestamps, StrVector() << aliasName);
    return true;
}

void KoConn::GetV3FileInfo(std::string aliasName, std::vector<DataFileInfo>* list)
{
    // Asks for the descriptions of all databases of the service, then queries each data file on
    // the same temporary handler. No module switch happens here, so the entries can be kept in
    // variables.
    FunctionLoader& f = Functions();
    auto create = NeedEntry(f.pfCreateDbHandler, "pfCreateDbHandler", Pos(kLineFileInfoEntries));
    auto connect = NeedEntry(f.pfConnect, "pfConnect", Pos(kLineFileInfoEntries + 1));
    auto fileInfo = NeedEntry(f.pfGetV3FileInfo, "pfGetV3FileInfo", Pos(kLineFileInfoEntries + 2));
    auto release = NeedEntry(f.pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineFileInfoEntries + 3));
    auto describe =
        NeedEntry(f.pfGetAllBinaryDescriptor, "pfGetAllBinaryDescriptor", Pos(kLineFileInfoEntries + 4));
    auto freeBlock = NeedEntry(f.pfFreePtr, "pfFreePtr", Pos(kLineFileInfoEntries + 5));

    RdzLogonRec record{};
    if (!ReadSettings(aliasName, &record))
        Raise(10039, kLineFileInfoSettings, StrVector() << aliasName);

    int32_t temp = kNoHandler;
    int32_t status = create(&temp);
    if (status != 0)
        Raise(status, kLineFileInfoHandler, StrVector() << aliasName);
    // Declared after the handler: at every end the block goes first.
    TempHandlerGuard handlerGuard(release, temp);
    LayerBlockGuard blockGuard(freeBlock);
    status = connect(temp, record.server);
    if (status != 0)
        Raise(status, kLineFileInfoConnect, StrVector() << aliasName);
    void* data = nullptr;
    uint32_t size = 0;
    status = describe(temp, record.service, &data, &size);
    if (status != 0)
        Raise(status, kLineFileInfoBlock, StrVector() << aliasName);
    // The entries parsed below point into this block, so it has to be held until the loop over the
    // databases is done.
    blockGuard.Hold(data);

    std::vector<DescriptorEntry> databases;
    if (!ParseDescriptorBlock(data, size, databases))
        Raise(kMalformedBlock, kLineFileInfoMalformed, StrVector() << aliasName);

    DbDesc desc;
    std::vector<FileDesc> files;
    for (const DescriptorEntry& db : databases) {
        // A refused image would leave the previous database's files in place.
        if (desc.Init(db.image, db.length, db.name, 0, nullptr) != 0)
            continue;
        desc.GetFileDescs(files);
        for (const FileDesc& file : files) {
            // Only files with 'd' in this byte are queried and listed.
            if (file.bytes[kKindByte] != 'd')
                continue;
            uint32_t v1 = 0, v2 = 0, v3 = 0;
            // A file that cannot be queried does not end the list: it is entered with 10011, 0 and
            // 0, and whatever the call left in the three values is dropped.
            if (fileInfo(temp, record.service, file.bytes, &v1, &v2, &v3) != 0) {
                v1 = kFailedFile;
                v2 = 0;
                v3 = 0;
            }
            if (list)
                list->push_back(MakeDataFileInfo(file.bytes, v1, v2, v3));
        }
    }
    // Block first, then handler, the same order in which the guards' destructors would run.
    blockGuard.Release();
    handlerGuard.Release();
}
