/* A small RTOS-style platform: prioritised tasks with lists, a heap_4-style
   allocator, queues, software timers, a Bluetooth host message queue and a
   link layer with its own heap and activity scheduler. The structures keep the
   published FreeRTOS layouts, so dump readers find their fields where they
   expect them. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Puts an object in the "RW_IRAM1" section. The heap and kernel state use it, so all of that state
   lies in one region. */
#define RW_IRAM __attribute__((section("RW_IRAM1")))
/* noipa keeps GCC from inlining, cloning or otherwise optimising a function through its callers,
   so each such function keeps its own frame and call. */
#define NOINLINE __attribute__((noipa))

typedef uint32_t TickType_t;
/* This value has three uses. It is the sort key of every list's end marker. vListInsert puts an
   item with this key straight at the end. A delay of this length makes a task suspended rather
   than delayed. */
#define portMAX_DELAY 0xFFFFFFFFu
/* Ready lists 0 to 4, and the highest non-empty one runs. A task's event item gets the key 5 minus
   its priority, so a priority 3 task sorts as 2, ahead of a priority 1 task at 4. */
#define configMAX_PRIORITIES 5

typedef struct xLIST List_t;
typedef struct xLIST_ITEM ListItem_t;
/* xItemValue is the sort key: the wake tick in a delayed list, or 5 minus the priority in an event
   list. pvOwner is the task, and pvContainer is the list the item is in, or NULL. */
struct xLIST_ITEM {
    TickType_t xItemValue;
    ListItem_t *pxNext;
    ListItem_t *pxPrevious;
    void *pvOwner;
    List_t *pvContainer;
};
/* Its first three fields match ListItem_t, so the end marker can be cast to a list item and linked
   as one. Its owner and container fields don't exist and must not be read. */
typedef struct {
    TickType_t xItemValue;
    ListItem_t *pxNext;
    ListItem_t *pxPrevious;
} MiniListItem_t;
/* A circular doubly linked list closed by xListEnd. pxIndex is the round-robin cursor:
   vListInsertEnd links new items just before it. */
struct xLIST {
    uint32_t uxNumberOfItems;
    ListItem_t *pxIndex;
    MiniListItem_t xListEnd;
};

/* pxTopOfStack must stay the first field, because the PendSV and SVC handlers load and store the
   saved stack pointer at offset 0. pcTaskName holds up to 15 characters and a terminator. */
typedef struct tskTCB {
    uint32_t *pxTopOfStack;
    ListItem_t xStateListItem;
    ListItem_t xEventListItem;
    uint32_t uxPriority;
    uint32_t *pxStack;
    char pcTaskName[16];
} TCB_t;
typedef TCB_t *TaskHandle_t;
typedef void (*TaskFunction_t)(void *);

/* One heap block holds this structure followed by the item storage. pcReadFrom points at the last
   slot read, and is advanced before each copy out. */
typedef struct QueueDefinition {
    int8_t *pcHead;
    int8_t *pcWriteTo;
    int8_t *pcTail;
    int8_t *pcReadFrom;
    List_t xTasksWaitingToSend;
    List_t xTasksWaitingToReceive;
    volatile uint32_t uxMessagesWaiting;
    uint32_t uxLength;
    uint32_t uxItemSize;
    int8_t cRxLock;
    int8_t cTxLock;
    uint8_t ucStaticallyAllocated;
    uint8_t ucQueueType;
    uint32_t uxQueueNumber;
} Queue_t;
typedef Queue_t *QueueHandle_t;

typedef struct tmrTimerControl Timer_t;
typedef Timer_t *TimerHandle_t;
typedef void (*TimerCallbackFunction_t)(TimerHandle_t);
struct tmrTimerControl {
    const char *pcTimerName;
    ListItem_t xTimerListItem;
    TickType_t xTimerPeriodInTicks;
    void *pvTimerID;
    TimerCallbackFunction_t pxCallbackFunction;
    uint8_t ucStatus;
};

/* Lists */
void vListInitialise(List_t *list);
void vListInitialiseItem(ListItem_t *item);
void vListInsertEnd(List_t *list, ListItem_t *item);
void vListInsert(List_t *list, ListItem_t *item);
uint32_t uxListRemove(ListItem_t *item);

/* Tasks */
int xTaskCreate(TaskFunction_t code, const char *name, uint32_t stack_words, void *param, uint32_t priority,
                TaskHandle_t *created);
#ifdef TASK_TOP_RESERVE
/* stack_words includes the guard. The initial frame is built top_reserve bytes below the end of
   the stack. */
int xTaskCreateReserved(TaskFunction_t code, const char *name, uint32_t stack_words, void *param, uint32_t priority,
                        TaskHandle_t *created, uint32_t top_reserve);
#endif
void vTaskDelay(TickType_t ticks);
void vTaskSuspend(TaskHandle_t task);
void vTaskResume(TaskHandle_t task);
void vTaskDelete(TaskHandle_t task);
void vTaskSuspendAll(void);
TickType_t xTaskGetTickCount(void);
void vTaskStartScheduler(void);

/* Heap */
void *pvPortMalloc(size_t size);
void vPortFree(void *block);

/* Queues */
QueueHandle_t xQueueGenericCreate(uint32_t length, uint32_t item_size, uint8_t type);
int xQueueGenericSend(QueueHandle_t queue, const void *item, TickType_t wait, int position);
int xQueueReceive(QueueHandle_t queue, void *buffer, TickType_t wait);

/* Software timers */
TimerHandle_t xTimerCreate(const char *name, TickType_t period, int auto_reload, void *id,
                           TimerCallbackFunction_t callback);
int xTimerGenericCommand(TimerHandle_t timer, int32_t command, TickType_t value, int *woken, TickType_t wait);
#define tmrCOMMAND_START 1
#define tmrCOMMAND_RESET 2
#define tmrCOMMAND_STOP 3
#define tmrCOMMAND_CHANGE_PERIOD 4

/* Bluetooth host messages */
int btstack_push_user_msg(uint32_t id, void *data, uint16_t length);
int btstack_push_user_runnable(void (*runnable)(void *data, uint16_t length), void *data, uint16_t length);

/* Link layer heap */
void *ll_malloc(uint32_t size);
void ll_free(void *block);

/* Platform */
void platform_raise_assertion(const char *file, int line);
int platform_call_on_stack(void (*code)(void *), void *arg, uint32_t *stack_top);

/* The application's entry table at the app load address. */
typedef struct {
    uint32_t magic;
    int (*app_main)(void);
} app_header_t;
#define APP_LOAD_ADDRESS 0x00010000u
#define APP_MAGIC 0x41505021u

/* Platform internals shared between its units. */
void rtos_host_init(void);
void rtos_ll_init(void);
void rtos_timers_init(void);
void rtos_heap_init(void);
void rtos_ll_heap_init(void);
void vPortYield(void);
