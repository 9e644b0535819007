// A table of objects named by 32-bit handles: the slot in the low 16 bits, a
// generation count above it. Every kind of handle the platform hands out
// (windows, presentation spaces, pointers) follows the same rule:
//
// - A freed slot gets the next generation, from 0x7FFF back to 1, so a handle
//   is never 0 and never reaches 0x80000000 (the system pointers' handles lie
//   above it), and a stale handle is refused until its slot has been reused
//   32767 times.
// - Freed slots wait: the table grows while no more than kQuietSlots slots
//   are free and reuses them oldest first beyond that, so a handle just
//   destroyed does not come back at once. A full table reuses any free slot.
// - Slots below the first slot are never handed out (0 is never a handle).
//
// Objects live behind their own allocation, so a pointer from Find stays
// valid while other objects are added, until its own handle is removed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace vorn::base {

template <class T>
class HandleTable {
 public:
  static constexpr uint32_t kLastSlot = 0xFFFF;
  static constexpr uint16_t kLastGeneration = 0x7FFF;
  static constexpr size_t kQuietSlots = 64;

  explicit HandleTable(uint32_t firstSlot = 1) : first_(firstSlot ? firstSlot : 1), slots_(first_) {}

  // The new object's handle; 0 when every slot up to kLastSlot is in use.
  uint32_t Add(std::unique_ptr<T> object) {
    uint32_t slot;
    if (free_.size() > kQuietSlots || (slots_.size() > kLastSlot && !free_.empty())) {
      slot = free_.front();
      free_.pop_front();
    } else if (slots_.size() <= kLastSlot) {
      slot = (uint32_t)slots_.size();
      slots_.emplace_back();
    } else {
      return 0;
    }
    Slot& s = slots_[slot];
    s.object = std::move(object);
    return ((uint32_t)s.generation << 16) | slot;
  }

  // The object of a live handle; nullptr for 0, a stale or a made-up handle.
  T* Find(uint32_t handle) const {
    uint32_t slot = handle & 0xFFFF, generation = handle >> 16;
    if (slot < first_ || slot >= slots_.size()) return nullptr;
    const Slot& s = slots_[slot];
    return s.object && s.generation == generation ? s.object.get() : nullptr;
  }

  // Destroys the handle's object; false for a handle Find does not know.
  bool Remove(uint32_t handle) {
    if (!Find(handle)) return false;
    uint32_t slot = handle & 0xFFFF;
    Slot& s = slots_[slot];
    std::unique_ptr<T> dying = std::move(s.object);
    s.generation = (uint16_t)(s.generation >= kLastGeneration ? 1 : s.generation + 1);
    free_.push_back(slot);
    return true;
  }

  // Calls f(handle, object) for every live object, in slot order.
  template <class F>
  void ForEach(F&& f) const {
    for (uint32_t i = first_; i < slots_.size(); i++)
      if (slots_[i].object) f(((uint32_t)slots_[i].generation << 16) | i, *slots_[i].object);
  }

 private:
  struct Slot {
    std::unique_ptr<T> object;
    uint16_t generation = 1;
  };
  uint32_t first_;
  std::vector<Slot> slots_;
  std::deque<uint32_t> free_;
};

}  // namespace vorn::base
