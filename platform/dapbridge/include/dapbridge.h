/*
 * libdapbridge: CMSIS-DAP probe bridge.
 *
 * This is the suite's own stand-in for the probe bridge library. It has the
 * calls, arguments and results that Flashgate and Tapscribe rely on, and
 * behind them a simulated target (flash, RAM and firmware that streams an RTT
 * up-channel). What the simulated world looks like is read from a scenario
 * file named by the environment variable DAPBRIDGE_SCENARIO; see README.md
 * beside this header. Without that variable there is one probe whose target
 * runs an RTT producer.
 *
 * General rules
 * - Every function is a plain C function with C linkage. Texts are
 *   zero-terminated byte strings.
 * - Functions that return int return DAP_OK (0) on success and one of the
 *   DAP_ERR_* codes otherwise.
 * - A dap_link is created by dap_init and released by dap_free; the caller
 *   owns it. Nothing else that the library hands out needs freeing.
 * - Threading: calls on one link may come from any thread; the library
 *   serialises them (a call waits until the one in progress on that link has
 *   returned; a long transfer lets other calls in between its blocks, while
 *   it reports progress). Different links are independent. dap_free must not
 *   run while another call on the same link is in progress, and the link must
 *   not be used after it.
 * - Texts are passed to the text callback on the thread that made the call;
 *   only the simulated firmware's notices come from a thread of the library.
 * - Callbacks are process-wide (one text callback, one progress callback).
 *   They are invoked with no library lock held, so a callback may call the
 *   library again (except dap_free on the link being worked on). Setting or
 *   clearing a callback waits until every call of the previous callback that
 *   is running on another thread has returned, so after
 *   libdap_set_puts_callback(NULL, NULL) returns, the old callback will not
 *   be entered again and its user value may be freed. (A callback that clears
 *   itself does not wait for its own return.)
 */
#ifndef DAPBRIDGE_H
#define DAPBRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DAPBRIDGE_API __attribute__((visibility("default")))
#else
#define DAPBRIDGE_API
#endif

/* Result codes. */
enum {
    DAP_OK = 0,
    DAP_ERR_ARGUMENT = 1,         /* null handle, null pointer, bad size or mode, unaligned word */
    DAP_ERR_NO_DEVICE = 2,        /* no probe matches the filter */
    DAP_ERR_MULTIPLE_DEVICES = 3, /* several probes match, none was chosen */
    DAP_ERR_NOT_OPEN = 4,         /* the call needs an open probe */
    DAP_ERR_NO_TARGET = 5,        /* the call needs a connected target (dap_enable) */
    DAP_ERR_MEMORY = 6,           /* address range not mapped, or not writable this way */
    DAP_ERR_NOT_PREPARED = 7,     /* flash written before dap_prepare_downloading */
    DAP_ERR_UNKNOWN_FAMILY = 8,   /* dap_prepare_downloading: family key not known */
    DAP_ERR_TRANSFER = 9          /* the probe reported a failed transfer */
};

/* Opaque library context. */
typedef struct dap_link dap_link;

/*
 * A probe chosen by list_dap_devices. 12 bytes, owned by the caller (plain
 * data, nothing to free); meaningful only to the link that filled it. Callers
 * set it up as { id 0, index -1, 0, 0 } and test only `id`: non-zero means a
 * probe is selected. The other fields belong to the library.
 */
typedef struct dap_device {
    uint32_t id;
    int32_t index;
    uint16_t reserved16;
    uint8_t reserved8;
} dap_device;

/* Text callback: one message of the library, without line end. `text` is
 * valid only during the call. */
typedef void (*dap_puts_cb)(const char *text, void *user);

/* Progress callback of dap_download_data and dap_read_memory: `link` is the
 * link doing the transfer, `progress` the number of bytes of the current
 * transfer done so far (the last call of a successful transfer passes the
 * whole byte count). Called on the thread that made the transfer call. */
typedef void (*dap_progress_cb)(dap_link *link, int progress, void *user);

/* Registers the text callback (NULL to clear it). Without one, messages are
 * dropped. May be called before dap_init. */
DAPBRIDGE_API void libdap_set_puts_callback(dap_puts_cb cb, void *user);

/* Registers the progress callback (NULL to clear it). */
DAPBRIDGE_API void libdap_set_download_progress_cb(dap_progress_cb cb, void *user);

/* Creates a link. Returns NULL on failure (the reason goes to the text
 * callback, for instance an unreadable scenario file). */
DAPBRIDGE_API dap_link *dap_init(void);

/*
 * Looks for probes. `filter` NULL or "" accepts every probe; otherwise a
 * probe matches when its serial number contains the filter or the filter
 * contains its serial number (so "0240" and "DAPLink 0240000034" both find
 * probe 0240000034), compared without regard to case.
 * - Exactly one match: *selected is set to it (id non-zero), `text` gets an
 *   empty string, result DAP_OK.
 * - No match: *selected is left as it was, `text` gets "", result
 *   DAP_ERR_NO_DEVICE.
 * - Several matches: *selected is left as it was, `text` gets one line per
 *   matching probe ("<serial> <product>", lines separated by "\n", no line
 *   end after the last), cut at a line boundary to fit `text_size`, result
 *   DAP_ERR_MULTIPLE_DEVICES.
 * `text` may be NULL when `text_size` is 0.
 */
DAPBRIDGE_API int list_dap_devices(dap_link *link, dap_device *selected, const char *filter,
                                   char *text, int text_size);

/* Opens the selected probe with SWD at `clock_hz` (> 0). `mode` must be 0.
 * Opening powers the simulated target (its firmware starts). A probe that is
 * already open on this link is closed first. */
DAPBRIDGE_API int dap_open(dap_link *link, dap_device *device, int mode, int clock_hz);

/* Connects to the target's debug port. DAP_OK once the target answers;
 * `idcode` (may be NULL) receives the debug port's 32-bit ID code.
 * Safe to poll. */
DAPBRIDGE_API int dap_enable(dap_link *link, uint32_t *idcode);

/* Probe descriptions into `buf` (`size` bytes, the text is cut to fit and
 * always zero-terminated). Need an open probe. */
DAPBRIDGE_API int dap_info_get_vendor(dap_link *link, char *buf, int size);
DAPBRIDGE_API int dap_info_get_product(dap_link *link, char *buf, int size);
DAPBRIDGE_API int dap_info_get_ser_num(dap_link *link, char *buf, int size);
DAPBRIDGE_API int dap_info_get_capabilities(dap_link *link, char *buf, int size);

/* Loads the flash algorithm of a chip family: "alder", "birch" or "cedar"
 * (lower case). Needs a connected target. */
DAPBRIDGE_API int dap_prepare_downloading(dap_link *link, const char *family_key);

/* Writes `size` bytes to target memory at `address`. The whole range must
 * lie in one memory region: RAM, or flash after dap_prepare_downloading.
 * Calls the progress callback after each block. Needs a connected target. */
DAPBRIDGE_API int dap_download_data(dap_link *link, uint32_t address, const void *data,
                                    uint32_t size);

/* Reads `size` bytes from target memory at `address` into `dest`. The range
 * must lie in one memory region. On failure `dest` may hold part of the data.
 * Calls the progress callback after each block. Needs a connected target. */
DAPBRIDGE_API int dap_read_memory(dap_link *link, uint32_t address, uint32_t size, void *dest);

/* Reads / writes one 32-bit word (address a multiple of 4). Writes go to
 * RAM only. Need a connected target. */
DAPBRIDGE_API int dap_read_word(dap_link *link, uint32_t address, uint32_t *value);
DAPBRIDGE_API int dap_write_word(dap_link *link, uint32_t address, uint32_t value);

/* Resets the target and lets it run (RAM is cleared, the firmware starts
 * again; flash is kept). `mode` 0: system reset. Needs an open probe; the
 * target must be connected again with dap_enable afterwards. */
DAPBRIDGE_API int dap_reset_and_run(dap_link *link, int mode);

/* Closes the probe and releases the link. NULL is accepted and ignored. */
DAPBRIDGE_API void dap_free(dap_link *link);

#ifdef __cplusplus
}
#endif

#endif /* DAPBRIDGE_H */
