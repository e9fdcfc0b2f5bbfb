// The harvest as bytes: what the reader process sends of a harvest it made
// (harvest/harvest.cpp's traversal), and the harvest state the receiver
// makes of it, equal in every value and in the sharing of texture images,
// so that building from it gives the tree the traversal in this process
// would have given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct HarvestState;

// Where received bytes come from. read() fills all of `size` bytes or
// returns false (the stream ended early); it may throw to stop.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool read(void* data, size_t size) = 0;
};

// Where sent bytes go: all of them, or false.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const void* data, size_t size) = 0;
};

// Writes the state a finished traversal left (positions, the six material
// lists with their own lengths, texture coordinates and indices, the
// texture records, each shared image once).
bool writeHarvest(ByteSink& out, const HarvestState& h);

// Reads what writeHarvest wrote into a new state, as the traversal would
// have left it. Counts beyond `maxBytes` in total, lists of lengths that do
// not belong together, or indices out of range are refused: false, with
// the reason in `why`.
std::shared_ptr<HarvestState> readHarvest(ByteSource& in, uint64_t maxBytes, std::string& why);

// A copy of a state that no tree has built from yet, for another build:
// the same values, records that share the same images.
std::shared_ptr<HarvestState> copyHarvest(const HarvestState& h);
