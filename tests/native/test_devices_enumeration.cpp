// Device enumeration over temporary trees laid out like sysfs.

#include "devices/enumeration.h"

#include <gtest/gtest.h>

#include "tests/native/support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A sysfs-like tree: folders, attribute files and relative links, as the kernel lays them out.
class FakeSysfs {
public:
    const std::string &root() const { return root_.path(); }
    std::string at(const std::string &path) const { return root_ / path; }

    void dir(const std::string &path) { fs::create_directories(at(path)); }
    void attribute(const std::string &path, const std::string &text) {
        fs::create_directories(fs::path(at(path)).parent_path());
        std::ofstream(at(path)) << text << "\n";
    }
    void link(const std::string &path, const std::string &target) {
        const fs::path from = at(path);
        fs::create_directories(from.parent_path());
        fs::create_directories(at(target));
        fs::create_symlink(fs::relative(at(target), from.parent_path()), from);
    }
    void remove(const std::string &path) { fs::remove_all(at(path)); }

private:
    testsupport::TempDir root_{"sysfs"};
};

const std::string kHub = "sys/devices/pci0000:00/0000:00:14.0/usb1";
const std::string kSerial = "sys/devices/platform/serial8250";

void usbDevice(FakeSysfs &s, const std::string &name, const char *manufacturer, const char *product, int devnum,
               const char *driver) {
    const std::string dev = kHub + "/" + name;
    s.attribute(dev + "/idVendor", "0416");
    if (manufacturer) s.attribute(dev + "/manufacturer", manufacturer);
    if (product) s.attribute(dev + "/product", product);
    s.attribute(dev + "/busnum", "1");
    s.attribute(dev + "/devnum", std::to_string(devnum));
    const std::string interface = dev + "/" + name + ":1.0";
    s.link(interface + "/driver", std::string("sys/bus/usb/drivers/") + driver);
    s.link("sys/bus/usb/devices/" + name, dev);
    s.link("sys/bus/usb/devices/" + name + ":1.0", interface);
}

// Three USB devices under a root hub (a receipt printer bound to usblp, a device without a
// product string, a serial adapter), two 8250 ports of which one is an unused placeholder, a
// virtual terminal, and one parallel port.
void standardTree(FakeSysfs &s) {
    s.attribute(kHub + "/idVendor", "1d6b");
    s.attribute(kHub + "/product", "xHCI Host Controller");
    s.attribute(kHub + "/busnum", "1");
    s.attribute(kHub + "/devnum", "1");
    s.link("sys/bus/usb/devices/usb1", kHub);

    usbDevice(s, "1-1", "Acme", "Receipt Printer", 5, "usblp");
    s.dir(kHub + "/1-1/1-1:1.0/usbmisc/lp0");
    usbDevice(s, "1-2", "Generic", nullptr, 7, "usbhid");
    usbDevice(s, "1-10", "FTDI", "USB Serial", 12, "ftdi_sio");

    const std::string adapterPort = kHub + "/1-10/1-10:1.0/ttyUSB0";
    s.link(adapterPort + "/driver", "sys/bus/usb-serial/drivers/ftdi_sio");
    s.link(adapterPort + "/tty/ttyUSB0/device", adapterPort);
    s.link("sys/class/tty/ttyUSB0", adapterPort + "/tty/ttyUSB0");

    s.link(kSerial + "/driver", "sys/bus/platform/drivers/serial8250");
    for (const char *port : {"ttyS0", "ttyS1"}) {
        const std::string dir = kSerial + "/tty/" + port;
        s.attribute(dir + "/type", port == std::string("ttyS0") ? "4" : "0");
        s.link(dir + "/device", kSerial);
        s.link(std::string("sys/class/tty/") + port, dir);
    }
    s.dir("sys/devices/virtual/tty/tty0");
    s.link("sys/class/tty/tty0", "sys/devices/virtual/tty/tty0");

    const std::string parport = "sys/devices/platform/parport_pc.956/parport0";
    s.link(parport + "/lp0/device", parport);
    s.link("sys/class/printer/lp0", parport + "/lp0");
}

using Record = std::tuple<std::string, std::string, std::string, std::string>;  // path name desc service

std::vector<Record> records(const std::vector<DeviceInfo> &devices) {
    std::vector<Record> r;
    for (const DeviceInfo &d : devices) r.emplace_back(d.path, d.name, d.desc, d.service);
    return r;
}

class Enumeration : public ::testing::Test {
protected:
    void SetUp() override {
        standardTree(sysfs);
        ::setenv("BUSINESS_SYSFS_ROOT", sysfs.root().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("BUSINESS_SYSFS_ROOT"); }

    // Enumerates into `devices` and returns what went to standard output.
    std::string run(DeviceInterfaceClass cls) {
        ::testing::internal::CaptureStdout();
        enumDevices(devices, cls);
        return ::testing::internal::GetCapturedStdout();
    }

    FakeSysfs sysfs;
    std::vector<DeviceInfo> devices;
};

const Record kPrinter{"/dev/usb/lp0", "Receipt Printer", "Acme Receipt Printer", "usblp"};
const Record kNoProduct{"/dev/bus/usb/001/007", "Unknown", "Generic", "usbhid"};
const Record kAdapter{"/dev/bus/usb/001/012", "USB Serial", "FTDI USB Serial", "ftdi_sio"};

TEST_F(Enumeration, UsbDevicesInNameOrderWithoutRootHubs) {
    EXPECT_EQ(run(DeviceInterfaceClass::Usb), "enum devices failed 259, count is 3");
    EXPECT_EQ(records(devices), (std::vector<Record>{kPrinter, kNoProduct, kAdapter}));
}

TEST_F(Enumeration, SerialPortsWithHardwareOnly) {
    EXPECT_EQ(run(DeviceInterfaceClass::Serial), "enum devices failed 259, count is 2");
    EXPECT_EQ(records(devices), (std::vector<Record>{
                                    {"/dev/ttyS0", "Unknown", "Unknown", "serial8250"},
                                    {"/dev/ttyUSB0", "USB Serial", "FTDI USB Serial", "ftdi_sio"},
                                }));
}

TEST_F(Enumeration, ParallelPorts) {
    EXPECT_EQ(run(DeviceInterfaceClass::Parallel), "enum devices failed 259, count is 1");
    EXPECT_EQ(records(devices), (std::vector<Record>{{"/dev/lp0", "Unknown", "Unknown", "Unknown"}}));

    // Older kernels name the class "lp".
    sysfs.remove("sys/class/printer");
    sysfs.link("sys/class/lp/lp1/device", "sys/devices/platform/parport_pc.956/parport0");
    devices.clear();
    EXPECT_EQ(run(DeviceInterfaceClass::Parallel), "enum devices failed 259, count is 1");
    EXPECT_EQ(std::get<0>(records(devices).at(0)), "/dev/lp1");
}

TEST_F(Enumeration, RecordsAreAppendedToTheList) {
    devices.push_back({"d", "p", "s", "n"});
    run(DeviceInterfaceClass::Usb);
    EXPECT_EQ(run(DeviceInterfaceClass::Usb), "enum devices failed 259, count is 3");
    ASSERT_EQ(devices.size(), 7u);
    EXPECT_EQ(devices[0].path, "p");
    EXPECT_EQ(records(devices)[1], kPrinter);
    EXPECT_EQ(records(devices)[4], kPrinter);
}

TEST_F(Enumeration, ClassWithoutDevicesWritesCountZero) {
    sysfs.remove("sys/class/printer");
    EXPECT_EQ(run(DeviceInterfaceClass::Parallel), "enum devices failed 259, count is 0");
    EXPECT_TRUE(devices.empty());
}

TEST_F(Enumeration, DeviceWithoutDeviceFileEndsTheListSilently) {
    usbDevice(sysfs, "1-3", "Broken", "Gone", 9, "usbhid");
    sysfs.remove(kHub + "/1-3/devnum");
    EXPECT_EQ(run(DeviceInterfaceClass::Usb), "");
    EXPECT_EQ(records(devices), (std::vector<Record>{kPrinter, kNoProduct}));
}

TEST_F(Enumeration, NoSysfsIsAnInvalidHandle) {
    ::setenv("BUSINESS_SYSFS_ROOT", sysfs.at("nothing-here").c_str(), 1);
    EXPECT_EQ(run(DeviceInterfaceClass::Usb), "invalid handler");
    EXPECT_TRUE(devices.empty());
}

std::string repeat(const std::string &piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A name is read as UTF-16 into 260 bytes with its terminator (129 units), a description as bytes
// (259 and the terminator).
struct LongTextCase {
    const char *label;
    std::string manufacturer, product;  // desc is "manufacturer product", or the product alone
    bool nameFits, descFits;
};

void PrintTo(const LongTextCase &c, std::ostream *os) { *os << c.label; }

class LongTexts : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongTexts, ThatDoNotFitTheirBufferReadUnknown) {
    const LongTextCase &c = GetParam();
    FakeSysfs sysfs;
    usbDevice(sysfs, "1-1", c.manufacturer.empty() ? nullptr : c.manufacturer.c_str(), c.product.c_str(), 5, "usbhid");
    // The same product seen through a serial adapter's port.
    const std::string port = kHub + "/1-1/1-1:1.0/ttyUSB0";
    sysfs.link(port + "/driver", "sys/bus/usb-serial/drivers/ftdi_sio");
    sysfs.link(port + "/tty/ttyUSB0/device", port);
    sysfs.link("sys/class/tty/ttyUSB0", port + "/tty/ttyUSB0");
    ::setenv("BUSINESS_SYSFS_ROOT", sysfs.root().c_str(), 1);
    std::vector<DeviceInfo> devices;
    ::testing::internal::CaptureStdout();
    enumDevices(devices, DeviceInterfaceClass::Usb);
    enumDevices(devices, DeviceInterfaceClass::Serial);
    ::testing::internal::GetCapturedStdout();
    ::unsetenv("BUSINESS_SYSFS_ROOT");

    const std::string desc = c.manufacturer.empty() ? c.product : c.manufacturer + " " + c.product;
    ASSERT_EQ(devices.size(), 2u);
    for (const DeviceInfo &d : devices) {
        EXPECT_EQ(d.name, c.nameFits ? c.product : "Unknown") << d.path;
        EXPECT_EQ(d.desc, c.descFits ? desc : "Unknown") << d.path;
    }
    EXPECT_EQ(devices[0].service, "usbhid");
}

const std::string kE = "\xc3\xa9";              // é: 2 bytes, 1 UTF-16 unit
const std::string kSmile = "\xf0\x9f\x98\x80";  // U+1F600: 4 bytes, 2 UTF-16 units

INSTANTIATE_TEST_SUITE_P(
    Table, LongTexts,
    ::testing::Values(LongTextCase{"ascii 129+129", repeat("m", 129), repeat("n", 129), true, true},   // desc 259 bytes
                      LongTextCase{"ascii 128+130", repeat("m", 128), repeat("n", 130), false, true},  // name 130 units
                      LongTextCase{"ascii 129+130", repeat("m", 129), repeat("n", 130), false, false},
                      LongTextCase{"two-byte 129", "", repeat(kE, 129), true, true},  // 258 bytes, 129 units
                      LongTextCase{"two-byte 130", "", repeat(kE, 130), false, false},
                      LongTextCase{"pairs 64+1", "", repeat(kSmile, 64) + "a", true, true},  // 129 units
                      LongTextCase{"pairs 65", "", repeat(kSmile, 65), false, false}));      // 130 units, 260 bytes

TEST(DeviceClassNames, ExactUpperCaseNamesOnly) {
    DeviceInterfaceClass cls = DeviceInterfaceClass::Serial;
    ASSERT_TRUE(deviceClassFromName("USB", cls));
    EXPECT_EQ(cls, DeviceInterfaceClass::Usb);
    ASSERT_TRUE(deviceClassFromName("LPT", cls));
    EXPECT_EQ(cls, DeviceInterfaceClass::Parallel);
    ASSERT_TRUE(deviceClassFromName("COM", cls));
    EXPECT_EQ(cls, DeviceInterfaceClass::Serial);
    for (const char *text : {"usb", "Usb", "USB ", "COM1", "", "Ports"})
        EXPECT_FALSE(deviceClassFromName(text, cls)) << text;
}

}  // namespace
