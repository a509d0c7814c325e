// The semaphores and event flags of the machine's modules, in one bounded table: each belongs to
// the module that made it and goes with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/types.h"

namespace host {

struct Module;

struct Semaphore {
  int count = 0;
  int maxCount = 0;
  std::uint32_t attributes = 0;
};

struct EventFlag {
  std::uint32_t attributes = 0;
  std::uint32_t pattern = 0;
};

struct KernelObject {
  enum class Kind { kSemaphore, kEventFlag };
  SceUID id = 0;
  Kind kind = Kind::kSemaphore;
  std::string name;
  const Module* owner = nullptr;
  Semaphore semaphore;
  EventFlag eventFlag;
};

class KernelObjects {
 public:
  // Objects a machine holds at once, as many as threads: more fail to be made, as on the console
  // when its object table is full.
  static constexpr std::size_t kMaxObjects = 256;
  // The console keeps 31 characters of an object's name.
  static constexpr std::size_t kMaxNameLength = 31;

  KernelObjects() { objects_.reserve(kMaxObjects); }

  // The new object's id, or the console's error when the table is full.
  SceUID Add(KernelObject::Kind kind, const char* name, const Module* owner);
  // The live object of this kind with this id, or null.
  KernelObject* Find(SceUID id, KernelObject::Kind kind);
  void Remove(SceUID id);
  // The ids of the objects a module that is going left behind, now removed.
  std::vector<SceUID> RemoveObjectsOf(const Module* owner);

 private:
  std::vector<KernelObject> objects_;
  SceUID nextId_ = 0x05000001;
};

}  // namespace host
