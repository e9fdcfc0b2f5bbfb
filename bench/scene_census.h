// Counts what emission produced below a root switch.
#pragma once

class SoNode;

struct SceneCensus {
  long groups = 0;        // texture groups (separators under the switches)
  long textureNodes = 0;  // distinct SoTexture2 nodes used by the groups
};

SceneCensus countEmitted(SoNode* rootSwitch);
