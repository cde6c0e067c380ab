/*
 * Makes item and parameter records from a few values, reduces a raised KorExceptMenu to plain data
 * that can be compared, and opens the index containers of MenuItemHandler to the tests. Cmd and
 * Param supply the records; ProbeHandler then turns its indexes into a comparable value with Take,
 * or checks them against one another with ExpectConsistent. Calls of the two overridden operations
 * are logged while recording is true, and the flag starts as false, so it has to be set before the
 * calls of interest.
 */
#pragma once
// Building command trees for the tests, and a handler that shows its indexes
// and records the calls of its virtual operations.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MenuItemHndlr.h"
#include "Raised.h"

inline MenuItemRec Cmd(int id, int parent, const std::string& raw, int order = 1, uint16_t mask = 9)
{
    MenuItemRec rec;
    FillItemRec(rec, id, parent, -1, -1, order, raw, raw + " name", "");
    // Runs after FillItemRec, so both short-name fields end up with the split parts of raw,
    // whatever the fill left in them.
    SplitShortName(raw, rec.short_name, rec.short_name_param);
    UnpackFlags(mask, rec);
    return rec;
}

inline MenuParamRec Param(int prmId, int cmdId, const std::string& name, const std::string& value = "v")
{
    MenuParamRec rec;
    FillParamRec(rec, prmId, cmdId, name, value);
    return rec;
}

inline std::vector<int> Ids(const std::vector<MenuItemRec*>& list)
{
    std::vector<int> ids;
    for (const MenuItemRec* rec : list)
        ids.push_back(rec->cmd_id);
    return ids;
}

// What a KorExceptMenu raised by f carries; code 0 when nothing was raised.
struct MenuError {
    // A KorExceptMenu with code 0 and no arguments would compare equal to no exception.
    int32_t code = 0;
    std::vector<std::string> args;
    bool operator==(const MenuError&) const = default;
};

template <class F>
MenuError MenuRaised(F f)
{
    // Exceptions of unrelated types are not caught here and reach the test. The position checks
    // below use EXPECT, so a wrong position fails the test but the code and arguments are still
    // returned.
    auto e = Raised<KorExceptMenu>(f);
    if (!e)
        return {};
    EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\MenuItemHndlr");
    EXPECT_EQ(e->GetErrPos().function, "NULL");
    EXPECT_GT(e->GetErrPos().line, 0);
    return {e->GetErrorCode(), Args(*e)};
}

inline std::ostream& operator<<(std::ostream& os, const MenuError& e)
{
    os << e.code << " (";
    for (const auto& a : e.args)
        os << '"' << a << "\" ";
    return os << ')';
}

class ProbeHandler : public MenuItemHandler {
public:
    using MenuItemHandler::MenuItemHandler;

    struct Call {
        std::string what;
        int cmdId;
        // Holds dropRights for SetEnabled and throwIfMissing for RemoveItem.
        bool flag;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    bool recording = false;

    bool SetEnabled(MenuItemRec* rec, bool enable, bool dropRights) override
    {
        // Logged before the base class runs, so a call that raises is still recorded, and virtual
        // calls made from inside the base operation follow their caller in the list. A null record
        // is logged with id -1.
        if (recording)
            calls.push_back({enable ? "enable" : "disable", rec ? rec->cmd_id : -1, dropRights});
        return MenuItemHandler::SetEnabled(rec, enable, dropRights);
    }
    bool RemoveItem(int cmdId, bool throwIfMissing) override
    {
        if (recording)
            calls.push_back({"remove", cmdId, throwIfMissing});
        return MenuItemHandler::RemoveItem(cmdId, throwIfMissing);
    }

    // Every index as plain values: equal snapshots mean equal trees.
    struct Snapshot {
        // Records are reduced to ids and keys, so handlers owning different record objects can
        // compare equal. The vectors keep the iteration order of the indexes: the same children in
        // another order make snapshots differ.
        std::vector<int> byId, list;
        std::vector<std::pair<int, int>> byParent;
        std::vector<std::pair<std::string, int>> byName;
        std::vector<int> params;
        std::vector<std::pair<int, int>> paramsByCmd;
        std::vector<int> icons;
        std::vector<std::pair<int, std::string>> modules;
        bool operator==(const Snapshot&) const = default;
        friend void PrintTo(const Snapshot& s, std::ostream* os)
        {
            *os << "ids " << ::testing::PrintToString(s.byId) << " list " << ::testing::PrintToString(s.list)
                << " byParent " << ::testing::PrintToString(s.byParent) << " byName "
                << ::testing::PrintToString(s.byName) << " params " << ::testing::PrintToString(s.params)
                << " byCmd " << ::testing::PrintToString(s.paramsByCmd) << " icons "
                << ::testing::PrintToString(s.icons) << " modules " << ::testing::PrintToString(s.modules);
        }
    };
    Snapshot Take() const
    {
        Snapshot s;
        for (const auto& [id, rec] : itemsById)
            s.byId.push_back(id);
        for (const MenuItemRec* rec : itemList)
            s.list.push_back(rec->cmd_id);
        for (const auto& [parent, rec] : childrenByParent)
            s.byParent.emplace_back(parent, rec->cmd_id);
        for (const auto& [name, rec] : itemsByShortName)
            s.byName.emplace_back(name, rec->cmd_id);
        for (const auto& [id, prm] : paramsById)
            s.params.push_back(id);
        for (const auto& [cmd, prm] : paramsByCommand)
            s.paramsByCmd.emplace_back(cmd, prm->prm_id);
        for (const auto& [id, icon] : iconsById)
            s.icons.push_back(id);
        for (const auto& [id, name] : ModuleNameMap)
            s.modules.emplace_back(id, name);
        return s;
    }
    // Each record once in every index, under its own keys.
    void ExpectConsistent() const
    {
        // Equal sizes come first, because the loops below look at the entries present and would
        // not notice a missing one. A failed ASSERT leaves this method, not the calling test.
        ASSERT_EQ(itemList.size(), itemsById.size());
        ASSERT_EQ(childrenByParent.size(), itemsById.size());
        ASSERT_EQ(itemsByShortName.size(), itemsById.size());
        for (const auto& [parent, rec] : childrenByParent) {
            EXPECT_EQ(parent, rec->cmd_cmd_id);
            // Compares addresses: both indexes must point to the same record object, not to equal
            // copies. An id missing from itemsById makes at() throw.
            EXPECT_EQ(itemsById.at(rec->cmd_id), rec);
        }
        for (const auto& [name, rec] : itemsByShortName)
            EXPECT_EQ(name, rec->short_name);
        ASSERT_EQ(paramsByCommand.size(), paramsById.size());
        for (const auto& [cmd, prm] : paramsByCommand) {
            EXPECT_EQ(cmd, prm->cmd_id);
            EXPECT_EQ(paramsById.at(prm->prm_id), prm);
        }
    }
    const std::string& Language() const { return language; }
    void SetOpened(bool value) { opened = value; }
};
