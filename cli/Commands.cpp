/*
 * Holds the table of commands, each with its synopsis, accepted options, help text and run
 * function, and dispatches one program call through it. The first word picks an entry; "--help"
 * anywhere after it prints that entry's help, otherwise the remaining words are parsed against the
 * entry's options and its run function is called. Exceptions from the parse or the run become exit
 * statuses: usage errors 2, a stop 130, any other std::exception 1. Both the program help and the
 * per-command help are printed from the same table.
 */
#include "cli/Commands.h"

#include "support/CrashLog.h"
#include "support/EOrvoError.h"

#include <algorithm>

namespace {

// Printed as is by --version.
const char* const Version = "microres 2022.05.08";

}  // namespace

const std::vector<TCommand>& CommandTable() {
  // A function-local static, built on the first call and shared by help and dispatch; its order is
  // the order of the program help. Options strings are space-separated names as TCommandLine
  // expects, the macros joining by string-literal concatenation.
  static const std::vector<TCommand> Table = {
      {"build", "build [settings] [--jobs N] [--rehash]", MICRORES_BUILD_OPTIONS,
       "The full build: libraries, maps, sounds, other files, then the package and web.config.", RunBuild},
      {"images", "images [settings] [--jobs N] [--rehash]", MICRORES_BUILD_OPTIONS,
       "Cuts the image libraries of the list into part files (then the package), as the library button does.",
       RunCategory},
      {"maps", "maps [settings] [--jobs N] [--rehash]", MICRORES_BUILD_OPTIONS,
       "Builds the map files of the list (then the package), as the map button does.", RunCategory},
      {"sounds", "sounds [settings] [--jobs N] [--rehash]", MICRORES_BUILD_OPTIONS,
       "Builds the sound files of the list (then the package), as the sound button does.", RunCategory},
      {"others", "others [settings] [--jobs N] [--rehash]", MICRORES_BUILD_OPTIONS,
       "Builds the other files of the list (then the package), as the other-files button does.", RunCategory},
      {"package", "package [settings]", MICRORES_SETTINGS_OPTIONS,
       "Writes MiniVer.OrvoVer and web.config of what the target folder holds, as the package step does.",
       RunCategory},
      {"verify", "verify [settings]", MICRORES_SETTINGS_OPTIONS,
       "Checks a built target folder against the client folder before it is published: descriptions and\n"
       "part files against each listed library, .z files against their sources, the package against the\n"
       "files present and the password, web.config against the extensions present. Prints every problem;\n"
       "exit status 1 when there is any.",
       RunVerify},
      {"publish", "publish TARGET DEST [--dry-run] [--prune]", "--dry-run --prune",
       "Brings a built target folder to where the web server serves it: DEST is a folder (a web root or a\n"
       "mounted share) or an rclone remote (name:path, configured for rclone). Files are compared by content\n"
       "and only new and changed ones are copied, in an order in which a client never sees a package that\n"
       "names a file not yet there: part files, descriptions and .z files first, each arriving whole under\n"
       "its name, then MiniVer.OrvoVer, then web.config. With --prune, part files, descriptions and .z files\n"
       "that the target no longer holds are removed afterwards; other files of DEST are never touched.\n"
       "--dry-run changes nothing and prints what would change and what every client downloads because\n"
       "of it: the package, each library whose parts changed (fetched again as its images are asked for)\n"
       "and each changed .z file, in bytes.",
       RunPublish},
      {"config", "config [set client|target|password VALUE] [--config FILE]", "--config=",
       "Shows the settings of Config.xml, or changes one of them.", RunConfig},
      {"list", "list [add FILE... | remove ENTRY... | scan] [settings]", MICRORES_SETTINGS_OPTIONS,
       "Shows the file list, adds files to it, removes entries, or lists every client file.", RunList},
      {"merge", "merge PART_DIR OUT_DIR [--parts 0,3]", "--parts=",
       "Puts the part files of one library folder back together into a library in OUT_DIR:\n"
       "all parts, or the listed ones, skipping parts the library already holds.",
       RunMerge},
      {"inspect", "inspect FILE [--json] [--password TEXT]", "--json --password=",
       "Tells what a file holds: for an image library (.wzl, .data, .wil, .wis) its format, header fields,\n"
       "image count and, per image, its index entry, stored size, width, height and drawing offset.\n"
       "For a .MiniData description: format, MD5, counts, part ranges and a .data library's header fields;\n"
       "for a part file (read with the description beside it): each image's length; for a .z file: the\n"
       "recorded MD5 and the inflated size and MD5; for a package (.OrvoVer): every description and .z\n"
       "entry, and with --password whether it opens with that password.",
       RunInspect},
      {"export", "export LIBRARY INDEX OUT.png", "",
       "Decodes one image of a library as the client draws it and writes it as a PNG file with alpha.", RunExport},
      {"client", "client URL DIR [FILE...] [--password TEXT] [--images N [--export OUT_DIR]] [--cacert FILE]",
       "--password= --images= --export= --timeout= --seed= --downloaders= --cacert= --stall=",
       "The game client's side: a micro-client in DIR fetches MiniVer.OrvoVer from URL (the web root of\n"
       "a target folder over http or https, with a query such as a CDN token kept on every request),\n"
       "checks the password when one is given, prepares the placeholder libraries and fetches the listed\n"
       "files (their .z files, checked against the package; a file already in place is kept). With\n"
       "--images N it asks for N random images of every library until they decode, downloading and\n"
       "merging the parts that hold them; --export writes them as PNG files. Redirects are followed;\n"
       "--cacert FILE trusts the certificates of a bundle (CURL_CA_BUNDLE and the proxy variables hold\n"
       "too). A cut or stalled request is made again at once, a transfer stalls after --stall SECONDS (5)\n"
       "without a byte, and a failed part is asked for again after 10 s; --timeout SECONDS (60) bounds\n"
       "the whole run, every request included, --seed picks the images, --downloaders (2) sets the\n"
       "number of download threads. Exit status 1 when an image did not arrive or does not decode.",
       RunClient},
      {"sample", "sample DIR [--size small|large]", "--size=",
       "Writes a sample client into DIR/client and a Config.xml in DIR that points at it.", RunSample},
  };
  // The reference stays valid for the rest of the program.
  return Table;
}

namespace {

// Appended to a command's help only when its options include "--config=".
const char* const SettingsHelp =
    "Settings come from Config.xml in the current folder; for one run they can be\n"
    "overridden (never saved) with --config FILE, --client DIR, --target DIR,\n"
    "--password TEXT or --password-file FILE (its first line).\n";
// Appended only for commands whose options include "--jobs=".
const char* const JobsHelp =
    "--jobs N builds up to N files or libraries side by side (default: the number of\n"
    "cores; 1 builds one after another). The output and the log do not depend on N. Ctrl-C\n"
    "stops at the next file; every file written is whole.\n"
    "\n"
    "The MD5 of every source is remembered in the user's cache folder ($XDG_CACHE_HOME\n"
    "or ~/.cache, microres/sources) with the file's size, times and identity, and used\n"
    "again while they match, so a rebuild reads only the files that changed. A file\n"
    "modified in the last seconds before it was read is read again next time.\n"
    "--rehash reads every source again.\n";

// One synopsis line per table entry, in table order.
void PrintProgramHelp(std::ostream& Out) {
  Out << "Usage: microres COMMAND [ARGS...]\n\nCommands:\n";
  for (const TCommand& C : CommandTable()) Out << "  " << C.Synopsis << "\n";
  Out << "\n" << SettingsHelp << "\nExit status: 0 done, 1 the action failed, 2 usage error.\n"
      << "microres COMMAND --help tells more about one command.\n";
}

void PrintCommandHelp(const TCommand& C, std::ostream& Out) {
  Out << "Usage: microres " << C.Synopsis << "\n\n" << C.Help << "\n";
  // Matches every command built from MICRORES_SETTINGS_OPTIONS and also "config", whose only
  // option is "--config=".
  if (std::string(C.Options).find("--config=") != std::string::npos) Out << "\n" << SettingsHelp;
  // Only MICRORES_BUILD_OPTIONS contains "--jobs=", so only build, images, maps, sounds and others
  // get this text.
  if (std::string(C.Options).find("--jobs=") != std::string::npos) Out << "\n" << JobsHelp;
}

}  // namespace

// Args starts at the command word; the program's own name is not in it.
int RunMicrores(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  // No words at all is a usage error: help goes to Err with status 2.
  if (Args.empty()) {
    PrintProgramHelp(Err);
    return 2;
  }
  // These help words are recognised only in first position; after a command word, only "--help"
  // counts.
  if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    PrintProgramHelp(Out);
    return 0;
  }
  if (Args[0] == "--version") {
    Out << Version << "\n";
    return 0;
  }
  const auto& Table = CommandTable();
  // The command word must match a name exactly, including case.
  const auto Found = std::find_if(Table.begin(), Table.end(), [&](const TCommand& C) { return Args[0] == C.Name; });
  if (Found == Table.end()) {
    Err << "microres: unknown command " << Args[0] << " (microres --help lists them)\n";
    return 2;
  }
  const std::vector<std::string> Rest(Args.begin() + 1, Args.end());
  // Checked before parsing, so "--help" anywhere wins, even as an option's value or after "--":
  // "microres inspect --password --help" prints help and runs nothing.
  if (std::find(Rest.begin(), Rest.end(), "--help") != Rest.end()) {
    PrintCommandHelp(*Found, Out);
    return 0;
  }
  try {
    // Built inside the try, so an unknown option or a missing value raised by the constructor is
    // reported with status 2 like the command's own usage errors.
    TCommandLine Cmd(Found->Name, Rest, Found->Options, Out, Err);
    return Found->Run(Cmd);
  } catch (const TUsageError& E) {
    Err << "microres " << E.what() << "\n";
    return 2;
  } catch (const EOrvoAbort&) {
    // Flushing Out first puts whatever was already printed ahead of the message on Err when both
    // reach the same terminal.
    Out.flush();
    Err << "microres " << Found->Name << ": stopped; every file written so far is whole\n";
    return 130;
  } catch (const std::exception& E) {
    Out.flush();
    Err << "microres " << Found->Name << ": " << E.what() << "\n";
    // Besides the message on Err, the exception is also handed to WriteExceptionLog.
    WriteExceptionLog(nullptr, E);
    return 1;
  }
}
