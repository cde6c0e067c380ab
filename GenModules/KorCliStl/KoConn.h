#pragma once
// One connection to the database server: the alias's registry settings, the
// log-on through the client library, SYSDB opened in a map of its own and the
// user checked against its table "dbuser".
#include "DataFileInfo.h"
#include "DbDesc.h"
#include "DbDescMap.h"
#include "KorContainers.h"
#include "RdzTable.h"

#include <radizuro.h>

#include <cstdint>
#include <string>
#include <vector>

// What the connection needs of the dialog that asks for user, password and
// database.
class LogonDialog {
public:
    virtual ~LogonDialog() = default;
    virtual void SetDatabases(const StrVector& names) = 0;
    virtual void SetDatabase(const std::string& name) = 0;
    virtual void SetUser(const std::string& name) = 0;
    virtual void SetPassword(const std::string& text) = 0;
    virtual void SetCaptions(const char* userLabel, const char* passwordLabel, const char* databaseLabel,
                             const char* okText, const char* cancelText, const char* title,
                             bool databaseBoxEnabled) = 0;
    // True only when the user confirmed.
    virtual bool Execute() = 0;
    virtual std::string GetUser() const = 0;
    virtual std::string GetPassword() const = 0;
    virtual std::string GetDatabase() const = 0;
};

// Without a terminal dialog every prompt is cancelled.
class CancelLogonDialog : public LogonDialog {
public:
    ~CancelLogonDialog() override;
    void SetDatabases(const StrVector& names) override { databases = names; }
    void SetDatabase(const std::string& name) override;
    void SetUser(const std::string& name) override { user = name; }
    void SetPassword(const std::string& text) override;
    void SetCaptions(const char*, const char*, const char*, const char*, const char*, const char*,
                     bool enabled) override
    {
        databaseBoxEnabled = enabled;
    }
    bool Execute() override { return false; }
    std::string GetUser() const override { return user; }
    std::string GetPassword() const override { return password; }
    std::string GetDatabase() const override { return database; }

private:
    std::string user, password, database;
    StrVector databases;
    bool databaseBoxEnabled = false;
};

class KoConn {
public:
    using Callback = void (*)();
    using DialogFactory = LogonDialog* (*)();

    KoConn();
    KoConn(const KoConn& other);
    KoConn& operator=(const KoConn& other);
    ~KoConn();

    bool Connect(const std::string& alias, const std::string& user, const std::string& password, bool useDialog,
                 const std::string& code, const char* userLabel, const char* passwordLabel,
                 const char* databaseLabel, const char* okText, const char* cancelText, const char* title,
                 bool databaseBoxEnabled, const StrVector* aliases);
    bool Reconnect(const KoConn& from, bool useDialog);
    bool Open(bool useDialog);
    void Disconnect();

    bool IsConnected() const { return loggedOn; }
    int32_t GetHandler() const { return handler; }
    const char* GetService() const { return service.c_str(); }
    const char* GetUser() const { return logon.user; }
    int32_t GetUserId() const { return userId; }
    const char* GetAlias() const { return alias.c_str(); }
    const char* GetServer() const { return logon.server; }
    void SetCallback(Callback f) { callback = f; }
    void RunCallbackOnce();
    void SetLogonMessage(int32_t code, const std::string& text);
    std::string GetLogonMessage(int32_t code) const;
    void SetClientModule(const std::string& name) { clientModule = name; }
    const std::string& GetClientModule() const { return clientModule; }

    // Settings of an alias under software\zudavedezor.
    bool ReadSettings(std::string alias, RdzLogonRec* record);
    bool WriteSettings(std::string alias, const RdzLogonRec* record);
    bool DeleteSettings(std::string alias);
    void GetAliases(StrVector* list);
    void FindAlias(StrVector* list, const char* valueName, const char* value);

    // The user against SYSDB's table "dbuser".
    bool CheckUser(const char* user, const char* password, bool showBoxes);
    const char* GetUserName(int32_t userId);

    // The connection's map of open databases (SYSDB).
    DbDescMap& GetDatabases() { return databases; }
    // The log-on record as it stands, for tests of what reaches the library.
    const RdzLogonRec& GetLogonRec() const { return logon; }

    // ---- server administration ----
    // On this connection's handler; all but GetServiceNames need a log-on.
    bool ArchiveDb();
    bool RestoreArchive(const char* name);
    void DropDatabase(std::string name);
    void CreateTablespace(std::string name);
    void Reindex(int32_t value);   // -1: every database
    bool CanReindex(bool withValue) const;
    void GetServiceNames(StrVector* list);
    // On a handler of their own, attached to the server without a log-on.
    void CreateDatabase(std::string server, std::string text1, std::string text2, std::string text3);
    // False only when the dialog was cancelled.
    bool RestoreTimestamps(std::string alias, std::string user, std::string password, bool ask,
                           bool databaseBoxEnabled);
    bool RestoreTimestampsLogon(std::string* alias, std::string* user, std::string* password,
                                bool databaseBoxEnabled, const StrVector* aliases);
    void GetV3FileInfo(std::string alias, std::vector<DataFileInfo>* list);

    // The log-on dialog shared by every connection of the process, and what
    // makes it (a test installs a scripted one).
    static LogonDialog* dialog;
    static DialogFactory dialogFactory;
    static void DeleteDialog();

private:
    // A refused attempt: the box, the fields emptied.
    void Refuse(int32_t message, const std::string& shownUser);
    void ShowRefusal(int32_t message, const std::string& shownUser) const;
    void ForgetCredentials();
    void BindUsers();
    void SwitchClientModule(int32_t line);

    int32_t handler = 10014;
    bool loggedOn = false;
    RdzLogonRec logon{};
    std::string service;
    int32_t userId = -1;
    Callback callback = nullptr;
    bool callbackPending = false;
    std::string user;
    std::string password;
    std::string alias;
    std::string code;
    std::string clientModule = "radizuro.dll";
    DbDescMap databases;
    DbDesc sysdb;
    RdzTable users;
    char userNameBuffer[32] = {};
    KoMap<int32_t, std::string> logonMessages;
};

// Overwrites a text's bytes before it is emptied.
void WipeText(std::string& text);
// Upper-cases a text where it is, leaving no copy of it behind (passwords).
void UpperInPlace(std::string& text);

// Wipes a text holding a password when it leaves scope, whichever way.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    ~WipeOnExit() { WipeText(text_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& text_;
};
