#pragma once
// The raw print spooler: jobs are queued by the caller and written, one at a time and in order,
// by one worker thread that lives from library load to process exit and serves every script
// environment of the process (devices/lifetime.h). Outcomes are reported only as lines on
// standard output.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

// One queued raw print job; it owns a copy of the caller's bytes.
struct PrintJob {
    std::string path;  // handed unchanged to the device open (DOS names resolved there)
    bool parallel;     // a parallel port: opened exclusively, never set up as a serial port
    std::unique_ptr<uint8_t[]> data;
    size_t length;
};

// The longest job the spooler can hold; a caller refuses anything longer instead of cutting it.
constexpr uint64_t kMaxPrintJobLength = std::numeric_limits<decltype(PrintJob::length)>::max();

// The path rules of printRawData: "LPTn", "/dev/lpn" and "/dev/usb/lpn" (exactly) are parallel
// jobs for themselves; a path that contains "lptenum#" in any case (and no line break) is a
// parallel job for the LPTn named by its first "&lptn#", or no job when it has none; any other
// path is a job for itself. Returns false when no job is to be queued.
bool routePrintPath(const std::string &path, std::string &jobPath, bool &parallel);

// Queues a job for `path` by the path rules, or nothing. Copies the bytes; returns at once.
void printRawData(const std::string &path, const uint8_t *data, size_t length);

// Appends a job holding copies of the path and the bytes at the back of the queue. A job whose
// copy cannot be allocated, or that comes after the worker was stopped at exit, is dropped.
void pushPrintJob(const std::string &path, bool parallel, const uint8_t *data, size_t length);
