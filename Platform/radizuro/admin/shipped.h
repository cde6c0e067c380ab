// The schema files shipped with the store, compiled into the tool.
#pragma once

#include <string_view>
#include <vector>

namespace rdz::admin {

struct ShippedFile {
  std::string_view name;   // sysdb, appright, appright-demo
  std::string_view text;
};

const std::vector<ShippedFile>& Shipped();

}  // namespace rdz::admin
