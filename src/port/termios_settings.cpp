/*
 * Turns a SerialSettings record into raw-mode termios flags, framing, flow control and a standard
 * speed. Rates without a Bnnn constant are reported by returning false.
 */
#include "port/termios_settings.h"

namespace tolvane {

namespace {

speed_t standard_speed(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

}  // namespace

bool fill_termios(termios& t, const SerialSettings& s)
{
    // Clearing IGNBRK and BRKINT while setting PARMRK makes a break readable in the data. Under
    // PARMRK without ISTRIP, a real 0xFF byte is read doubled as 0xFF 0xFF.
    t.c_iflag &= ~(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR |
                   INPCK | IUCLC | IMAXBEL);
    t.c_iflag |= PARMRK;  // breaks arrive as 377 0 0 in the input
    if (s.xon_xoff == XonXoffMode::Output || s.xon_xoff == XonXoffMode::Both)
        t.c_iflag |= IXON;
    if (s.xon_xoff == XonXoffMode::Input || s.xon_xoff == XonXoffMode::Both)
        t.c_iflag |= IXOFF;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines for the connection state, and HUPCL lowers them on
    // the last close.
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    t.c_cflag |= s.data_bits == 7 ? CS7 : CS8;
    if (s.parity != Parity::None)
        t.c_cflag |= PARENB | (s.parity == Parity::Odd ? PARODD : 0);
    if (s.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    if (s.cts_output_flow || s.rts_control == RtsControl::Handshake)
        t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data reads as EAGAIN, a hang-up as end of file
    t.c_cc[VTIME] = 0;
    // DC1 and DC3, the characters the driver acts on when IXON or IXOFF is set.
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;

    const speed_t speed = standard_speed(s.baud_rate);
    // Example: 56000 maps to B0, so false is returned. Every other field of t has already been
    // filled and the speed is left as it was.
    if (speed == B0)
        return false;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return true;
}

}  // namespace tolvane
