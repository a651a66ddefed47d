#pragma once

#include <cstdint>
#include <memory>

#include "sensing/simulation_data.hpp"

namespace dustwick {

// A yes-or-no sensor over the shared simulation data. The answer is read from the data at every
// call and never cached, so a flag change is seen at the next query. The classes stay open to
// derivation: test fixtures and the simulator hook in by overriding sensorDetected().
class VirtualSensor {
 public:
  explicit VirtualSensor(std::shared_ptr<SimulationData> data) : data{std::move(data)} {}
  virtual bool sensorDetected() = 0;
  virtual ~VirtualSensor() = default;

  std::shared_ptr<SimulationData> data;
  // Set to 0 at construction; nothing reads or changes it.
  std::int32_t reservedValue = 0;
};

class FrontSensor : public VirtualSensor {
 public:
  using VirtualSensor::VirtualSensor;
  bool sensorDetected() override { return data->frontObstacle; }
};

class LeftSensor : public VirtualSensor {
 public:
  using VirtualSensor::VirtualSensor;
  bool sensorDetected() override { return data->leftObstacle; }
};

class RightSensor : public VirtualSensor {
 public:
  using VirtualSensor::VirtualSensor;
  bool sensorDetected() override { return data->rightObstacle; }
};

class DustSensor : public VirtualSensor {
 public:
  using VirtualSensor::VirtualSensor;
  bool sensorDetected() override { return data->dust; }
};

}  // namespace dustwick
