#pragma once
// One named transaction of a writer. It begins without failing on an open
// transaction: when one is already open the writer joins it and this object
// neither commits nor aborts. A transaction it began is ended once: by
// Commit or End, or aborted by the destructor when neither ran.
#include <string>

class DbDesc;
class RdzTable;

class MenuTransaction {
public:
    // Begins on the description; 10023 means joined, any other failure is raised.
    MenuTransaction(DbDesc& db, const std::string& name);
    // The same on the table's description (2011 for a table without one).
    MenuTransaction(RdzTable& table, const std::string& name);
    ~MenuTransaction();
    MenuTransaction(const MenuTransaction&) = delete;
    MenuTransaction& operator=(const MenuTransaction&) = delete;

    bool Begun() const { return db_ != nullptr; }
    // Commit only when begun; a failed commit is raised and not followed by
    // an abort, since the layer has closed the transaction already.
    void Commit() { End(true); }
    // Commit (true) or abort (false) a transaction this object began.
    void End(bool commit);

private:
    DbDesc* db_ = nullptr;  // set only when this object began the transaction
    bool ended_ = false;
};
