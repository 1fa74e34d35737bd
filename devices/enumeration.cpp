#include "devices/enumeration.h"

#include "devices/posix/os.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kUnknown[] = "Unknown";
// The code the closing line shows when the devices simply ran out (ERROR_NO_MORE_ITEMS).
constexpr int kNoMoreItems = 259;

// The texts are read into buffers of 260 bytes that also hold the terminating zero: up to 259
// bytes of a service or description, up to 129 UTF-16 units of a name. A longer one does not fit
// and reads "Unknown".
constexpr size_t kTextBuffer = 260;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// UTF-16 units of a UTF-8 text: one per sequence, two for one of four bytes (a surrogate pair).
size_t utf16Units(const std::string &utf8) {
    size_t units = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

void limitTexts(DeviceInfo &info) {
    if ((utf16Units(info.name) + 1) * 2 > kTextBuffer) info.name = kUnknown;
    if (info.service.size() + 1 > kTextBuffer) info.service = kUnknown;
    if (info.desc.size() + 1 > kTextBuffer) info.desc = kUnknown;
}

// Names compared with runs of digits taken as numbers, so 1-2 sorts before 1-10.
bool naturalLess(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

std::vector<std::string> sortedEntries(const std::string &dir) {
    std::vector<std::string> names = posix::listDirectory(dir);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

std::string attributeOr(const std::string &path, const std::string &fallback) {
    std::string text;
    return posix::readAttribute(path, text) ? text : fallback;
}

std::string driverOf(const std::string &dir) {
    const std::string driver = posix::linkName(dir + "/driver");
    return driver.empty() ? kUnknown : driver;
}

// "manufacturer product", or whichever of the two the USB device has.
std::string describe(const std::string &usbDevice) {
    std::string manufacturer, product;
    const bool hasManufacturer = posix::readAttribute(usbDevice + "/manufacturer", manufacturer);
    const bool hasProduct = posix::readAttribute(usbDevice + "/product", product);
    if (hasManufacturer && hasProduct) return manufacturer + " " + product;
    if (hasManufacturer) return manufacturer;
    if (hasProduct) return product;
    return kUnknown;
}

// A USB device's interfaces (its sub-folders "<device>:<config>.<interface>"), in order.
std::vector<std::string> interfacesOf(const std::string &dir, const std::string &device) {
    std::vector<std::string> interfaces;
    for (const std::string &name : sortedEntries(dir))
        if (name.size() > device.size() && name.compare(0, device.size(), device) == 0 && name[device.size()] == ':')
            interfaces.push_back(name);
    return interfaces;
}

// The printer's /dev/usb/lpN when an interface is bound to usblp, else /dev/bus/usb/BBB/DDD;
// empty when neither can be found.
std::string usbDevicePath(const std::string &dir, const std::vector<std::string> &interfaces) {
    for (const std::string &interface : interfaces) {
        const std::string interfaceDir = dir + "/" + interface;
        if (posix::linkName(interfaceDir + "/driver") != "usblp") continue;
        for (const std::string &node : sortedEntries(interfaceDir + "/usbmisc"))
            if (node.compare(0, 2, "lp") == 0) return "/dev/usb/" + node;
    }
    std::string bus, dev;
    if (!posix::readAttribute(dir + "/busnum", bus) || !posix::readAttribute(dir + "/devnum", dev)) return "";
    const int busNumber = std::atoi(bus.c_str()), devNumber = std::atoi(dev.c_str());
    if (busNumber <= 0 || devNumber <= 0) return "";
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", busNumber, devNumber);
    return path;
}

// false ends the listing: the device file could not be found.
bool usbRecord(const std::string &devicesDir, const std::string &device, DeviceInfo &info) {
    const std::string dir = devicesDir + "/" + device;
    const std::vector<std::string> interfaces = interfacesOf(dir, device);
    info.name = attributeOr(dir + "/product", kUnknown);
    info.service = interfaces.empty() ? kUnknown : driverOf(dir + "/" + interfaces.front());
    info.desc = describe(dir);
    info.path = usbDevicePath(dir, interfaces);
    return !info.path.empty();
}

// A port of a class folder (tty, printer): named and described after the USB device it sits on,
// if any (the nearest ancestor with a vendor id).
void portRecord(const std::string &classDir, const std::string &port, const std::string &root, DeviceInfo &info) {
    const std::string deviceDir = classDir + "/" + port + "/device";
    info.path = "/dev/" + port;
    info.service = driverOf(deviceDir);
    info.name = kUnknown;
    info.desc = kUnknown;
    std::string dir = posix::realPath(deviceDir);
    const std::string top = posix::realPath(root.empty() ? "/" : root);
    for (int depth = 0; depth < 16 && dir.size() > top.size() && dir.compare(0, top.size(), top) == 0; ++depth) {
        if (posix::exists(dir + "/idVendor")) {
            info.name = attributeOr(dir + "/product", kUnknown);
            info.desc = describe(dir);
            return;
        }
        dir.erase(dir.rfind('/'));
    }
}

}  // namespace

bool deviceClassFromName(const std::string &text, DeviceInterfaceClass &interfaceClass) {
    if (text == "USB")
        interfaceClass = DeviceInterfaceClass::Usb;
    else if (text == "LPT")
        interfaceClass = DeviceInterfaceClass::Parallel;
    else if (text == "COM")
        interfaceClass = DeviceInterfaceClass::Serial;
    else
        return false;
    return true;
}

void enumDevices(std::vector<DeviceInfo> &devices, DeviceInterfaceClass interfaceClass) {
    const std::string root = posix::sysfsRoot();
    const std::string sys = root + "/sys";
    if (!posix::isDirectory(sys)) {
        std::fputs("invalid handler", stdout);
        std::fflush(stdout);
        return;
    }

    int count = 0;
    if (interfaceClass == DeviceInterfaceClass::Usb) {
        const std::string dir = sys + "/bus/usb/devices";
        for (const std::string &name : sortedEntries(dir)) {
            // Interfaces carry a colon; root hubs (usbN) stand for the host controllers.
            if (name.find(':') != std::string::npos || name.compare(0, 3, "usb") == 0) continue;
            DeviceInfo info;
            if (!usbRecord(dir, name, info)) return;
            limitTexts(info);
            devices.push_back(std::move(info));
            ++count;
        }
    } else {
        std::string dir;
        if (interfaceClass == DeviceInterfaceClass::Serial) {
            dir = sys + "/class/tty";
        } else {
            // The lp driver's class is "printer"; older kernels called it "lp".
            dir = sys + "/class/printer";
            if (!posix::isDirectory(dir)) dir = sys + "/class/lp";
        }
        for (const std::string &name : sortedEntries(dir)) {
            // Virtual terminals have no device; serial placeholders without hardware are type 0.
            if (!posix::exists(dir + "/" + name + "/device")) continue;
            std::string type;
            if (interfaceClass == DeviceInterfaceClass::Serial &&
                posix::readAttribute(dir + "/" + name + "/type", type) && type == "0")
                continue;
            DeviceInfo info;
            portRecord(dir, name, root, info);
            limitTexts(info);
            devices.push_back(std::move(info));
            ++count;
        }
    }
    std::printf("enum devices failed %d, count is %d", kNoMoreItems, count);
    std::fflush(stdout);
}
