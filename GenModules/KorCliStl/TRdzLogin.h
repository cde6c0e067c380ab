#pragma once
// The log-on dialog: user name, password and database in a small modal
// dialog whose template is built in memory. Labels default to Hungarian.
#include "KoConn.h"

#include "winapi/types.h"
#include "winapi/ui.h"

#include <cstddef>
#include <cstdint>
#include <string>

// One control of the dialog; the first seven fields are the item header of
// the in-memory template as they stand.
struct LoginDialogItem {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 10;
    int16_t cy = 10;
    uint16_t id = 0;
    uint16_t classAtom = 0;  // 0x80 button, 0x81 edit, 0x82 static, 0x85 combo box
    std::string text;

    // rect: left, top, right, bottom in dialog units; null: 0, 0, 10 x 10.
    void Set(uint16_t atom, uint16_t controlId, const int16_t* rect = nullptr, const char* initial = nullptr);
};

// The dialog's description; the first seven fields are the template header.
struct LoginDialogTemplate {
    uint32_t style = 0x90C008C0;  // popup, visible, caption, centred, modal frame, own font
    uint32_t exStyle = 8;         // topmost
    uint16_t count = 8;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 160;
    int16_t cy = 75;
    LoginDialogItem items[8];
    winapi::HLOCAL memory = nullptr;  // the block of the last showing
};

class TRdzLogin : public LogonDialog {
public:
    // Control ids.
    static constexpr int32_t kUserLabel = 982;
    static constexpr int32_t kPasswordLabel = 983;
    static constexpr int32_t kDatabaseLabel = 984;
    static constexpr int32_t kUser = 985;
    static constexpr int32_t kPassword = 986;
    static constexpr int32_t kDatabase = 987;

    TRdzLogin();
    ~TRdzLogin() override;
    TRdzLogin(const TRdzLogin&) = delete;
    TRdzLogin& operator=(const TRdzLogin&) = delete;

    void SetUser(const std::string& text) override;
    void SetPassword(const std::string& text) override;
    void SetDatabase(const std::string& text) override;  // upper-cased
    void SetDatabases(const StrVector& names) override;
    // Null and empty texts keep the current ones; the flag is always stored.
    void SetCaptions(const char* userLabel, const char* passwordLabel, const char* databaseLabel,
                     const char* okText, const char* cancelText, const char* title,
                     bool databaseBoxEnabled) override;
    std::string GetUser() const override { return user; }
    std::string GetPassword() const override { return password; }
    std::string GetDatabase() const override { return database; }

    // Shows the dialog; true only when it was closed with OK.
    bool Execute() override;

    // Works on the dialog handed over at WM_INITDIALOG; FALSE for any other.
    static winapi::INT_PTR DlgProc(winapi::HWND dialog, winapi::UINT message, winapi::WPARAM wParam,
                                   winapi::LPARAM lParam);

    const LoginDialogTemplate& GetTemplate() const { return dialogTemplate; }

private:
    void Initialise(winapi::HWND dialog);
    void UpdateOk(winapi::HWND dialog);
    bool RunTemplate();
    void ReleaseBlock();

    std::string user;
    std::string password;
    std::string database;
    StrVector databases;
    LoginDialogTemplate dialogTemplate;
    std::string userLabel;
    std::string passwordLabel;
    std::string databaseLabel;
    std::string okText;
    std::string cancelText;
    std::string title;
    bool databaseBoxEnabled = false;
};
