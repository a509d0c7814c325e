/*
 * Joins every family's rows into one list on the first call, and serves lookups from that list.
 * Because a service's number is its index, the family order in ServiceTable fixes the numbers.
 * Lookup by NID or by name is a linear scan that returns the first match.
 */
#include "services/service_table.h"

#include <vector>

#include "common/nid.h"

namespace host {

std::span<const ServiceRow> ServiceTable() {
  // The static local is built once, and C++ makes its first initialisation thread-safe.
  static const std::vector<ServiceRow> rows = [] {
    std::vector<ServiceRow> all;
    for (auto family : {CtrlServices(), DisplayServices(), GeServices(), KernelServices(),
                        IoServices(), UtilsServices(), FolderServices(), ThreadServices(),
                        SyncServices(), TimeServices(), PowerServices()}) {
      all.insert(all.end(), family.begin(), family.end());
    }
    return all;
  }();
  return rows;
}

const ServiceRow* FindService(std::string_view library, std::uint32_t nid) {
  for (const ServiceRow& row : ServiceTable()) {
    // The NID is computed from the row's name on each comparison.
    if (row.library == library && NidOf(row.name) == nid) return &row;
  }
  return nullptr;
}

std::uint32_t ServiceNumber(const ServiceRow& row) {
  // The row must point into ServiceTable's own storage. A row taken from a family's span lives
  // elsewhere and gives no valid number.
  return static_cast<std::uint32_t>(&row - ServiceTable().data());
}

const ServiceRow* FindServiceNamed(std::string_view name) {
  for (const ServiceRow& row : ServiceTable()) {
    // A name matches in any library, and the first row wins.
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace host
