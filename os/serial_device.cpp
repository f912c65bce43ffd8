// The device backend of the serial driver: a terminal device taken with
// termios, its settings saved at open and put back at close, raw mode
// spelled out flag by flag, modem lines read and raised through ioctl.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"
#include "os/serial_backend.h"
#include "term/doserror.h"

namespace {

struct SpeedCode {
    int32_t bps;
    speed_t code;
};

const SpeedCode kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

const tcflag_t kDataBits[] = {CS5, CS6, CS7, CS8};

}  // namespace

void TerminalRawSettings(struct termios& t) {
    // Input: no break, parity marking, stripping, CR/LF translation or
    // software flow control.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IUCLC | IMAXBEL);
    // Output: bytes go out as the door wrote them.
    t.c_oflag &= ~OPOST;
    // No echo, no line editing, no signal characters.
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | TOSTOP);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void DeviceRawSettings(struct termios& t, int16_t dataBits, int16_t parity, int32_t speed,
                       int16_t handshake) {
    TerminalRawSettings(t);
    // Character size and parity; one stop bit.  CLOCAL off, so the kernel
    // watches carrier detect too and a hang-up wakes the wait at once.
    // HUPCL off: no close of ours ever lowers DTR.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CLOCAL | HUPCL | CRTSCTS);
    t.c_cflag |= CREAD;
    t.c_cflag |= (dataBits >= 5 && dataBits <= 8) ? kDataBits[dataBits - 5] : CS8;
    if (parity == Parity::Odd) t.c_cflag |= PARENB | PARODD;
    if (parity == Parity::Even) t.c_cflag |= PARENB;
    // Handshake: none, XON/XOFF, RTS/CTS, any other code both.
    bool known =
        handshake == Handshake::None || handshake == Handshake::XonXoff || handshake == Handshake::RtsCts;
    if (handshake == Handshake::XonXoff || !known) t.c_iflag |= IXON | IXOFF;
    if (handshake == Handshake::RtsCts || !known) t.c_cflag |= CRTSCTS;
    // Speed 0 (and a speed termios has no code for) keeps the line's speed.
    for (const SpeedCode& s : kSpeeds)
        if (s.bps == speed) {
            cfsetispeed(&t, s.code);
            cfsetospeed(&t, s.code);
        }
}

DosError DeviceOpenError(int e) {
    switch (e) {
        // Not there, not a terminal, or held by someone else.
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTTY:
        case EBUSY:
        case EIO:
        case EAGAIN:
        case EINVAL: return DosError::DeviceUnavailable;
        default: return ErrnoToError(e);
    }
}

int DeviceOpen(const std::string& name, int16_t dataBits, int16_t parity, int32_t speed, int16_t handshake,
               struct termios& saved, bool& reportsDcd) {
    if (name.empty()) RaiseError(DosError::DeviceUnavailable);
    int fd;
    do {
        fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseError(DeviceOpenError(errno));
    if (tcgetattr(fd, &saved) != 0) {
        int e = errno;
        close(fd);
        RaiseError(DeviceOpenError(e));
    }
    struct termios t = saved;
    DeviceRawSettings(t, dataBits, parity, speed, handshake);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        int e = errno;
        close(fd);
        RaiseError(DeviceOpenError(e));
    }
    // DTR and RTS up; a pty has no modem lines and says so.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);
    int status = 0;
    reportsDcd = ioctl(fd, TIOCMGET, &status) == 0;
    return fd;
}

void DeviceClose(int fd, const struct termios& saved) {
    if (fd < 0) return;
    // Everything as it was found, except HUPCL: with it back on, this close
    // (when ours is the last descriptor) would drop DTR and hang up.
    struct termios back = saved;
    back.c_cflag &= ~HUPCL;
    if (tcsetattr(fd, TCSANOW, &back) != 0) {
        struct termios now;
        if (tcgetattr(fd, &now) == 0) {
            now.c_cflag &= ~HUPCL;
            (void)tcsetattr(fd, TCSANOW, &now);
        }
    }
    close(fd);
}

bool DeviceCarrierDown(int fd) {
    int status = 0;
    if (ioctl(fd, TIOCMGET, &status) != 0) return false;
    return (status & TIOCM_CAR) == 0;
}

std::string DeviceLine::DeviceName(int16_t port, bool useInherited) const {
    if (useInherited && !inherited.empty()) return inherited;
    auto it = devices.find(port);
    if (it != devices.end()) return it->second;
    if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
    return "";
}

bool DeviceLine::Open(const LineSettings& settings) {
    // Port 0 is no port.
    if (settings.port == 0) return false;
    std::string name = DeviceName(settings.port, true);
    if (name.empty()) RaiseError(DosError::DeviceUnavailable);
    int fd = DeviceOpen(name, settings.dataBits, settings.parity, settings.speed, settings.handshake, saved,
                        reportsDcd);
    Use(fd, fd, settings);
    return true;
}

void DeviceLine::Close(bool callerGone) {
    // Output the caller will never take would hold up the close.
    if (callerGone) (void)tcflush(inFd, TCOFLUSH);
    DeviceClose(inFd, saved);
    Forget();
}

bool DeviceLine::CarrierDown() { return reportsDcd && DeviceCarrierDown(inFd); }

void DeviceLine::DiscardInput() { (void)tcflush(inFd, TCIFLUSH); }
