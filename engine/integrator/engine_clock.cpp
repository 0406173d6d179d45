#include "engine/integrator/engine_clock.h"

#include <chrono>
#include <thread>

#include "platform/threads.h"

namespace {

class SteadyEngineClock : public EngineClock {
public:
  uint32_t TickMs() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint32_t CoarseTickMs() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(CoarseSteadyNow().time_since_epoch()).count());
  }
};

}  // namespace

EngineClock& SystemEngineClock() {
  static SteadyEngineClock clock;
  return clock;
}
