// The queue checks: the host's message queue and the timer command queue with
// the timer lists.
#include "os_queues.h"

#include <set>

#include "commands.h"
#include "dump_setup.h"
#include "log.h"
#include "mem.h"
#include "read_audit.h"
#include "target_struct.h"

namespace elfscope {

namespace {

// Queue_t: the item storage follows the 76-byte structure.
constexpr uint32_t kQueueSize = 76, kQueueReadFrom = 12, kQueueWaiting = 56, kQueueLength = 60,
                   kQueueItemSize = 64;
// Host message slot and host timer.
constexpr uint32_t kMsgKind = 4, kMsgTimer = 8, kMsgId = 12, kMsgLength = 16, kMsgData = 20, kMsgConn = 28;
// These offsets index the 24-byte host timer block that decode_host_message reads through the
// message's timer pointer.
constexpr uint32_t kHostTimerCallback = 12, kHostTimerParam = 16;
// Timer_t, list and list item.
constexpr uint32_t kTimerName = 0, kTimerPeriod = 24, kTimerId = 28, kTimerCallback = 32, kTimerStatus = 36;
constexpr uint32_t kListItems = 0, kListFirst = 12;
constexpr uint32_t kItemValue = 0, kItemNext = 4, kItemOwner = 12, kItemContainer = 16;

// Names are known only for these six ids. For any other id the function returns null, and the
// caller logs "bad timer id".
const char* host_timer_name(uint32_t id) {
    switch (id) {
    case 0x81: return "HCI reset timer";
    case 0x281: return "SM connection timer";
    case 0x282: return "SM RPA update timer";
    case 0x481: return "GATT client timer";
    case 0x482: return "GATT server timer";
    case 0x881: return "internal kv timer";
    default: return nullptr;
    }
}

// Checks the item size and length of the queue whose handle the variable
// holds; when both are sound, prints every slot (its words, a mark on the
// slot read last, what decode makes of it). False when the queue is broken,
// or the dump lacks it.
template <size_t ItemSize, typename LengthOk, typename Decode>
bool dump_queue(uint32_t variable, LengthOk length_ok, Decode decode) {
    // The handle, header and each slot get separate audits, so a failed read names exactly which
    // part of the queue was missing from the dump.
    ReadAudit handle_audit;
    uint32_t queue = TargetRef<uint32_t>(variable).get();
    if (!handle_audit.Confirms("", "the queue's handle")) return false;
    ReadAudit header_audit;
    const TargetFields<kQueueSize> header{queue};
    const uint32_t item_size = header.u32(kQueueItemSize), length = header.u32(kQueueLength);
    const uint32_t waiting = header.u32(kQueueWaiting), read_from = header.u32(kQueueReadFrom);
    if (!header_audit.Confirms("", "the queue structure")) return false;
    // The item size must equal the template size, and the length must pass the caller's check. For
    // example, a host queue of length 8 is reported as broken, since only 11 to 199 is accepted.
    if (item_size != ItemSize || !length_ok(length)) {
        LOG_OK("queue structure broken? item_size = %u, length = %u", item_size, length);
        return false;
    }
    LOG_OK("queue structure seems ok");
    LOG_INFO("message waiting = %u", waiting);
    LOG_PROGRESS("dumping all messages:");
    for (uint32_t i = 0; i < length; ++i) {
        // Slots follow the 76-byte header directly. Example: with 32-byte items, slot 2 is at
        // queue + 76 + 64 = queue + 140.
        uint32_t slot = queue + kQueueSize + static_cast<uint32_t>(ItemSize) * i;
        LOG_PROGRESS("#%03u: (@%08x)", i, slot);
        ReadAudit slot_audit;
        auto words = read_struct<ItemSize>(slot);
        for (size_t k = 0; k < ItemSize; k += 4) log_printf("%08x ", words.u32(k));
        // read_from holds a slot address, so the mark goes on the slot whose address equals it.
        log_printf("    %s\n", slot == read_from ? YELLOW_TEXT("<last>") : "");
        // decode runs only when the slot's words were actually readable.
        if (slot_audit.Confirms("    ", format_text("the message @%08x", slot))) decode(slot);
        log_printf("\n");
    }
    return true;
}

// keep owns the text, so the returned pointer lives only as long as keep does. Null means the
// address is not a known function.
const char* function_name_or_null(const FunctionDb& db, uint32_t address, std::string& keep) {
    const FuncInfo* f = db.FindByAddress(address);
    if (f == nullptr) return nullptr;
    keep = f->DisplayName();
    return keep.c_str();
}

}  // namespace

void decode_host_message(const FunctionDb& db, uint32_t slot) {
    auto msg = read_struct<32>(slot);
    uint32_t kind = msg.u32(kMsgKind);
    uint32_t id = msg.u32(kMsgId);
    uint32_t length = msg.u32(kMsgLength);
    uint32_t data = msg.u32(kMsgData);
    std::string name;
    log_printf("    > ");
    // Kind 10 is a user message, 11 is L2CAP, and 12 is a runnable whose id is a function address.
    // Kinds 0 and 5 carry HCI packets or host timers.
    if (kind == 10) {
        LOG_OK("User Msg: id = %3u, data = @%08x, len = %u", id, data, length);
    } else if (kind == 11) {
        if (id == 0)
            LOG_OK("L2CAP: CAN_SEND_NOW");
        else
            LOG_ERR("bad L2CAP msg id: %u", id);
    } else if (kind == 12) {
        if (function_name_or_null(db, id, name) != nullptr) {
            LOG_OK("User Runnable: %s(data = @%08x, len = %u)", name.c_str(), data, length);
        } else {
            LOG_ERR("User Runnable: ??func@%08x(data = @%08x, len = %u)", id, data, length);
            function_named_by(db, id, "    ", format_text("the runnable of the message @%08x", slot));
        }
    } else if (kind == 0 || kind == 5) {
        // A low byte above 0x80 marks a timer message. Example: 0x281 has low byte 0x81, so it is
        // a timer, while id 2 falls through to ACL data.
        if ((id & 0xFF) > 0x80) {
            uint32_t timer_address = msg.u32(kMsgTimer);
            ReadAudit timer_audit;
            const TargetFields<24> timer{timer_address};
            const uint32_t callback = timer.u32(kHostTimerCallback), param = timer.u32(kHostTimerParam);
            // The empty branch applies when the audit failed and has already reported it. The
            // timer name below is printed either way.
            if (!timer_audit.Confirms("", format_text("Host timer (@%08x)", timer_address))) {
            } else if (function_name_or_null(db, callback, name) != nullptr) {
                LOG_OK("Host timer (@%08x): %s(param = @%08X)", timer_address, name.c_str(), param);
            } else {
                LOG_ERR("Host timer (@%08x): ??func@%08x(param = @%08X)", timer_address, callback, param);
                function_named_by(db, callback, "    ", format_text("the callback of host timer @%08x", timer_address));
            }
            log_printf("    > ");
            if (const char* timer_name = host_timer_name(id))
                LOG_INFO("%s", timer_name);
            else
                LOG_ERR("bad timer id: 0x%04x", id);
        } else if (id == 2) {
            LOG_OK("ACL DATA: conn_handle = %u, data = @%08x, length = %u", msg.u16(kMsgConn), data, length);
        } else if (id == 4) {
            LOG_OK("HCI EVENT: data = @%08x, length = %u", data, length);
        } else {
            LOG_ERR("bad HCI packet: %u", id);
        }
    } else {
        LOG_ERR("unknown task id: %u", kind);
    }
}

int check_host_queue(const FunctionDb& db, const Options& opts) {
    const VarInfo* variable = find_os_variable(db, opts, "Profiles_MSQ");
    if (variable == nullptr) {
        LOG_WARN("could not find host message queue.");
        return -1;
    }
    LOG_PROGRESS("checking host message queue @%08x", variable->address);
    // The host queue accepts lengths from 11 to 199 only.
    bool sound = dump_queue<32>(
        variable->address, [](uint32_t length) { return length > 10 && length < 200; },
        [&](uint32_t slot) { decode_host_message(db, slot); });
    // The function returns 0 for a sound queue, -2 for a broken or unreadable one, and -1 when the
    // variable is not found.
    return sound ? 0 : -2;
}

void print_timer(const FunctionDb& db, uint32_t timer_address, const std::string& prefix, bool check_handler) {
    const char* p = prefix.c_str();
    log_printf("%sdumping timer @%08x (may not work)\n", p, timer_address);
    // Unused command slots hold no timer; one outside the dump ends only this timer.
    if (mem().Translate(timer_address, 40) == nullptr) {
        LOG_ERR("%stimer @%08x is not in the dump", p, timer_address);
        return;
    }
    ReadAudit audit;
    const TargetFields<40> timer{timer_address};
    const uint32_t timer_name = timer.u32(kTimerName), id = timer.u32(kTimerId), callback = timer.u32(kTimerCallback),
                   period = timer.u32(kTimerPeriod);
    const uint8_t status = timer.u8(kTimerStatus);
    if (!audit.Confirms(p, format_text("timer @%08x", timer_address))) return;
    log_printf("%sname   : @%08x\n", p, timer_name);
    log_printf("%sid     : @%08x\n", p, id);
    std::string name;
    if (function_name_or_null(db, callback, name) != nullptr) {
        log_printf("%shandler: %s\n", p, name.c_str());
    } else {
        log_printf("%shandler: ?@%08x\n", p, callback);
        // A guessed timer (a heap block of its size) names nothing for sure.
        if (check_handler) function_named_by(db, callback, p, format_text("the handler of timer @%08x", timer_address));
    }
    // Status bit 1 means active, bit 2 means static rather than on heap, and bit 4 means periodic.
    // Example: status 5 prints "active, on heap, periodic".
    log_printf("%sstatus : %s%s%s\n", p, (status & 1) != 0 ? "active, " : "", (status & 2) != 0 ? "static, " : "on heap, ",
               (status & 4) != 0 ? "periodic" : "single");
    log_printf("%speriod : %s\n", p, db.FormatTicks(period).c_str());
}

// xMessageID values from -2 to 9 index kNames at id+2. Example: -2 gives EXECUTE_CALLBACK_FROM_ISR
// and 1 gives START.
int print_timer_command(const FunctionDb& db, uint32_t slot) {
    static const char* const kNames[] = {"EXECUTE_CALLBACK_FROM_ISR", "EXECUTE_CALLBACK", "START_DONT_TRACE",
                                         "START",  "RESET", "STOP", "CHANGE_PERIOD", "DELETE", "START_FROM_ISR",
                                         "RESET_FROM_ISR", "STOP_FROM_ISR", "CHANGE_PERIOD_FROM_ISR"};
    auto command = read_struct<12>(slot);
    int32_t id = command.i32(0);
    if (id < -2 || id > 9) {
        LOG_ERR("bad xMessageID: %d", id);
        return -1;
    }
    // Only these ids carry a delay in the command's second word.
    bool has_delay = id == 0 || id == 1 || id == 2 || id == 4 || id == 6 || id == 7 || id == 9;
    if (has_delay)
        LOG_PROGRESS("%-25s: delay = %s", kNames[id + 2], db.FormatTicks(command.u32(4)).c_str());
    else
        LOG_PROGRESS("%-25s", kNames[id + 2]);
    // The third word is the timer pointer. An unused slot's pointer is caught by the dump check in
    // print_timer.
    print_timer(db, command.u32(8), "    ");
    return 0;
}

void dump_timer_list(const FunctionDb& db, uint32_t list_variable) {
    ReadAudit pointer_audit;
    uint32_t list_address = TargetRef<uint32_t>(list_variable).get();
    if (!pointer_audit.Confirms("", "the timer list's pointer")) return;
    ReadAudit header_audit;
    const TargetFields<20> list{list_address};
    // The header gives the item count at offset 0 and the first item's address at offset 12.
    const uint32_t count = list.u32(kListItems);
    uint32_t item_address = list.u32(kListFirst);
    if (!header_audit.Confirms("", "the timer list")) return;
    LOG_INFO("number of items = %u", count);
    std::set<uint32_t> seen;
    // The walk stops after count items even if next pointers go on. A repeated address ends it
    // sooner.
    for (uint32_t i = 0; i < count; ++i) {
        // A list that loops back never ends however long the walk.
        if (!seen.insert(item_address).second) {
            LOG_ERR("timer list broken: item @%08x occurred more than once", item_address);
            return;
        }
        LOG_PROGRESS("#%u: @%08x", i, item_address);
        ReadAudit item_audit;
        const TargetFields<20> item{item_address};
        const uint32_t value = item.u32(kItemValue), container = item.u32(kItemContainer), owner = item.u32(kItemOwner),
                       next = item.u32(kItemNext);
        // The list goes on by the item's pointer.
        if (!item_audit.Confirms("   ", format_text("item @%08x", item_address))) return;
        log_printf("   value    : %u\n", value);
        log_printf("   container: %08x\n", container);
        log_printf("   ower     : %08x\n", owner);
        // The item's owner is the timer it belongs to.
        print_timer(db, owner, "       ");
        item_address = next;
    }
}

void check_timer_queue(const FunctionDb& db, const Options& opts) {
    const VarInfo* variable = find_os_variable(db, opts, "xTimerQueue");
    if (variable == nullptr) {
        LOG_WARN("could not find host message queue.");
        return;
    }
    LOG_PROGRESS("checking timer message queue @%08x", variable->address);
    // The timer queue accepts any nonzero length. The timer lists are dumped only when the queue
    // proves sound.
    if (!dump_queue<12>(
            variable->address, [](uint32_t length) { return length > 0; },
            [&](uint32_t slot) { print_timer_command(db, slot); }))
        return;
    const VarInfo* current = find_os_variable(db, opts, "pxCurrentTimerList");
    if (current == nullptr) {
        LOG_WARN("could not find pxCurrentTimerList.");
        return;
    }
    LOG_PROGRESS("dumping pxCurrentTimerList:");
    // Each list is dumped independently, and a list that fails to read does not stop the next one.
    dump_timer_list(db, current->address);
    log_printf("\n");
    const VarInfo* overflow = find_os_variable(db, opts, "pxOverflowTimerList");
    if (overflow == nullptr) {
        LOG_WARN("could not find pxOverflowTimerList.");
        return;
    }
    LOG_PROGRESS("dumping pxOverflowTimerList:");
    dump_timer_list(db, overflow->address);
}

int cmd_check_host_queue(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    // Parse has already logged its error, and the command returns 0 without running any check.
    if (!opts.Parse(argc, argv)) return 0;
    FunctionDb db;
    // A nonzero setup result is returned as it stands, and the check does not run.
    int result = set_up_os_check(OsCheck::HostQueue, opts, db);
    if (result != 0) return result;
    check_host_queue(db, opts);
    // check_host_queue's own result is not used; the command's result comes from
    // dump_command_result.
    return dump_command_result();
}

int cmd_check_os_timer(int argc, const char* const* argv) {
    Options opts;
    opts.dump_required = true;
    // Unlike the host queue check, the timer check also requires -app.
    opts.app_required = true;
    if (!opts.Parse(argc, argv)) return 0;
    FunctionDb db;
    int result = set_up_os_check(OsCheck::Timers, opts, db);
    if (result != 0) return result;
    check_timer_queue(db, opts);
    return dump_command_result();
}

}  // namespace elfscope
