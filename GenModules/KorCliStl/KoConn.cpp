/*
 * Logs a connection on to the database server and keeps alias settings in the registry. Connect
 * stores the credentials and repeats Open until it succeeds or gives up; Open reads the alias's
 * settings, picks the client library, obtains a handler, logs on, opens SYSDB and has CheckUser
 * look the user up there. Disconnect releases the handler and empties the credentials, and Connect
 * also runs it to tidy up after a failure. The dialog and the table of library entry points are
 * shared by the whole process, so a change made through one connection reaches the others.
 */
#include "KoConn.h"

#include "DbDescError.h"
#include "FunctionLoader.h"
#include "KorExcept.h"
#include "KorFormat.h"
#include "KorMsgBox.h"
#include "RdzCall.h"
#include "Scrambler.h"
#include "TRdzLogin.h"
#include "winapi/kernel.h"
#include "winapi/registry.h"

#include "winapi/crt.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace {

using winapi::DWORD;

const char kSource[] = "GenModules/KorCliStl/KoConn";
constexpr int32_t kLineDisconnectFree = 191;
constexpr int32_t kLineNoSettings = 510;
constexpr int32_t kLineClientModule = 517;
constexpr int32_t kLineNeedCreate = 526;
constexpr int32_t kLineNeedInit = 527;
constexpr int32_t kLineCreate = 530;
constexpr int32_t kLineInit = 542;
constexpr int32_t kLineRefusedFree = 549;
constexpr int32_t kLineNeedSetCode = 564;
constexpr int32_t kLineSetCode = 567;
constexpr int32_t kLineSysdb = 571;
constexpr int32_t kLineUserFree = 578;

constexpr int32_t kNoHandler = 10014;
constexpr size_t kFieldSize = 32;     // a text field of the log-on record, zero included
constexpr DWORD kValueBuffer = 260;   // a registry value is read into this many bytes

const char kSettingsRoot[] = "software\\zudavedezor";

// Messages of a refused log-on (code page 1250).
const char kMsgPassword[] = "Nem megfelel\xF5 jelsz\xF3!";
const char kMsgUnknownUser[] = "Ismeretlen felhaszn\xE1l\xF3n\xE9v!";
const char kMsgDisabled[] = "A felhaszn\xE1l\xF3 tiltott!";

SourceLocation Pos(int32_t line) { return SourceLocation(kSource, "NULL", line); }

std::string Upper(const std::string& text)
{
    std::string r = text;
    UpperInPlace(r);
    return r;
}

// Only a plain name is an alias: "" would name the settings root itself and
// a backslash a key below another alias.
bool IsAliasName(const std::string& alias) { return !alias.empty() && alias.find('\\') == std::string::npos; }

std::string AliasKey(const std::string& alias) { return std::string(kSettingsRoot) + "\\" + alias; }

// A value into the zeroed 260-byte buffer; size is what the registry gave.
bool QueryValue(winapi::HKEY key, const char* name, char (&buffer)[kValueBuffer], DWORD& size)
{
    // Zeroed first, so ReadU32 can take four bytes even from a shorter value: a single byte 05
    // reads as 5. A value over 260 bytes makes the query fail and so counts as absent.
    std::memset(buffer, 0, sizeof buffer);
    size = kValueBuffer;
    DWORD type = 0;
    return winapi::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<winapi::BYTE*>(buffer), &size) ==
           0;
}

void ReadText(winapi::HKEY key, const char* name, char* field, std::string* also = nullptr)
{
    char buffer[kValueBuffer];
    DWORD size = 0;
    if (!QueryValue(key, name, buffer, size))
        return;
    // Registry text need not end in a zero, so the search stops at the returned size. Text of 32
    // bytes or more is skipped whole, since only 31 bytes and the zero fit; both targets then keep
    // what they held.
    size_t length = strnlen(buffer, size);
    if (length >= kFieldSize)
        return;
    std::memset(field, 0, kFieldSize);
    std::memcpy(field, buffer, length);
    if (also)
        also->assign(buffer, length);
}

void ReadByte(winapi::HKEY key, const char* name, uint8_t& field)
{
    char buffer[kValueBuffer];
    DWORD size = 0;
    // Takes the lowest byte of a stored number: WriteU32 saves 1 as 01 00 00 00, which reads back
    // as 1. A text value "1" would give 49, the code of the character.
    if (QueryValue(key, name, buffer, size))
        field = static_cast<uint8_t>(buffer[0]);
}

// The record is packed: its 32-bit fields are filled through their offsets.
void ReadU32(winapi::HKEY key, const char* name, RdzLogonRec* record, size_t offset)
{
    char buffer[kValueBuffer];
    DWORD size = 0;
    if (QueryValue(key, name, buffer, size))
        std::memcpy(reinterpret_cast<uint8_t*>(record) + offset, buffer, sizeof(uint32_t));
}

bool WriteText(winapi::HKEY key, const char* name, const char* text, size_t bound)
{
    std::string t(text, strnlen(text, bound));
    return winapi::RegSetValueExA(key, name, 0, winapi::REG_SZ, reinterpret_cast<const winapi::BYTE*>(t.c_str()),
                                  static_cast<DWORD>(t.size() + 1)) == 0;
}

bool WriteU32(winapi::HKEY key, const char* name, uint32_t value)
{
    return winapi::RegSetValueExA(key, name, 0, winapi::REG_DWORD, reinterpret_cast<const winapi::BYTE*>(&value),
                                  sizeof value) == 0;
}

// The i-th subkey name of an open key; false past the end or on any failure.
bool SubkeyAt(winapi::HKEY key, DWORD index, std::string& name)
{
    char buffer[kValueBuffer];
    DWORD length = kValueBuffer;
    if (winapi::RegEnumKeyExA(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != 0)
        return false;
    name.assign(buffer, strnlen(buffer, length < kValueBuffer ? length : kValueBuffer));
    return true;
}

// A name with a ".." component would climb out of the places the module
// layer searches (it takes a relative name against the executable's folder).
bool ClimbsUp(const std::string& name)
{
    size_t start = 0;
    // Walks the components between slashes of either kind: bin\..\x.dll yields bin, then .. and
    // returns true, while a..b.dll is one component and passes. After a trailing slash start
    // equals the length, which just gives an empty component.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

LogonDialog* MakeLogonDialog() { return new TRdzLogin(); }

}  // namespace

void UpperInPlace(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void WipeText(std::string& text)
{
    // Clearing alone would leave the characters in the buffer, and explicit_bzero is a write the
    // optimiser may not drop.
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
    text.clear();
}

// ---- the dialog stand-in ----------------------------------------------------------

CancelLogonDialog::~CancelLogonDialog() { WipeText(password); }

void CancelLogonDialog::SetDatabase(const std::string& name) { database = Upper(name); }

void CancelLogonDialog::SetPassword(const std::string& text)
{
    // Wiped before the assignment, which could otherwise free the old buffer or leave the tail of
    // a longer former password in it.
    WipeText(password);
    password = text;
}

// ---- construction -----------------------------------------------------------------

LogonDialog* KoConn::dialog = nullptr;
KoConn::DialogFactory KoConn::dialogFactory = &MakeLogonDialog;

void KoConn::DeleteDialog()
{
    delete dialog;
    dialog = nullptr;
}

KoConn::KoConn()
{
    logonMessages[0] = kMsgPassword;
    logonMessages[1] = kMsgUnknownUser;
    logonMessages[2] = kMsgDisabled;
}

// Delegating to the default constructor gives the assignment a valid object to work on. It also
// means the destructor runs if the log-on made by the assignment throws, so the copied password is
// still wiped.
KoConn::KoConn(const KoConn& other) : KoConn()
{
    clientModule.clear();
    *this = other;
}

// A copy does not share the handler: it takes the settings and credentials and, if the source is
// logged on, logs on by itself without a dialog. That log-on can be refused or throw, so the copy
// may end up disconnected.
KoConn& KoConn::operator=(const KoConn& other)
{
    if (this == &other)
        return *this;
    if (loggedOn)
        Disconnect();
    logon = other.logon;
    explicit_bzero(logon.password, sizeof logon.password);
    service = other.service;
    userId = other.userId;
    callback = other.callback;
    callbackPending = other.callbackPending;
    user = other.user;
    WipeText(password);
    password = other.password;
    alias = other.alias;
    code = other.code;
    databases = other.databases;
    sysdb = other.sysdb;
    BindUsers();
    clientModule = other.clientModule;
    if (other.loggedOn)
        Connect(alias, user, password, false, code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true,
                nullptr);
    return *this;
}

KoConn::~KoConn()
{
    if (loggedOn)
        Disconnect();
    // Disconnect wipes the password only when logged on; an attempt that ended in an exception can
    // leave one here.
    WipeText(password);
}

// users always works on this connection's own copy of SYSDB.
void KoConn::BindUsers()
{
    if (sysdb.HasTable("dbuser"))
        users = RdzTable(&sysdb, "dbuser");
    else
        users = RdzTable();
}

void KoConn::SetLogonMessage(int32_t messageCode, const std::string& text) { logonMessages[messageCode] = text; }

std::string KoConn::GetLogonMessage(int32_t messageCode) const
{
    auto it = logonMessages.find(messageCode);
    return it == logonMessages.end() ? std::string() : it->second;
}

void KoConn::RunCallbackOnce()
{
    if (!callbackPending || !callback)
        return;
    // Cleared before the call, so neither an exception nor a nested call runs it again. Connect
    // sets the flag, hence at most one call per Connect, however often the dialog is repeated.
    callbackPending = false;
    try {
        callback();
    } catch (...) {
    }
}

// ---- log-on -----------------------------------------------------------------------

bool KoConn::Connect(const std::string& aliasArg, const std::string& userArg, const std::string& passwordArg,
                     bool useDialog, const std::string& codeArg, const char* userLabel, const char* passwordLabel,
                     const char* databaseLabel, const char* okText, const char* cancelText, const char* title,
                     bool databaseBoxEnabled, const StrVector* aliases)
{
    // The arguments may be this connection's own fields, which Disconnect empties.
    std::string newAlias = Upper(aliasArg);
    std::string newUser = Upper(userArg);
    std::string newPassword = passwordArg;
    UpperInPlace(newPassword);
    std::string newCode = codeArg;

    if (loggedOn)
        Disconnect();
    callbackPending = true;
    user = newUser;
    WipeText(password);
    password = newPassword;
    WipeText(newPassword);
    alias = newAlias;
    code = newCode;

    const char* texts[6] = {userLabel, passwordLabel, databaseLabel, okText, cancelText, title};
    // Keys 0 to 2 hold the refusal messages and 3 to 8 the captions; the title, i = 5, goes to 8.
    // A null or empty text keeps the caption of an earlier call.
    for (int32_t i = 0; i < 6; ++i)
        if (texts[i] && *texts[i])
            logonMessages[3 + i] = texts[i];

    if (useDialog) {
        StrVector names;
        if (aliases)
            names = *aliases;
        else
            GetAliases(&names);
        if (!dialog)
            dialog = dialogFactory();
        dialog->SetDatabases(names);
        dialog->SetDatabase(alias);
        dialog->SetUser(user);
        dialog->SetPassword(password);
        std::string captions[6];
        for (int32_t i = 0; i < 6; ++i)
            captions[i] = GetLogonMessage(3 + i);
        dialog->SetCaptions(captions[0].c_str(), captions[1].c_str(), captions[2].c_str(), captions[3].c_str(),
                            captions[4].c_str(), captions[5].c_str(), databaseBoxEnabled);
    }

    try {
        // Open returning true without a log-on means ask again, which happens after a refusal in
        // dialog mode. A cancelled dialog, or a refusal without a dialog, returns false and ends
        // the loop.
        while (Open(useDialog) && !loggedOn) {
        }
    } catch (...) {
        // Open may throw after it has set loggedOn, and Disconnect then frees the handler. Before
        // that point it only deletes the dialog.
        Disconnect();
        throw;
    }
    if (!loggedOn)
        Disconnect();
    else
        DeleteDialog();
    return loggedOn;
}

bool KoConn::Reconnect(const KoConn& from, bool useDialog)
{
    return Connect(from.alias, from.user, from.password, useDialog, from.code, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, true, nullptr);
}

void KoConn::SwitchClientModule(int32_t line)
{
    if (winapi::crt::_stricmp(clientModule.c_str(), "radizuro.dll") == 0)
        return;
    // The new library is loaded before the old one is released, so a bad name throws with the
    // working table intact. If both are the same file, this extra reference keeps it mapped
    // through Unload.
    winapi::HMODULE module = nullptr;
    if (!ClimbsUp(clientModule))
        module = winapi::LoadLibraryA(clientModule.c_str());
    if (!module)
        throw KorExceptBase(21, Pos(line), clientModule.c_str());
    FunctionLoader& f = Functions();
    f.Unload();
    f.ResolveAll(module);
    // Unload cleared the handle and ResolveAll does not set it; without this line IsLoaded would
    // be false and a later Unload would not release the library.
    f.module = module;
}

void KoConn::ShowRefusal(int32_t message, const std::string& shownUser) const
{
    using namespace korutils;
    std::string details = Format("%s/***@%s", shownUser.c_str(), alias.c_str());
    _TextInfo text(GetLogonMessage(message), _FontInf("", 14, 1, 0xA4, 0xFF), 0xFF000000);
    _TextInfo more(details, _FontInf("", 0, 0x400, 0xFF000000, 0xFF), 0xFF000000);
    KorMsgBox::Show(nullptr, "", text, more, 0x40000, nullptr);
}

void KoConn::ForgetCredentials()
{
    user.clear();
    WipeText(password);
    alias.clear();
}

void KoConn::Refuse(int32_t message, const std::string& shownUser)
{
    // The box comes first: it shows the alias, and shownUser may refer to this connection's own
    // user, both of which ForgetCredentials empties.
    ShowRefusal(message, shownUser);
    ForgetCredentials();
}

bool KoConn::Open(bool useDialog)
{
    if (useDialog) {
        if (!dialog || !dialog->Execute())
            return false;
        user = Upper(dialog->GetUser());
        WipeText(password);
        std::string typed = dialog->GetPassword();
        UpperInPlace(typed);
        password = typed;
        WipeText(typed);
        alias = Upper(dialog->GetDatabase());
        RunCallbackOnce();
    }

    // ReadSettings zeroes the whole record, so it runs before the user and password are filled in.
    // It may also change clientModule, which the next step loads.
    if (!ReadSettings(alias, &logon))
        throw DbDescError(10039, Pos(kLineNoSettings), StrVector() << alias, nullptr);

    SwitchClientModule(kLineClientModule);

    // The record's fields hold 31 bytes: a longer name or password is refused
    // as the library would refuse it, never cut to a prefix that might log on.
    if (user.size() >= kFieldSize || password.size() >= kFieldSize) {
        Refuse(user.size() >= kFieldSize ? 1 : 0, user);
        return useDialog;
    }
    std::memset(logon.user, 0, sizeof logon.user);
    std::memcpy(logon.user, user.data(), user.size());

    FunctionLoader& f = Functions();
    NeedEntry(f.pfCreateDbHandler, "pfCreateDbHandler", Pos(kLineNeedCreate));
    NeedEntry(f.pfInitUserEx, "pfInitUserEx", Pos(kLineNeedInit));

    int32_t created = kNoHandler;
    int32_t status = f.pfCreateDbHandler(&created);
    if (status != 0)
        throw DbDescError(status, Pos(kLineCreate), StrVector() << alias << "CreateDbHandler", nullptr);
    handler = created;

    // The password sits in the record only for this one call: it is copied in, handed over and
    // wiped before the status is looked at, so no later exit leaves it in logon.
    std::memset(logon.password, 0, sizeof logon.password);
    std::memcpy(logon.password, password.data(), password.size());
    status = f.pfInitUserEx(handler, &logon);
    explicit_bzero(logon.password, sizeof logon.password);

    // These three statuses are refusals rather than errors: 10014 shows message 1, 10067 message 2
    // and 10068 message 0. The handler is freed each time, as the next attempt creates a new one.
    if (status == 10014 || status == 10067 || status == 10068) {
        Refuse(status == 10014 ? 1 : status == 10067 ? 2 : 0, user);
        NeedEntry(f.pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineRefusedFree))(handler);
        handler = kNoHandler;
        return useDialog;
    }
    if (status != 0) {
        // A library without this entry is tolerated here, so that the caller gets the InitUserEx
        // status as the error.
        if (f.pfFreeDbHandler)
            f.pfFreeDbHandler(handler);
        handler = kNoHandler;
        throw DbDescError(status, Pos(kLineInit), StrVector() << alias << "InitUserEx", nullptr);
    }

    // Set before the remaining steps, so that an exception from any of them makes the Disconnect
    // in Connect release the handler. The final value comes from CheckUser.
    loggedOn = true;
    if (!code.empty()) {
        NeedEntry(f.pfSetCode, "pfSetCode", Pos(kLineNeedSetCode));
        status = f.pfSetCode(handler, static_cast<uint32_t>(code.size()),
                             reinterpret_cast<const uint8_t*>(code.data()));
        if (status != 0)
            throw DbDescError(status, Pos(kLineSetCode), StrVector() << alias << "SetCode", nullptr);
    }

    databases.SetHandler(handler);
    if (!databases.OpenTablespace("SYSDB", 19, 0, false))
        throw DbDescError(10004, Pos(kLineSysdb), StrVector() << alias << "OpenTablespace: SYSDB", nullptr);
    // The table works on this member copy, not on the entry in databases, so sysdb must be
    // assigned before users is bound to it.
    sysdb = databases.GetDbDesc("SYSDB");
    users = RdzTable(&sysdb, "dbuser");

    loggedOn = CheckUser(user.c_str(), password.c_str(), useDialog);
    if (loggedOn)
        return true;
    // The server accepted the user but CheckUser did not. loggedOn is already false, so Disconnect
    // would skip the handler and it is freed here.
    NeedEntry(f.pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineUserFree))(handler);
    handler = kNoHandler;
    ForgetCredentials();
    return useDialog;
}

void KoConn::Disconnect()
{
    DeleteDialog();
    if (!loggedOn)
        return;
    // State is reset before the library is called, so the connection reads as logged off and its
    // credentials are gone even if freeing fails. The exception is held back because the
    // destructor calls this method too.
    loggedOn = false;
    service.clear();
    userId = -1;
    ForgetCredentials();
    try {
        NeedEntry(Functions().pfFreeDbHandler, "pfFreeDbHandler", Pos(kLineDisconnectFree))(handler);
        handler = kNoHandler;
    } catch (const KorExceptBase&) {
        loggedOn = false;
        handler = kNoHandler;
    }
}

// ---- user check -------------------------------------------------------------------

bool KoConn::CheckUser(const char* userText, const char* passwordText, bool showBoxes)
{
    std::string key;
    if (!SiteScrambleKey(key))
        return false;
    // The inputs are scrambled in place with the site's key and compared with the table in that
    // form, so the stored password is not turned into plain text here. Letter case is not folded
    // in this method, while Connect and Open pass on upper case.
    Scrambler scrambler(static_cast<int16_t>(key.size()), key.c_str());
    std::string name = userText ? userText : "";
    std::string secret = passwordText ? passwordText : "";
    WipeOnExit wipeSecret(secret);   // also when something other than a table error leaves
    scrambler.Scramble(static_cast<uint32_t>(name.size()), reinterpret_cast<uint8_t*>(name.data()));
    scrambler.Scramble(static_cast<uint32_t>(secret.size()), reinterpret_cast<uint8_t*>(secret.data()));

    bool found = false;
    bool passwordOk = false;
    bool enabled = false;
    try {
        users.FieldByName("NAME").SetString(name);
        found = users.FindRec(std::string("NAME"), 5);
        if (found) {
            const char* stored = users.FieldByName("PSW").AsCString();
            // The length test comes first: memcmp over secret.size() bytes alone could read past a
            // shorter stored text or accept a longer one that begins with it.
            passwordOk = std::strlen(stored) == secret.size() && std::memcmp(stored, secret.data(), secret.size()) == 0;
            enabled = users.FieldByName("enabled").AsChar() == 1;
            if (passwordOk && enabled)
                userId = users.FieldByName("userid").AsLong();
        }
    } catch (const KorExceptBase&) {
        WipeText(secret);
        // A table error counts as a failed check and shows no box, whatever showBoxes says.
        return false;
    }
    WipeText(secret);

    std::string shown = userText ? userText : "";
    // The order decides what the user is told: a disabled user with a wrong password sees message
    // 2, not message 0.
    if (!found) {
        if (showBoxes)
            ShowRefusal(1, shown);
        return false;
    }
    if (!enabled) {
        if (showBoxes)
            ShowRefusal(2, shown);
        return false;
    }
    if (!passwordOk) {
        if (showBoxes)
            ShowRefusal(0, shown);
        return false;
    }
    return true;
}

// The result points into this object's buffer, so the next successful call overwrites it and it
// ends with the connection object. Table errors are not caught here, unlike in CheckUser.
const char* KoConn::GetUserName(int32_t id)
{
    static const char kNone[] = "";
    std::string key;
    if (!SiteScrambleKey(key))
        return kNone;
    users.FieldByName("userid").SetLong(id);
    if (!users.FindRec(std::string("userid"), 5))
        return kNone;
    const char* stored = users.FieldByName("name").AsCString();
    size_t length = strnlen(stored, sizeof userNameBuffer);
    if (length >= sizeof userNameBuffer)
        return kNone;   // never a cut name
    std::memset(userNameBuffer, 0, sizeof userNameBuffer);
    std::memcpy(userNameBuffer, stored, length);
    Scrambler scrambler(static_cast<int16_t>(key.size()), key.c_str());
    scrambler.Unscramble(static_cast<uint32_t>(length), reinterpret_cast<uint8_t*>(userNameBuffer));
    // Upper-casing has to wait until the bytes are unscrambled; applied to the scrambled form it
    // would alter them and spoil the result.
    for (size_t i = 0; i < length; ++i)
        userNameBuffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(userNameBuffer[i])));
    return userNameBuffer;
}

// ---- settings ---------------------------------------------------------------------

bool KoConn::ReadSettings(std::string aliasName, RdzLogonRec* record)
{
    using namespace winapi;
    HKEY key = nullptr;
    bool opened = IsAliasName(aliasName) &&
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE, AliasKey(aliasName).c_str(), 0, KEY_READ, &key) == 0;
    // The record is zeroed even when the alias is bad or its key is absent, so a false return
    // leaves no old settings in it.
    std::memset(record, 0, sizeof *record);
    if (!opened)
        return false;

    // This also fills the member service, so reading another alias's settings changes what
    // GetService returns; clientModule below is affected in the same way. A missing value leaves
    // the member as it was.
    ReadText(key, "service", record->service, &service);
    ReadText(key, "server", record->server);
    ReadText(key, "defaultuser", record->user);
    ReadText(key, "openmode", record->openMode);
    ReadByte(key, "useblob", record->useBlob);
    ReadU32(key, "timeout", record, offsetof(RdzLogonRec, timeout));
    ReadByte(key, "enableevents", record->enableEvents);
    ReadByte(key, "uselock", record->useLock);

    char computer[16] = {};
    DWORD size = sizeof computer;
    if (GetComputerNameA(computer, &size) && strnlen(computer, sizeof computer) < kFieldSize)
        std::memcpy(record->computer, computer, strnlen(computer, sizeof computer));

    ReadU32(key, "regdbpages", record, offsetof(RdzLogonRec, regDbPages));
    ReadU32(key, "regowlpages", record, offsetof(RdzLogonRec, regOwlPages));
    record->processId = GetCurrentProcessId();
    record->size = sizeof(RdzLogonRec);
    record->version = 4;
    std::memset(record->empty, 0, sizeof record->empty);

    char buffer[kValueBuffer];
    DWORD valueSize = 0;
    if (QueryValue(key, "clientmodulename", buffer, valueSize)) {
        size_t length = strnlen(buffer, valueSize < kValueBuffer ? valueSize : kValueBuffer);
        // An empty value does not count: the name set before, radizuro.dll by default, stays in
        // force.
        if (length > 0)
            clientModule.assign(buffer, length);
    }
    RegCloseKey(key);
    return true;
}

bool KoConn::WriteSettings(std::string aliasName, const RdzLogonRec* record)
{
    using namespace winapi;
    if (!IsAliasName(aliasName))
        return false;
    HKEY key = nullptr;
    DWORD disposition = 0;
    char noClass[] = "";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, AliasKey(aliasName).c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, &disposition) != 0 ||
        !key)
        return false;
    bool ok = true;
    // The &= form evaluates each write, so one failed value does not stop the rest, and the result
    // is true only if all succeeded. The module name, stored last, comes from this connection and
    // not from the record.
    ok &= WriteText(key, "service", record->service, kFieldSize);
    ok &= WriteText(key, "server", record->server, kFieldSize);
    ok &= WriteText(key, "defaultuser", record->user, kFieldSize);
    ok &= WriteText(key, "openmode", record->openMode, kFieldSize);
    ok &= WriteU32(key, "useblob", record->useBlob);
    ok &= WriteU32(key, "timeout", record->timeout);
    ok &= WriteU32(key, "enableevents", record->enableEvents);
    ok &= WriteU32(key, "uselock", record->useLock);
    ok &= WriteU32(key, "regdbpages", record->regDbPages);
    ok &= WriteU32(key, "regowlpages", record->regOwlPages);
    ok &= WriteText(key, "clientmodulename", clientModule.c_str(), clientModule.size());
    RegCloseKey(key);
    return ok;
}

bool KoConn::DeleteSettings(std::string aliasName)
{
    using namespace winapi;
    if (!IsAliasName(aliasName))
        return false;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRoot, 0, KEY_READ, &root) != 0)
        return false;
    bool deleted = RegDeleteKeyA(root, aliasName.c_str()) == 0;
    RegCloseKey(root);
    return deleted;
}

void KoConn::GetAliases(StrVector* list)
{
    using namespace winapi;
    HKEY root = nullptr;
    // A missing root is no error: the list just stays as it was. Names are appended, so the
    // caller's earlier entries remain.
    if (!list || RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRoot, 0, KEY_READ, &root) != 0)
        return;
    std::string name;
    for (DWORD i = 0; SubkeyAt(root, i, name); ++i)
        list->push_back(name);
    RegCloseKey(root);
}

void KoConn::FindAlias(StrVector* list, const char* valueName, const char* value)
{
    using namespace winapi;
    // An incomplete filter means no filter: a null or empty name or value lists every alias.
    if (!valueName || !*valueName || !value || !*value) {
        GetAliases(list);
        return;
    }
    HKEY root = nullptr;
    if (!list || RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRoot, 0, KEY_READ, &root) != 0)
        return;
    std::string name;
    for (DWORD i = 0; SubkeyAt(root, i, name); ++i) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &sub) != 0)
            continue;
        char buffer[kValueBuffer];
        DWORD size = 0;
        if (QueryValue(sub, valueName, buffer, size)) {
            size_t length = strnlen(buffer, size < kValueBuffer ? size : kValueBuffer);
            // Text of 32 bytes or more does not match, in line with ReadText, which would ignore
            // it as well. The comparison ignores case, so Main finds MAIN.
            if (length < kFieldSize && winapi::crt::_stricmp(std::string(buffer, length).c_str(), value) == 0)
                list->push_back(name);
        }
        RegCloseKey(sub);
    }
    RegCloseKey(root);
}
