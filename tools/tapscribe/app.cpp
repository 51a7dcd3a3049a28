#include "app.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "call_watch.h"
#include "channel.h"
#include "console.h"
#include "control_block.h"
#include "exit_codes.h"
#include "key_wait.h"
#include "options.h"
#include "probe.h"
#include "rtt_session.h"

namespace {

int channel_exit_code(int result) {
    switch (result) {
    case kChannelLogFile: return kExitLogFile;
    case kChannelLogWrite: return kExitLogWrite;
    case kChannelThread: return kExitReaderStart;
    default: return kExitChannel;
    }
}

int run(RttSession &session, const Options &options, const std::vector<SearchRange> &ranges) {
    session.speed = options.speed;
    session.probe = probe_call("dap_init", [] { return dap_init(); });
    if (!session.probe) {
        console_error("ERROR: the probe library could not be initialised.\n");
        return kExitInit;
    }
    if (int code = select_probe(session, options.usb)) return code;
    uint32_t idcode = 0;
    if (int code = connect_target(session, idcode)) return code;
    char id[40];
    std::snprintf(id, sizeof id, "Core idcode = 0x%08x\n", idcode);
    console_out(id);
    console_out("Connected to:\n" + probe_info_text(session) + "\n\n");

    console_out("Searching for RTT Control Block ... ");
    // A stop ends a long search after the read under way: nothing is logged.
    session.control_block = find_control_block(session.probe, ranges, stop_requested);
    if (session.control_block == 0 && stop_requested()) {
        call_watch_closed("\nShuting down ...stopped\n");
        console_error("ERROR: stopped before the RTT control block was found; nothing was logged.\n");
        return kExitNoControlBlock;
    }
    if (session.control_block == 0) {
        console_error_inline("not found.\n");
        return kExitNoControlBlock;
    }
    char found[40];
    std::snprintf(found, sizeof found, "found at 0x%x\n", unsigned(session.control_block));
    console_out(found);

    int result = open_channel(session, options.channel, options.log_name.c_str());
    if (result != 0) return channel_exit_code(result);

    console_out("Output file: : " + options.log_name + "\n\n" +
                "Getting RTT data from target. Press any key to quit.\n" + std::string(60, '-') + "\n\n" +
                "Transfering ...\r");

    wait_for_key();
    call_watch_closing("Shuting down ...");
    session.stop = true;
    session.reader.join();
    call_watch_closed("stopped\n");
    if (session.reader_failed) return kExitReaderFailed;
    if (session.failing_since) {
        // Also a run shorter than the grace before the rate line's notice.
        std::chrono::duration<double> failing = std::chrono::steady_clock::now() - *session.failing_since;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", failing.count());
        console_error(std::string("ERROR: the probe was not answering: no read has succeeded for ") + seconds +
                      " s.\n");
        return kExitNoAnswer;
    }
    return kExitOk;
}

// The run from the command line to the exit code, the console's last text
// aside.
int run_program(int argc, char **argv) {
    std::string default_log = default_log_name();
    console_out(default_log + "\n");
    libdap_set_puts_callback(puts_callback, nullptr);

    ParseOutcome parsed = parse_command_line(argc, argv, default_log);
    if (!parsed.run) return parsed.exit_code;
    const Options &options = parsed.options;

    print_banner();
    std::vector<SearchRange> ranges;
    std::string bad_piece;
    if (!parse_search_ranges(options.search_ranges, options.rtt_address, ranges, bad_piece)) {
        console_error("Invalid RTT Search Range format: " + bad_piece + ". Expected 'address size'.\n");
        return kExitSearchRange;
    }

    RttSession session;
    start_call_watch(session);
    int code = run(session, options, ranges);
    if (session.reader.joinable()) {
        session.stop = true;
        session.reader.join();
    }
    close_session(session);
    end_call_watch();
    // A write of the log that failed was told as it happened; it decides the
    // exit code over the causes told at the end.
    if (session.log_write_failed && (code == kExitOk || code == kExitReaderFailed || code == kExitNoAnswer))
        code = kExitLogWrite;
    libdap_set_puts_callback(nullptr, nullptr);
    return code;
}

}  // namespace

int tapscribe_main(int argc, char **argv) {
    // A write past a file size limit then fails as on a full disk and is
    // told like one, instead of ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // From the very start SIGINT, SIGTERM and SIGHUP end the run as the key
    // does: a stop that arrives before the logging ends the session once the
    // log is begun, with its closing lines and the log closed whole.
    ArmedStopSignals stop_signals;
    int code = run_program(argc, argv);
    // The log is closed: what the console still keeps is waited for as the
    // log's writes are, and what it did not take is told. The exit code
    // stays the run's.
    console_finish();
    return code;
}
