/*
 * Runs each probe stage of a session through the library: the banner and info lines, choosing a
 * probe, opening it and enabling the target, and teardown. Every library call goes through
 * probe_call under its name. select_probe fills session.selected_device, connect_target opens that
 * device at session.speed, and close_session frees the handle and the host ring buffer. Failures
 * are printed here and returned as exit codes.
 */
#include "probe.h"

#include <cstdio>

#include "call_watch.h"
#include "channel.h"
#include "console.h"
#include "exit_codes.h"

void print_banner() { console_out("Tapscribe (v1.1)\n\n"); }

void puts_callback(const char *text, void *) { console_out(std::string(text) + "\n"); }

std::string probe_info_text(const RttSession &session) {
    // A session with no probe handle gives no info lines at all.
    if (!session.probe) return "";
    struct Item {
        int (*call)(dap_link *, char *, int);
        const char *name;
        const char *label;
    };
    const Item items[] = {
        {dap_info_get_vendor, "dap_info_get_vendor", "        Vendor: "},
        {dap_info_get_product, "dap_info_get_product", "       Product: "},
        {dap_info_get_ser_num, "dap_info_get_ser_num", "           S/N: "},
        {dap_info_get_capabilities, "dap_info_get_capabilities", "  Capabilities: "},
    };
    std::string text;
    for (const Item &item : items) {
        // The buffer starts zeroed and its last byte is forced to a terminator, so a reply filling
        // all 512 bytes still ends as a string.
        char buf[512] = {0};
        if (probe_call(item.name, [&] { return item.call(session.probe, buf, sizeof buf); }) == 0) {
            buf[sizeof buf - 1] = '\0';
            text += std::string(item.label) + buf + "\n";
        }
    }
    return text;
}

int select_probe(RttSession &session, const std::string &serial_filter) {
    char list[1025] = {0};
    int result = probe_call("list_dap_devices", [&] {
        // Only 1024 of the 1025 bytes are offered, which leaves room for the terminator set below.
        return list_dap_devices(session.probe, &session.selected_device, serial_filter.c_str(), list, 1024);
    });
    list[1024] = '\0';
    // A chosen device counts as success whatever the call returned. On failure, a non-empty list
    // means more than one probe was found, and an empty one means none was.
    if (session.selected_device.id != 0) {
        console_out("DAPLink device confirmed successfully.\n");
        return 0;
    }
    if (result != 0) {
        if (list[0] != '\0')
            console_error(std::string("Mutiple DAPLink devices are found. Use -USB to select one:\n") + list + "\n");
        else
            console_error("DAPLink device not found.\n");
        return kExitProbeChoice;
    }
    return 0;
}

// Prints the failed call with its result and the line number that earlier
// builds printed for its check (scripts match the whole line).
#define CONNECT_CHECK(name, line, call)                                                       \
    do {                                                                                      \
        int result_ = probe_call(name, [&] { return (call); });                               \
        if (result_ != 0) {                                                                   \
            char text_[160];                                                                  \
            std::snprintf(text_, sizeof text_, "%s = %d (line $%d)\n", #call, result_, line); \
            console_out(text_);                                                               \
            console_error("Failed to connect to target. Is it in power saving mode?\n");      \
            return kExitConnect;                                                              \
        }                                                                                     \
    } while (0)

int connect_target(RttSession &session, uint32_t &idcode) {
    // These local names appear verbatim in the printed check lines through the macro's #call, e.g.
    // "dap_open(dap_link, &sel_dev, 0, clk_speed) = -2 (line $72)", so renaming them changes the
    // output.
    dap_link *dap_link = session.probe;
    dap_device &sel_dev = session.selected_device;
    int clk_speed = session.speed;
    uint32_t v = 0;
    CONNECT_CHECK("dap_open", 72, dap_open(dap_link, &sel_dev, 0, clk_speed));
    CONNECT_CHECK("dap_enable", 73, dap_enable(dap_link, &v));
    idcode = v;
    return 0;
}

void close_session(RttSession &session) {
    {
        // close_log runs while a WholeStep is held, and the scope releases it before the probe is
        // freed.
        WholeStep closing;
        close_log(session);
    }
    probe_call("dap_free", [&] {
        dap_free(session.probe);
        return 0;
    });
    // The handle is cleared after dap_free and the host buffer's memory is released, which leaves
    // buffer_size() at 0.
    session.probe = nullptr;
    session.channel_data.clear();
    session.channel_data.shrink_to_fit();
}
