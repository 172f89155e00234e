#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/error.h"
#include "system/files.h"
#include "system/paths.h"

namespace tambrix {

// Everything a run does with the files it writes: what each output is, what its name leads
// to, which way it is written, what it may never be, and why a write was refused. A new kind
// of output is one more add(); a new file no output may be is one more entry of
// KnownFiles::kept (the run lists them in Runner::known()); a new rule for what an output
// may be is a new OutputWay or a new Refusal, both stated here and decided in outputs.cpp
// alone. Standard output and error themselves are held to these files by the run, before
// anything is written (Runner::start()).

// What asks for a file to be written.
struct OutputRequest {
    std::string name;         // as given: a bulletin's own name, or the operand of --json
    std::string asked_by;     // what asked for it, for messages: "/G", "--json"
    bool may_stream = false;  // data that can go through a pipe or a terminal (not a bulletin)
    // A file the board reads: taken under the name the folder already has in any letter case
    // (dos_names.h), since the board would never see a second name beside it.
    bool dos_name = false;
};

enum class OutputWay {
    replace,          // replaced whole, as a bulletin is (a name that fails says why then)
    stream,           // written through the FIFO, terminal or device it names, appending
    standard_output,  // written through standard output, which the name is
    standard_error,   // written through standard error, which the name is
    kept,             // refused: a file no output may be (KnownFiles::kept), under any name or link
};

// A file no output may be, and how a refusal names it ("the callers log").
struct KeptFile {
    FileIdentity identity;
    std::string as;
};

// The files whose identity the outputs are held against; none that is not known.
struct KnownFiles {
    std::vector<KeptFile> kept;                   // the callers log as it was opened
    std::optional<FileIdentity> standard_output;  // the files behind descriptors 1 and 2
    std::optional<FileIdentity> standard_error;
    // Descriptors 1 and 2 were closed when the program began (and opened on the null device
    // since): data sent through them would reach no one.
    bool standard_output_closed = false;
    bool standard_error_closed = false;
};

// An output as the last look_up() found it.
struct Output {
    OutputRequest asked;
    bool standard_output = false;     // "-": standard output itself, no file of any name
    std::string name;                 // the name written: as asked, or as the folder spells it
    std::vector<std::string> rivals;  // spellings in the folder of which none can be told to be it
    std::vector<std::string> others;  // spellings in the folder beside the name, which stands
    LookUp found;                     // what the name leads to now
    OutputWay way = OutputWay::replace;
    std::string kept_as;  // with OutputWay::kept: which file it is, as KnownFiles names it
    std::string shown;    // as messages name it: from where the program was started
};

// The folder the outputs are written in, and how messages name it.
struct OutputFolder {
    FolderId id = no_folder;
    SystemError error;  // why it did not open, where `id` is no_folder
    ShownFolder shown;  // -C and -o as given
};

using OutputId = std::size_t;

// Why a write did not happen.
enum class Refusal {
    none,          // written
    rivals,        // the folder holds the name in several letter cases: the output's `rivals`
    kept,          // the name leads to a file no output may be: `kept_as` says which
    cannot_open,   // no file could be made under the name: `error`
    cannot_write,  // the file could not be written out, and the old one is as it was: `error`
    closed,        // through a standard stream that was closed when the program began: `why`
};

struct Written {
    Refusal refusal = Refusal::none;
    SystemError error;
    std::string kept_as;  // "the callers log", "d/time.bul, written by this run"
    std::string why;      // with cannot_open: the reason in the program's words, if it has one
    // Why a replaced file could not keep the old one's owner and group; it was written.
    std::optional<SystemError> owner_not_kept;
};

class OutputSet {
public:
    // Data for standard output goes to `out` (none: dropped), for standard error to `errors`.
    OutputSet(Files& files, std::ostream* out, std::ostream& errors) : files_(files), out_(out), errors_(errors) {}
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet();

    void in_folder(OutputFolder folder) { folder_ = std::move(folder); }
    OutputId add(OutputRequest request);

    // Finds what each output's name leads to now, in the order they were added.
    void look_up();
    // What may each output be: the one rule for every file a run writes. No output that is
    // replaced may be the callers log or another output of the run; data that can be
    // streamed goes through a pipe, a terminal or a device as it is, and through standard
    // output or error where its name is their own file, so that nothing they hold is
    // replaced. Gives the first two outputs that are one file, one of them to be replaced: a
    // run could only write one of them, and would replace the other's bytes with its own; or
    // two written through one stream, whatever their names (- and /dev/stdout), which would
    // run the two documents together.
    std::optional<std::pair<OutputId, OutputId>> plan(const KnownFiles& known);

    // Writes the output as planned. What a replacement makes is kept from then on: a later
    // name that reaches it by a way the look-up could not see is refused, not written over.
    Written write(OutputId id, std::string_view bytes);

    [[nodiscard]] const Output& operator[](OutputId id) const { return outputs_[id]; }
    [[nodiscard]] std::size_t size() const { return outputs_.size(); }
    // Whether data has gone to `out`: a reader that went away then lost it.
    [[nodiscard]] bool wrote_standard_output() const { return wrote_standard_output_; }

private:
    Written ended(const Output& output, const Replacement& replacement);

    Files& files_;
    std::ostream* out_;
    std::ostream& errors_;
    OutputFolder folder_;
    std::vector<Output> outputs_;
    std::vector<KeptFile> kept_;  // the known ones as planned, then each file the run has made
    bool standard_output_closed_ = false;
    bool standard_error_closed_ = false;
    // The files made, held open for as long as the run tells files by their identity.
    std::vector<FileId> held_;
    bool wrote_standard_output_ = false;
};

}  // namespace tambrix
