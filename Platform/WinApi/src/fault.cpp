// The fault plan: rules added by tests, checked first by every modelled call.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

namespace winapi::fault::detail {

// One planned failure, held by shared pointers in both the plan and the FaultRule given to the
// test, so its fired count stays readable after the plan is cleared.
struct Rule {
    std::string function;
    DWORD code = 0;
    int remaining = -1;  // -1: unlimited
    int skip = 0;
    int fired = 0;
    std::function<bool(std::string_view)> when;
};

namespace {

struct Plan {
    std::recursive_mutex mutex;  // a predicate may call the layers again
    std::vector<std::shared_ptr<Rule>> rules;
};

// Never destroyed: calls may be checked during static destruction.
Plan& ThePlan() {
    static Plan* plan = new Plan;
    return *plan;
}

}  // namespace

// Holds the length of the rule list, used-up rules included, because rules leave the list only in
// Clear.
std::atomic<int>& ActiveRules() {
    static std::atomic<int> active{0};
    return active;
}

// The oldest rule that matches and is ready decides; later rules are then neither counted nor
// skipped. With After(2) and Times(1), calls one and two pass, the third fails with the rule's
// code and the fourth passes.
bool Check(const char* function, std::string_view mainArg, DWORD* code) {
    Plan& plan = ThePlan();
    std::lock_guard<std::recursive_mutex> lock(plan.mutex);
    for (size_t i = 0; i < plan.rules.size(); ++i) {
        // The copied pointer and the index loop keep this valid when a predicate, running under
        // the lock, adds rules or clears the plan.
        std::shared_ptr<Rule> rule = plan.rules[i];
        if (function == nullptr || rule->function != function) continue;
        if (rule->remaining == 0) continue;
        if (rule->when && !rule->when(mainArg)) continue;
        if (rule->skip > 0) {
            --rule->skip;
            continue;
        }
        if (rule->remaining > 0) --rule->remaining;
        ++rule->fired;
        if (code) *code = rule->code;
        return true;
    }
    return false;
}

bool CheckNumber(const char* function, uint64_t mainArg, DWORD* code) {
    // The predicate sees the number as decimal text, so 256 arrives as "256".
    std::string text = std::to_string(mainArg);
    return Check(function, text, code);
}

}  // namespace winapi::fault::detail

namespace winapi::fault {

namespace {
template <class A>
bool FailsWith(const char* function, A mainArg) {
    DWORD code = 0;
    // Without a hit this function leaves the last error alone.
    if (!Hit(function, mainArg, &code)) return false;
    SetLastError(code);
    return true;
}
}  // namespace

bool Fails(const char* function, std::string_view mainArg) { return FailsWith(function, mainArg); }
bool Fails(const char* function, const char* mainArg) { return FailsWith(function, mainArg); }
bool Fails(const char* function, uint64_t mainArg) { return FailsWith(function, mainArg); }
bool Fails(const char* function, const void* mainArg) { return FailsWith(function, mainArg); }
bool Fails(const char* function, std::nullptr_t) { return FailsWith(function, std::string_view()); }
bool Fails(const char* function) { return FailsWith(function, std::string_view()); }

}  // namespace winapi::fault

namespace winapi {

using fault::detail::Rule;

FaultRule& FaultRule::Times(int count) {
    std::lock_guard<std::recursive_mutex> lock(fault::detail::ThePlan().mutex);
    // Zero makes the rule inert, and a negative count is taken as zero, not as unlimited.
    rule_->remaining = count < 0 ? 0 : count;
    return *this;
}

FaultRule& FaultRule::After(int count) {
    std::lock_guard<std::recursive_mutex> lock(fault::detail::ThePlan().mutex);
    rule_->skip = count < 0 ? 0 : count;
    return *this;
}

FaultRule& FaultRule::When(std::function<bool(std::string_view)> predicate) {
    std::lock_guard<std::recursive_mutex> lock(fault::detail::ThePlan().mutex);
    rule_->when = std::move(predicate);
    return *this;
}

int FaultRule::Fired() const {
    std::lock_guard<std::recursive_mutex> lock(fault::detail::ThePlan().mutex);
    return rule_->fired;
}

// Plans share one process-wide rule list, so constructing a second FaultPlan also wipes the rules
// of the first.
FaultPlan::FaultPlan() { Clear(); }
FaultPlan::~FaultPlan() { Clear(); }

FaultRule FaultPlan::Fail(const char* function, DWORD code) {
    auto rule = std::make_shared<Rule>();
    rule->function = function ? function : "";
    rule->code = code;
    auto& plan = fault::detail::ThePlan();
    std::lock_guard<std::recursive_mutex> lock(plan.mutex);
    plan.rules.push_back(rule);
    // Stored while the lock is still held, so the number matches the list.
    fault::detail::ActiveRules().store(static_cast<int>(plan.rules.size()), std::memory_order_relaxed);
    return FaultRule(rule);
}

void FaultPlan::Clear() {
    auto& plan = fault::detail::ThePlan();
    std::lock_guard<std::recursive_mutex> lock(plan.mutex);
    plan.rules.clear();
    fault::detail::ActiveRules().store(0, std::memory_order_relaxed);
}

}  // namespace winapi
