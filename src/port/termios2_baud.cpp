/*
 * Sets and reads a terminal's speed through the termios2 ioctls, so any integer baud rate can be
 * requested. It bypasses the fixed Bnnn table.
 */
#include "port/termios2_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tolvane {

bool set_arbitrary_baud(int fd, int baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // BOTHER in place of a Bnnn constant tells the driver to take the literal rates from c_ospeed
    // and c_ispeed.
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(CBAUD << IBSHIFT);  // input speed follows the output speed
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

int current_baud(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace tolvane
