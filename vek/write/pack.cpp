#include "vek/write/pack.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "vek/compare.h"
#include "vek/format.h"
#include "vek/io/replaced_file.h"
#include "vek/io/temporary_file.h"
#include "vek/patch.h"

namespace vek {

namespace {

// Readable by its owner alone until it is given the mode of the file it replaces.
constexpr mode_t PRIVATE_MODE = 0600;

// Makes `file` empty, to be written from its start.
bool empty(File& file) {
  return file.truncate_to(0) && file.seek(0);
}

// The new file being written: the entries one after another behind the table.
class Packer {
 public:
  Packer(File& out, const PackHeader& header, std::size_t count, PackSource& source)
      : out_(out),
        image_{header.width, header.height},
        source_(source),
        table_(HEADER_SIZE + SLOT_SIZE * count),
        lengths_(count),
        end_(table_.size()) {
    encode_header(table_.data(), {header.width, header.height, static_cast<std::uint16_t>(count)},
                  header.pad);
  }

  bool open_scratch_files() {
    raw_ = File::open_scratch();
    probe_ = File::open_scratch();
    return note(raw_.is_open() && probe_.is_open(), PackStatus::scratch_failed);
  }

  // Imports entry `index` and measures its encoding.
  bool import(std::size_t index) {
    result.entry = index;
    if (!note(empty(raw_), PackStatus::scratch_failed)) return false;
    if (!source_.import(index, raw_)) return fail(PackStatus::import_failed);
    const bool measured = measure_encoding(raw_, image_, measured_) == EncodeStatus::done;
    lengths_[index] = measured_.length();
    return note(measured, PackStatus::read_failed);
  }

  // Appends the imported image of entry `index` at the end of the file.
  bool append(std::size_t index) {
    if (end_ > SLOT_LIMIT) return fail(PackStatus::out_of_reach);
    store_u32(slot(index), end_);
    const bool written = write_encoding(raw_, image_, measured_, out_, end_) == EncodeStatus::done;
    end_ += lengths_[index];
    return note(written, PackStatus::write_failed);
  }

  // Gives entry `index` the place of entry `shared`, whose image the imported one must equal.
  bool share(std::size_t index, std::size_t shared) {
    result.shared = shared;
    std::memcpy(slot(index), slot(shared), SLOT_SIZE);
    if (lengths_[index] != lengths_[shared]) return fail(PackStatus::differs);
    if (!note(empty(probe_) &&
                  write_encoding(raw_, image_, measured_, probe_, 0) == EncodeStatus::done,
              PackStatus::scratch_failed)) {
      return false;
    }
    const std::optional<bool> same =
        same_bytes(out_, load_u32(slot(shared)), probe_, 0, lengths_[shared]);
    if (!note(same.has_value(), PackStatus::read_failed)) return false;
    return *same || fail(PackStatus::differs);
  }

  // Writes the header and the table in front of the entries and flushes the file.
  bool finish() {
    return note(out_.write_at(table_.data(), table_.size(), 0) && out_.sync(),
                PackStatus::write_failed);
  }

  PackResult result;

 private:
  std::uint8_t* slot(std::size_t index) { return table_.data() + HEADER_SIZE + SLOT_SIZE * index; }

  bool fail(PackStatus status) {
    result.status = status;
    return false;
  }

  bool note(bool ok, PackStatus status) {
    if (ok) return true;
    result.error = errno;
    return fail(status);
  }

  File& out_;
  const RawImage image_;
  PackSource& source_;
  std::vector<std::uint8_t> table_;  // the header and the table, as they go into the file
  std::vector<std::uint64_t> lengths_;
  std::uint64_t end_;
  File raw_;    // the image of the entry at hand
  File probe_;  // its encoding, when it is compared with an entry it shares a place with
  MeasuredEncoding measured_;  // the encoding of the entry at hand
};

}  // namespace

PackResult pack_file(const std::string& out, const PackHeader& header,
                     const std::vector<std::optional<std::size_t>>& shares, PackSource& source,
                     const LockWaitNotice& notice) {
  const std::size_t count = shares.size();
  if (count > MAX_ENTRIES) return {PackStatus::too_many, count, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    if (shares[i] && *shares[i] >= i) return {PackStatus::bad_share, i, *shares[i], 0};
  }
  const std::optional<std::string> target = follow_links(out);
  if (!target) return {PackStatus::write_failed, 0, 0, errno};
  // Refused before the work, and again once held, should a name have been added meanwhile.
  const std::optional<std::uint64_t> names = names_of(*target);
  if (!names) return {PackStatus::write_failed, 0, 0, errno};
  if (*names > 1) return {PackStatus::linked, 0, 0, 0, *names};
  const std::string directory = directory_of(*target);
  TemporaryFile temp(*target, PRIVATE_MODE);
  if (!temp.file().is_open()) return {PackStatus::write_failed, 0, 0, errno};
  const std::unique_ptr<Packer> packer =
      std::make_unique<Packer>(temp.file(), header, count, source);
  if (!packer->open_scratch_files()) return packer->result;
  for (std::size_t i = 0; i < count; ++i) {
    if (!packer->import(i)) return packer->result;
    if (!(shares[i] ? packer->share(i, *shares[i]) : packer->append(i))) return packer->result;
  }
  if (!packer->finish()) return packer->result;
  // The old file is held from here until it has been replaced: a writer of ours is not left
  // writing into it once it has lost its name. Its owner, group and permissions, read now, are
  // the new file's; the second flush carries them alone.
  ReplacedFile old;
  switch (old.hold(*target, notice)) {
    case HoldStatus::linked:
      return {PackStatus::linked, 0, 0, 0, old.names()};
    case HoldStatus::failed:
      return {PackStatus::write_failed, 0, 0, errno};
    case HoldStatus::held:
      break;
  }
  if (!old.give_attributes_to(temp.file()) || !temp.file().sync() || !temp.rename_to(*target)) {
    return {PackStatus::write_failed, 0, 0, errno};
  }
  if (!sync_directory(directory)) return {PackStatus::unsynced, 0, 0, errno};
  return {};
}

}  // namespace vek
