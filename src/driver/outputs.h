#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/files.h"

namespace tambrix {

// A file a run writes: a bulletin, the JSON tallies.
struct Output {
    std::string name;              // as given, taken from the folder it is written in
    std::string asked_by;          // what asked for it, for messages: "/G", "--json"
    bool may_stream = false;       // data that can go through a pipe or a terminal (not a bulletin)
    bool standard_output = false;  // "-": standard output itself, no file of any name
    LookUp found;                  // what the name leads to now
};

// The files whose identity the outputs are held against; none that is not known.
struct KnownFiles {
    std::optional<FileIdentity> log;              // the callers log, as it was opened
    std::optional<FileIdentity> standard_output;  // the files behind descriptors 1 and 2
    std::optional<FileIdentity> standard_error;
};

enum class OutputWay {
    replace,          // replaced whole, as a bulletin is (a name that fails says why then)
    stream,           // written through the FIFO, terminal or device it names, appending
    standard_output,  // written through standard output, which the name is
    standard_error,   // written through standard error, which the name is
    is_the_log,       // refused: the callers log, under any name or link
};

struct OutputPlan {
    std::vector<OutputWay> ways;  // one for each output, in their order
    // The first two outputs that are one file, one of them to be replaced: a run could only
    // write one of them, and would replace the other's bytes with its own.
    std::optional<std::pair<std::size_t, std::size_t>> same_file;
};

// What may an output be: the one rule for every file a run writes. No output that is
// replaced may be the callers log or another output of the run; data that can be streamed
// goes through a pipe, a terminal or a device as it is, and through standard output or
// error where its name is their own file, so that nothing they hold is replaced.
OutputPlan plan_outputs(const std::vector<Output>& outputs, const KnownFiles& known);

}  // namespace tambrix
