#include "app/program.hpp"

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "control/controller.hpp"
#include "sensing/obstacle_sensors.hpp"
#include "sensing/sensors.hpp"

namespace dustwick {

int runProgram(std::istream& input, const ProgramSeams& seams) {
  // Every object is made once, here, and held until the end; the locals release their handles in
  // the reverse order of creation.
  auto data = std::make_shared<SimulationData>();
  if (seams.presetSensors) seams.presetSensors(*data);
  auto motors = std::make_shared<Motors>(seams.clock, seams.sink);
  auto cleaner = std::make_shared<Cleaner>(seams.sink);
  auto frontSensor = std::make_shared<FrontSensor>(data);
  auto rightSensor = std::make_shared<RightSensor>(data);
  auto leftSensor = std::make_shared<LeftSensor>(data);
  auto dustSensor = std::make_shared<DustSensor>(data);
  auto obstacleSensors = std::make_shared<ObstacleSensors>(frontSensor, leftSensor, rightSensor);
  auto controller = std::make_shared<Controller>(motors, cleaner, dustSensor, obstacleSensors, data,
                                                 seams.clock, seams.sink);

  controller->run();

  input.get();  // at end of input this returns at once
  return 0;
}

}  // namespace dustwick
