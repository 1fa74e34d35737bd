#pragma once
// Lists the present devices of one class (USB devices, parallel ports, serial ports) from sysfs.

#include <string>
#include <vector>

// One enumerated device. Texts that cannot be read, or that are longer than the 260-byte
// buffers they are read into, are "Unknown".
struct DeviceInfo {
    std::string desc;     // manufacturer and product
    std::string path;     // the device file that printRawData can open
    std::string service;  // the driver's name
    std::string name;     // the product string the device reports
};

enum class DeviceInterfaceClass { Usb, Parallel, Serial };

// "USB", "LPT" and "COM", exactly; false for any other text.
bool deviceClassFromName(const std::string &text, DeviceInterfaceClass &interfaceClass);

// Appends one record per present device of the class, in the order of their sysfs names (records
// already in `devices` stay). Reads the tree under BUSINESS_SYSFS_ROOT (default /). Writes
// "invalid handler" when there is no sysfs, else "enum devices failed 259, count is N" (259: no
// more items) after the last device, to standard output without a line end. A device whose
// device file cannot be found ends the listing there, without the closing text.
void enumDevices(std::vector<DeviceInfo> &devices, DeviceInterfaceClass interfaceClass);
