/*
 * Checks how a handler gets from created to logged on and which answer each refusal gives. A table
 * of accounts, passwords and server names covers the ordinary cases, each on a new handler;
 * further tests pass damaged records, unknown handlers and calls in the wrong order. A refused
 * logon leaves the handler usable, while a successful logon or Connect_8 rules out a later logon
 * on it.
 */
#include "fixture.h"

using namespace rdztest;

namespace {

struct LogonCase {
  const char* name;
  std::string user, password, server;
  int32_t expected;
};

class LogonTest : public StoreTest {};

// The two OFF rows fix the order of the checks: the password is compared first, so a wrong one
// never reveals that the account is disabled. A well-formed but unknown server name gives
// RDZ_E_NODB, one with a slash or a leading dot RDZ_E_ARG.
TEST_F(LogonTest, RefusalsAndAcceptance) {
  const LogonCase cases[] = {
      {"enabled account, right password", "USER", "PW", "", RDZ_OK},
      {"local named explicitly", "USER", "PW", "local", RDZ_OK},
      {"unknown user", "NOBODY", "PW", "", RDZ_UNKNOWN_USER},
      {"wrong password", "USER", "XX", "", RDZ_BAD_PASSWORD},
      {"disabled, right password", "OFF", "PW", "", RDZ_USER_DISABLED},
      {"disabled, wrong password", "OFF", "XX", "", RDZ_BAD_PASSWORD},
      {"lower-case password", "USER", "pw", "", RDZ_BAD_PASSWORD},
      {"lower-case user", "user", "PW", "", RDZ_UNKNOWN_USER},
      {"unknown server", "USER", "PW", "elsewhere", RDZ_E_NODB},
      {"server ../x", "USER", "PW", "../x", RDZ_E_ARG},
      {"server with a slash", "USER", "PW", "a/b", RDZ_E_ARG},
      {"server starting with a dot", "USER", "PW", ".hidden", RDZ_E_ARG},
  };
  for (const auto& c : cases) {
    // A new handler per case, because one that has logged on would answer RDZ_E_STATE to the next.
    int32_t h = NewHandler();
    RdzLogonRec r = Logon(c.user, c.password, c.server);
    EXPECT_EQ(InitUserEx_8(h, &r), c.expected) << c.name;
  }
}

TEST_F(LogonTest, MalformedRecords) {
  int32_t h = NewHandler();
  RdzLogonRec r = Logon("USER", "PW");
  std::memset(r.user, 'A', sizeof r.user);  // no zero byte
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_ARG);
  r = Logon("USER", "PW");
  std::memset(r.password, 'A', sizeof r.password);
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_ARG);
  r = Logon("USER", "PW");
  r.size = 250;
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_ARG);
  // A record that really is 250 bytes long is not read past its end.
  std::vector<uint8_t> shortRec(250);
  // The copy still holds size 250, and its heap block ends there, so a memory checker would report
  // a read beyond it.
  std::memcpy(shortRec.data(), &r, shortRec.size());
  EXPECT_EQ(InitUserEx_8(h, reinterpret_cast<const RdzLogonRec*>(shortRec.data())), RDZ_E_ARG);
  EXPECT_EQ(InitUserEx_8(h, nullptr), RDZ_E_ARG);
  // The handler stays created after every refusal and then logs on.
  r = Logon("USER", "XX");
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_BAD_PASSWORD);
  r = Logon("USER", "PW");
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_OK);
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_STATE);
}

TEST_F(LogonTest, HandlerChecks) {
  RdzLogonRec r = Logon("USER", "PW");
  EXPECT_EQ(InitUserEx_8(999999, &r), RDZ_E_HANDLER);
  EXPECT_EQ(InitUserEx_8(RDZ_NO_HANDLER, &r), RDZ_E_HANDLER);
  int32_t h = NewHandler();
  EXPECT_EQ(OpenDbExA_16(h, kSys, "SYSDB", 0), RDZ_E_STATE);
  // Connect_8 needs no account, but it does not count as a logon: opening a database still answers
  // RDZ_E_STATE, and so does a logon after it.
  EXPECT_EQ(Connect_8(h, ""), RDZ_OK);
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_E_STATE);
  EXPECT_EQ(OpenDbExA_16(h, kSys, "SYSDB", 0), RDZ_E_STATE);
  int32_t c = NewHandler();
  EXPECT_EQ(Connect_8(c, "nothere"), RDZ_E_NODB);
  EXPECT_EQ(Connect_8(c, nullptr), RDZ_E_ARG);
}

TEST_F(LogonTest, CallerRecordUnchanged) {
  int32_t h = NewHandler();
  RdzLogonRec r = Logon("USER", "PW");
  RdzLogonRec copy = r;
  EXPECT_EQ(InitUserEx_8(h, &r), RDZ_OK);
  // Compares all bytes of the record, so wiping the password or changing a name in place would
  // show.
  EXPECT_EQ(std::memcmp(&r, &copy, sizeof r), 0);
}

TEST_F(LogonTest, SetCode) {
  int32_t h = User();
  uint8_t code[300] = {1, 2, 3};
  EXPECT_EQ(SetCode_12(h, 3, code), RDZ_OK);
  EXPECT_EQ(SetCode_12(h, 0, nullptr), RDZ_OK);
  // The array has 300 bytes, so 256 is refused for its length alone. A null pointer is accepted
  // with length 0 and refused with length 1.
  EXPECT_EQ(SetCode_12(h, 256, code), RDZ_E_ARG);
  EXPECT_EQ(SetCode_12(h, 1, nullptr), RDZ_E_ARG);
}

}  // namespace
