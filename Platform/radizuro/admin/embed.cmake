# Writes OUT, a C++ source holding the bytes of each file of FILES (a
# ;-list of name=path) as rdz::admin::kShipped.
set(body "")
set(table "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(APPEND body "const char k_${id}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", std::string_view(k_${id}, ${size})},\n")
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from the shipped schema files; do not edit.
#include \"shipped.h\"

namespace rdz::admin {
namespace {
${body}}  // namespace

const std::vector<ShippedFile>& Shipped() {
  static const std::vector<ShippedFile> files = {
${table}  };
  return files;
}

}  // namespace rdz::admin
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
