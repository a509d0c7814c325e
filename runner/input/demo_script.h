// The input that plugin-host plays when it is given none.
#pragma once

extern const char kDemoScript[];
