#pragma once
// Helpers shared by the list members of the description.
#include "DbDesc.h"

#include <cstdint>

namespace dbdesc_detail {

// Index of a table with buffers, or 2002 (table) at the given line.
int32_t IndexOrRaise(const DbDesc& d, const char* table, int32_t line);
// Zeroes the table's record buffer.
void ClearBuffer(DbDesc& d, int32_t index);
// Copies record `position` of the table's current list into its record buffer.
void LoadRecord(DbDesc& d, int32_t index, int32_t position);
// Whole records in a list; 0 for a table without a record length.
int32_t CountOfList(const RecList& l);

}  // namespace dbdesc_detail
