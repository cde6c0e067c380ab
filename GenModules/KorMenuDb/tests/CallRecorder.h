#pragma once
// Stands in for every entry of the function table for its scope: each call
// goes on to the real export and is noted with what it named (table, key,
// transaction, commit byte) and what it answered. A test may answer a call
// itself through `before`.
#include "DbDesc.h"
#include "FunctionLoader.h"
#include "TablesFixture.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

struct RecordedCall {
    std::string label;  // export and argument bytes: "FindList_28"
    std::string table;  // table of T, "" when the call names none
    std::string key;    // field or key of K
    std::string trans;  // transaction or counter name
    int commit = -1;    // EndTransaction's byte
    uint32_t length = 0;  // bytes handed in by the list finds (key list of FindListOr)
    int32_t status = 0;
    const void* record = nullptr;  // the record handed to a record call; valid in `before` only
};

class CallRecorder {
public:
    explicit CallRecorder(const DbDesc& names) : names_(names)
    {
        current_ = this;
#define CALL_RECORDER_ENTRY(member, exportName, bytes) Install<&FunctionLoader::member>(#exportName "_" #bytes);
        FUNCTION_LOADER_ENTRIES(CALL_RECORDER_ENTRY)
#undef CALL_RECORDER_ENTRY
    }
    ~CallRecorder()
    {
        entries_.clear();
        current_ = nullptr;
    }
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;

    std::vector<RecordedCall> calls;
    bool paused = false;
    // Set while a test reads behind the handler's back: nothing is noted.
    static inline bool quiet = false;
    // Answers a call without the export when it gives a status.
    std::function<std::optional<int32_t>(const RecordedCall&)> before;

    // The calls of one label (and table), in order.
    std::vector<RecordedCall> Of(const std::string& label, const std::string& table = "") const
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& c : calls)
            if (c.label == label && (table.empty() || c.table == table))
                out.push_back(c);
        return out;
    }
    // "label table key" per call, leaving out the labels given.
    std::vector<std::string> Lines(const std::vector<std::string>& skip = {}) const
    {
        std::vector<std::string> out;
        for (const RecordedCall& c : calls) {
            bool skipped = false;
            for (const std::string& s : skip)
                skipped = skipped || c.label == s;
            if (skipped)
                continue;
            std::string line = c.label;
            for (const std::string* part : {&c.table, &c.key, &c.trans})
                if (!part->empty())
                    line += " " + *part;
            if (c.commit >= 0)
                line += " " + std::to_string(c.commit);
            if (c.status)
                line += " -> " + std::to_string(c.status);
            out.push_back(line);
        }
        return out;
    }

private:
    template <auto M>
    struct Shim;
    template <typename... A, int32_t (*FunctionLoader::*M)(A...)>
    struct Shim<M> {
        static inline int32_t (*real)(A...) = nullptr;
        static inline const char* label = nullptr;
        static int32_t Call(A... a) { return current_->Through(label, real, a...); }
    };

    template <auto M>
    void Install(const char* label)
    {
        using S = Shim<M>;
        using Entry = std::remove_reference_t<decltype(Functions().*M)>;
        Entry& entry = Functions().*M;
        if (!entry)
            return;
        S::real = entry;
        S::label = label;
        entries_.push_back(std::make_shared<ScopedEntry<Entry>>(entry, &S::Call));
    }

    template <size_t I, typename... A>
    static int64_t IntAt(const std::tuple<A...>& t)
    {
        if constexpr (I < sizeof...(A)) {
            using T = std::decay_t<std::tuple_element_t<I, std::tuple<A...>>>;
            if constexpr (std::is_integral_v<T>)
                return static_cast<int64_t>(std::get<I>(t));
        }
        return INT64_MIN;
    }

    std::string TableName(int64_t id) const
    {
        if (id < 10000 || id == INT64_MIN)
            return "";
        return names_.GetTableName(static_cast<int32_t>(id));
    }

    template <typename... A>
    int32_t Through(const char* label, int32_t (*real)(A...), A... a)
    {
        RecordedCall c;
        c.label = label;
        std::tuple<A...> t(a...);
        if (c.label.size() > 3 && c.label.compare(c.label.size() - 3, 3, "_28") == 0) {
            c.table = TableName(IntAt<5>(t));
            int64_t k = IntAt<6>(t);
            if (k >= 0)
                c.key = names_.GetFieldName(static_cast<int32_t>(k));
            if constexpr (sizeof...(A) > 1) {
                using L = std::tuple_element_t<1, std::tuple<A...>>;
                if constexpr (std::is_same_v<L, uint32_t*>)
                    if (std::get<1>(t))
                        c.length = *std::get<1>(t);
            }
        } else if (c.label == "BeginTransaction_16" || c.label == "GetNextId_12") {
            if constexpr (sizeof...(A) > 1)
                if constexpr (std::is_same_v<std::tuple_element_t<1, std::tuple<A...>>, const char*>)
                    c.trans = std::get<1>(t) ? std::get<1>(t) : "";
        } else if (c.label == "EndTransaction_8") {
            c.commit = static_cast<int>(IntAt<1>(t));
        } else if (c.label != "FreePtr_4") {
            c.table = TableName(IntAt<2>(t));
            if constexpr (sizeof...(A) == 5)
                if constexpr (std::is_same_v<std::tuple_element_t<4, std::tuple<A...>>, void**>)
                    if (std::get<4>(t))
                        c.record = *std::get<4>(t);
            if (c.label == "DefineKey_16") {
                int64_t k = IntAt<3>(t);
                c.key = k >= 0 ? names_.GetFieldName(static_cast<int32_t>(k)) : "-1";
            }
        }
        std::optional<int32_t> answer;
        bool noting = !paused && !quiet;
        if (before && noting)
            answer = before(c);
        c.status = answer ? *answer : real(a...);
        if (noting)
            calls.push_back(c);
        return c.status;
    }

    static inline CallRecorder* current_ = nullptr;
    const DbDesc& names_;
    std::vector<std::shared_ptr<void>> entries_;
};
