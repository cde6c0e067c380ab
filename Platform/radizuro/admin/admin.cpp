// radizuro-admin: maintenance of a store, run as its owner.
#include "admin.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "radizuro.h"
#include "schema.h"
#include "shipped.h"
#include "store.h"

namespace rdz::admin {

namespace {

using schema::SchemaError;
using store::Store;
using store::StoreError;

// Scripts and the tests compare these numbers, and admin.h lists them as the contract of Run, so a
// new kind of failure should map onto one of them.
constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kBadInput = 2;
constexpr int kStoreFailure = 3;

// Help prints this to out with exit 0, and a usage error prints it to err after its message. It is
// kept by hand: a new option also needs an entry in kValueOptions or kFlagOptions and in the
// AllowOnly list of its command.
const char* const kUsageText =
    "usage: radizuro-admin [--data-dir DIR] [--server NAME] COMMAND ...\n"
    "  init [--force] [--sysdb FILE]\n"
    "  load FILE...\n"
    "  add-account USER PASSWORD [--admin] [--disabled] [--iterations N]\n"
    "  add-dbuser USER PASSWORD USERID [--disabled] [--scramble-key DIGITS]\n"
    "  add-user USER PASSWORD USERID [options of both]\n"
    "  set-param NAME VALUE | set-param NAME --file PATH\n"
    "  dump DATABASE TABLE\n"
    "  list\n"
    "  print-schema sysdb|appright|appright-demo\n"
    "  demo [--force]\n"
    "PASSWORD '-' reads one line from standard input; '--' ends the options.\n"
    "The scramble key defaults to RADIZURO_SCRAMBLE_KEY, else the built-in key.\n";

// A refusal of the tool itself, with its exit code.
struct Exit {
  int code;
  std::string message;
};

// Both helpers throw and do not return, so a function may end in a call to one of them without a
// return statement.
[[noreturn]] void Usage(const std::string& message) { throw Exit{kUsage, message}; }
[[noreturn]] void BadInput(const std::string& message) { throw Exit{kBadInput, message}; }

// Options with a value, and flags, by name.
struct Args {
  // Element 0 is the command word and the arguments start at 1. Run refuses an empty list before
  // any command sees it.
  std::vector<std::string> positional;
  // Keys keep their leading dashes, as in "--file".
  std::map<std::string, std::string> values;
  std::set<std::string> flags;

  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  // An option that was not given yields nullopt, while "--sysdb=" yields an empty string, so
  // callers can tell the two apart.
  std::optional<std::string> Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// Membership here decides whether ParseArgs consumes the next argument. An option listed in the
// wrong set would swallow the command or leave its value among the positionals.
const std::set<std::string> kValueOptions = {"--data-dir", "--server",     "--sysdb",
                                             "--iterations", "--scramble-key", "--file"};
const std::set<std::string> kFlagOptions = {"--force", "--admin", "--disabled"};

// Sorts the arguments in one pass, and options may stand before or after the command. A lone "-"
// is too short for an option and stays positional, which Credential relies on. Whether an option
// suits the command is left to AllowOnly.
Args ParseArgs(const std::vector<std::string>& argv) {
  Args a;
  bool optionsEnded = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s == "--" && !optionsEnded) {
      optionsEnded = true;  // what follows is arguments, even when it starts with --
    } else if (!optionsEnded && s.size() > 2 && s.rfind("--", 0) == 0) {
      std::string name = s, value;
      // The split is at the first '=', so a value may itself hold one: "--file=a=b" gives the name
      // --file and the value a=b.
      size_t eq = s.find('=');
      bool inline_value = eq != std::string::npos;
      if (inline_value) {
        name = s.substr(0, eq);
        value = s.substr(eq + 1);
      }
      if (kValueOptions.count(name)) {
        if (!inline_value) {
          if (i + 1 >= argv.size()) Usage(name + " needs a value");
          // The next argument is taken whatever it looks like, even when it starts with dashes.
          // Stepping i keeps the loop from reading it again.
          value = argv[++i];
        }
        // A second value is refused instead of silently replacing the first. Repeating a flag is
        // harmless, since flags form a set.
        if (a.values.count(name)) Usage(name + " given twice");
        a.values[name] = value;
      } else if (kFlagOptions.count(name) && !inline_value) {
        a.flags.insert(name);
      } else {
        // A flag written with a value, such as "--force=1", also ends here.
        Usage("unknown option " + s);
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Refuses options that ParseArgs knows but this command does not use. --data-dir and --server go
// with every command that calls this. Commands call it first, so a misplaced option fails before a
// store is opened or created.
void AllowOnly(const Args& a, std::initializer_list<const char*> allowed) {
  std::set<std::string> ok = {"--data-dir", "--server"};
  for (const char* o : allowed) ok.insert(o);
  for (const auto& [name, value] : a.values)
    if (!ok.count(name)) Usage("option " + name + " does not go with " + a.positional[0]);
  for (const std::string& name : a.flags)
    if (!ok.count(name)) Usage("option " + name + " does not go with " + a.positional[0]);
}

void Arity(const Args& a, size_t min, size_t max) {
  // Run guarantees at least the command word, so the subtraction cannot wrap below zero.
  size_t n = a.positional.size() - 1;
  if (n < min || n > max) Usage("wrong number of arguments for " + a.positional[0]);
}

// Changes a to z alone, independent of the locale. Bytes from 0x80 up pass unchanged, where
// toupper could alter them.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// USER and PASSWORD go upper case, as the client sends them.
std::string Credential(const std::string& given, const char* what, std::istream& in) {
  // The dash stands for standard input when the value is a password; a user named "-" is taken
  // literally. Only one line is read, and a carriage return left by a CRLF line end is dropped so
  // that it does not become part of the password.
  std::string v = given;
  if (std::string_view(what) == "password" && given == "-") {
    if (!std::getline(in, v)) BadInput("no password on standard input");
    if (!v.empty() && v.back() == '\r') v.pop_back();
  }
  // The limit applies after reading and counts bytes, not characters: 31 pass and 32 are refused.
  if (v.empty() || v.size() >= 32) BadInput(std::string(what) + " must be 1-31 bytes");
  return UpperAscii(v);
}

// Accepts plain decimal with an optional minus sign, from lo up to INT32_MAX. A plus sign, spaces
// or trailing letters are refused, so "1x" is not read as 1.
int32_t Int32(const std::string& text, const char* what, int64_t lo) {
  int64_t v = 0;
  size_t digits = text.size() - ((!text.empty() && text[0] == '-') ? 1 : 0);
  // At most ten digits can never overflow the 64-bit parse. "2147483648" passes this test and is
  // then refused by the range check, while an empty text or a lone "-" has no digits and fails
  // here.
  bool ok = digits > 0 && digits <= 10 && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos;
  if (ok) v = std::strtoll(text.c_str(), nullptr, 10);
  if (!ok || v < lo || v > INT32_MAX) BadInput(std::string("bad ") + what + " \"" + text + "\"");
  return static_cast<int32_t>(v);
}

// The search needs no return after the loop, because BadInput throws for an unknown name.
std::string_view ShippedText(std::string_view name) {
  for (const ShippedFile& f : Shipped())
    if (f.name == name) return f.text;
  BadInput("no shipped schema \"" + std::string(name) + "\" (sysdb, appright, appright-demo)");
}

// What a command needs besides its arguments. The streams are references to those handed to Run,
// so a Context must not outlive that call.
struct Context {
  std::string dir;
  std::string server;
  std::string scrambleKey;
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
};

// Turns a StoreError from opening into exit 3 whatever its status. Left alone, a status that
// IsBadInput accepts would come out of Run as exit 2.
std::unique_ptr<Store> OpenStore(const Context& c) {
  try {
    return Store::Open(c.dir, c.server);
  } catch (const StoreError& e) {
    throw Exit{kStoreFailure, e.what()};
  }
}

// Runs body inside one store transaction: all or nothing.
template <typename F>
void InTransaction(Store& s, F body) {
  // Begin stands outside the try: when it fails there is no transaction to roll back.
  s.Begin();
  try {
    body();
    // A failing commit also lands in the handler and is rolled back.
    s.Commit();
  } catch (...) {
    try {
      // An error from the rollback is swallowed, so the rethrow below passes on the first failure,
      // which tells the user what went wrong.
      s.Rollback();
    } catch (...) {
    }
    throw;
  }
}

// Returns the schema from --sysdb, or the shipped one, after checking that it really describes
// SYSDB. Callers run this before CreateStore, so a wrong file given together with --force fails
// while the old store is still in place.
schema::Database SysdbSchema(const Args& a) {
  schema::Database db;
  if (auto file = a.Value("--sysdb")) db = schema::ParseSchemaFile(*file);
  else db = schema::ParseSchemaText(ShippedText("sysdb"), "sysdb.xml");
  // Both name and number must match, and the error carries the position of the database element.
  if (db.name != "SYSDB" || db.number != schema::kSysdbNumber)
    throw SchemaError(db.pos, "a SYSDB schema names the database SYSDB with the number 19");
  return db;
}

std::unique_ptr<Store> CreateStore(const Context& c, const schema::Database& sysdb, bool force) {
  try {
    return Store::Create(c.dir, c.server, sysdb, force);
  } catch (const StoreError& e) {
    // An existing store is exit 3 here with a hint about --force. Without this case IsBadInput
    // would make it exit 2. Other errors go on to Run unchanged.
    if (e.status() == RDZ_E_EXISTS) throw Exit{kStoreFailure, std::string(e.what()) + " (--force replaces it)"};
    throw;
  }
}

struct UserOptions {
  bool admin = false;
  bool enabled = true;
  int32_t iterations = store::kDefaultIterations;
};

// Options that were not given keep the defaults of UserOptions. The lowest iteration count
// accepted is 1.
UserOptions ReadUserOptions(const Args& a) {
  UserOptions o;
  o.admin = a.Flag("--admin");
  o.enabled = !a.Flag("--disabled");
  if (auto n = a.Value("--iterations")) o.iterations = Int32(*n, "iteration count", 1);
  return o;
}

void AddDbUser(Store& s, const Context& c, const std::string& user, const std::string& password, bool enabled,
               int32_t userId) {
  // Name and password are scrambled with the same key, in contrast to AddAccount, which gets them
  // as typed but upper-cased. Since the name is stored scrambled, a duplicate is recognised only
  // among names written with the same key.
  s.AddDbUser(schema::Scrambled(user, c.scrambleKey), schema::Scrambled(password, c.scrambleKey), enabled, userId);
}

int Init(const Context& c, const Args& a) {
  AllowOnly(a, {"--force", "--sysdb"});
  Arity(a, 0, 0);
  // The schema is parsed and checked before the store is touched.
  schema::Database sysdb = SysdbSchema(a);
  auto s = CreateStore(c, sysdb, a.Flag("--force"));
  c.out << "created " << s->Path() << "\n";
  return kDone;
}

// Statuses that trace back to what the user typed or put in a file, and so mean exit 2; the rest
// mean exit 3. LoadFiles and Run both decide by this.
bool IsBadInput(int32_t status) {
  return status == RDZ_E_ARG || status == RDZ_E_EXISTS || status == RDZ_DUPLICATE || status == RDZ_E_NODB;
}

// Loads the files in the order given inside one transaction, so a later file may add rows to a
// database that an earlier one defines, and a failure in the last file undoes them all.
void LoadFiles(Store& s, const std::vector<schema::Database>& files) {
  InTransaction(s, [&] {
    for (const schema::Database& f : files) {
      try {
        s.Load(f);
      } catch (const StoreError& e) {
        // A store failure keeps its status, and so its exit code, and gains the file name.
        if (!IsBadInput(e.status())) throw StoreError(e.status(), f.file + ": " + e.what());
        throw SchemaError(f.pos, e.what());  // a name or number taken, a duplicate row
      }
    }
  });
}

int Load(const Context& c, const Args& a) {
  AllowOnly(a, {});
  if (a.positional.size() < 2) Usage("load needs at least one file");
  std::vector<schema::Database> files;
  // All files are parsed before the store is opened, so a syntax error in the last one costs
  // nothing and is reported even when there is no store.
  for (size_t i = 1; i < a.positional.size(); ++i) files.push_back(schema::ParseSchemaFile(a.positional[i]));
  auto s = OpenStore(c);
  LoadFiles(*s, files);
  c.out << "loaded " << files.size() << " file" << (files.size() == 1 ? "" : "s") << "\n";
  return kDone;
}

int AddAccount(const Context& c, const Args& a) {
  AllowOnly(a, {"--admin", "--disabled", "--iterations"});
  Arity(a, 2, 2);
  // Credentials and options are checked before the store is opened, so bad input gives exit 2 even
  // where the store is missing. The other commands that add users keep the same order.
  std::string user = Credential(a.positional[1], "user", c.in);
  std::string password = Credential(a.positional[2], "password", c.in);
  UserOptions o = ReadUserOptions(a);
  auto s = OpenStore(c);
  InTransaction(*s, [&] { s->AddAccount(user, password, o.admin, o.enabled, o.iterations); });
  c.out << "account " << user << " added\n";
  return kDone;
}

int AddDbUserCommand(const Context& c, const Args& a) {
  AllowOnly(a, {"--disabled", "--scramble-key"});
  Arity(a, 3, 3);
  std::string user = Credential(a.positional[1], "user", c.in);
  std::string password = Credential(a.positional[2], "password", c.in);
  // The full signed range is allowed, so a negative USERID passes.
  int32_t userId = Int32(a.positional[3], "USERID", INT32_MIN);
  auto s = OpenStore(c);
  InTransaction(*s, [&] { AddDbUser(*s, c, user, password, !a.Flag("--disabled"), userId); });
  c.out << "dbuser " << user << " (" << userId << ") added\n";
  return kDone;
}

int AddUser(const Context& c, const Args& a) {
  AllowOnly(a, {"--admin", "--disabled", "--iterations", "--scramble-key"});
  Arity(a, 3, 3);
  std::string user = Credential(a.positional[1], "user", c.in);
  std::string password = Credential(a.positional[2], "password", c.in);
  int32_t userId = Int32(a.positional[3], "USERID", INT32_MIN);
  UserOptions o = ReadUserOptions(a);
  auto s = OpenStore(c);
  // One transaction covers both records: when the USERID is taken, the account added a step
  // earlier is rolled back too. --disabled applies to both.
  InTransaction(*s, [&] {
    s->AddAccount(user, password, o.admin, o.enabled, o.iterations);
    AddDbUser(*s, c, user, password, o.enabled, userId);
  });
  c.out << "user " << user << " (" << userId << ") added\n";
  return kDone;
}

int SetParam(const Context& c, const Args& a) {
  AllowOnly(a, {"--file"});
  std::string value;
  // With --file the name is the sole argument; otherwise the value must follow it.
  if (auto file = a.Value("--file")) {
    Arity(a, 1, 1);
    // Binary mode and a raw byte copy keep line ends and control bytes as they are in the file.
    std::ifstream in(*file, std::ios::binary);
    if (!in) BadInput(*file + ": cannot open the file");
    value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) BadInput(*file + ": cannot read the file");
  } else {
    Arity(a, 2, 2);
    value = a.positional[2];
  }
  const std::string& name = a.positional[1];
  if (!schema::ValidLongName(name)) BadInput("bad parameter name (1-63 printable bytes)");
  // Programs get the value back as a zero-terminated string, which would end at such a byte.
  if (value.find('\0') != std::string::npos) BadInput("a parameter value cannot hold a zero byte");
  // Exactly 1048576 bytes still pass; one more is refused.
  if (value.size() > (1u << 20)) BadInput("a parameter value is at most 1 MiB");
  auto s = OpenStore(c);
  InTransaction(*s, [&] { s->SetParam(name, value); });
  c.out << "parameter " << name << " set\n";
  return kDone;
}

int Dump(const Context& c, const Args& a) {
  AllowOnly(a, {});
  Arity(a, 2, 2);
  auto s = OpenStore(c);
  std::vector<std::string> lines;
  try {
    // The rows are collected before the first is printed, so a failing dump leaves no partial
    // output.
    lines = s->Dump(a.positional[1], a.positional[2]);
  } catch (const StoreError& e) {
    if (e.status() == RDZ_E_NODB || e.status() == RDZ_E_ARG) BadInput(e.what());
    throw;
  }
  for (const std::string& l : lines) c.out << l << "\n";
  return kDone;
}

// Bytes below 0x20 and from 0x7F up as \xNN, so names print on one line.
std::string Printable(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: as a signed char 0xE1 would be negative and its shift no valid
  // index into hex. Here it becomes \xE1.
  for (unsigned char ch : s) {
    // The backslash is escaped too, as \x5C, so that a name containing the text \x09 cannot be
    // confused with a tab.
    if (ch < 0x20 || ch >= 0x7F || ch == '\\') {
      out += "\\x";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Prints the store section by section, in the order the store returns the entries. Names of
// dbusers are unscrambled with the current key, so entries written with another key come out as
// other text, which Printable still keeps on one line.
int List(const Context& c, const Args& a) {
  AllowOnly(a, {"--scramble-key"});
  Arity(a, 0, 0);
  auto s = OpenStore(c);
  c.out << "store " << s->Path() << "\n";
  c.out << "databases:\n";
  for (const store::DatabaseInfo& d : s->Databases()) {
    c.out << "  " << d.number << "\t" << d.name << "\n";
    for (const store::TableInfo& t : d.tables) c.out << "    " << t.name << "\t" << t.rows << " rows\n";
  }
  c.out << "counters:\n";
  for (const store::CounterInfo& k : s->Counters()) c.out << "  " << Printable(k.name) << "\t" << k.last << "\n";
  c.out << "parameters:\n";
  for (const std::string& p : s->ParamNames()) c.out << "  " << Printable(p) << "\n";
  c.out << "accounts:\n";
  for (const store::AccountInfo& u : s->Accounts())
    c.out << "  " << Printable(u.name) << "\t" << (u.enabled ? "enabled" : "disabled") << (u.admin ? "\tadmin" : "")
          << "\n";
  c.out << "dbusers:\n";
  for (const store::DbUserInfo& u : s->DbUsers())
    c.out << "  " << u.userId << "\t" << Printable(schema::Unscrambled(u.name, c.scrambleKey)) << "\t"
          << (u.enabled ? "enabled" : "disabled") << "\n";
  return kDone;
}

int PrintSchema(const Context& c, const Args& a) {
  AllowOnly(a, {});
  Arity(a, 1, 1);
  // Needs no store and adds no newline, so redirected output is the schema text itself and can be
  // given to load.
  c.out << ShippedText(a.positional[1]);
  return kDone;
}

int Demo(const Context& c, const Args& a) {
  AllowOnly(a, {"--force", "--scramble-key"});
  Arity(a, 0, 0);
  // All three schemas are parsed before CreateStore, as --force may replace an existing store.
  std::vector<schema::Database> files = {
      schema::ParseSchemaText(ShippedText("appright"), "appright.xml"),
      schema::ParseSchemaText(ShippedText("appright-demo"), "appright-demo-rows.xml")};
  schema::Database sysdb = schema::ParseSchemaText(ShippedText("sysdb"), "sysdb.xml");
  auto s = CreateStore(c, sysdb, a.Flag("--force"));
  InTransaction(*s, [&] {
    // The order matters: the first file defines the tables that the rows of the second go into.
    for (const schema::Database& f : files) s->Load(f);
    // The account uses the default iteration count, and its dbuser gets USERID 1.
    s->AddAccount("DEMO", "DEMO", false, true);
    AddDbUser(*s, c, "DEMO", "DEMO", true, 1);
  });
  c.out << "Demo store: " << s->Path() << "\n"
        << "Server: " << c.server << "\n"
        << "Account: DEMO, password DEMO (a demo-only password; never use it for real data)\n"
        << "Databases: SYSDB 19, APPRIGHT 20 (with the application DEMO)\n";
  // "local" is also the name Run uses when --server is absent.
  if (c.server == "local")
    c.out << "An alias reaches this store when its \"server\" value is empty or \"local\".\n";
  else
    c.out << "An alias reaches this store when its \"server\" value is \"" << c.server << "\".\n";
  return kDone;
}

}  // namespace

// Parses the arguments, settles the directory, server and key, then hands over to one command.
// Failures anywhere below arrive as exceptions and become a message on err and an exit code here,
// so commands return kDone or throw.
int Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, std::istream& in) {
  try {
    Args a = ParseArgs(argv);
    if (a.positional.empty()) Usage("no command");
    Context c{a.Value("--data-dir").value_or(store::DataDir()), a.Value("--server").value_or("local"), "", out, err, in};
    if (c.dir.empty()) Usage("--data-dir needs a directory");
    if (!store::ValidServerName(c.server)) BadInput("bad server name \"" + c.server + "\"");
    // The option wins over the environment, and the environment over the built-in key; an empty
    // variable counts as unset. The result is checked for every command, so a malformed variable
    // stops even one that does not scramble anything.
    if (auto key = a.Value("--scramble-key")) c.scrambleKey = *key;
    else if (const char* env = std::getenv("RADIZURO_SCRAMBLE_KEY"); env && *env) c.scrambleKey = env;
    else c.scrambleKey = schema::kDefaultScrambleKey;
    if (!schema::ValidScrambleKey(c.scrambleKey)) BadInput("the scramble key must be decimal digits");

    const std::string& cmd = a.positional[0];
    if (cmd == "init") return Init(c, a);
    if (cmd == "load") return Load(c, a);
    if (cmd == "add-account") return AddAccount(c, a);
    if (cmd == "add-dbuser") return AddDbUserCommand(c, a);
    if (cmd == "add-user") return AddUser(c, a);
    if (cmd == "set-param") return SetParam(c, a);
    if (cmd == "dump") return Dump(c, a);
    if (cmd == "list") return List(c, a);
    if (cmd == "print-schema") return PrintSchema(c, a);
    if (cmd == "demo") return Demo(c, a);
    if (cmd == "help" || cmd == "--help") {
      out << kUsageText;
      return kDone;
    }
    // Throws into the handler below, so no path leaves the try block without a result.
    Usage("unknown command " + cmd);
  } catch (const Exit& e) {
    err << "radizuro-admin: " << e.message << "\n";
    if (e.code == kUsage) err << kUsageText;
    return e.code;
  } catch (const SchemaError& e) {
    // Printed without the program name, so the line starts with the file and position of the
    // error.
    err << e.what() << "\n";
    return kBadInput;
  } catch (const StoreError& e) {
    err << "radizuro-admin: " << e.what() << "\n";
    // Reached by errors a command let through, such as a duplicate user, which is exit 2.
    return IsBadInput(e.status()) ? kBadInput : kStoreFailure;
  } catch (const std::bad_alloc&) {
    // Must stand before the handler for std::exception, which would catch it as well.
    err << "radizuro-admin: out of memory\n";
    return kStoreFailure;
  } catch (const std::exception& e) {
    err << "radizuro-admin: " << e.what() << "\n";
    return kStoreFailure;
  }
}

}  // namespace rdz::admin
