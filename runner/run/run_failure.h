// A failure that ends a run before its end: a message and the exit status.
#pragma once

#include <string>

struct Failure {
  int status;
  std::string message;
};
