/*
 * Runs TRdzLogin against a scripted window driver and checks what the user would see and what the
 * dialog keeps. A test fills the dialog through its setters, creates a DialogScript, and then
 * calls Execute, which plays the script's steps; afterwards it reads the dialog's getters and the
 * UiRecorder's record of windows and boxes. Execute answers true after a click on OK and false
 * after a cancel or a failure. The fixture adds two checks after each test: no local memory block
 * is left over, and no recorded text contains the password used here.
 */
#include "KoConn.h"
#include "TRdzLogin.h"

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using winapi::DialogStep;
using winapi::HWND;

namespace {

constexpr int kOk = winapi::IDOK;

std::string TextOf(HWND dialog, int id)
{
    // The id 0 stands for the dialog window itself, whose text is the title.
    HWND w = id == 0 ? dialog : winapi::GetDlgItem(dialog, id);
    char text[128] = {};
    winapi::GetWindowTextA(w, text, sizeof text);
    return text;
}

bool Enabled(HWND dialog, int id) { return winapi::IsWindowEnabled(winapi::GetDlgItem(dialog, id)) != 0; }

StrVector List(std::initializer_list<const char*> names)
{
    StrVector v;
    for (const char* n : names)
        v.push_back(n);
    return v;
}

class LogonDialogTest : public ::testing::Test {
protected:
    // Counts the blocks that already exist, so that the comparison at the end covers just this
    // test's own.
    void SetUp() override { blocks_ = winapi::LocalBlockCount(); }
    void TearDown() override
    {
        // The dialogs are local to the test bodies and already destroyed here, so a template block
        // still counted has leaked.
        EXPECT_EQ(winapi::LocalBlockCount(), blocks_);
        // Looks for the upper-case spelling because the dialog upper-cases what is typed; a test
        // that types "secret" puts this check to use.
        for (const auto& box : rec_.Boxes())
            EXPECT_EQ(box.text.find("SECRET"), std::string::npos) << box.text;
        for (const auto& run : rec_.Dialogs())
            for (const auto& c : run.controls)
                EXPECT_EQ(c.text.find("SECRET"), std::string::npos) << c.id;
    }

    // A dialog offering DB1 and DB2.
    static void Fill(TRdzLogin& d, const char* user, const char* password, const char* database, bool boxEnabled)
    {
        // The first name is given in lower case on purpose; it must still be found as DB1.
        d.SetDatabases(List({"db1", "DB2"}));
        d.SetDatabase(database);
        d.SetUser(user);
        d.SetPassword(password);
        // Null texts keep the built-in captions; the last argument decides whether the user may
        // change the database.
        d.SetCaptions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, boxEnabled);
    }

    winapi::FaultPlan plan_;
    winapi::UiRecorder rec_;
    size_t blocks_ = 0;
};

}  // namespace

TEST_F(LogonDialogTest, TheTemplateIsBuiltInMemoryAndReadIntoItsControls)
{
    // Header, then seven items of 28 bytes and a last one of 26, little-endian.
    const std::vector<uint8_t> golden = {
        0xC0, 0x08, 0xC0, 0x90, 0x08, 0, 0, 0, 8, 0, 0, 0, 0, 0, 160, 0, 75, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0,
        0, 0, 0, 0x50, 0, 0, 0, 0, 10, 0, 9, 0, 48, 0, 10, 0, 0xD6, 0x03, 0xFF, 0xFF, 0x82, 0, 0, 0, 0, 0, 0, 0,
        0x08, 0, 0x81, 0x50, 0, 0, 0, 0, 60, 0, 7, 0, 90, 0, 12, 0, 0xD9, 0x03, 0xFF, 0xFF, 0x81, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0x50, 0, 0, 0, 0, 10, 0, 24, 0, 48, 0, 10, 0, 0xD7, 0x03, 0xFF, 0xFF, 0x82, 0, 0, 0, 0, 0, 0, 0,
        0x28, 0, 0x81, 0x50, 0, 0, 0, 0, 60, 0, 22, 0, 90, 0, 12, 0, 0xDA, 0x03, 0xFF, 0xFF, 0x81, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0x50, 0, 0, 0, 0, 10, 0, 39, 0, 48, 0, 10, 0, 0xD8, 0x03, 0xFF, 0xFF, 0x82, 0, 0, 0, 0, 0, 0, 0,
        0x0B, 0x01, 0xA1, 0x50, 0, 0, 0, 0, 60, 0, 37, 0, 90, 0, 88, 0, 0xDB, 0x03, 0xFF, 0xFF, 0x85, 0, 0, 0, 0, 0, 0, 0,
        0x01, 0, 0x01, 0x50, 0, 0, 0, 0, 22, 0, 55, 0, 50, 0, 15, 0, 0x01, 0, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0x01, 0x50, 0, 0, 0, 0, 85, 0, 55, 0, 50, 0, 15, 0, 0x02, 0, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0};
    // A header of 28 bytes, seven items of 28 and a last one of 26 make 250. Items start on
    // four-byte boundaries, and the last one needs no padding because nothing follows it.
    ASSERT_EQ(golden.size(), 250u);

    struct Control {
        int id;
        std::string className;
        uint32_t style;
    };
    // The same controls in the same order as in the bytes above, but read back from the live
    // windows, so a template that is stored correctly and read wrongly would still fail.
    const std::vector<Control> want = {
        {982, "STATIC", 0x50000000}, {985, "EDIT", 0x50810008},     {983, "STATIC", 0x50000000},
        {986, "EDIT", 0x50810028},   {984, "STATIC", 0x50000000},   {987, "COMBOBOX", 0x50A1010B},
        {1, "BUTTON", 0x50010001},   {2, "BUTTON", 0x50010000}};
    {
        TRdzLogin dialog;
        Fill(dialog, "A", "B", "DB1", true);
        std::vector<Control> seen;
        // The script must exist before Execute is called, since Execute runs the dialog to its end
        // before it returns.
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   for (const Control& c : want) {
                                       HWND w = winapi::GetDlgItem(d, c.id);
                                       char name[16] = {};
                                       winapi::GetClassNameA(w, name, sizeof name);
                                       seen.push_back({c.id, name,
                                                       static_cast<uint32_t>(winapi::GetWindowLongA(w, winapi::GWL_STYLE))});
                                   }
                               }),
                               DialogStep::Escape()};
        EXPECT_FALSE(dialog.Execute());
        // Stops the test here if the inspection did not run, because the loop below indexes seen
        // by the size of want.
        ASSERT_EQ(seen.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(seen[i].className, want[i].className) << want[i].id;
            EXPECT_EQ(seen[i].style, want[i].style) << want[i].id;
        }
        // The template block stays with the dialog after it has closed, which is what lets the
        // test read it here.
        ASSERT_NE(dialog.GetTemplate().memory, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(winapi::LocalLock(dialog.GetTemplate().memory));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + golden.size()), golden);
        // Balances the lock taken above before the dialog is shown again and replaces the block.
        winapi::LocalUnlock(dialog.GetTemplate().memory);

        // Showing it again replaces the block; the destructor releases the last one.
        const size_t afterFirst = winapi::LocalBlockCount();
        // One block more than at the start: the template is the only local memory the dialog holds
        // between two runs.
        EXPECT_EQ(afterFirst, blocks_ + 1);
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(winapi::LocalBlockCount(), afterFirst);
    }
}

TEST_F(LogonDialogTest, OkNeedsUserPasswordAndDatabase)
{
    // One row gives the starting fields, the steps to play, and the expected state of OK and of
    // the list before and after them.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        const char* database;
        bool failSelect;
        std::vector<DialogStep> steps;
        winapi::LRESULT selection;
        bool okAtStart;
        bool okAtEnd;
        const char* userAfter;
        const char* databaseAfter;
    };
    // An alias missing from the list leaves OK enabled, since the name itself is there. A
    // selection that fails for lack of memory disables OK although DB1 is set. Both leave the list
    // without a selection, so the state of OK is what tells them apart.
    const std::vector<Case> cases = {
        {"all there", "A", "B", "DB1", false, {}, 0, true, true, "A", "DB1"},
        {"alias not listed", "A", "B", "DBX", false, {}, winapi::CB_ERR, true, true, "A", "DBX"},
        {"no user", "", "B", "DB1", false, {}, 0, false, false, "", "DB1"},
        {"no password", "A", "", "DB1", false, {}, 0, false, false, "A", "DB1"},
        {"no database", "A", "B", "", false, {}, winapi::CB_ERR, false, false, "A", ""},
        {"selection fails", "A", "B", "DB1", true, {}, winapi::CB_ERR, false, false, "A", "DB1"},
        {"user cleared", "A", "B", "DB1", false,
         {DialogStep::Type(TRdzLogin::kUser, "")}, 0, true, false, "", "DB1"},
        {"database chosen", "A", "B", "DB1", false, {DialogStep::Choose(TRdzLogin::kDatabase, "DB2")}, 0, true, true,
         "A", "DB2"},
    };
    for (const Case& c : cases) {
        // A plan for each round, so that a fault set for one case does not reach the next.
        winapi::FaultPlan plan;
        // The fault is narrowed to the control with id 987, the database list, so that other
        // controls stay unaffected.
        if (c.failSelect)
            winapi::FaultPlan::Fail("CB_SELECTSTRING", winapi::ERROR_NOT_ENOUGH_MEMORY).When([](std::string_view id) {
                return id == "987";
            });
        TRdzLogin dialog;
        Fill(dialog, c.user, c.password, c.database, true);
        bool okAtStart = false, okAtEnd = false;
        winapi::LRESULT selection = 0;
        // The first inspection runs before the case's own steps and records the state the dialog
        // opened with.
        std::vector<DialogStep> steps{DialogStep::Inspect([&](HWND d) {
            okAtStart = Enabled(d, kOk);
            selection = winapi::SendMessageA(winapi::GetDlgItem(d, TRdzLogin::kDatabase), winapi::CB_GETCURSEL, 0, 0);
        })};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        // Looks at OK again once the steps are done; Escape follows, so the case ends without
        // depending on OK being enabled.
        steps.push_back(DialogStep::Inspect([&](HWND d) { okAtEnd = Enabled(d, kOk); }));
        steps.push_back(DialogStep::Escape());
        winapi::DialogScript s(steps);
        EXPECT_FALSE(dialog.Execute()) << c.name;
        EXPECT_EQ(okAtStart, c.okAtStart) << c.name;
        EXPECT_EQ(okAtEnd, c.okAtEnd) << c.name;
        EXPECT_EQ(selection, c.selection) << c.name;
        // The dialog was cancelled, yet the getters show the edited values: a cleared user stays
        // cleared and a chosen DB2 stays chosen.
        EXPECT_EQ(dialog.GetUser(), c.userAfter) << c.name;
        EXPECT_EQ(dialog.GetDatabase(), c.databaseAfter) << c.name;
    }

    // Typing into a cleared user field enables OK again; a disabled OK cannot be clicked.
    TRdzLogin dialog;
    Fill(dialog, "", "B", "DB1", false);
    // The first click fails because the user is empty, and the choice fails because the box is
    // disabled. Typing x then completes the fields, so the second click succeeds.
    winapi::DialogScript s{DialogStep::Click(kOk), DialogStep::Choose(TRdzLogin::kDatabase, "DB2"),
                           DialogStep::Type(TRdzLogin::kUser, "x"), DialogStep::Click(kOk)};
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetUser(), "X");
    EXPECT_EQ(dialog.GetDatabase(), "DB1");  // the disabled box refused the choice
    // One recorded run for each case and one for this dialog.
    ASSERT_EQ(rec_.Dialogs().size(), cases.size() + 1);
    // The positions of the refused steps, counted from 0: the early click and the choice.
    EXPECT_EQ(rec_.Dialogs().back().refused, (std::vector<size_t>{0, 1}));
}

TEST_F(LogonDialogTest, TypedTextsAreUpperCasedAndCutAndStayAfterCancel)
{
    // Longer than the fields allow, so the cut shows: of twenty letters the first fifteen remain.
    const std::string twenty = "abcdefghijklmnopqrst";
    // Both ways to cancel must behave alike, and the typed texts stay in the dialog after either.
    for (auto close : {DialogStep::Escape(), DialogStep::Click(winapi::IDCANCEL)}) {
        TRdzLogin dialog;
        Fill(dialog, "", "", "DB1", false);
        winapi::DialogScript s{DialogStep::Type(TRdzLogin::kUser, "admin"),
                               DialogStep::Type(TRdzLogin::kPassword, twenty), close};
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(dialog.GetUser(), "ADMIN");
        EXPECT_EQ(dialog.GetPassword(), "ABCDEFGHIJKLMNO");
        const auto controls = rec_.Dialogs().back().controls;
        for (const auto& c : controls) {
            if (c.id == TRdzLogin::kPassword) {
                // What the window shows is masked, while GetPassword returns the real letters;
                // fifteen asterisks also confirm the cut in the control itself.
                EXPECT_EQ(c.text, std::string(15, '*'));
            }
        }
    }
    TRdzLogin dialog;
    Fill(dialog, "", "", "DB1", false);
    // The other way round from above: here the long text goes into the user field, which has the
    // same limit, and OK closes the dialog.
    winapi::DialogScript s{DialogStep::Type(TRdzLogin::kUser, twenty), DialogStep::Type(TRdzLogin::kPassword, "secret"),
                           DialogStep::Click(kOk)};
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.GetUser(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(dialog.GetPassword(), "SECRET");
}

TEST_F(LogonDialogTest, AChosenDatabaseComesBackWholeHoweverLong)
{
    // A name cut to its first 99 characters would be the other alias of the list.
    const std::string shorter(99, 'A');
    const std::string longer = shorter + "LONGER";
    // The names have 99 and 105 characters, and the first is the beginning of the second. Each is
    // chosen in turn, so neither a cut nor a match by prefix could satisfy both rounds.
    for (const std::string& name : {shorter, longer}) {
        TRdzLogin dialog;
        StrVector list;
        // The longer name goes in first, so a search that stops at the first matching beginning
        // would find it in place of the shorter one.
        list.push_back(longer);
        list.push_back(shorter);
        dialog.SetDatabases(list);
        dialog.SetUser("A");
        dialog.SetPassword("B");
        dialog.SetCaptions(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true);
        winapi::DialogScript s{DialogStep::Choose(TRdzLogin::kDatabase, name), DialogStep::Click(kOk)};
        EXPECT_TRUE(dialog.Execute());
        // No database was set before, so the name can have come only from the choice in the list.
        EXPECT_EQ(dialog.GetDatabase(), name);
    }
}

TEST_F(LogonDialogTest, CaptionsKeepTheirDefaultsForNullAndEmptyTexts)
{
    // In the order of the arguments of SetCaptions: three labels, OK, Cancel, and 0 for the title.
    const std::vector<int> ids = {982, 983, 984, kOk, winapi::IDCANCEL, 0};
    // The accented letters are single bytes, as the dialog passes its captions through the
    // byte-string window functions; saving them as UTF-8 would break the comparison.
    const std::vector<std::string> defaults = {"Felhaszn\xE1l\xF3:", "Jelsz\xF3:", "Adatb\xE1zis:",
                                               "Rendben", "M\xE9gse", "Bejelentkez\xE9s"};
    // The last case mixes given, null and empty texts to show that each caption falls back on its
    // own.
    struct Case {
        std::vector<const char*> texts;
        std::vector<std::string> shown;
    } cases[] = {
        {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, defaults},
        {{"", "", "", "", "", ""}, defaults},
        {{"User:", nullptr, "Database:", "", "Cancel", "Log on"},
         {"User:", defaults[1], "Database:", defaults[3], "Cancel", "Log on"}},
    };
    for (const Case& c : cases) {
        TRdzLogin dialog;
        dialog.SetCaptions(c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4], c.texts[5], false);
        std::vector<std::string> shown;
        // Starts as true, so the check below fails if the inspection never runs.
        bool boxEnabled = true;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   for (int id : ids)
                                       shown.push_back(TextOf(d, id));
                                   boxEnabled = Enabled(d, TRdzLogin::kDatabase);
                               }),
                               DialogStep::Escape()};
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(boxEnabled);
    }
}

// The dialog procedure has to find its object through the window it serves, not through the shared
// KoConn::dialog. Two filled dialogs with different users make a mix-up visible.
TEST_F(LogonDialogTest, EachDialogWorksOnItsOwnFields)
{
    // The connection's pointer names another dialog: this one still reads its own.
    TRdzLogin other;
    Fill(other, "OTHER", "PW", "DB2", true);
    // KoConn::dialog is static and shared with other tests, so it is put back as soon as the
    // dialog has closed.
    LogonDialog* saved = KoConn::dialog;
    KoConn::dialog = &other;
    TRdzLogin dialog;
    Fill(dialog, "", "B", "DB1", true);
    std::string shownUser;
    winapi::DialogScript s{DialogStep::Inspect([&](HWND d) { shownUser = TextOf(d, TRdzLogin::kUser); }),
                           DialogStep::Type(TRdzLogin::kUser, "mine"), DialogStep::Click(kOk)};
    EXPECT_TRUE(dialog.Execute());
    KoConn::dialog = saved;
    // The field opened empty; "OTHER" here would mean that the values came from the dialog behind
    // the static pointer.
    EXPECT_EQ(shownUser, "");
    EXPECT_EQ(dialog.GetUser(), "MINE");
    EXPECT_EQ(other.GetUser(), "OTHER");
    // Messages for a window with no dialog attached are answered as not handled, without touching
    // any fields.
    EXPECT_EQ(TRdzLogin::DlgProc(nullptr, winapi::WM_INITDIALOG, 0, 0), winapi::FALSE);
    EXPECT_EQ(TRdzLogin::DlgProc(nullptr, winapi::WM_COMMAND, kOk, 0), winapi::FALSE);
}

TEST_F(LogonDialogTest, FailuresAnswerFalse)
{
    {
        // An exception while it runs: one box, the dialog gone.
        TRdzLogin dialog;
        Fill(dialog, "A", "B", "DB1", true);
        // The exception is thrown while the dialog is open. Execute must catch it, close the
        // window, show one box and answer false, so that nothing escapes to the caller.
        winapi::DialogScript s{DialogStep::Inspect([](HWND) { throw std::bad_alloc(); })};
        EXPECT_FALSE(dialog.Execute());
        const auto boxes = rec_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Not enough memory!");
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_EQ(boxes[0].type, 0x40030u);
        // No window is left active, so the dialog was taken down on the error path too.
        EXPECT_EQ(winapi::GetActiveWindow(), nullptr);
    }
    // Each of these calls is needed before the window opens. When one fails, Execute answers false
    // quietly, with neither a dialog nor a box.
    for (const char* call : {"LocalAlloc", "LocalLock", "SystemParametersInfoA"}) {
        // Drops what earlier rounds recorded, including the box from the exception above, so the
        // empty checks below speak for this round alone.
        rec_.Clear();
        TRdzLogin dialog;
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail(call, winapi::ERROR_NOT_ENOUGH_MEMORY);
        winapi::DialogScript s{DialogStep::Click(kOk)};
        EXPECT_FALSE(dialog.Execute()) << call;
        EXPECT_TRUE(rec_.Dialogs().empty()) << call;
        EXPECT_TRUE(rec_.Boxes().empty()) << call;
        // The script was never picked up, which confirms that the failure came before the dialog
        // ran.
        EXPECT_FALSE(s.Taken()) << call;
    }
    // Without a script the driver cancels at once.
    rec_.Clear();
    TRdzLogin dialog;
    Fill(dialog, "A", "B", "DB1", true);
    EXPECT_FALSE(dialog.Execute());
    ASSERT_EQ(rec_.Dialogs().size(), 1u);
    // The run is recorded as an ordinary cancel: result 0, and not closed by force.
    EXPECT_EQ(rec_.Dialogs()[0].result, 0);
    EXPECT_FALSE(rec_.Dialogs()[0].forced);
}
