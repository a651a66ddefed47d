#include "sensing/obstacle_sensors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sensing/sensors.hpp"
#include "sensing/simulation_data.hpp"

namespace dustwick {
namespace {

struct Graph {
  std::shared_ptr<SimulationData> data = std::make_shared<SimulationData>();
  std::shared_ptr<FrontSensor> front = std::make_shared<FrontSensor>(data);
  std::shared_ptr<LeftSensor> left = std::make_shared<LeftSensor>(data);
  std::shared_ptr<RightSensor> right = std::make_shared<RightSensor>(data);
  std::shared_ptr<DustSensor> dust = std::make_shared<DustSensor>(data);
  ObstacleSensors group{front, left, right};
};

TEST(SimulationData, StartsWithEveryDetectionFlagClear) {
  Graph g;
  EXPECT_FALSE(g.front->sensorDetected());
  EXPECT_FALSE(g.left->sensorDetected());
  EXPECT_FALSE(g.right->sensorDetected());
  EXPECT_FALSE(g.dust->sensorDetected());
  EXPECT_EQ(g.group.obstacleDetected(), kPathClear);
  EXPECT_TRUE(g.data->reservedFlag);
  EXPECT_EQ(g.front->reservedValue, 0);
}

// Each sensor answers from its own flag only, afresh at every query.
TEST(Sensors, EachFollowsOnlyItsOwnFlag) {
  struct Row {
    const char* name;
    bool SimulationData::*flag;
    const char* answersWhenSet;  // front, left, right, dust
  };
  const Row rows[] = {{"front", &SimulationData::frontObstacle, "1000"},
                      {"left", &SimulationData::leftObstacle, "0100"},
                      {"right", &SimulationData::rightObstacle, "0010"},
                      {"dust", &SimulationData::dust, "0001"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Graph g;
    std::vector<VirtualSensor*> sensors{g.front.get(), g.left.get(), g.right.get(), g.dust.get()};
    auto answers = [&] {
      std::string bits;
      for (auto* s : sensors) bits += s->sensorDetected() ? '1' : '0';
      return bits;
    };
    EXPECT_EQ(answers(), "0000");
    (*g.data).*row.flag = true;
    EXPECT_EQ(answers(), row.answersWhenSet);
    (*g.data).*row.flag = false;
    EXPECT_EQ(answers(), "0000");
  }
}

TEST(Sensors, SeeAChangeMadeThroughAnyHandleToTheSharedData) {
  Graph g;
  auto otherHolder = g.data;
  otherHolder->frontObstacle = true;
  EXPECT_TRUE(g.front->sensorDetected());
  g.left->data->rightObstacle = true;
  EXPECT_TRUE(g.right->sensorDetected());
}

TEST(ObstacleSensors, ClassifiesEveryCombinationAndKeepsTheAnswers) {
  struct Row {
    const char* name;
    bool front, left, right;
    std::int32_t code;
  };
  const Row rows[] = {
      {"nothing", false, false, false, kPathClear},
      {"right only counts as clear", false, false, true, kPathClear},
      {"left only counts as clear", false, true, false, kPathClear},
      {"both sides, front clear", false, true, true, kSidesOnly},
      {"front only", true, false, false, kFrontOnly},
      {"front and right", true, false, true, kFrontAndRight},
      {"front and left", true, true, false, kFrontAndLeft},
      {"dead end", true, true, true, kDeadEnd},
  };
  EXPECT_EQ(std::vector<std::int32_t>(
                {kPathClear, kFrontOnly, kFrontAndLeft, kFrontAndRight, kDeadEnd, kSidesOnly}),
            std::vector<std::int32_t>({0, 1, 2, 3, 4, 5}));
  Graph g;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g.data->frontObstacle = row.front;
    g.data->leftObstacle = row.left;
    g.data->rightObstacle = row.right;
    g.data->dust = !row.front;  // dust never takes part in the code
    EXPECT_EQ(g.group.obstacleDetected(), row.code);
    EXPECT_EQ(g.group.frontDetected, row.front);
    EXPECT_EQ(g.group.leftDetected, row.left);
    EXPECT_EQ(g.group.rightDetected, row.right);
  }
}

// The group asks each sensor exactly once per call, front first, then left, then right.
TEST(ObstacleSensors, AsksFrontLeftRightOnceEachInOrder) {
  auto data = std::make_shared<SimulationData>();
  std::string asked;
  struct Front : FrontSensor {
    Front(std::shared_ptr<SimulationData> d, std::string& log) : FrontSensor{d}, log{log} {}
    bool sensorDetected() override { return log += 'F', FrontSensor::sensorDetected(); }
    std::string& log;
  };
  struct Left : LeftSensor {
    Left(std::shared_ptr<SimulationData> d, std::string& log) : LeftSensor{d}, log{log} {}
    bool sensorDetected() override { return log += 'L', LeftSensor::sensorDetected(); }
    std::string& log;
  };
  struct Right : RightSensor {
    Right(std::shared_ptr<SimulationData> d, std::string& log) : RightSensor{d}, log{log} {}
    bool sensorDetected() override { return log += 'R', RightSensor::sensorDetected(); }
    std::string& log;
  };
  ObstacleSensors group{std::make_shared<Front>(data, asked), std::make_shared<Left>(data, asked),
                        std::make_shared<Right>(data, asked)};
  group.obstacleDetected();
  data->frontObstacle = data->leftObstacle = data->rightObstacle = true;
  group.obstacleDetected();
  EXPECT_EQ(asked, "FLRFLR");
}

}  // namespace
}  // namespace dustwick
