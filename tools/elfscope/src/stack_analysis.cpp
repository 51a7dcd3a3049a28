// Static stack-depth analysis over the call graph and its reports.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <regex>

#include "child_process.h"
#include "function_db.h"
#include "log.h"
#include "text_util.h"

namespace elfscope {

void FunctionDb::AnalyzeStack() {
    LOG_PROGRESS("analyzing stack");
    // path holds the functions currently being walked. Every frame removes its function on finish,
    // so path is empty again between roots.
    std::set<FuncInfo*> path;
    for (FuncInfo* root : roots_) {
        // Roots already reached from an earlier root's walk are skipped.
        if (root->analyzed) continue;
        ComputeDepth(root, path);
        // A root's recursion flag is recomputed along its deepest chain, which can reach cycles
        // that finish did not carry up.
        root->recursion = chain_has_recursion(root);
    }
}

namespace {

// One function whose call sites are being walked.
struct DepthFrame {
    FuncInfo* f;
    size_t site = 0;
    // Each site takes two passes of the loop: the first enters the callee, and the second adds the
    // callee's finished total.
    bool waiting = false;  // the current site's callee has been entered
    FuncInfo* best = nullptr;
    uint64_t max = 0;
};

// Steps taken on entering a function; true when its call sites must be walked.
bool enter(FuncInfo* f, std::set<FuncInfo*>& path) {
    // A function already on path closes a cycle. It is marked as analyzed, so its caller takes its
    // total as it stands at that point instead of walking it again.
    if (path.count(f) != 0) {
        f->in_cycle = true;
        f->analyzed = true;
        f->recursion = true;
    }
    if (f->analyzed) return false;
    // A leaf's total is its own frame.
    if (f->call_sites.empty()) {
        f->analyzed = true;
        f->total_stack = static_cast<uint64_t>(f->frame_size);
        f->recursion = f->in_cycle;
        f->unknown = f->has_unknown_call;
        return false;
    }
    path.insert(f);
    return true;
}

void finish(DepthFrame& fr, std::set<FuncInfo*>& path) {
    FuncInfo* f = fr.f;
    f->analyzed = true;
    // A callee is taken only when the path through it is larger than the function's own frame. For
    // example, with frame 16, site depth 24 and callee total 40, d is 64, which is more than 16,
    // so the total becomes 64.
    if (fr.max > static_cast<uint64_t>(f->frame_size)) {
        f->deepest_callee = fr.best;
        f->total_stack = fr.max;
        f->recursion = fr.best->recursion;
        f->unknown = fr.best->unknown;
    } else {
        f->deepest_callee = nullptr;
        f->total_stack = static_cast<uint64_t>(f->frame_size);
    }
    // Any unresolved call in the function itself makes it unknown, whichever callee was deepest.
    if (f->has_unknown_call) f->unknown = true;
    path.erase(f);
}

}  // namespace

// Depth-first over the callees with an explicit stack, so call chains of any
// length fit; the result is that of the plain recursive walk.
void FunctionDb::ComputeDepth(FuncInfo* root, std::set<FuncInfo*>& path) {
    if (!enter(root, path)) return;
    std::vector<DepthFrame> stack;
    stack.push_back(DepthFrame{root});
    while (!stack.empty()) {
        // top is taken again on every pass because push_back can move the vector and leave an
        // older reference dangling.
        DepthFrame& top = stack.back();
        if (top.site == top.f->call_sites.size()) {
            finish(top, path);
            stack.pop_back();
            continue;
        }
        const CallSite& cs = top.f->call_sites[top.site];
        // A site with no known callee adds nothing to the depth.
        if (cs.callee == nullptr) {
            ++top.site;
            continue;
        }
        if (!top.waiting) {
            top.waiting = true;
            // When enter declines (leaf, done, or on path), no frame is pushed and the next pass
            // reads the callee's total right away.
            if (enter(cs.callee, path)) stack.push_back(DepthFrame{cs.callee});
            continue;
        }
        top.waiting = false;
        // Absurd frames add up to the largest total, never wrap to a small one.
        uint64_t depth = static_cast<uint64_t>(cs.depth);
        // For example, a callee total of UINT64_MAX-10 with depth 20 gives UINT64_MAX.
        uint64_t d = cs.callee->total_stack > std::numeric_limits<uint64_t>::max() - depth
                         ? std::numeric_limits<uint64_t>::max()
                         : cs.callee->total_stack + depth;
        // Because of >=, a tie goes to the later site.
        if (d >= top.max) {
            top.best = cs.callee;
            top.max = d;
        }
        ++top.site;
    }
}

bool chain_has_recursion(const FuncInfo* f) {
    // The chain follows deepest callees; a cycle among them is cut at the first repeat.
    std::set<const FuncInfo*> seen;
    // The loop stops at the first function seen twice, so a cycle of deepest callees cannot loop
    // forever.
    for (const FuncInfo* cur = f; cur != nullptr && seen.insert(cur).second; cur = cur->deepest_callee) {
        if (cur->recursion) return true;
        // Entering a cycle member as the next step also counts as recursion.
        if (cur->deepest_callee != nullptr && cur->deepest_callee->in_cycle) return true;
    }
    return false;
}

void print_call_chain(const FuncInfo* f) {
    std::set<const FuncInfo*> visited;
    for (const FuncInfo* cur = f; cur != nullptr; cur = cur->deepest_callee) {
        // When the chain comes back to a function it already printed, the marker line ends the
        // output.
        if (visited.count(cur) != 0) {
            log_printf("... recursion ...\n");
            return;
        }
        // An anonymous function ends the chain with "..." and its total, instead of a name and
        // frame.
        if (cur->IsAnonymous()) {
            log_printf("%s ", "└─");
            log_printf("%-70s (%5llu) (", "...", static_cast<unsigned long long>(cur->total_stack));
            if (cur->unknown) log_printf("+%s,", YELLOW_TEXT("unknown"));
            if (cur->recursion) log_printf("+%s,", YELLOW_TEXT("recursion"));
            log_printf(")\n");
            return;
        }
        visited.insert(cur);
        log_printf("%s ", cur->deepest_callee != nullptr ? "├─" : "└─");
        // Named entries show their own frame size, not the total.
        log_printf("%-70s (%5lld) (", cur->name.c_str(), static_cast<long long>(cur->frame_size));
        if (cur->has_unknown_call) log_printf("+%s,", YELLOW_TEXT("unknown"));
        if (cur->in_cycle) log_printf("+%s,", YELLOW_TEXT("recursion"));
        log_printf(")\n");
    }
}

void FunctionDb::ReportTop(int n) const {
    std::vector<FuncInfo*> sorted(roots_.begin(), roots_.end());
    // stable_sort keeps roots_ order among equal totals.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FuncInfo* a, const FuncInfo* b) { return a->total_stack > b->total_stack; });
    int k = 0;
    for (FuncInfo* r : sorted) {
        if (k >= n) break;
        // Skipped roots do not count toward n, and the numbering starts at 0.
        if (r->IsAnonymous() || platform_api_names().count(r->name) != 0) continue;
        log_printf("TOP [%2d#] stack usage: total %s%llu%s bytes (", k, "\033[31;1m",
                   static_cast<unsigned long long>(r->total_stack), "\033[0m");
        if (r->unknown) log_printf("+unknown,");
        if (r->recursion) log_printf("+recursion");
        log_printf(")\n");
        print_call_chain(r);
        log_printf("--------------------------------\n");
        ++k;
    }
}

void FunctionDb::ReportFunction(const std::string& name) const {
    FuncInfo* f = FindByName(name);
    if (f == nullptr) {
        LOG_ERR("%s not exists", name.c_str());
        return;
    }
    log_printf("Stack usage of (%s): total %s%llu%s bytes (", name.c_str(), "\033[31;1m",
               static_cast<unsigned long long>(f->total_stack), "\033[0m");
    if (f->unknown) log_printf("+unknown,");
    if (f->recursion) log_printf("+recursion");
    log_printf(")\n");
    print_call_chain(f);
    log_printf("--------------------------------\n");
}

std::string cut_sdk_path(std::string_view line) {
    // Only the first line is kept, and everything before "NVL_SDK" is dropped, so
    // "/src/NVL_SDK/app/main.c:12" becomes "NVL_SDK/app/main.c:12".
    std::string result(line.substr(0, line.find_first_of("\r\n")));
    if (result.size() >= 7) {
        size_t at = result.find("NVL_SDK");
        if (at != std::string::npos) result.erase(0, at);
    }
    return result;
}

std::string FunctionDb::SourceLine(uint32_t address) const {
    char start[32], stop[32];
    std::snprintf(start, sizeof start, "--start-address=0x%08x", address);
    // A one-byte range limits the disassembly to the instruction at the address.
    std::snprintf(stop, sizeof stop, "--stop-address=0x%08x", address + 1);
    ChildProcess child;
    if (!child.Start({"arm-none-eabi-objdump", "-d", "-l", "-w", start, stop, "--", app_path},
                     ChildProcess::Stderr::Merge)) {
        LOG_ERR("%s", child.error().c_str());
        return std::string();
    }
    // Each line ending in ":digits" replaces the last one found, so the last location printed
    // wins.
    static const std::regex line_number(R"(:\d+$)");
    std::string result;
    LineReader reader(child.output(), kMaxLineChars);
    std::string line;
    while (reader.Next(line)) {
        // The child is stopped once its output goes past the disassembly bound.
        if (reader.bytes_read() > kMaxDisassemblyBytes) {
            child.Stop();
            report_disassembler_flood(app_path, kMaxDisassemblyBytes);
            return std::string();
        }
        std::string text(strip_line_end(line));
        if (std::regex_search(text, line_number)) result = cut_sdk_path(line);
    }
    if (!child.Finish()) LOG_ERR("%s (%s)", child.error().c_str(), app_path.c_str());
    return result;
}

std::string format_ticks(uint32_t ticks, const std::string& series) {
    // Series names beginning with "alder" count 1000 ticks a second; all others count 1024, so
    // 2048 ticks read "2048 ticks (~2.0s)".
    float rate = series.rfind("alder", 0) == 0 ? 1000.0f : 1024.0f;
    char text[64];
    std::snprintf(text, sizeof text, "%u ticks (~%.1fs)", ticks, static_cast<double>(ticks / rate));
    return text;
}

std::string FunctionDb::FormatTicks(uint32_t ticks) const { return format_ticks(ticks, series); }

}  // namespace elfscope
