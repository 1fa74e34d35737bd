#include "devices/lifetime.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace devices {

namespace {

struct Stops {
    std::mutex mutex;
    std::vector<StopFunction> functions;
    bool done = false;
};

// Never freed, so that a late registration still finds it after the exit-time run.
Stops &stops() {
    static Stops *const s = new Stops;
    return *s;
}

void runStops() {
    std::vector<StopFunction> functions;
    {
        std::lock_guard<std::mutex> lock(stops().mutex);
        stops().done = true;
        functions.swap(stops().functions);
    }
    for (auto it = functions.rbegin(); it != functions.rend(); ++it) (*it)();
}

// Its destruction runs the stops. Built at the first registration, so it is destroyed before
// any static object that the registering service built earlier.
struct RunAtExit {
    ~RunAtExit() { runStops(); }
};

}  // namespace

void stopAtExit(StopFunction stop) {
    static RunAtExit runAtExit;
    {
        std::lock_guard<std::mutex> lock(stops().mutex);
        if (!stops().done) {
            if (std::find(stops().functions.begin(), stops().functions.end(), stop) == stops().functions.end())
                stops().functions.push_back(stop);
            return;
        }
    }
    stop();
}

}  // namespace devices
