/*
 * Turns a small model of tables and fields into the byte image of a database description. A
 * TestImage holds TestTable entries, which in turn hold TestField entries; Build first collects
 * descriptors from them, working out offsets and indexes, and then writes header, file entries,
 * tables, fields, keys and names in that order. Fields and key components are numbered across the
 * whole image, not per table, so the order of tables and fields decides the numbers. ThreeTables
 * supplies a ready model.
 */
#pragma once
// Builds description images for tests, record by record.
#include "DbdRecords.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct TestField {
    TestField(std::string n, char t, int16_t len, char kind = 'n', int16_t f = 0,
              std::vector<std::string> comps = {})
        : name(std::move(n)), type(t), length(len), keyKind(kind), flags(f), components(std::move(comps))
    {
    }
    std::string name;
    char type;
    int16_t length;
    char keyKind;
    int16_t flags;
    std::vector<std::string> components;  // for 'k'
};

struct TestTable {
    TestTable(std::string n, std::vector<TestField> f, int16_t start = 8)
        : name(std::move(n)), fields(std::move(f)), dataStart(start)
    {
    }
    std::string name;
    std::vector<TestField> fields;
    int16_t dataStart;
};

struct TestImage {
    std::vector<TestTable> tables;
    int16_t files = 1;

    std::vector<uint8_t> Build() const
    {
        std::vector<TableDesc> tds;
        std::vector<FieldDesc> fds;
        std::vector<KeyDesc> kds;
        std::vector<std::string> names;
        for (size_t t = 0; t < tables.size(); ++t) {
            const TestTable& tt = tables[t];
            TableDesc td{};
            td.dataStart = tt.dataStart;
            td.firstField = static_cast<int16_t>(fds.size());
            int16_t place = tt.dataStart;
            // Image-wide index of this table's field 0; a component found at local position j gets
            // first + j. In ThreeTables, first is 14 for Orders, so AB's components B and A become
            // 16 and 15.
            size_t first = fds.size();
            for (const TestField& f : tt.fields) {
                FieldDesc fd{};
                fd.keyKind = f.keyKind;
                fd.type = f.type;
                fd.length = f.length;
                fd.table = static_cast<int16_t>(t);
                fd.flags = f.flags;
                // A 'k' field takes no room in the record: its offset is instead the index of its
                // first KeyDesc. ITEMKEY of ThreeTables uses entries 0 and 1, so AB starts at 2.
                if (f.type == 'k') {
                    fd.offset = static_cast<int16_t>(kds.size());
                    for (const std::string& c : f.components) {
                        KeyDesc kd{};
                        kd.keyField = static_cast<int16_t>(fds.size());
                        for (size_t j = 0; j < tt.fields.size(); ++j)
                            if (tt.fields[j].name == c)
                                kd.component = static_cast<int16_t>(first + j);
                        kds.push_back(kd);
                    }
                } else if (f.type == 'g') {
                    // A 'g' field marks the current position without moving it, so a field after
                    // it would start at the same offset.
                    fd.offset = place;
                } else {
                    fd.offset = place;
                    place = static_cast<int16_t>(place + f.length);
                }
                fds.push_back(fd);
            }
            // Start plus the lengths of the stored fields: USERS gives 8 + 4 + 21 = 33.
            td.recEnd = place;
            tds.push_back(td);
        }
        DbdHeader h{};
        h.fileCount = files;
        h.tableCount = static_cast<int16_t>(tds.size());
        h.fieldCount = static_cast<int16_t>(fds.size());
        h.keyCount = static_cast<int16_t>(kds.size());
        std::vector<uint8_t> out;
        // Descriptors are copied as raw memory, so the image has the host's byte order and the
        // structs' own layout.
        auto put = [&out](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            out.insert(out.end(), b, b + n);
        };
        put(&h, sizeof h);
        for (int16_t i = 0; i < files; ++i) {
            FileDesc f{};
            f.bytes[51] = 'd';
            put(&f, sizeof f);
        }
        for (const TableDesc& td : tds)
            put(&td, sizeof td);
        for (const FieldDesc& fd : fds)
            put(&fd, sizeof fd);
        for (const KeyDesc& kd : kds)
            put(&kd, sizeof kd);
        // The temporary string lives until put returns, and put has copied its bytes by then.
        // Names carry no length, just a closing line feed.
        for (const TestTable& t : tables)
            put((t.name + "\n").data(), t.name.size() + 1);
        for (const TestTable& t : tables)
            for (const TestField& f : t.fields)
                put((f.name + "\n").data(), f.name.size() + 1);
        return out;
    }
};

// Three tables; USERS at index 2 with ID and NAME.
inline TestImage ThreeTables()
{
    TestImage img;
    img.tables.push_back({"items",
                          {{"ITEM_ID", 'l', 4, 'u'},
                           {"CODE", 'c', 1},
                           {"TITLE", 'c', 21},
                           {"TITLE_U", 'c', 21, 'n', kFieldUnsigned},
                           {"QTY", 's', 2},
                           {"QTY_U", 's', 2, 'n', kFieldUnsigned},
                           {"COUNT", 'i', 4},
                           {"AMOUNT", 'l', 4},
                           {"AMOUNT_U", 'l', 4, 'n', kFieldUnsigned},
                           {"RATE", 'f', 4},
                           {"PRICE", 'F', 8},
                           {"ADDR", 'd', 4},
                           {"GROUP", 'g', 0},
                           {"ITEMKEY", 'k', 0, 'u', 0, {"TITLE", "ITEM_ID"}}}});
    img.tables.push_back({"Orders",
                          {{"ORDER_ID", 'l', 4, 'd'}, {"A", 'l', 4}, {"B", 'l', 4}, {"C5", 'c', 5},
                           {"AB", 'k', 0, 'u', 0, {"B", "A"}}}});
    img.tables.push_back({"USERS", {{"ID", 'l', 4, 'd'}, {"NAME", 'c', 21}}});
    return img;
}
