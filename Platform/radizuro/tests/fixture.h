// A store of its own per test: a temporary RADIZURO_DATA holding the server
// "local" with SYSDB and a small APPRIGHT, and a few accounts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "radizuro.h"
#include "schema.h"
#include "store.h"

namespace rdztest {

// Tables are numbered from 10000 in the order they stand here, so in SYSDB DBUSER is 10000,
// TABLESPACE 10001 and TABLES 10002. Tests hold these ids and the field offsets as plain numbers,
// so moving or resizing a table or field here means changing them too.
inline const char* kSysdbXml = R"(<?xml version="1.0" encoding="windows-1250"?>
<database name="SYSDB" number="19" version="1.0.0.0">
  <table name="DBUSER">
    <field name="NAME" type="c" length="32" key="u"/>
    <field name="PSW" type="c" length="32"/>
    <field name="ENABLED" type="c" length="1"/>
    <field name="USERID" type="l" key="u"/>
  </table>
  <table name="TABLESPACE">
    <field name="NAME" type="c" length="32" key="u"/>
    <field name="DBID" type="l" key="u"/>
    <field name="VERMAJOR" type="l"/>
    <field name="VERMINOR" type="l"/>
    <field name="VERSUB" type="l"/>
    <field name="VERBUILD" type="l"/>
  </table>
  <table name="TABLES">
    <field name="ID" type="l" key="d"/>
    <field name="TABLEID" type="l" key="u"/>
    <field name="TABNAME" type="c" length="32"/>
  </table>
  <table name="FIELDS">
    <field name="TABLEID" type="l" key="d"/>
    <field name="TSPNAME" type="c" length="32" key="d"/>
    <field name="TABNAME" type="c" length="32"/>
    <field name="FLDNAME" type="c" length="32"/>
    <field name="SQLTYPE" type="l"/>
    <field name="LENGTH" type="s"/>
    <field name="PRECISION" type="s"/>
  </table>
  <table name="FILEBLOBS">
    <field name="FB_ALIAS" type="c" length="32" key="u"/>
    <field name="FB_ID" type="l"/>
  </table>
  <counter name="SYSDB_TABLEID" table="TABLES" field="TABLEID"/>
</database>
)";

// Table ids: APPLICATION 10000, COMMANDS 10001, PARAMETERS 10002, RIGHTS 10003, ORDERS 10004.
inline const char* kAppXml = R"(<?xml version="1.0" encoding="windows-1250"?>
<database name="APPRIGHT" number="20" version="1.2.3.4">
  <table name="APPLICATION">
    <field name="APP_ID" type="l" key="u"/>
    <field name="APP_SHORTNAME" type="c" length="21" key="u"/>
    <row APP_ID="1" APP_SHORTNAME="DEMO"/>
  </table>
  <table name="COMMANDS">
    <field name="CMD_ID" type="l" key="u"/>
    <field name="APP_ID" type="l" key="d"/>
    <field name="CMD_CMD_ID" type="l"/>
    <field name="CMD_NAME" type="c" length="81"/>
    <field name="CMD_SHORTNAME" type="c" length="33"/>
    <field name="ICO_ID" type="l"/>
    <field name="CMD_ORDER" type="l"/>
    <field name="CMD_ENABLED" type="s"/>
    <field name="MON_ID" type="l"/>
    <field name="CMD_SHORTCUT" type="c" length="21"/>
    <key name="CMDUNIQUE" kind="u" fields="APP_ID CMD_CMD_ID CMD_SHORTNAME"/>
  </table>
  <table name="PARAMETERS">
    <field name="PRM_ID" type="l" key="u"/>
    <field name="CMD_ID" type="l" key="d"/>
    <field name="PRM_PAR_NAME" type="c" length="33"/>
    <field name="PRM_PAR_VALUE" type="c" length="256"/>
  </table>
  <table name="RIGHTS">
    <field name="APP_ID" type="l"/>
    <field name="APU_ID" type="l" key="d"/>
    <field name="CMD_ID" type="l" key="d"/>
    <key name="RIGHTS_PK" kind="u" fields="APP_ID APU_ID CMD_ID"/>
  </table>
  <table name="ORDERS">
    <field name="S" type="l" key="d"/>
    <field name="U" type="l" unsigned="1" key="d"/>
    <field name="TXT" type="c" length="8" key="d"/>
    <field name="A" type="l"/>
    <field name="B" type="l"/>
    <key name="AB" kind="d" fields="A B"/>
    <field name="F" type="F"/>
  </table>
  <counter name="APPRIGHT_COMMANDS" table="COMMANDS" field="CMD_ID"/>
</database>
)";

constexpr int32_t kApp = 20;
constexpr int32_t kSys = 19;
constexpr int32_t tApplication = 10000, tCommands = 10001, tParameters = 10002, tRights = 10003, tOrders = 10004;
// Record lengths are the sum of the field widths without padding: COMMANDS is
// 4+4+4+81+33+4+4+2+4+21 = 161. A key element adds no bytes, so ORDERS is 4+4+8+4+4+8 = 32.
constexpr uint32_t rlCommands = 161, rlParameters = 297, rlRights = 12, rlOrders = 32;
// Field ids: table index * 1000 + descriptor position.
constexpr int32_t fCmdId = 1000, fCmdAppId = 1001, fCmdUnique = 1010;
constexpr int32_t fPrmCmdId = 2001;
constexpr int32_t fRightsCmdId = 3002;
// A key element takes a descriptor position although it has no bytes: AB stands between B and F,
// so AB is 4005 and F is 4006.
constexpr int32_t fOrdS = 4000, fOrdU = 4001, fOrdTxt = 4002, fOrdAB = 4005, fOrdF = 4006;

// A record buffer with little-endian field setters.
struct Rec {
  std::vector<uint8_t> b;
  explicit Rec(uint32_t rl) : b(rl, 0) {}
  // The value goes through uint32_t so that the shifts are well defined for negative numbers: -1
  // is stored as four 0xFF bytes. Offsets are not checked, so off + 4 must lie within the record.
  Rec& I32(size_t off, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(u >> (8 * i));
    return *this;
  }
  Rec& U32(size_t off, uint32_t v) { return I32(off, static_cast<int32_t>(v)); }
  // Writes the text and one zero byte, s.size() + 1 bytes in all, and leaves the rest of the field
  // as it was. The caller keeps within the field: the 8 bytes of TXT take at most 7 characters.
  Rec& Text(size_t off, const std::string& s) {
    std::memcpy(b.data() + off, s.data(), s.size());
    b[off + s.size()] = 0;
    return *this;
  }
  // Copies the eight bytes of the double unchanged, so the sign of -0.0 and the bits of a NaN
  // reach the store.
  Rec& F64(size_t off, double d) {
    std::memcpy(b.data() + off, &d, 8);
    return *this;
  }
  int32_t GetI32(size_t off) const {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[off + i]) << (8 * i);
    return static_cast<int32_t>(u);
  }
  std::string GetText(size_t off) const { return std::string(reinterpret_cast<const char*>(b.data() + off)); }
  // The pointer is into the vector, so it must be taken again after another Rec is assigned to
  // this one. The record calls take the address of such a pointer and may write the row back
  // through it.
  void* ptr() { return b.data(); }
};

// Offsets 12 and 93 are CMD_NAME and CMD_SHORTNAME: three 4-byte integers come first, then 81
// bytes of name. The fields after CMD_SHORTNAME stay zero.
inline Rec Command(int32_t id, int32_t app, int32_t parent, const std::string& shortName) {
  Rec r(rlCommands);
  r.I32(0, id).I32(4, app).I32(8, parent).Text(12, "name " + shortName).Text(93, shortName);
  return r;
}
inline Rec Parameter(int32_t id, int32_t cmd, const std::string& name = "P") {
  Rec r(rlParameters);
  r.I32(0, id).I32(4, cmd).Text(8, name).Text(41, "value");
  return r;
}
inline Rec Right(int32_t app, int32_t apu, int32_t cmd) {
  Rec r(rlRights);
  r.I32(0, app).I32(4, apu).I32(8, cmd);
  return r;
}

// The record is zeroed first, so a text shorter than 32 characters ends in a zero byte. An empty
// server name logs on to "local".
inline RdzLogonRec Logon(const std::string& user, const std::string& password, const std::string& server = "") {
  RdzLogonRec r;
  std::memset(&r, 0, sizeof r);
  r.size = RDZ_LOGONREC_SIZE;
  r.version = 4;
  std::memcpy(r.user, user.data(), std::min<size_t>(user.size(), 32));
  std::memcpy(r.server, server.data(), std::min<size_t>(server.size(), 32));
  std::memcpy(r.password, password.data(), std::min<size_t>(password.size(), 32));
  r.timeout = 1;
  return r;
}

// Records of a result block, copied out and the block released.
inline std::vector<Rec> Records(void* block, uint32_t length, uint32_t rl) {
  std::vector<Rec> out;
  // The length is counted in bytes, so 200 bytes with rl 40 give five records; a remainder shorter
  // than rl is left out. rl must not be 0, or the loop would not advance.
  for (uint32_t off = 0; off + rl <= length; off += rl) {
    Rec r(rl);
    std::memcpy(r.b.data(), static_cast<uint8_t*>(block) + off, rl);
    out.push_back(r);
  }
  FreePtr_4(block);
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  std::string dir;
  std::vector<int32_t> handlers;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/rdztest-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Set before the first library call of the test, so that the handlers created later find this
    // directory.
    setenv("RADIZURO_DATA", dir.c_str(), 1);
    RdzTest_ClearFaults();
    auto store = rdz::store::Store::Create(dir, "local", rdz::schema::ParseSchemaText(kSysdbXml, "sysdb"), false);
    store->Load(rdz::schema::ParseSchemaText(kAppXml, "app"));
    // The first flag is true just for ADMIN, the account that may write SYSDB. The second is false
    // just for OFF, whose logon with the right password answers RDZ_USER_DISABLED.
    store->AddAccount("USER", "PW", false, true, 10);
    store->AddAccount("ADMIN", "SECRET", true, true, 10);
    store->AddAccount("OFF", "PW", false, false, 10);
  }

  void TearDown() override {
    // Handlers are freed while their data directory still exists. The result is ignored because a
    // test may already have freed one itself.
    for (int32_t h : handlers) FreeDbHandler_4(h);
    RdzTest_ClearFaults();
    // With an error_code, a removal that fails does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  int32_t NewHandler() {
    int32_t h = 0;
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void. The same holds for the other helpers that return a value.
    EXPECT_EQ(CreateDbHandler_4(&h), 0);
    handlers.push_back(h);
    return h;
  }

  // A logged-on handler with SYSDB and APPRIGHT open.
  int32_t User(const std::string& user = "USER", const std::string& pw = "PW") {
    int32_t h = NewHandler();
    RdzLogonRec r = Logon(user, pw);
    EXPECT_EQ(InitUserEx_8(h, &r), 0);
    EXPECT_EQ(OpenDbExA_16(h, kSys, "SYSDB", 0), 0);
    EXPECT_EQ(OpenDbExA_16(h, kApp, "APPRIGHT", 0), 0);
    return h;
  }
  int32_t Admin() { return User("ADMIN", "SECRET"); }

  // The record is taken by value because NewRec_20 writes the stored form back into the buffer;
  // the caller's Rec stays as it was. Tests that examine the written-back bytes call NewRec_20
  // directly.
  int32_t Insert(int32_t h, int32_t table, Rec r) {
    void* p = r.ptr();
    return NewRec_20(h, kApp, table, static_cast<uint32_t>(r.b.size()), &p);
  }
};

}  // namespace rdztest
