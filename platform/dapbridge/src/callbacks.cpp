#include "callbacks.h"

#include <condition_variable>
#include <mutex>

namespace dapsim {
namespace {

// One registered callback with the number of its calls now running.
template <typename Fn>
struct Slot {
    Fn fn = nullptr;
    void *user = nullptr;
    int running = 0;
};

std::mutex g_mutex;
std::condition_variable g_idle;
Slot<dap_puts_cb> g_puts;
Slot<dap_progress_cb> g_progress;
// Calls of each callback running on this thread (a callback may replace
// itself without waiting for its own return).
thread_local int t_puts_depth = 0;
thread_local int t_progress_depth = 0;

template <typename Fn>
void replace(Slot<Fn> &slot, int own_depth, Fn fn, void *user) {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_idle.wait(lock, [&] { return slot.running == own_depth; });
    slot.fn = fn;
    slot.user = user;
}

template <typename Fn, typename... Args>
void call(Slot<Fn> &slot, int &depth, Args... args) {
    Fn fn;
    void *user;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!slot.fn) return;
        fn = slot.fn;
        user = slot.user;
        ++slot.running;
    }
    ++depth;
    fn(args..., user);
    --depth;
    std::lock_guard<std::mutex> lock(g_mutex);
    --slot.running;
    g_idle.notify_all();
}

}  // namespace

void set_puts_callback(dap_puts_cb cb, void *user) { replace(g_puts, t_puts_depth, cb, user); }

void set_progress_callback(dap_progress_cb cb, void *user) {
    replace(g_progress, t_progress_depth, cb, user);
}

void emit_text(const std::string &text) { call(g_puts, t_puts_depth, text.c_str()); }

void emit_progress(dap_link *link, int progress) {
    call(g_progress, t_progress_depth, link, progress);
}

}  // namespace dapsim
