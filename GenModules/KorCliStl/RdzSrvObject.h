#pragma once
// Server objects of a table: handles whose copies share one block with the
// server id, so the object is made once, passed by value and dropped on the
// server when the last holder of the created object lets go.
#include <cstdint>
#include <memory>
#include <string>

class DbDesc;
class RdzTable;

struct SrvObjectBlock {
    int32_t serverId = -1;
    int16_t count = 0;   // holders of the created object; 0 until it is created
};

class RdzSrvObject {
public:
    RdzSrvObject() = default;
    explicit RdzSrvObject(DbDesc* owner);
    RdzSrvObject(const RdzSrvObject& other);
    RdzSrvObject& operator=(const RdzSrvObject& other);

    void Attach(DbDesc* owner);
    int32_t Create();
    int32_t Release();
    int32_t GetHandle() const { return block ? block->serverId : -1; }
    DbDesc* GetOwner() const;
    // Holders of the created object sharing this block (0: none, or not created).
    int16_t GetCount() const { return block ? block->count : 0; }

    virtual int32_t CreateOnServer(SrvObjectBlock& b) = 0;
    virtual int32_t DropOnServer(int32_t serverId) = 0;

protected:
    // Never destroyed through the base: each derived class releases its share
    // in its own destructor, while its DropOnServer still serves.
    ~RdzSrvObject() = default;
    SrvObjectBlock* Block() const { return block.get(); }

private:
    void Share(const RdzSrvObject& other);

    DbDesc* owner = nullptr;
    std::shared_ptr<SrvObjectBlock> block;
    bool counted = false;   // this holder is one of the block's count
};

class RdzBookmark : public RdzSrvObject {
public:
    RdzBookmark() = default;
    RdzBookmark(DbDesc* owner, const std::string& table);
    explicit RdzBookmark(const RdzTable& table);
    RdzBookmark(const RdzBookmark& other) = default;
    RdzBookmark& operator=(const RdzBookmark& other);
    ~RdzBookmark();

    void Attach(DbDesc* owner, const std::string& table);
    int32_t Create() { return RdzSrvObject::Create(); }
    const std::string& GetTableName() const { return tableName; }
    int32_t Mode0() { return Operation(0); }
    int32_t Mode1() { return Operation(1); }

    int32_t CreateOnServer(SrvObjectBlock& b) override;
    int32_t DropOnServer(int32_t serverId) override;

private:
    int32_t Operation(int32_t mode);
    std::string tableName;
};

class RdzCursor : public RdzSrvObject {
public:
    RdzCursor() = default;
    RdzCursor(DbDesc* owner, const std::string& table, const std::string& key);
    RdzCursor(const RdzTable& table, const std::string& key);
    RdzCursor(const RdzCursor& other) = default;
    RdzCursor& operator=(const RdzCursor& other);
    ~RdzCursor();

    void Attach(DbDesc* owner, const std::string& table, const std::string& key);
    int32_t Create() { return RdzSrvObject::Create(); }
    // Steps along the cursor's key: 0 when a record was reached, 10002 otherwise.
    int32_t Step(int32_t mode);
    const std::string& GetKeyName() const { return keyName; }
    const std::string& GetTableName() const { return tableName; }

    // A cursor keeps nothing on the server.
    int32_t CreateOnServer(SrvObjectBlock&) override { return 0; }
    int32_t DropOnServer(int32_t) override { return 0; }

private:
    std::string keyName;
    std::string tableName;
};
