// How the subcommands of vek plug into the program: each one is a file of its own that adds
// itself to the command line and hands back the run that performs it.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace vek_cli {

/// A subcommand's run, called once the command line is parsed into its options; gives the
/// exit status.
using Run = std::function<int()>;

/// A subcommand as main() sees it: the part of the command line it parses, its run, and the
/// file a failure the run cannot report itself (out of memory) is about.
struct Command {
  CLI::App* app = nullptr;
  Run run;
  /// The file the run works on, once the command line is parsed; when empty, the failure
  /// names the command.
  std::function<std::string()> file = {};
};

/// `vek info`: the header, the table and the state of every entry.
Command add_info(CLI::App& vek);

/// `vek check`: silent when every entry can be taken out, else one line per problem.
Command add_check(CLI::App& vek);

/// `vek export`: one image file per entry, and the manifest vek pack reads.
Command add_export(CLI::App& vek);

/// `vek sheet`: every entry in one PNG file.
Command add_sheet(CLI::App& vek);

/// `vek show`: an entry drawn in the terminal.
Command add_show(CLI::App& vek);

/// `vek put`: an image into an entry, in place or, with --grow, at the end of the file.
Command add_put(CLI::App& vek);

/// `vek pack`: a new VEK file from a directory of images and its manifest.
Command add_pack(CLI::App& vek);

/// `vek unsheet`: a sheet cut back into the folder export makes.
Command add_unsheet(CLI::App& vek);

/// `vek import`: a project folder's changed pictures put back into the file, in one safe run.
Command add_import(CLI::App& vek);

/// `vek diff`: the entries whose pictures differ between two files, listed or as a patch.
Command add_diff(CLI::App& vek);

/// `vek apply`: a patch put into a copy of the file it was made against, in one safe run.
Command add_apply(CLI::App& vek);

/// `vek undo`: the latest change of FILE taken back, or its undos listed.
Command add_undo(CLI::App& vek);

/// `vek serve`: the file in a web page on this machine, to look at and change.
Command add_serve(CLI::App& vek);

}  // namespace vek_cli
