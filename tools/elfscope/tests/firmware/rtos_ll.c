/* The link layer: a pool of activity records, a scheduler that keeps future
   activities in time order and past ones as history, a ring of messages
   between its modules, and the controller task that drives them. */
#include "rtos.h"
#include "trace.h"

#ifndef LL_TASKS
/* Size of the activity record pool, overridable at build time; every record the scheduler uses
   comes from this fixed array. */
#define LL_TASKS 24
#endif
/* Number of executed records that keep_history leaves on the history list; older ones go back to
   the free list. */
#define HISTORY_KEEP 10

/* One activity record; next links it into the free list, the time-ordered active list or the
   history list, one list at a time. */
typedef struct ll_task {
    struct ll_task *next;
    uint32_t tid;
    /* Due time on the same scale as timer and now; ll_step runs the record once now reaches it. */
    int64_t time;
    uint32_t reserved[2];
    uint32_t duration;
    uint32_t reserved2;
    uint32_t param1;
    uint32_t param2;
    /* Called by ll_step when the record is due; cleared to NULL when the record returns to the
       free list. */
    void (*exec)(struct ll_task *task);
    /* Added to the executed occurrence's time to give the next occurrence's time. */
    uint32_t interval;
} ll_task_t;

typedef struct {
    /* Head of the pending activities, sorted by ascending time. */
    ll_task_t *active;
    uint32_t reserved[3];
    /* Due-time horizon: timer plus 150, so a record due up to 150 after the slot start still runs
       in that slot. */
    int64_t now;
    uint32_t reserved2[6];
    /* Slot start, advanced by 1250 on each ll_step. */
    int64_t timer;
    uint32_t reserved3;
    /* The record executed most recently. */
    ll_task_t *current;
    /* Head of the history list of executed records, newest first, not the record array. */
    ll_task_t *pool;
    ll_task_t *free;
    uint16_t active_count;
    uint16_t reserved4;
    uint32_t reserved5;
} lld_scheduler_t;

typedef struct {
    uint32_t source;      /* module << 16 | message */
    uint32_t destination; /* message << 8 | module */
    uint32_t value1;
    /* The ring's state counter when the message was posted, so it numbers messages in order. */
    uint32_t value2;
    uint8_t value3;
    uint8_t value4;
    uint16_t value5;
    uint16_t value6;
    uint16_t reserved;
} ll_message_t;

/* The ring holds 8 messages; write wraps and overwrites the oldest with no check for unread
   entries. */
#define RING_SIZE 8
typedef struct {
    /* Counts messages ever posted; post_message increments it once per message. */
    uint32_t state;
    ll_message_t ring[RING_SIZE];
    uint16_t write;
    /* Set by ll_step to two slots behind write. */
    uint16_t read;
} lld_env_t;

RW_IRAM lld_scheduler_t lldTaskSchler;
RW_IRAM lld_env_t lldEnv;
RW_IRAM ll_task_t ll_task_pool[LL_TASKS];
RW_IRAM TaskHandle_t xHandleTaskController;

void host_deliver_acl(uint16_t conn_handle, uint32_t length);
void host_deliver_event(uint32_t length);
void host_can_send_now(void);
void host_start_sm_timer(void);

/* Module numbers used as sender and receiver in post_message. */
enum { LLM = 0, LLC = 1, LLD = 2, LLCOM = 3, LLP = 4, HCI = 5, HOST = 6 };

/* Fills the slot at write, overwriting its content; e.g. post_message(LLD, 3, LLC, 7, x) packs
   source 2<<16|3 = 0x20003 and destination 7<<8|1 = 0x701. */
static void post_message(uint32_t from, uint32_t from_msg, uint32_t to, uint32_t to_msg, uint32_t value) {
    ll_message_t *m = &lldEnv.ring[lldEnv.write];
    m->source = from << 16 | from_msg;
    m->destination = to_msg << 8 | to;
    m->value1 = value;
    m->value2 = lldEnv.state;
    m->value3 = (uint8_t)from_msg;
    m->value4 = (uint8_t)to_msg;
    m->value5 = (uint16_t)value;
    m->value6 = lldEnv.write;
    lldEnv.write = (uint16_t)((lldEnv.write + 1) % RING_SIZE);
    lldEnv.state++;
}

NOINLINE void llcTemporalTaskExec(ll_task_t *task) {
    post_message(LLD, 3, LLC, 7, task->tid);
    /* The record's tid doubles as the connection handle: tid 0x40 delivers a 27-byte ACL packet on
       handle 0x40. */
    host_deliver_acl((uint16_t)task->tid, 27);
}

/* param1 grows by one on each rescheduled copy, so the posted value counts occurrences of the
   scan. */
NOINLINE void llcomTaskExecScan(ll_task_t *task) { post_message(LLD, 4, LLCOM, 2, task->param1); }

NOINLINE void llmTaskExecLegacyAdv(ll_task_t *task) {
    post_message(LLD, 5, LLM, 1, task->param2);
    host_deliver_event(12);
}

/* Pops the head of the free list; returns NULL when it is empty. */
static ll_task_t *take_free(void) {
    ll_task_t *task = lldTaskSchler.free;
    if (task != NULL) lldTaskSchler.free = task->next;
    return task;
}

static void schedule(ll_task_t *task) {
    ll_task_t **at = &lldTaskSchler.active;
    while (*at != NULL && (*at)->time <= task->time) at = &(*at)->next;
    task->next = *at;
    *at = task;
    lldTaskSchler.active_count++;
}

/* Pushes the record onto the front of the history list, then cuts the list after its tenth entry
   and returns the remainder to the free list. */
static void keep_history(ll_task_t *task) {
    task->next = lldTaskSchler.pool;
    lldTaskSchler.pool = task;
    /* The oldest records go back to the free list. */
    int kept = 0;
    for (ll_task_t *t = lldTaskSchler.pool; t != NULL; t = t->next) {
        if (++kept == HISTORY_KEEP && t->next != NULL) {
            ll_task_t *old = t->next;
            t->next = NULL;
            while (old != NULL) {
                ll_task_t *following = old->next;
                old->exec = NULL;
                old->next = lldTaskSchler.free;
                lldTaskSchler.free = old;
                old = following;
            }
            break;
        }
    }
}

/* Takes a free record, fills it and inserts it into the active list; schedule sets next. */
static void start_activity(void (*exec)(ll_task_t *), uint32_t tid, int64_t first, uint32_t interval,
                           uint32_t duration, uint32_t param1, uint32_t param2) {
    ll_task_t *task = take_free();
    task->exec = exec;
    task->tid = tid;
    task->time = first;
    task->interval = interval;
    task->duration = duration;
    task->param1 = param1;
    task->param2 = param2;
    schedule(task);
}

/* One radio slot: every activity that is due runs and becomes history; the
   periodic ones are scheduled again in a fresh record. */
static void ll_step(void) {
    /* Example from init: timer 1000000 becomes 1001250, now 1001400, so the advertising activity
       due at 1001000 runs and the one due at 1002500 waits one more slot. */
    lldTaskSchler.timer += 1250;
    lldTaskSchler.now = lldTaskSchler.timer + 150;
    /* Loops until the head is not due, so a rescheduled copy that is already due runs in the same
       slot. */
    while (lldTaskSchler.active != NULL && lldTaskSchler.active->time <= lldTaskSchler.now) {
        ll_task_t *task = lldTaskSchler.active;
        lldTaskSchler.active = task->next;
        lldTaskSchler.active_count--;
        task->exec(task);
        lldTaskSchler.current = task;
        /* When no record is free the activity is not rescheduled and stops recurring. */
        ll_task_t *again = take_free();
        if (again != NULL) {
            *again = *task;
            /* Based on the scheduled time, not on now, so occurrences do not drift: 1001000 plus
               20000 gives 1021000. */
            again->time = task->time + task->interval;
            again->param1++;
            schedule(again);
        }
        /* After the copy, because keep_history rewrites next and may return records to the free
           list. */
        keep_history(task);
    }
    /* Example: write 1 gives read (1 + 8 - 2) % 8 = 7. */
    lldEnv.read = (uint16_t)((lldEnv.write + RING_SIZE - 2) % RING_SIZE);
}

/* Allocates the connection context, posts a timer start and a can-send-now notice to the host
   queue, then runs one slot every 3 ticks. */
NOINLINE static void controller_task(void *unused) {
    (void)unused;
    ll_malloc(96); /* connection context */
    host_start_sm_timer();
    host_can_send_now();
    for (;;) {
        ll_step();
        vTaskDelay(3);
    }
}

/* Chains the array into the free list in index order, so the three activities below take records
   0, 1 and 2; must run before any start_activity. */
void rtos_ll_init(void) {
    for (int i = 0; i < LL_TASKS; ++i) {
        ll_task_pool[i].next = i + 1 < LL_TASKS ? &ll_task_pool[i + 1] : NULL;
        ll_task_pool[i].exec = NULL;
    }
    lldTaskSchler.free = &ll_task_pool[0];
    lldTaskSchler.timer = 1000000;
    lldTaskSchler.now = lldTaskSchler.timer;
    /* First due times are 2500, 1000 and 5000 after the initial timer of 1000000. */
    start_activity(llcTemporalTaskExec, 0x40, 1002500, 7500, 2120, 0, 0x0040);
    start_activity(llmTaskExecLegacyAdv, 0x101, 1001000, 20000, 1400, 37, 0x5A);
    start_activity(llcomTaskExecScan, 0x202, 1005000, 12500, 10000, 0, 0x11);
    xTaskCreate(controller_task, "Controller", 160, NULL, 4, &xHandleTaskController);
}
