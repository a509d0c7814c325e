// What a plugin-host command line asks for, as given; Run checks the values.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
  std::optional<std::string> stick;
  std::vector<std::string> plugins;
  std::string input;
  std::string frames;  // numbers are checked by hand, for plain messages
  std::string capture;
  std::string at;
  std::string picture;
  std::string trace;
  std::string pictureFormat = "8888";
  std::string inspect;
  std::string instructionLimit;
  std::string startLimit;
  std::string traceOnly;
  bool traceAll = false;
  std::string profile;
  std::vector<std::string> stickFaults;
  std::string stickSize;
  bool screenText = false;
  std::string expect;
  std::string animate;
  std::string animateAt;
  std::string record;
  bool window = false;
  std::string scale;
  std::string busyEngine;
  std::string clockStart;
  std::string battery;
  bool charger = false;
  std::optional<std::string> installOn;
  std::vector<std::string> modes;
  std::string bootFrom;
  std::string gdb;
  std::string debugDir;
  bool gdbStopOnReport = false;
};
