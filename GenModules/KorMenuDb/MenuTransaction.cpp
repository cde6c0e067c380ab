/*
 * Binds a transaction to a scope; db_ stays null when the writer joined one, which turns both End
 * and the destructor into no-ops.
 */
#include "MenuTransaction.h"

#include "DbDesc.h"
#include "RdzTable.h"

MenuTransaction::MenuTransaction(DbDesc& db, const std::string& name)
{
    if (db.BeginTransaction(name, false))
        db_ = &db;
}

MenuTransaction::MenuTransaction(RdzTable& table, const std::string& name)
{
    if (table.BeginTransaction(name, false))
        db_ = table.GetDbDescPtr();
}

MenuTransaction::~MenuTransaction()
{
    if (!db_ || ended_)
        return;
    ended_ = true;
    // An abort that fails while the writer's exception passes is dropped.
    try {
        db_->EndTransaction(false);
    } catch (...) {
    }
}

void MenuTransaction::End(bool commit)
{
    if (!db_ || ended_)
        return;
    // Set before the call, so a commit that throws is not followed by an abort.
    ended_ = true;
    db_->EndTransaction(commit);
}
