// vek put FILE ENTRY IMAGE [--format png|pgm|raw] [--palette PAL] [--nearest] [--grow]
// [--unshare]: an image back into an entry, in place or moved to the end of the file, never
// leaving the file half written.
#include "vek/write/put.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/import.h"
#include "vek/survey.h"
#include "vek_cli/command.h"
#include "vek_cli/common/diagnostics.h"
#include "vek_cli/common/entry_list.h"
#include "vek_cli/common/entry_rows.h"
#include "vek_cli/common/image_options.h"
#include "vek_cli/common/picture_refusal.h"
#include "vek_cli/common/put_messages.h"
#include "vek_cli/common/vek_input.h"
#include "vek_cli/undo/undo_recorder.h"

namespace vek_cli {

namespace {

struct PutOptions {
  std::string file;
  std::string entry_text;
  std::uint16_t entry = 0;  // once read against the file's entry count
  std::string image;
  ReadOptions read;  // how the image is read: its kind, the palette, --nearest
  bool grow = false;
  bool unshare = false;
  UndoOptions undo;
};

int report(const PutOptions& options, const vek::PutResult& result) {
  if (result.status == vek::PutStatus::done) return EXIT_DONE;
  return fail(options.file, put_failure(result, options.entry));
}

// Opens the file, locked for this run alone, and checks the header, the table and the entry
// before the image is read. The lock is held until the file is closed, after the last write.
int open_entry(PutOptions& options, vek::File& file, vek::Layout& layout) {
  VekInput input = open_vek(options.file, vek::LockKind::exclusive);
  if (!input.broken.empty()) return fail(options.file, input.broken);
  if (input.status != EXIT_DONE) return input.status;
  file = std::move(input.file);
  layout = std::move(input.layout);
  std::string error;
  const std::optional<std::uint16_t> index =
      parse_entry(options.entry_text, layout.header.entry_count, error);
  if (!index) return usage_error(options.file, error);
  options.entry = *index;
  const std::string problem = vek::offset_problem(layout, options.entry);
  if (!problem.empty()) {
    return fail(options.file, "entry " + std::to_string(options.entry) + ": " + problem);
  }
  return EXIT_DONE;
}

// Decodes the image into a scratch RAW file, so that it can be read twice whatever its kind; a
// colour several indices have keeps the entry's index where the entry has it. `notes` tells
// what else the import did.
int import(const PutOptions& options, const vek::Layout& layout, vek::File& file, vek::File& raw,
           std::vector<std::string>& notes) {
  std::optional<image::ImportOptions> how =
      import_options(options.read, vek::directory_of(options.image), options.image, options.file);
  if (!how) return EXIT_FAILED;
  how->vek_file = &file;
  EntryRows current(file, layout.file_size, layout.header.width, layout.offsets[options.entry]);
  how->current = &current;
  raw = vek::File::open_scratch();
  if (!raw.is_open()) {
    return fail(options.image,
                "cannot make a scratch file in /tmp to read it into: " + system_error());
  }
  const image::Size size{layout.header.width, layout.header.height};
  const image::ImportResult imported = image::import_image(options.image, *how, size, raw);
  notes = image::import_notes(options.image, imported);
  if (imported.status == image::ImportStatus::done) return EXIT_DONE;
  return fail(picture_refusal(imported, options.file, size));
}

int run_put(PutOptions& options) {
  vek::report_file_size_limit_as_error();
  vek::File file;
  vek::Layout layout;
  if (const int opened = open_entry(options, file, layout); opened != EXIT_DONE) return opened;
  vek::File raw;
  std::vector<std::string> notes;
  if (const int imported = import(options, layout, file, raw, notes); imported != EXIT_DONE) {
    return imported;
  }
  const vek::PutMode mode = options.unshare ? vek::PutMode::grow_unshared
                            : options.grow  ? vek::PutMode::grow
                                            : vek::PutMode::in_place;
  UndoRecorder undo(options.undo, options.file, layout);
  const vek::PutResult result =
      vek::put_entry(file, layout, options.entry, raw, mode, undo.watch());
  if (result.status == vek::PutStatus::held_back) return fail(options.file, undo.refusal());
  undo.finish(changed_file(result.status, result.left));
  if (result.status == vek::PutStatus::done && !file.close()) {
    return fail(options.file, "cannot write: " + system_error());
  }
  if (result.status == vek::PutStatus::done) report_notes(notes);
  return report(options, result);
}

}  // namespace

Command add_put(CLI::App& vek) {
  auto options = std::make_shared<PutOptions>();
  CLI::App* put = vek.add_subcommand(
      "put", "Put an image into an entry: in place, or with --grow at the end of the file");
  put->add_option("FILE", options->file, "The VEK file")->required();
  put->add_option("ENTRY", options->entry_text, "The entry, from 0")->required();
  put->add_option("IMAGE", options->image, "A PNG, a PGM (P5) or RAW bytes")->required();
  add_read_options(*put, options->read);
  put->add_flag("--grow", options->grow,
                "Store an image that needs more room than the entry has at the end of the file; "
                "every entry sharing its place shows it");
  put->add_flag("--unshare", options->unshare,
                "Give this entry alone the new image, stored apart at the end of the file, when "
                "other entries share its place");
  add_undo_options(*put, options->undo);
  return {put, [options] { return run_put(*options); }};
}

}  // namespace vek_cli
