#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KorMsgBox.h"
#include "KorWinUtils.h"
#include "winapi/errors.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

using korutils::_CallbackInfo;
using korutils::_FontInf;
using korutils::_TextInfo;
using korutils::ButtonEntry;
using korutils::KorMsgBox;
using winapi::DialogStep;
using winapi::HWND;

namespace {

const std::string kCheckCaption = "ASSERT ERROR";

// The frame of the box; its controls are the box's own.
winapi::DialogTables BoxTemplate() {
    auto t = std::make_shared<winapi::DialogTemplate>();
    t->style = winapi::WS_POPUP | winapi::WS_CAPTION | winapi::WS_SYSMENU | winapi::DS_MODALFRAME;
    t->cx = 200;
    t->cy = 100;
    return {{winapi::OwnModule(), {{korutils::kMsgBoxTemplateId, t}}}};
}

// Calls the box's callback saw.
struct Call {
    int32_t id;
    uint32_t user;
    uint32_t data;
};
std::vector<Call> gCalls;

winapi::BOOL Record(HWND, int32_t id, uint32_t user, uint32_t data) {
    gCalls.push_back({id, user, data});
    return winapi::FALSE;
}

class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    void TearDown() override { EXPECT_EQ(KorMsgBox::Current(), nullptr); }
    winapi::FaultPlan plan_;
    winapi::UiRecorder rec_;
};

TEST_F(MsgBoxTest, WithoutTemplateTheSystemBoxShowsBothTextsAndNothingReachesTheStandardStreams) {
    struct Case {
        const char* details;
        const char* text;
    } cases[] = {{"B", "A\r\n------\r\nB"}, {"", "A\r\n------\r\n"}};
    for (const Case& c : cases) {
        rec_.Clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int32_t answer = KorMsgBox::Show(nullptr, "", {"A"}, {c.details}, 0x00C40000, nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(answer, 1);
        const auto boxes = rec_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "");
        EXPECT_EQ(boxes[0].type, 0x40000u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].answer, 1);
    }
}

}  // namespace
