/*
 * Builds plugin-host's CLI11 parser, binding each option straight into a RunOptions field, then
 * parses the arguments and adds three checks CLI11 does not make: leftover arguments, empty
 * values, and options given alongside --install-on. Unknown arguments are kept by allow_extras
 * instead of thrown, so Unexpected can name the nearest known option. Help and version arrive as
 * exceptions, are written to `out` and end with kExitRan. Each refusal is written to `err` with a
 * pointer to --help and ends with kExitBadInput. The filled options are returned only when every
 * check passes.
 */
#include "command/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>

#include "command/nearest_name.h"
#include "command/quoted_text.h"
#include "machine/machine.h"
#include "run/plugin_host.h"

namespace {

// Lists and boot modes of the plug-in loader: the game's and the menu's (VSH).
const std::vector<std::string> kLoaderModes = {"game", "vsh"};

// Why the first argument nothing took was refused, with the option it was likely meant to be.
std::string Unexpected(const CLI::App& app, const std::string& argument) {
  // An argument without a leading dash is a stray positional value, so no option name is suggested
  // for it; `plugin-host foo.prx` is refused as an unexpected argument naming foo.prx.
  if (!argument.starts_with("-")) return "unexpected argument " + Quoted(argument);
  std::vector<std::string> names;
  // Collects the long names of every registered option, each with two dashes, as the candidates;
  // short names are never offered.
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  // Only the part before any '=' is compared and reported, so `--fram=10` is matched as `--fram`
  // and its value is not echoed back.
  const std::string typed = argument.substr(0, argument.find('='));
  const std::string nearest = NearestName(typed, names);
  // An empty result from NearestName leaves the message without a suggestion.
  return "unknown option " + typed +
         (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
}

}  // namespace

// Either the filled options or an exit status; by the time an int is returned, any help, version
// or refusal text has already been written.
std::variant<RunOptions, int> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                               std::ostream& err) {
  CLI::App app{"Runs PSP plug-ins on the host console: scripted or live input, captured frames."};
  app.name("plugin-host");
  // Every option below binds to a field of this object, so CLI11 writes parsed values into it
  // directly; options left out keep the fields' initial values.
  RunOptions options;
  // PLUGIN_HOST_VERSION must expand to a string literal for the adjacent literals to join into one
  // version text.
  app.set_version_flag("--version", "plugin-host " PLUGIN_HOST_VERSION);
  app.add_option("--stick", options.stick,
                 "Folder that plays the memory stick (ms0:/); default: demo-stick/, created with "
                 "sample folders when absent")
      ->type_name("DIR");
  app.add_option("--plugin", options.plugins,
                 "Plug-in module to load, in order; repeatable. A console module (.prx) runs on "
                 "the MIPS core, contained; a native one runs in this process as trusted code, "
                 "like any library you load, and only from a file named .so; the header tells "
                 "which (default: every .prx beside plugin-host, or in share/plugin-host/modules "
                 "where it is installed)")
      ->type_name("FILE");
  app.add_option("--input", options.input,
                 "Input script, - for standard input, which must be open (default: the built-in "
                 "demo script; none with --window)")
      ->type_name("FILE");
  app.add_option("--frames", options.frames,
                 "Run frames 0 to N-1 (default: to the end of the script and 90 frames more; "
                 "with --window, until the window is closed)")
      ->type_name("N");
  app.add_flag("--window", options.window,
               "Show the run in a window at the console's 59.94 frames per second and play it "
               "live: arrows = directions, Q = L, W = R, Z = Cross, X = Circle, A = Square, "
               "S = Triangle, Space = Start, Enter = Select, or a game controller; Escape or "
               "closing the window ends the run");
  app.add_option("--scale", options.scale, "Window pixels per console pixel (default: 2)")
      ->type_name("N");
  app.add_option("--record", options.record,
                 "Write the run's input to FILE as an input script, one line per change, when the "
                 "run ends; replayed with --input and --frames it gives the same frames")
      ->type_name("FILE");
  app.add_option("--capture", options.capture,
                 "Write captured frames to DIR as frame-NNNNNN.png; not the --expect folder")
      ->type_name("DIR");
  app.add_option("--at", options.at,
                 "Frames to capture, such as 0,60,100-120 (default: the frame the run ends with)")
      ->type_name("LIST");
  app.add_option("--animate", options.animate,
                 "Write the run's frames as one animated picture at 59.94 frames per second: "
                 "FILE.apng (or .png) keeps every pixel; FILE.gif rounds colours where a frame "
                 "has more than 256 and shows at most 50 frames a second, and says so")
      ->type_name("FILE");
  app.add_option("--animate-at", options.animateAt,
                 "Frames to animate, such as 600-720 (default: every frame)")
      ->type_name("LIST");
  app.add_option("--picture", options.picture,
                 "PNG the foreground program draws each frame, or none (default: a test pattern)")
      ->type_name("FILE");
  // A format other than the four listed fails this check inside parse, which throws a ParseError
  // handled at the end.
  app.add_option("--picture-format", options.pictureFormat,
                 "Pixel format of the foreground program's frame buffer (default: 8888)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"8888", "5650", "5551", "4444"}));
  app.add_flag("--screen-text", options.screenText,
               "For each captured frame, print the debug screen's rows that hold text, read back "
               "from the picture in whatever pair of colours it was drawn: frame N row R: text");
  app.add_option("--expect", options.expect,
                 "Compare each capture with DIR/frame-NNNNNN.png; a differing frame gets "
                 "frame-NNNNNN-diff.png beside the capture and a line; exit status 3 when any "
                 "differs or has no baseline; DIR must not be the --capture folder")
      ->type_name("DIR");
  app.add_option("--trace", options.trace,
                 "Write one line per console call that changes something or fails, naming the "
                 "module that made it: frame N MODULE: call(arguments) = result (- for stderr)")
      ->type_name("FILE");
  app.add_flag("--trace-all", options.traceAll,
               "With --trace: trace every console call, those that change nothing (reads, "
               "waits, samples) included");
  app.add_option("--trace-only", options.traceOnly,
                 "Trace only these service families: io, ge, display, ctrl, kernel, utils, rtc, "
                 "power, "
                 "comma-separated")
      ->type_name("LIST");
  app.add_option("--profile", options.profile,
                 "Write to FILE, for each console module, the instructions it ran and the cycles "
                 "its threads took of the console clock per frame, service calls included, and "
                 "its instructions by function (the hottest first, named from the module's "
                 "symbol table), with their share of a 59.94 Hz frame at 222 MHz")
      ->type_name("FILE");
  app.add_option("--inspect", options.inspect,
                 "Print what a module file holds (record, segments, imports, exports, "
                 "relocations, function symbols) and run nothing")
      ->type_name("FILE");
  app.add_option("--stick-fault", options.stickFaults,
                 "A fault of the stick, repeatable: power-cut-after=N (the power goes after N "
                 "changes and the run ends after that frame), fail=SERVICE@K (the K-th call of "
                 "an sceIo service fails; every call without @K), write-protected, missing")
      ->type_name("FAULT");
  app.add_option("--stick-size", options.stickSize,
                 "The stick is full once its files hold N bytes in all: a write takes what fits "
                 "and, when nothing does, fails as on a full stick (default: as much as the "
                 "host's disk holds)")
      ->type_name("N");
  app.add_option("--busy-engine", options.busyEngine,
                 "Play a busy game: the foreground program holds each frame's list open for N "
                 "frames (1 to 60), so the engine runs the plug-ins' lists, queued behind it, N "
                 "frames late, as a console's engine behind a heavy scene would")
      ->type_name("N");
  app.add_option("--clock-start", options.clockStart,
                 "The console clock's date and time at boot, YYYY-MM-DDTHH:MM:SS from 1970 to "
                 "2037; it then runs with the console's CPU clock, 59.94 frames a second, and "
                 "dates the files the plug-ins write (default: "
                 "2010-01-01T00:00:00)")
      ->type_name("DATE");
  app.add_option("--battery", options.battery,
                 "The battery's charge in percent, 0 to 100, as the plug-ins read it (default: "
                 "100)")
      ->type_name("N");
  app.add_flag("--charger", options.charger,
               "The charger is plugged in: the power is online, and the battery charges while "
               "below 100%");
  app.add_option("--gdb", options.gdb,
                 "Debug the console modules with gdb: listen on PORT (on 127.0.0.1; another "
                 "address must be named, HOST:PORT) for gdb-multiarch's `target remote`, and "
                 "wait for it before the first module loads. While gdb holds the machine, no "
                 "frame advances; detaching lets the run go on until a gdb attaches again, "
                 "`kill` ends it. Any address but loopback is reachable from the network, which "
                 "plugin-host warns of")
      ->type_name("[HOST:]PORT");
  app.add_option("--debug-dir", options.debugDir,
                 "With --gdb: a folder of debug files (NAME.elf for NAME.prx, the linked image "
                 "with its DWARF) for gdb, first of all, and the only place for modules booted "
                 "from the stick; otherwise gdb reads debug/NAME.elf or NAME.elf beside a module "
                 "named with --plugin or a default one. Never a file on the stick, a link or "
                 "anything but a regular file")
      ->type_name("DIR");
  app.add_flag("--gdb-stop-on-report", options.gdbStopOnReport,
               "With --gdb: a stale-cache, code or engine-race report stops the machine in gdb "
               "too, at the instruction that made it where the host knows it, else soon after");
  // The default shown in the help is built from the machine's own constant, so the text follows
  // any change to it.
  app.add_option("--instruction-limit", options.instructionLimit,
                 "Instructions a console module's thread may run without waiting before it is "
                 "stopped as stuck (default: " +
                     std::to_string(host::Machine::kDefaultInstructionLimit) + ")")
      ->type_name("N");
  app.add_option("--start-limit", options.startLimit,
                 "Frames a module's start routine may hold the boot before the run ends saying "
                 "so, as the console's loader waits for it (default: " +
                     std::to_string(host::Machine::kDefaultStartLimit) + ")")
      ->type_name("N");
  // Kept as a pointer because --mode names it in needs() and the check after parsing asks how
  // often it was given.
  auto* install =
      app.add_option(
             "--install-on", options.installOn,
             "Put the modules (the --plugin ones, or the default ones) on the stick in "
             "DIR, a mounted memory stick or a folder that plays one, as a user would: copy "
             "them into seplugins/, make seplugins/tolvaric/ for tolvaric's settings, and "
             "enable each in the plug-in list of every --mode, keeping the lists' other "
             "lines; everything is checked before anything is written, so it is done whole or "
             "not at all; runs nothing")
          ->type_name("DIR");
  // needs(install) makes --mode without --install-on a parse error, and IsMember limits its values
  // to game and vsh.
  app.add_option("--mode", options.modes,
                 "With --install-on: the plug-in list to enable the modules in, game "
                 "(seplugins/game.txt, while a game runs) or vsh (seplugins/vsh.txt, the menu); "
                 "repeatable (default: both)")
      ->type_name("MODE")
      ->check(CLI::IsMember(kLoaderModes))
      ->needs(install);
  // Giving both --boot-from and --plugin is a parse error, since the plug-in list replaces the
  // named modules.
  app.add_option("--boot-from", options.bootFrom,
                 "Load the modules that the stick's plug-in list for MODE (game or vsh) enables, "
                 "in list order, each module file once, as the plug-in loader does at boot, "
                 "instead of --plugin; a line that names a module not there, one that cannot be "
                 "loaded or a path out of the stick, and a line the loader ignores, is noted with "
                 "its line number and skipped")
      ->type_name("MODE")
      ->check(CLI::IsMember(kLoaderModes))
      ->excludes("--plugin");
  // Without this CLI11 would throw its own error on an unknown argument; kept extras land in
  // remaining() so the message below can suggest a known option.
  app.allow_extras();
  try {
    app.parse(argc, argv);
    // Only the first leftover argument is reported, even when several were given.
    if (!app.remaining().empty()) {
      err << "plugin-host: " << Escaped(Unexpected(app, app.remaining().front()), kLongestMessage)
          << "\n"
          << "Run with --help for more information.\n";
      return kExitBadInput;
    }
    // An empty value would read as the option left out: refused, so none is lost silently.
    for (const CLI::Option* option : app.get_options()) {
      // A maximum type size of 0 marks a flag, which takes no value and so cannot carry an empty
      // one.
      if (option->get_type_size_max() == 0) continue;
      const auto& values = option->results();
      // results() holds the raw strings, so `--input=` or `--input ""` appears here as an empty
      // entry; a repeatable option is refused when any one of its values is empty.
      if (std::find(values.begin(), values.end(), "") != values.end()) {
        err << "plugin-host: " << option->get_name() << " needs " << option->get_type_name()
            << ", not an empty value\n"
            << "Run with --help for more information.\n";
        return kExitBadInput;
      }
    }
    // An installation runs nothing, so options of a run would be silently lost with it.
    if (install->count() > 0) {
      // The filter keeps only options that appeared on the command line, so options left at their
      // defaults never trigger the refusal.
      for (CLI::Option* option : app.get_options([](CLI::Option* o) { return o->count() > 0; })) {
        const std::string name = option->get_name();
        // Any other given option refuses the whole command line, --boot-from included;
        // `--install-on DIR --frames 10` is refused naming --frames.
        if (name != "--install-on" && name != "--plugin" && name != "--mode") {
          err << "plugin-host: " << name
              << " cannot go with --install-on, which runs nothing: it takes --plugin and --mode\n"
              << "Run with --help for more information.\n";
          return kExitBadInput;
        }
      }
    }
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    // Help and version answer the command line rather than refuse it, so both end with kExitRan.
    return kExitRan;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << "\n";
    return kExitRan;
  } catch (const CLI::ParseError& error) {
    err << "plugin-host: " << Escaped(error.what(), kLongestMessage) << "\n"
        << "Run with --help for more information.\n";
    return kExitBadInput;
  }
  // Reached only when parse succeeded and none of the checks above refused.
  return options;
}
