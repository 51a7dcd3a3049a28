/* Software timers served by the timer task through its command queue, and the
   Bluetooth host task with its message queue. */
#include "rtos.h"
#include "trace.h"

/* Timers */
typedef struct {
    /* Command code; handle_command treats codes other than start, reset and change-period as a
       stop. */
    int32_t xMessageID;
    /* For start and reset, the base tick the period is added to; for change-period, the new
       period. */
    TickType_t xMessageValue;
    Timer_t *pxTimer;
} DaemonTaskMessage_t;

/* Bits of ucStatus: active, statically allocated and auto-reload. */
#define STATUS_ACTIVE 1u
#define STATUS_STATIC 2u
#define STATUS_AUTO_RELOAD 4u

/* Two sorted timer lists; the current one holds expiries in the present tick epoch, the overflow
   one those whose expiry wrapped past the tick maximum. */
RW_IRAM List_t xActiveTimerList1;
RW_IRAM List_t xActiveTimerList2;
RW_IRAM List_t *pxCurrentTimerList;
RW_IRAM List_t *pxOverflowTimerList;
RW_IRAM QueueHandle_t xTimerQueue;
RW_IRAM TaskHandle_t xTimerTaskHandle;
/* Tick count at the previous process_expired call; a smaller current count means the tick counter
   wrapped. */
RW_IRAM TickType_t xLastTime;

/* Allocates a timer that is inactive and in no list; it runs only after a start command reaches
   the timer task. Returns NULL when allocation fails. */
TimerHandle_t xTimerCreate(const char *name, TickType_t period, int auto_reload, void *id,
                           TimerCallbackFunction_t callback) {
    Timer_t *timer = pvPortMalloc(sizeof(Timer_t));
    if (timer == NULL) return NULL;
    timer->pcTimerName = name;
    timer->xTimerPeriodInTicks = period;
    timer->pvTimerID = id;
    timer->pxCallbackFunction = callback;
    timer->ucStatus = auto_reload ? STATUS_AUTO_RELOAD : 0;
    vListInitialiseItem(&timer->xTimerListItem);
    timer->xTimerListItem.pvOwner = timer;
    return timer;
}

/* Queues a command for the timer task, waiting up to wait ticks for room; woken is ignored and the
   queue send result is returned. */
int xTimerGenericCommand(TimerHandle_t timer, int32_t command, TickType_t value, int *woken, TickType_t wait) {
    (void)woken;
    DaemonTaskMessage_t message = {command, value, timer};
    return xQueueGenericSend(xTimerQueue, &message, wait, 0);
}

static void insert_active(Timer_t *timer, TickType_t expiry, TickType_t now) {
    timer->xTimerListItem.xItemValue = expiry;
    /* An expiry below now means the addition wrapped, so the timer belongs to the next epoch's
       list; vListInsert keeps each list sorted by expiry. */
    vListInsert(expiry < now ? pxOverflowTimerList : pxCurrentTimerList, &timer->xTimerListItem);
}

static void process_expired(TickType_t now) {
    if (now < xLastTime) {
        /* The tick count wrapped: what is left is due, then the lists change roles. */
        while (pxCurrentTimerList->uxNumberOfItems != 0) {
            /* xListEnd.pxNext is the first item, the earliest expiry. */
            Timer_t *timer = pxCurrentTimerList->xListEnd.pxNext->pvOwner;
            uxListRemove(&timer->xTimerListItem);
            timer->pxCallbackFunction(timer);
            /* Each leftover timer runs once and is left inactive, whatever its reload flag. */
            timer->ucStatus &= (uint8_t)~STATUS_ACTIVE;
        }
        List_t *swap = pxCurrentTimerList;
        pxCurrentTimerList = pxOverflowTimerList;
        pxOverflowTimerList = swap;
    }
    xLastTime = now;
    while (pxCurrentTimerList->uxNumberOfItems != 0) {
        ListItem_t *first = pxCurrentTimerList->xListEnd.pxNext;
        /* The list is sorted, so the first item not yet due ends the scan. */
        if (first->xItemValue > now) break;
        Timer_t *timer = first->pvOwner;
        uxListRemove(first);
        timer->pxCallbackFunction(timer);
        if (timer->ucStatus & STATUS_AUTO_RELOAD)
            insert_active(timer, first->xItemValue + timer->xTimerPeriodInTicks, now);
        else
            timer->ucStatus &= (uint8_t)~STATUS_ACTIVE;
    }
}

static void handle_command(const DaemonTaskMessage_t *message, TickType_t now) {
    Timer_t *timer = message->pxTimer;
    /* Takes the timer out of whatever list holds it so the insert below cannot link it twice. */
    if (timer->xTimerListItem.pvContainer != NULL) uxListRemove(&timer->xTimerListItem);
    switch (message->xMessageID) {
    case tmrCOMMAND_START:
    case tmrCOMMAND_RESET:
        timer->ucStatus |= STATUS_ACTIVE;
        /* Expiry is the command's base tick plus the period: base 200, period 10 gives 210. */
        insert_active(timer, message->xMessageValue + timer->xTimerPeriodInTicks, now);
        break;
    case tmrCOMMAND_CHANGE_PERIOD:
        timer->ucStatus |= STATUS_ACTIVE;
        timer->xTimerPeriodInTicks = message->xMessageValue;
        /* The new period is measured from the current tick. */
        insert_active(timer, now + message->xMessageValue, now);
        break;
    default:
        timer->ucStatus &= (uint8_t)~STATUS_ACTIVE;
        break;
    }
}

/* Fires due timers, blocks on the command queue until the earliest expiry or a command, then
   handles the command. */
NOINLINE static void prvTimerTask(void *unused) {
    (void)unused;
    for (;;) {
        TickType_t now = xTaskGetTickCount();
        process_expired(now);
        TickType_t wait = portMAX_DELAY;
        /* process_expired just removed every due timer, so the first expiry lies after now and the
           difference is positive. */
        if (pxCurrentTimerList->uxNumberOfItems != 0) wait = pxCurrentTimerList->xListEnd.pxNext->xItemValue - now;
        DaemonTaskMessage_t message;
        /* Reads the tick count again because the wait may have lasted many ticks. */
        if (xQueueReceive(xTimerQueue, &message, wait)) handle_command(&message, xTaskGetTickCount());
    }
}

void rtos_timers_init(void) {
    vListInitialise(&xActiveTimerList1);
    vListInitialise(&xActiveTimerList2);
    pxCurrentTimerList = &xActiveTimerList1;
    pxOverflowTimerList = &xActiveTimerList2;
    /* Holds up to 6 pending commands; the list initialisation above must precede any command. */
    xTimerQueue = xQueueGenericCreate(6, sizeof(DaemonTaskMessage_t), 0);
    xLastTime = xTaskGetTickCount();
    xTaskCreate(prvTimerTask, "Tmr Svc", 128, NULL, 1, &xTimerTaskHandle);
}

/* Host messages: user messages and runnables from the application, host
   timers, L2CAP notices and HCI packets from the controller. */
typedef struct {
    uint32_t reserved;
    /* One of the KIND values, chosen by the posting function. */
    uint32_t kind;
    void *timer;
    /* Message id; for runnables it carries the function pointer cast to 32 bits, for timers an id
       whose low byte selects the callback path. */
    uint32_t id;
    uint32_t length;
    void *data;
    uint32_t reserved2;
    /* Connection handle, set only for ACL packets. */
    uint16_t conn_handle;
    uint16_t reserved3;
} host_message_t;

typedef struct {
    uint32_t reserved[3];
    /* Called by profiles_task with param when a timer message qualifies. */
    void (*callback)(void *param);
    void *param;
    uint32_t reserved2;
} host_timer_t;

enum { KIND_TIMER = 0, KIND_HCI = 5, KIND_USER_MSG = 10, KIND_L2CAP = 11, KIND_RUNNABLE = 12 };

RW_IRAM QueueHandle_t Profiles_MSQ;
RW_IRAM TaskHandle_t xHandleTaskProfiles;
RW_IRAM host_timer_t sm_connection_timer;
RW_IRAM uint32_t host_events;
/* Shared buffer: every HCI message points at it, whatever the packet. */
RW_IRAM uint8_t hci_buffer[64];

/* Copies the message into the host queue without waiting; returns the queue send result, so a full
   queue drops the message. */
static int post(uint32_t kind, void *timer, uint32_t id, uint32_t length, void *data, uint16_t conn_handle) {
    host_message_t message = {0, kind, timer, id, length, data, 0, conn_handle, 0};
    return xQueueGenericSend(Profiles_MSQ, &message, 0, 0);
}

int btstack_push_user_msg(uint32_t id, void *data, uint16_t length) {
    return post(KIND_USER_MSG, NULL, id, length, data, 0);
}

/* The function pointer travels in the 32-bit id field; profiles_task casts it back and calls it
   with data and length. */
int btstack_push_user_runnable(void (*runnable)(void *data, uint16_t length), void *data, uint16_t length) {
    return post(KIND_RUNNABLE, NULL, (uint32_t)runnable, length, data, 0);
}

/* Adds the parameter's value to host_events. */
NOINLINE static void sm_connection_timeout(void *param) { host_events += (uint32_t)param; }

void host_start_sm_timer(void) {
    sm_connection_timer.callback = sm_connection_timeout;
    sm_connection_timer.param = &host_events;
    /* Id 0x281 has low byte 0x81, above 0x80, so profiles_task calls the timer's callback. */
    post(KIND_TIMER, &sm_connection_timer, 0x281, 0, NULL, 0);
}

/* ACL packets use id 2 and events id 4; both point at hci_buffer. */
void host_deliver_acl(uint16_t conn_handle, uint32_t length) { post(KIND_HCI, NULL, 2, length, hci_buffer, conn_handle); }
void host_deliver_event(uint32_t length) { post(KIND_HCI, NULL, 4, length, hci_buffer, 0); }
void host_can_send_now(void) { post(KIND_L2CAP, NULL, 0, 0, NULL, 0); }

/* Runs each runnable, calls the callback of timer messages whose id low byte exceeds 0x80, and
   counts every other message in host_events. */
NOINLINE static void profiles_task(void *unused) {
    (void)unused;
    for (;;) {
        host_message_t message;
        xQueueReceive(Profiles_MSQ, &message, portMAX_DELAY);
        if (message.kind == KIND_RUNNABLE) {
            ((void (*)(void *, uint16_t))message.id)(message.data, (uint16_t)message.length);
        } else if (message.kind == KIND_TIMER && (message.id & 0xFF) > 0x80) {
            host_timer_t *timer = message.timer;
            timer->callback(timer->param);
        } else {
            host_events++;
        }
    }
}

void rtos_host_init(void) {
    /* The queue must exist before any post; it holds 32 messages. */
    Profiles_MSQ = xQueueGenericCreate(32, sizeof(host_message_t), 0);
    xTaskCreate(profiles_task, "Host", 160, NULL, 2, &xHandleTaskProfiles);
}
