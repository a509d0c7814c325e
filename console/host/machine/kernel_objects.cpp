/*
 * Keeps objects in a vector searched linearly. Ids count up from nextId_ and are never handed out
 * twice, so a removed object's id finds nothing afterwards.
 */
#include "machine/kernel_objects.h"

#include <algorithm>

#include "console/errors.h"

namespace host {

SceUID KernelObjects::Add(KernelObject::Kind kind, const char* name, const Module* owner) {
  if (objects_.size() >= kMaxObjects) return kErrorNoMemory;
  KernelObject object;
  object.id = nextId_++;
  object.kind = kind;
  // Names longer than 31 characters are cut, not refused.
  object.name = std::string(name).substr(0, kMaxNameLength);
  object.owner = owner;
  objects_.push_back(std::move(object));
  return objects_.back().id;
}

KernelObject* KernelObjects::Find(SceUID id, KernelObject::Kind kind) {
  const auto found = std::find_if(objects_.begin(), objects_.end(), [&](const KernelObject& o) {
    // Because the kind must match too, an event flag's id asked for as a semaphore gives null.
    return o.id == id && o.kind == kind;
  });
  return found == objects_.end() ? nullptr : &*found;
}

void KernelObjects::Remove(SceUID id) {
  std::erase_if(objects_, [id](const KernelObject& object) { return object.id == id; });
}

std::vector<SceUID> KernelObjects::RemoveObjectsOf(const Module* owner) {
  std::vector<SceUID> removed;
  std::erase_if(objects_, [&](const KernelObject& object) {
    if (object.owner != owner) return false;
    removed.push_back(object.id);
    return true;
  });
  return removed;
}

}  // namespace host
