// Lack of memory in the middle of a tree change leaves every index as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "MenuTree.h"

namespace {
int gFailAt = -1;  // the allocation from now that fails once; -1: none
}

// Replaces the allocation function of the whole test program; the default array form ends up here
// too. While the countdown is armed, every allocation through it counts, whoever makes it.
void* operator new(std::size_t size)
{
    if (gFailAt == 0) {
        // Disarmed before the throw so that unwinding and the checks after it can allocate again;
        // each arming fails one allocation at most.
        gFailAt = -1;
        throw std::bad_alloc();
    }
    if (gFailAt > 0)
        --gFailAt;
    // malloc(0) may return null, which would look like lack of memory, so a size of zero asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        // Goes through the throwing form so that nothrow allocations take part in the same
        // countdown.
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Memory comes from malloc, so the ordinary, nothrow and sized forms of delete all have to give it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Appended to names so that copying them has to allocate; a short name could sit inside the string
// object and offer no point of failure.
const std::string kLong = "A NAME TOO LONG TO BE HELD IN PLACE ";

// Must run with the countdown disarmed. Command 2 sits under 1 and owns parameter 10; command 3 is
// the other parent or owner that the update cases move things to.
void Seed(ProbeHandler& h)
{
    h.AddItem(Cmd(1, 0, "FILE" + kLong), true);
    h.AddItem(Cmd(2, 1, "OPEN" + kLong), true);
    h.AddItem(Cmd(3, 0, "EDIT" + kLong), true);
    h.AddParameter(Param(10, 2, "MODE" + kLong), true);
}

// Runs change with the k-th allocation failing, for every k until it succeeds.
void EachFailure(const char* what, const std::function<void(ProbeHandler&)>& change,
                 const std::function<void(ProbeHandler&)>& expectDone)
{
    for (int k = 0;; ++k) {
        // Ends the loop if a change keeps failing however late the failure comes.
        ASSERT_LT(k, 200) << what;
        ProbeHandler h;
        Seed(h);
        const auto before = h.Take();
        // Copied by value, because the pointer leads to the stored record that the change may
        // alter.
        const MenuItemRec open = *h.FindItem(2, true);
        bool failed = false;
        // Armed last, so the allocations for seeding and the snapshot do not count.
        gFailAt = k;
        try {
            change(h);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Needed when the change finished with the countdown still running; otherwise a check
        // below would hit the failure instead.
        gFailAt = -1;
        h.ExpectConsistent();
        if (!failed) {
            expectDone(h);
            // A change with three allocations fails for k = 0, 1 and 2 and succeeds at 3. Success
            // at 0 would mean that no failure was ever tried.
            EXPECT_GT(k, 0) << what << ": nothing was allocated";
            return;
        }
        EXPECT_EQ(h.Take(), before) << what << " failing at " << k;
        EXPECT_TRUE(*h.FindItem(2, true) == open) << what << " failing at " << k;
    }
}

TEST(MenuAlloc, FailedChangesLeaveTheIndexesAsTheyWere)
{
    const MenuItemRec added = Cmd(4, 1, "SAVE" + kLong);
    EachFailure("AddItem", [&](ProbeHandler& h) { h.AddItem(added, true); },
                [](ProbeHandler& h) { EXPECT_TRUE(h.ItemExists(4)); });

    EachFailure("UpdateItem",
                [](ProbeHandler& h) {
                    // Changes parent and name together, so both the path and the parent's children
                    // have to be moved, or neither.
                    MenuItemRec moved = *h.FindItem(2, true);
                    moved.cmd_cmd_id = 3;
                    moved.short_name = "CLOSE" + kLong;
                    h.UpdateItem(moved, true);
                },
                [](ProbeHandler& h) { EXPECT_EQ(h.FindItemByPath("CLOSE" + kLong, 3, true, false)->cmd_id, 2); });

    const MenuParamRec param = Param(11, 2, "PATH" + kLong);
    EachFailure("AddParameter", [&](ProbeHandler& h) { h.AddParameter(param, true); },
                [](ProbeHandler& h) { EXPECT_TRUE(h.ParameterExists(11)); });

    EachFailure("UpdateParameter",
                [](ProbeHandler& h) { h.UpdateParameter(Param(10, 3, "MOVED" + kLong), true); },
                [](ProbeHandler& h) { EXPECT_EQ(h.FindParameter(10, true)->cmd_id, 3); });

    MenuIconRec icon;
    icon.ico_id = 5;
    icon.ico_name = "ICON" + kLong;
    EachFailure("AddIcon", [&](ProbeHandler& h) { h.AddIcon(icon, true); },
                [](ProbeHandler& h) { EXPECT_TRUE(h.IconExists(5)); });

    EachFailure("AddModuleName", [](ProbeHandler& h) { h.AddModuleName(9, "MODULE" + kLong, true); },
                [](ProbeHandler& h) { EXPECT_TRUE(h.ModuleExists(9)); });
}

TEST(MenuAlloc, FailedIconUpdateKeepsTheStoredIcon)
{
    ProbeHandler h;
    MenuIconRec icon;
    icon.ico_id = 5;
    icon.ico_name = "ICON" + kLong;
    h.AddIcon(icon, true);
    MenuIconRec renamed = icon;
    renamed.ico_name = "RENAMED" + kLong;
    renamed.ico_icon[0] = 'r';
    // One handler serves all rounds, unlike in EachFailure, so each attempt also starts from what
    // the failed one before it left behind.
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 20);
        gFailAt = k;
        bool failed = false;
        try {
            h.UpdateIcon(renamed, true);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        gFailAt = -1;
        if (!failed)
            break;
        EXPECT_EQ(h.GetIconName(5, true), icon.ico_name);
        // The image must be untouched too: writing it before the name's allocation failed would
        // leave an 'r' here.
        EXPECT_EQ(h.FindIcon(5, true)->ico_icon[0], 0);
    }
    EXPECT_EQ(h.GetIconName(5, true), renamed.ico_name);
    EXPECT_EQ(h.FindIcon(5, true)->ico_icon[0], 'r');
}

}  // namespace
