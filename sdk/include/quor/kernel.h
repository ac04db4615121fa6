/* The appliance's own kernel calls: the flash driver buffer, the flash layout probe and the
 * hardware version. Every such call of the program goes through these three functions. */
#ifndef QUOR_KERNEL_H
#define QUOR_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* System call numbers of the appliance's kernel. */
#define QUOR_SYS_FLASH_LAYOUT_PROBE 401
#define QUOR_SYS_FLASH_BUFFER 405

/* Hardware version file of the appliance's kernel. */
#define QUOR_HW_VERSION_PATH "/proc/sys/kernel/quor_hw_version"

/* Reserves (reserve 1) or releases (reserve 0) the flash driver's working buffer through
 * system call 405. Returns 0, or -1 with errno set; errno 38 (ENOSYS) when the kernel has no
 * such call, which callers may tolerate. */
int QUORKernelFlashBuffer(int reserve);

/* Flash layout probe, system call 401, with a 24-byte buffer of six 32-bit words in the
 * machine's byte order. Returns 0, or -1 with errno set (38 when the call does not exist).
 * Bit 0 of buf[0] set means the flash has the MSys layout. */
int QUORKernelFlashLayoutProbe(uint32_t buf[6]);

/* Reads the first line of the hardware version file into buf (size bytes, terminator
 * included), as fgets does: the line end stays in the text when it fits. Returns the length
 * of the text (0 for an empty file), or -1 with errno set and the toolkit error record set
 * (0x0D00 for no buffer, 0x0900 when the file cannot be opened, 0x0A00 on a read error). */
int QUORKernelHwVersion(char *buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
