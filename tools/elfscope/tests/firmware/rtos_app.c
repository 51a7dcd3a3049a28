/* The application: worker, sensor and logger tasks, a task that has finished
   its job, one parked until needed and one waiting on a queue, timers, host messages and heap use. On
   its sixth round the worker finds a bad packet and the device stops: with
   FAULT_BY_ASSERTION through the platform's assertion, else by a fault.
   EDIT=n builds the n-th function with a larger frame and more work (a nearby
   build); TASK_TOP_RESERVE starts the tasks below a guard at the top of their
   stacks, of a size per task. */
#include "rtos.h"

#ifndef EDIT
#define EDIT 0
#endif
#define EDIT_WORK()                              \
    do {                                         \
        volatile int extra_[4];                  \
        extra_[0] = (int)app_counter;            \
        app_counter += (uint32_t)extra_[0] * 3u; \
    } while (0)

static int app_main(void);

__attribute__((section(".app_header"), used)) const app_header_t app_header = {APP_MAGIC, app_main};

volatile uint32_t app_counter;
#ifdef WITH_FPU
volatile float app_level = 0.5f;
#endif
static TaskHandle_t parked_task;
static TimerHandle_t blink_timer, watchdog_timer, report_timer;
static uint8_t user_data[16];
static void *kept_blocks[6];
static TaskHandle_t once_task;

NOINLINE static void blink_cb(TimerHandle_t timer) {
#if EDIT == 1
    EDIT_WORK();
#endif
    app_counter += (uint32_t)timer->pvTimerID;
}
NOINLINE static void watchdog_cb(TimerHandle_t timer) {
#if EDIT == 2
    EDIT_WORK();
#endif
    app_counter ^= (uint32_t)timer;
}
NOINLINE static void report_cb(TimerHandle_t timer) {
#if EDIT == 3
    EDIT_WORK();
#endif
    app_counter += timer->xTimerPeriodInTicks;
}
NOINLINE static void app_runnable(void *data, uint16_t length) {
#if EDIT == 4
    EDIT_WORK();
#endif
    app_counter += length + ((uint8_t *)data)[0];
}

NOINLINE static int app_parse_field(const uint8_t *packet, int round) {
    volatile uint8_t field[12];
    field[0] = packet[round];
#if EDIT == 5
    EDIT_WORK();
#endif
#ifdef WITH_FPU
    app_level = app_level * (float)field[0];
#endif
    if (round == 5) {
#ifdef FAULT_BY_ASSERTION
        platform_raise_assertion("app/rtos_app.c", 38);
#else
        __asm volatile("udf #1");
#endif
    }
    return field[0];
}

NOINLINE static int app_handle_packet(const uint8_t *packet, int round) {
    volatile int result[2];
#if EDIT == 6
    EDIT_WORK();
#endif
    result[0] = app_parse_field(packet, round);
    result[1] = result[0] + round;
    return result[1];
}

NOINLINE static void app_worker(void *param) {
    (void)param;
#if EDIT == 7
    EDIT_WORK();
#endif
    for (int round = 0;; ++round) {
        user_data[0] = (uint8_t)round;
        btstack_push_user_msg((uint32_t)round + 1, user_data, (uint16_t)(round * 4));
        btstack_push_user_runnable(app_runnable, user_data, 8);
        /* A block kept after every freed one leaves holes in the heap. */
        void *scratch = pvPortMalloc(24 + (size_t)round * 8);
        if (round < 4) kept_blocks[round] = pvPortMalloc(16);
        if (round % 2 == 1) vPortFree(scratch);
        void *ll_block = ll_malloc(20 + (uint32_t)round * 12);
        if (round == 2) ll_free(ll_block);
        if (round == 1) {
            xTimerGenericCommand(blink_timer, tmrCOMMAND_START, xTaskGetTickCount(), NULL, 0);
            xTimerGenericCommand(watchdog_timer, tmrCOMMAND_START, xTaskGetTickCount(), NULL, 0);
            xTimerGenericCommand(report_timer, tmrCOMMAND_START, xTaskGetTickCount(), NULL, 0);
        }
        if (round == 5) {
            xTimerGenericCommand(report_timer, tmrCOMMAND_RESET, xTaskGetTickCount(), NULL, 0);
            xTimerGenericCommand(watchdog_timer, tmrCOMMAND_CHANGE_PERIOD, 300, NULL, 0);
            xTimerGenericCommand(blink_timer, tmrCOMMAND_STOP, 0, NULL, 0);
            vTaskSuspendAll();
            vTaskResume(parked_task);
            app_handle_packet(user_data, round);
        }
        vTaskDelay(5);
    }
}

/* Leaves floating-point state live in the task, so it is switched out with it. */
NOINLINE static void sensor_update(void) {
#if EDIT == 8
    EDIT_WORK();
#endif
#ifdef WITH_FPU
    app_level = app_level * 1.25f + 0.5f;
#endif
}

NOINLINE static void app_sensor(void *param) {
    (void)param;
#if EDIT == 9
    EDIT_WORK();
#endif
    for (;;) {
        sensor_update();
        app_counter++;
        vTaskDelay(7);
    }
}

NOINLINE static void app_logger(void *param) {
    (void)param;
#if EDIT == 10
    EDIT_WORK();
#endif
    for (;;) {
        app_counter += 3;
        vTaskDelay(300);
    }
}

NOINLINE static void app_once(void *param) {
    (void)param;
#if EDIT == 11
    EDIT_WORK();
#endif
    kept_blocks[5] = pvPortMalloc(40);
    vTaskDelete(once_task);
}

/* Waits for commands that never come. */
NOINLINE static void app_waiter(void *param) {
    (void)param;
#if EDIT == 12
    EDIT_WORK();
#endif
    QueueHandle_t commands = xQueueGenericCreate(4, 4, 0);
    uint32_t command;
    for (;;) {
        if (xQueueReceive(commands, &command, portMAX_DELAY)) app_counter += command;
    }
}

NOINLINE static void app_parked(void *param) {
    (void)param;
#if EDIT == 13
    EDIT_WORK();
#endif
    for (;;) vTaskSuspend(parked_task);
}

#ifdef TASK_TOP_RESERVE
/* The stack of words asked for, below a guard of that many bytes. */
#define CREATE_TASK(code, name, words, param, priority, created, guard) \
    xTaskCreateReserved(code, name, (words) + (guard) / 4, param, priority, created, guard)
#else
#define CREATE_TASK(code, name, words, param, priority, created, guard) \
    xTaskCreate(code, name, words, param, priority, created)
#endif

static int app_main(void) {
#if EDIT == 14
    EDIT_WORK();
#endif
    CREATE_TASK(app_worker, "app_worker", 200, NULL, 3, NULL, 40);
    CREATE_TASK(app_sensor, "app_sensor", 128, NULL, 1, NULL, 32);
    CREATE_TASK(app_logger, "app_logger", 96, NULL, 0, NULL, 48);
    CREATE_TASK(app_once, "app_once", 96, NULL, 2, &once_task, 64);
    CREATE_TASK(app_parked, "app_parked", 96, NULL, 1, &parked_task, 56);
    CREATE_TASK(app_waiter, "app_waiter", 96, NULL, 1, NULL, 0);
    blink_timer = xTimerCreate("blink", 40, 1, (void *)1, blink_cb);
    watchdog_timer = xTimerCreate("watchdog", 200, 0, (void *)2, watchdog_cb);
    report_timer = xTimerCreate("report", 500, 1, (void *)3, report_cb);
    return 0;
}
