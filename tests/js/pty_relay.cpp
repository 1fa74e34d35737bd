// A pseudo-terminal for the script tests, which Node cannot open itself. Prints the slave's name,
// then answers one command per line of standard input:
//   w <hex>  writes the bytes to the master side          -> "ok"
//   t        the slave's settings                         -> "<baud> <data bits> <parity> <stop bits>"
//   h        closes the master side (the port hangs up)   -> "ok"
// and ends at the end of its input.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

unsigned baudOf(speed_t s) {
    switch (s) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        default:
            return 0;
    }
}

std::string fromHex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

int main() {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
    // Settings that differ from what the scale reader sets: 1200 baud, 7 data bits, even parity, 2 stop bits.
    struct termios t;
    ::tcgetattr(slave, &t);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
    ::cfsetispeed(&t, B1200);
    ::cfsetospeed(&t, B1200);
    ::tcsetattr(slave, TCSANOW, &t);
    std::cout << ::ttyname(slave) << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("w ", 0) == 0) {
            const std::string bytes = fromHex(line.substr(2));
            if (::write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
            std::cout << "ok" << std::endl;
        } else if (line == "t") {
            ::tcgetattr(slave, &t);
            const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : (t.c_cflag & CSIZE) == CS7 ? 7 : 0;
            std::cout << baudOf(::cfgetospeed(&t)) << ' ' << bits << ' ' << ((t.c_cflag & PARENB) ? 1 : 0) << ' '
                      << ((t.c_cflag & CSTOPB) ? 2 : 1) << std::endl;
        } else if (line == "h") {
            ::close(master);
            master = -1;
            std::cout << "ok" << std::endl;
        }
    }
    return 0;
}
