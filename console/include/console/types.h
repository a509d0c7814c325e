// Scalar types shared by every console service.
#pragma once

#include <cstdint>

using SceUID = std::int32_t;
using SceSize = std::uint32_t;
using SceUInt = std::uint32_t;
using SceOff = std::int64_t;

// Exported console services use C linkage, as the console's own stubs do.
#define CONSOLE_API extern "C" __attribute__((visibility("default")))
