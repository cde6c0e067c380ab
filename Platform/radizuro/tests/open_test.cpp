/*
 * Checks opening databases, the binary description of a database, the catalogue rows in SYSDB and
 * the symbols the library exports. Opening is counted per handler, so a database opened on one is
 * still closed to another. The description is decoded with small little-endian readers that share
 * no code with the library, so a change of its layout shows here. The export test compares the
 * label list of the header with the built library in both directions.
 */
#include <dlfcn.h>

#include <set>

#include "fixture.h"

using namespace rdztest;

// Defined in a C source file, so it needs C linkage to be found by the linker.
extern "C" int RdzCHeaderExports(void);

namespace {

class OpenTest : public StoreTest {};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Goes through the unsigned value so that bytes FF FF read as -1.
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
// Each byte is widened to uint32_t before the shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

TEST_F(OpenTest, OpenRules) {
  int32_t h = NewHandler();
  RdzLogonRec r = Logon("USER", "PW");
  ASSERT_EQ(InitUserEx_8(h, &r), 0);
  void* img = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(GetDbDescription_16(h, kSys, &img, &len), RDZ_E_NOTOPEN);
  EXPECT_EQ(OpenDbExA_16(h, kSys, "SYSDB", 0), RDZ_OK);
  // Names are compared without regard to case; otherwise "sysdb" would answer RDZ_E_NODB like the
  // mismatched name on the next line.
  EXPECT_EQ(OpenDbExA_16(h, kSys, "sysdb", 0), RDZ_ALREADY_OPEN);
  EXPECT_EQ(OpenDbExA_16(h, kApp, "SYSDB", 0), RDZ_E_NODB);
  EXPECT_EQ(OpenDbExA_16(h, 77, "", 0), RDZ_E_NODB);
  EXPECT_EQ(OpenDbExA_16(h, kApp, "", 1), RDZ_E_ARG);
  EXPECT_EQ(OpenDbExA_16(h, kApp, nullptr, 0), RDZ_E_ARG);
  // An empty name opens the database by its number alone.
  EXPECT_EQ(OpenDbExA_16(h, kApp, "", 0), RDZ_OK);

  // A second handler has not opened APPRIGHT.
  int32_t other = NewHandler();
  ASSERT_EQ(InitUserEx_8(other, &r), 0);
  EXPECT_EQ(GetDbDescription_16(other, kApp, &img, &len), RDZ_E_NOTOPEN);
  Rec c = Command(1, 1, 0, "X");
  void* p = c.ptr();
  EXPECT_EQ(FindRec_20(other, kApp, tCommands, rlCommands, &p), RDZ_E_NOTOPEN);

  // Table and record length checks.
  EXPECT_EQ(FindRec_20(h, kApp, 10005, rlCommands, &p), RDZ_E_ID);
  EXPECT_EQ(FindRec_20(h, kApp, -1, rlCommands, &p), RDZ_E_ID);
  EXPECT_EQ(FindRec_20(h, kApp, tCommands, rlCommands - 1, &p), RDZ_E_ARG);
}

// A reader of the image written from the dictionary layout.
TEST_F(OpenTest, DescriptionImage) {
  int32_t h = User();
  void* block = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(GetDbDescription_16(h, kApp, &block, &len), RDZ_OK);
  // Copied out first so that the block can be released before the checks, some of which leave the
  // test early.
  std::vector<uint8_t> img(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + len);
  EXPECT_EQ(FreePtr_4(block), RDZ_OK);
  ASSERT_GE(img.size(), 22u);
  EXPECT_EQ(std::memcmp(img.data(), "RDZ1", 4), 0);
  int files = I16(&img[8]), tables = I16(&img[10]), fields = I16(&img[12]);
  EXPECT_EQ(I16(&img[14]), 0);
  EXPECT_EQ(I16(&img[16]), 0);
  EXPECT_EQ(I16(&img[18]), 0);
  int keys = I16(&img[20]);
  EXPECT_EQ(files, 5);
  EXPECT_EQ(tables, 5);
  // The sections follow each other without gaps: a 22-byte header, then entries of 60, 12, 20 and
  // 8 bytes. With five files and five tables, tableAt is 22 + 300 = 322 and fieldAt is 322 + 60 =
  // 382.
  size_t fileAt = 22, tableAt = fileAt + 60 * files, fieldAt = tableAt + 12 * tables, keyAt = fieldAt + 20 * fields;
  size_t namesAt = keyAt + 8 * keys;
  // Stops before the reads below could run past a truncated image.
  ASSERT_LE(namesAt, img.size());
  const uint8_t* f1 = &img[fileAt + 60];
  EXPECT_STREQ(reinterpret_cast<const char*>(f1), "APPRIGHT.COMMANDS");
  EXPECT_EQ(f1[51], 'd');
  EXPECT_EQ(I32(f1 + 52), kApp);
  EXPECT_EQ(I16(f1 + 56), 1);
  // COMMANDS: dataStart 8, RL 161.
  const uint8_t* t1 = &img[tableAt + 12];
  EXPECT_EQ(I16(t1 + 4), 8);
  EXPECT_EQ(I16(t1 + 2) - I16(t1 + 4), 161);
  int first = I16(t1 + 6);
  // Field 1000 = CMD_ID (u, l), 1010 = CMDUNIQUE ('k' with three KeyDesc records).
  const uint8_t* cmdId = &img[fieldAt + 20 * first];
  EXPECT_EQ(cmdId[0], 'u');
  EXPECT_EQ(cmdId[1], 'l');
  EXPECT_EQ(I16(cmdId + 14), 8);
  EXPECT_EQ(I16(cmdId + 16), 1);
  const uint8_t* uk = &img[fieldAt + 20 * (first + 10)];
  EXPECT_EQ(uk[1], 'k');
  EXPECT_EQ(uk[0], 'u');
  int k = I16(uk + 14);
  std::vector<int> comps;
  // The first word of a KeyDesc names the descriptor it belongs to, the second a component. The
  // walk ends when the owner changes; APP_ID, CMD_CMD_ID and CMD_SHORTNAME are positions 1, 2 and
  // 4 of COMMANDS.
  for (int i = k; i < keys && I16(&img[keyAt + 8 * i]) == first + 10; ++i) comps.push_back(I16(&img[keyAt + 8 * i + 2]));
  EXPECT_EQ(comps, (std::vector<int>{first + 1, first + 2, first + 4}));
  // Names: upper case, each followed by byte 10.
  std::vector<std::string> names;
  std::string cur;
  for (size_t i = namesAt; i < img.size(); ++i) {
    if (img[i] == 10) {
      names.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(img[i]);
    }
  }
  // Table names come first and descriptor names after them, so descriptor i is names[tables + i].
  ASSERT_EQ(names.size(), static_cast<size_t>(tables + fields));
  EXPECT_EQ(names[1], "COMMANDS");
  EXPECT_EQ(names[tables + first], "CMD_ID");
  EXPECT_EQ(names[tables + first + 10], "CMDUNIQUE");
}

TEST_F(OpenTest, CatalogueRows) {
  int32_t h = User();
  // TABLESPACE row of APPRIGHT by its upper-case name, with the version.
  Rec ts(52);
  ts.Text(0, "APPRIGHT");
  void* p = ts.ptr();
  ASSERT_EQ(FindRec_20(h, kSys, 10001, 52, &p), RDZ_OK);
  EXPECT_EQ(ts.GetI32(32), kApp);
  EXPECT_EQ(ts.GetI32(36), 1);
  EXPECT_EQ(ts.GetI32(48), 4);
  // One TABLES row per table of APPRIGHT.
  Rec t(40);
  // The ID column of TABLES holds the database number, and 2000 is its field id, so this lists the
  // tables of database 20.
  t.I32(0, kApp);
  // Going in, the length is that of the probe record; coming back, it is that of the whole answer.
  uint32_t len = 40;
  void* result = nullptr;
  p = t.ptr();
  ASSERT_EQ(FindList_28(h, &len, &p, &result, kSys, 10002, 2000), RDZ_OK);
  EXPECT_EQ(Records(result, len, 40).size(), 5u);
}

TEST_F(OpenTest, ExportsOnly) {
  void* lib = dlopen(RADIZURO_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  std::set<std::string> labels;
#define RDZ_LABEL(label, params) labels.insert(#label);
  RDZ_EXPORTS(RDZ_LABEL)
#undef RDZ_LABEL
  EXPECT_EQ(labels.size(), 87u);
  EXPECT_EQ(RdzCHeaderExports(), 87);  // the header also compiles as C
  for (const auto& l : labels) EXPECT_NE(dlsym(lib, l.c_str()), nullptr) << l;
  dlclose(lib);
  // The dynamic symbol table holds the labels and the test controls only.
  std::string cmd = std::string("nm -D --defined-only ") + RADIZURO_LIB_PATH;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int count = 0;
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The symbol name is the last column of an nm line; a version suffix after '@' is cut off
    // next.
    std::string name = s.substr(s.rfind(' ') + 1);
    if (name.find('@') != std::string::npos) name = name.substr(0, name.find('@'));
    if (name.empty()) continue;
    ++count;
    EXPECT_TRUE(labels.count(name) || name.rfind("RdzTest_", 0) == 0) << name;
  }
  pclose(f);
  // The test controls are counted as well, so the total may exceed 87.
  EXPECT_GE(count, 87);
}

}  // namespace
