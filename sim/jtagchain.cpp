/*
 * Keeps each PROM's instruction and shift stages as bit vectors; ScanIr and ScanDr optionally
 * capture, then Shift runs the input through the PROMs' chosen stages, PROM 1's first, as one
 * queue. DataRegister picks each PROM's data stage from its instruction, and an IR update decodes
 * the new instruction and recaptures, so the next data scan has the new path length.
 */
#include "sim/jtagchain.h"

#include <deque>

namespace sim {

namespace {

Bits ValueBits(uint64_t value, int count) {
  Bits bits(count);
  // Least significant bit first: ValueBits(0x01, 8) gives 1,0,0,0,0,0,0,0, which is the order in
  // which the IR capture value leaves the chain.
  for (int i = 0; i < count; ++i) bits[i] = (value >> i) & 1;
  return bits;
}

}  // namespace

JtagChain::JtagChain(int userBits) {
  // User registers start all zero and, unlike dr, are left alone by Reset.
  for (Prom& prom : proms_) prom.user.assign(userBits, false);
  Reset();
}

void JtagChain::Reset() {
  for (int p = 0; p < kProms; ++p) {
    proms_[p].instruction = kIdcode;
    proms_[p].ir = ValueBits(kIrCapture, kIrBits);
    CaptureData(p);
  }
}

void JtagChain::CaptureData(int p) {
  Prom& prom = proms_[p];
  if (prom.instruction == kIdcode) prom.dr = ValueBits(kIdCodes[p], 32);
  if (prom.instruction == kBypass) prom.dr = Bits(1, false);
  // The user register keeps its bits: that is what the next scan reads back.
}

uint64_t JtagChain::ChainIdCode() {
  return uint64_t{kIdCodes[1]} << 32 | kIdCodes[0];
}

Bits& JtagChain::DataRegister(Prom& prom) {
  if (prom.instruction == kIdcode || prom.instruction == kBypass) return prom.dr;
  return prom.user;
}

Bits JtagChain::ScanIr(const Bits& in, bool capture, bool update) {
  if (capture) {
    for (Prom& prom : proms_) prom.ir = ValueBits(kIrCapture, kIrBits);
  }
  const Bits out = Shift({&proms_[0].ir, &proms_[1].ir}, in);
  if (update) {
    for (int p = 0; p < kProms; ++p) {
      uint8_t opcode = 0;
      // IR bit i becomes opcode bit i, the inverse of ValueBits.
      for (int i = 0; i < kIrBits; ++i) opcode |= static_cast<uint8_t>(proms_[p].ir[i] << i);
      proms_[p].instruction = opcode;
      CaptureData(p);  // the data path now has the new register's length
    }
  }
  return out;
}

Bits JtagChain::ScanDr(const Bits& in, bool capture, bool update) {
  if (capture) {
    for (int p = 0; p < kProms; ++p) CaptureData(p);
  }
  // Nothing to latch on update: the user register is its own shift stage.
  (void)update;
  return Shift({&DataRegister(proms_[0]), &DataRegister(proms_[1])}, in);
}

Bits JtagChain::Shift(const std::vector<Bits*>& path, const Bits& in) {
  std::deque<bool> line;
  for (const Bits* reg : path) line.insert(line.end(), reg->begin(), reg->end());
  Bits out;
  out.reserve(in.size());
  // Bits leave from the front, the stage nearest TDO: with stages a0 a1 and b0 and in = x y z w,
  // out is a0 a1 b0 x and the stages end as y z and w. An empty path just echoes in.
  for (const bool bit : in) {
    out.push_back(line.empty() ? bit : line.front());
    if (!line.empty()) {
      line.pop_front();
      line.push_back(bit);
    }
  }
  auto from = line.begin();
  for (Bits* reg : path) {
    std::copy(from, from + static_cast<long>(reg->size()), reg->begin());
    from += static_cast<long>(reg->size());
  }
  return out;
}

}  // namespace sim
