#pragma once
// The raw print spooler: jobs are queued by the caller and written, one at a time and in order,
// by one worker thread that lives from module load to unload. Outcomes are reported only as
// lines on standard output.

#include <cstdint>
#include <memory>
#include <string>

// One queued raw print job; it owns a copy of the caller's bytes.
struct PrintJob {
    std::string path;  // handed unchanged to the device open (DOS names resolved there)
    bool parallel;     // a parallel port: opened exclusively, never set up as a serial port
    std::unique_ptr<uint8_t[]> data;
    uint32_t length;
};

// The path rules of printRawData: "LPTn" (exactly) is a parallel job for itself; a path that
// contains "lptenum#" in any case (and no line break) is a parallel job for the LPTn named by
// its first "&lptn#", or no job when it has none; any other path is a job for itself. Returns
// false when no job is to be queued.
bool routePrintPath(const std::string &path, std::string &jobPath, bool &parallel);

// Queues a job for `path` by the path rules, or nothing. Copies the bytes; returns at once.
void printRawData(const std::string &path, const uint8_t *data, uint32_t length);

// Appends a job holding copies of the path and the bytes at the back of the queue. A job whose
// copy cannot be allocated is dropped.
void pushPrintJob(const std::string &path, bool parallel, const uint8_t *data, uint32_t length);
