// plugin-host --inspect: what a module file holds, without loading it.
#pragma once

#include <ostream>
#include <string>

// Lists a console module's record, entry, segments, imports, exports and relocation counts, or a
// native module's record, entry, segments and exported symbols, on `out`. A file that is no
// readable module gets a message naming what is wrong on `err` and status 1; otherwise 0.
int InspectModule(const std::string& path, std::ostream& out, std::ostream& err);
