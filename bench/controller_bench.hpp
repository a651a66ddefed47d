#pragma once

namespace dustwick::bench {

// Registers the benchmarks of controller programs: controller/python_reference/living_room and
// controller/round_trip/N.
void registerControllerBenchmarks();

}  // namespace dustwick::bench
