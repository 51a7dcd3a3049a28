/* Tasks, their state lists, the scheduler and the context switch; queues. Time
   advances only in the idle task, so every run of the program is the same. */
#include "rtos.h"
#include "trace.h"

RW_IRAM List_t pxReadyTasksLists[configMAX_PRIORITIES];
RW_IRAM List_t xDelayedTaskList1;
RW_IRAM List_t xDelayedTaskList2;
RW_IRAM List_t *pxDelayedTaskList;
RW_IRAM List_t *pxOverflowDelayedTaskList;
RW_IRAM List_t xPendingReadyList;
RW_IRAM List_t xTasksWaitingTermination;
RW_IRAM List_t xSuspendedTaskList;
RW_IRAM TCB_t *volatile pxCurrentTCB;
RW_IRAM TaskHandle_t xIdleTaskHandle;
RW_IRAM volatile TickType_t xTickCount;
RW_IRAM volatile uint32_t uxSchedulerSuspended;
RW_IRAM uint32_t uxTaskNumber;

/* The first ticks come shortly before the counter wraps, so the overflow lists are in use. */
#define INITIAL_TICK_COUNT 0xFFFFFF00u

void vListInitialise(List_t *list) {
    list->pxIndex = (ListItem_t *)&list->xListEnd;
    list->xListEnd.xItemValue = portMAX_DELAY;
    list->xListEnd.pxNext = (ListItem_t *)&list->xListEnd;
    list->xListEnd.pxPrevious = (ListItem_t *)&list->xListEnd;
    list->uxNumberOfItems = 0;
}

void vListInitialiseItem(ListItem_t *item) { item->pvContainer = NULL; }

void vListInsertEnd(List_t *list, ListItem_t *item) {
    ListItem_t *index = list->pxIndex;
    item->pxNext = index;
    item->pxPrevious = index->pxPrevious;
    index->pxPrevious->pxNext = item;
    index->pxPrevious = item;
    item->pvContainer = list;
    list->uxNumberOfItems++;
}

void vListInsert(List_t *list, ListItem_t *item) {
    ListItem_t *after;
    if (item->xItemValue == portMAX_DELAY) {
        after = list->xListEnd.pxPrevious;
    } else {
        for (after = (ListItem_t *)&list->xListEnd; after->pxNext->xItemValue <= item->xItemValue;
             after = after->pxNext) {
        }
    }
    item->pxNext = after->pxNext;
    item->pxNext->pxPrevious = item;
    item->pxPrevious = after;
    after->pxNext = item;
    item->pvContainer = list;
    list->uxNumberOfItems++;
}

uint32_t uxListRemove(ListItem_t *item) {
    List_t *list = item->pvContainer;
    item->pxNext->pxPrevious = item->pxPrevious;
    item->pxPrevious->pxNext = item->pxNext;
    if (list->pxIndex == item) list->pxIndex = item->pxPrevious;
    item->pvContainer = NULL;
    return --list->uxNumberOfItems;
}

/* Where a task goes when its function returns. */
NOINLINE void prvTaskExitError(void) {
    __asm volatile("cpsid i" ::: "memory");
    for (;;) {
    }
}

uint32_t *pxPortInitialiseStack(uint32_t *top, TaskFunction_t code, void *param) {
    *--top = 0x01000000u;                   /* xPSR: Thumb */
    *--top = (uint32_t)code & ~1u;          /* PC */
    *--top = (uint32_t)prvTaskExitError;    /* LR */
    top -= 4;                               /* R12, R3, R2, R1 */
    *--top = (uint32_t)param;               /* R0 */
#ifdef WITH_FPU
    *--top = 0xFFFFFFFDu;                   /* EXC_RETURN: thread mode, process stack, no FP state */
#endif
    top -= 8;                               /* R11..R4 */
    return top;
}

static void add_to_ready_list(TCB_t *task) { vListInsertEnd(&pxReadyTasksLists[task->uxPriority], &task->xStateListItem); }

#ifdef TASK_TOP_RESERVE
/* A port that keeps a guard of top_reserve bytes above a task's first frame. */
int xTaskCreateReserved(TaskFunction_t code, const char *name, uint32_t stack_words, void *param, uint32_t priority,
                        TaskHandle_t *created, uint32_t top_reserve) {
#define TASK_STACK_END(stack, words) ((stack) + (words) - top_reserve / 4)
#else
int xTaskCreate(TaskFunction_t code, const char *name, uint32_t stack_words, void *param, uint32_t priority,
                TaskHandle_t *created) {
#define TASK_STACK_END(stack, words) ((stack) + (words))
#endif
    uint32_t *stack = pvPortMalloc(stack_words * 4);
    TCB_t *task = pvPortMalloc(sizeof(TCB_t));
    if (stack == NULL || task == NULL) return 0;
    memset(stack, 0xA5, stack_words * 4);
    task->pxStack = stack;
    uint32_t *top = (uint32_t *)((uint32_t)TASK_STACK_END(stack, stack_words) & ~7u);
    task->pxTopOfStack = pxPortInitialiseStack(top, code, param);
    int i = 0;
    for (; i < 15 && name[i] != '\0'; ++i) task->pcTaskName[i] = name[i];
    task->pcTaskName[i] = '\0';
    task->uxPriority = priority;
    vListInitialiseItem(&task->xStateListItem);
    vListInitialiseItem(&task->xEventListItem);
    task->xStateListItem.pvOwner = task;
    task->xEventListItem.pvOwner = task;
    task->xEventListItem.xItemValue = configMAX_PRIORITIES - priority;
    add_to_ready_list(task);
    uxTaskNumber++;
    if (created != NULL) *created = task;
    if (pxCurrentTCB != NULL && priority > pxCurrentTCB->uxPriority) vPortYield();
    return 1;
}

#ifdef TASK_TOP_RESERVE
int xTaskCreate(TaskFunction_t code, const char *name, uint32_t stack_words, void *param, uint32_t priority,
                TaskHandle_t *created) {
    return xTaskCreateReserved(code, name, stack_words, param, priority, created, 0);
}
#endif

TickType_t xTaskGetTickCount(void) { return xTickCount; }

static void add_current_to_delayed_list(TickType_t ticks) {
    TCB_t *self = pxCurrentTCB;
    uxListRemove(&self->xStateListItem);
    if (ticks == portMAX_DELAY) {
        vListInsertEnd(&xSuspendedTaskList, &self->xStateListItem);
        return;
    }
    TickType_t wake = xTickCount + ticks;
    self->xStateListItem.xItemValue = wake;
    vListInsert(wake < xTickCount ? pxOverflowDelayedTaskList : pxDelayedTaskList, &self->xStateListItem);
}

void vTaskDelay(TickType_t ticks) {
    add_current_to_delayed_list(ticks);
    vPortYield();
}

void vTaskSuspend(TaskHandle_t task) {
    uxListRemove(&task->xStateListItem);
    if (task->xEventListItem.pvContainer != NULL) uxListRemove(&task->xEventListItem);
    vListInsertEnd(&xSuspendedTaskList, &task->xStateListItem);
    if (task == pxCurrentTCB) vPortYield();
}

/* While the scheduler is suspended a resumed task waits in the pending-ready
   list, linked through its event list item. */
void vTaskResume(TaskHandle_t task) {
    uxListRemove(&task->xStateListItem);
    if (uxSchedulerSuspended != 0) {
        vListInsertEnd(&xPendingReadyList, &task->xEventListItem);
        return;
    }
    add_to_ready_list(task);
    if (task->uxPriority > pxCurrentTCB->uxPriority) vPortYield();
}

void vTaskDelete(TaskHandle_t task) {
    uxListRemove(&task->xStateListItem);
    if (task->xEventListItem.pvContainer != NULL) uxListRemove(&task->xEventListItem);
    vListInsertEnd(&xTasksWaitingTermination, &task->xStateListItem);
    if (task == pxCurrentTCB) vPortYield();
}

void vTaskSuspendAll(void) { ++uxSchedulerSuspended; }

void vTaskPlaceOnEventList(List_t *event_list, TickType_t ticks) {
    vListInsert(event_list, &pxCurrentTCB->xEventListItem);
    add_current_to_delayed_list(ticks);
}

/* Readies the first waiting task; true when it should run before the caller. */
int xTaskRemoveFromEventList(List_t *event_list) {
    TCB_t *task = event_list->xListEnd.pxNext->pvOwner;
    uxListRemove(&task->xEventListItem);
    uxListRemove(&task->xStateListItem);
    add_to_ready_list(task);
    return task->uxPriority > pxCurrentTCB->uxPriority;
}

void xTaskIncrementTick(void) {
    TickType_t now = ++xTickCount;
    if (now == 0) {
        List_t *swap = pxDelayedTaskList;
        pxDelayedTaskList = pxOverflowDelayedTaskList;
        pxOverflowDelayedTaskList = swap;
    }
    while (pxDelayedTaskList->uxNumberOfItems != 0) {
        ListItem_t *first = pxDelayedTaskList->xListEnd.pxNext;
        if (first->xItemValue > now) break;
        TCB_t *task = first->pvOwner;
        uxListRemove(first);
        if (task->xEventListItem.pvContainer != NULL) uxListRemove(&task->xEventListItem);
        add_to_ready_list(task);
    }
}

void vTaskSwitchContext(void) {
    uint32_t priority = configMAX_PRIORITIES - 1;
    while (pxReadyTasksLists[priority].uxNumberOfItems == 0) --priority;
    List_t *list = &pxReadyTasksLists[priority];
    list->pxIndex = list->pxIndex->pxNext;
    if (list->pxIndex == (ListItem_t *)&list->xListEnd) list->pxIndex = list->pxIndex->pxNext;
    pxCurrentTCB = list->pxIndex->pvOwner;
}

NOINLINE static void prvIdleTask(void *unused) {
    (void)unused;
    for (;;) {
        xTaskIncrementTick();
        vPortYield();
    }
}

/* Queues: the item storage follows the queue structure in one block. */
QueueHandle_t xQueueGenericCreate(uint32_t length, uint32_t item_size, uint8_t type) {
    Queue_t *queue = pvPortMalloc(sizeof(Queue_t) + length * item_size);
    if (queue == NULL) return NULL;
    queue->pcHead = (int8_t *)(queue + 1);
    queue->pcTail = queue->pcHead + length * item_size;
    queue->pcWriteTo = queue->pcHead;
    queue->pcReadFrom = queue->pcTail - item_size;
    vListInitialise(&queue->xTasksWaitingToSend);
    vListInitialise(&queue->xTasksWaitingToReceive);
    queue->uxMessagesWaiting = 0;
    queue->uxLength = length;
    queue->uxItemSize = item_size;
    queue->cRxLock = -1;
    queue->cTxLock = -1;
    queue->ucStaticallyAllocated = 0;
    queue->ucQueueType = type;
    queue->uxQueueNumber = 0;
    return queue;
}

int xQueueGenericSend(QueueHandle_t queue, const void *item, TickType_t wait, int position) {
    (void)wait;
    (void)position;
    if (queue->uxMessagesWaiting >= queue->uxLength) return 0;
    memcpy(queue->pcWriteTo, item, queue->uxItemSize);
    queue->pcWriteTo += queue->uxItemSize;
    if (queue->pcWriteTo >= queue->pcTail) queue->pcWriteTo = queue->pcHead;
    queue->uxMessagesWaiting++;
    if (queue->xTasksWaitingToReceive.uxNumberOfItems != 0 && uxSchedulerSuspended == 0 &&
        xTaskRemoveFromEventList(&queue->xTasksWaitingToReceive))
        vPortYield();
    return 1;
}

int xQueueReceive(QueueHandle_t queue, void *buffer, TickType_t wait) {
    for (int waited = 0;; waited = 1) {
        if (queue->uxMessagesWaiting != 0) {
            queue->pcReadFrom += queue->uxItemSize;
            if (queue->pcReadFrom >= queue->pcTail) queue->pcReadFrom = queue->pcHead;
            memcpy(buffer, queue->pcReadFrom, queue->uxItemSize);
            queue->uxMessagesWaiting--;
            return 1;
        }
        if (wait == 0 || (waited && wait != portMAX_DELAY)) return 0;
        vTaskPlaceOnEventList(&queue->xTasksWaitingToReceive, wait);
        vPortYield();
    }
}

/* The port: PendSV switches tasks, SVC starts the first one. */
NOINLINE void vPortYield(void) {
    *(volatile uint32_t *)0xE000ED04u = 1u << 28; /* ICSR: PENDSVSET */
    __asm volatile("dsb\n isb" ::: "memory");
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile(
        "mrs r0, psp\n"
        "ldr r3, =pxCurrentTCB\n"
        "ldr r2, [r3]\n"
#ifdef WITH_FPU
        "tst lr, #0x10\n"
        "it eq\n"
        "vstmdbeq r0!, {s16-s31}\n"
        "stmdb r0!, {r4-r11, lr}\n"
#else
        "stmdb r0!, {r4-r11}\n"
#endif
        "str r0, [r2]\n"
        "push {r3, lr}\n"
        "bl vTaskSwitchContext\n"
        "pop {r3, lr}\n"
        "ldr r1, [r3]\n"
        "ldr r0, [r1]\n"
#ifdef WITH_FPU
        "ldmia r0!, {r4-r11, lr}\n"
        "tst lr, #0x10\n"
        "it eq\n"
        "vldmiaeq r0!, {s16-s31}\n"
#else
        "ldmia r0!, {r4-r11}\n"
#endif
        "msr psp, r0\n"
        "bx lr\n");
}

__attribute__((naked)) void SVC_Handler(void) {
    __asm volatile(
        "ldr r3, =pxCurrentTCB\n"
        "ldr r1, [r3]\n"
        "ldr r0, [r1]\n"
#ifdef WITH_FPU
        "ldmia r0!, {r4-r11, lr}\n"
#else
        "ldmia r0!, {r4-r11}\n"
        "ldr lr, =0xFFFFFFFD\n"
#endif
        "msr psp, r0\n"
        "bx lr\n");
}

void vTaskStartScheduler(void) {
    xTaskCreate(prvIdleTask, "IDLE", 128, NULL, 0, &xIdleTaskHandle);
    vTaskSwitchContext();
    __asm volatile("cpsie i\n svc 0\n" ::: "memory");
    for (;;) {
    }
}

void rtos_kernel_init(void) {
    for (int p = 0; p < configMAX_PRIORITIES; ++p) vListInitialise(&pxReadyTasksLists[p]);
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xTasksWaitingTermination);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
    xTickCount = INITIAL_TICK_COUNT;
}
