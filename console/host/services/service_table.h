// The system services the host console provides: one row per service, by library and name, with
// the adapter that calls it for a console module. The loader binds console modules' imports
// through it (a service's number is its row's index), the inspector names NIDs with it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "services/guest_call.h"

namespace host {

struct ServiceRow {
  std::string_view library;
  std::string_view name;
  GuestAdapter adapter;
};

// Every family's rows, in one list.
std::span<const ServiceRow> ServiceTable();
// The row of a library's service with this NID, or null.
const ServiceRow* FindService(std::string_view library, std::uint32_t nid);
// The row's number: what the system call in a bound import stub carries.
std::uint32_t ServiceNumber(const ServiceRow& row);
// The row of the service with this name, or null.
const ServiceRow* FindServiceNamed(std::string_view name);

// Each family's own rows, at the end of its service file.
std::span<const ServiceRow> CtrlServices();
std::span<const ServiceRow> DisplayServices();
std::span<const ServiceRow> GeServices();
std::span<const ServiceRow> KernelServices();
std::span<const ServiceRow> IoServices();
std::span<const ServiceRow> FolderServices();
std::span<const ServiceRow> ThreadServices();
std::span<const ServiceRow> SyncServices();
std::span<const ServiceRow> TimeServices();
std::span<const ServiceRow> PowerServices();
std::span<const ServiceRow> UtilsServices();

}  // namespace host
