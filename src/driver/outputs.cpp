/*
 * Decides where each output of a run goes and writes it there, while keeping outputs from
 * destroying the log or each other. The calls have an order: add registers the outputs, look_up
 * finds what each name leads to now, plan picks a way for each and reports two that clash, and
 * write sends the bytes. Files are compared by identity, not by name, so two names for one file
 * are noticed. The list of files to keep starts with those given to plan and grows with what write
 * makes.
 */
#include "driver/outputs.h"

#include <ostream>

#include "driver/dos_names.h"

namespace tambrix {

namespace {

// A file that a replacement would make or replace: a directory, a device or a name that leads
// nowhere fails at its turn with its own reason.
bool replaceable(const Output& output) {
    // Missing files count as well, so plan can catch two outputs that would both create the same
    // file.
    return !output.standard_output && !output.found.failed &&
           (output.found.kind == FileKind::missing || output.found.kind == FileKind::regular);
}

// An identity that could not be had matches nothing, and neither does an output whose lookup
// failed or found no file.
bool is(const Output& output, const std::optional<FileIdentity>& file) {
    return file.has_value() && !output.found.failed && output.found.kind != FileKind::missing &&
           output.found.identity == *file;
}

// The order of the tests matters. Kept files come before the streams, so an output that is the log
// is refused even when standard output also leads to that file. Whatever fits no test, a failed
// lookup included, ends as a replacement, and the attempt then reports the reason.
OutputWay way_of(Output& output, const KnownFiles& known) {
    output.kept_as.clear();
    if (output.standard_output) {
        return OutputWay::standard_output;
    }
    for (const KeptFile& file : known.kept) {
        if (is(output, file.identity)) {
            output.kept_as = file.as;
            return OutputWay::kept;
        }
    }
    const bool may_stream = output.asked.may_stream;
    if (may_stream && is(output, known.standard_output)) {
        return OutputWay::standard_output;
    }
    if (may_stream && is(output, known.standard_error)) {
        return OutputWay::standard_error;
    }
    if (may_stream && !output.found.failed && output.found.kind == FileKind::stream) {
        return OutputWay::stream;
    }
    return OutputWay::replace;
}

}  // namespace

// Files that a replacement handed back open stay open for as long as the set lives, and are closed
// only here.
OutputSet::~OutputSet() {
    for (const FileId file : held_) {
        files_.close_file(file);
    }
}

// The id is the position in `outputs_`, so it stays valid as more are added. "-" means standard
// output only for a request that may stream; otherwise it is an ordinary file name. The name is
// copied before the request is moved away.
OutputId OutputSet::add(OutputRequest request) {
    Output output;
    output.standard_output = request.may_stream && request.name == "-";
    output.name = request.name;
    output.shown = output.standard_output ? output.name : folder_.shown.name_of(output.name);
    output.asked = std::move(request);
    outputs_.push_back(std::move(output));
    return outputs_.size() - 1;
}

void OutputSet::look_up() {
    for (Output& output : outputs_) {
        // Starts again from the name asked for, as an earlier call may have put a DOS name in its
        // place.
        output.name = output.asked.name;
        output.rivals.clear();
        output.others.clear();
        if (output.standard_output) {
            output.found = {};
        } else if (folder_.id == no_folder) {
            // Without a folder there is nothing to look in. The failed entry keeps the output out
            // of plan's comparison of files, and write reports the folder's error.
            output.found = {.kind = FileKind::missing, .identity = {}, .failed = true, .error = folder_.error};
        } else {
            if (output.asked.dos_name) {
                DosName found = dos_name_in(files_, folder_.id, output.name);
                output.name = std::move(found.name);
                output.rivals = std::move(found.rivals);
                output.others = std::move(found.others);
            }
            output.found = files_.look_up(folder_.id, output.name);
        }
        output.shown = output.standard_output ? output.name : folder_.shown.name_of(output.name);
    }
}

// Returns the first clashing pair in the order of adding, or none. It relies on look_up having
// filled `found`, and every way is set before the first comparison, since each comparison needs
// both.
std::optional<std::pair<OutputId, OutputId>> OutputSet::plan(const KnownFiles& known) {
    kept_ = known.kept;
    standard_output_closed_ = known.standard_output_closed;
    standard_error_closed_ = known.standard_error_closed;
    for (Output& output : outputs_) {
        output.way = way_of(output, known);
    }
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs_.size(); ++j) {
            const Output& a = outputs_[i];
            const Output& b = outputs_[j];
            // A replacement takes the file.
            const bool one_replaced = a.way == OutputWay::replace || b.way == OutputWay::replace;
            // One replacement is enough for a clash: if the other output appends to the same file,
            // the replacement would put a new file in place of what was appended.
            if (one_replaced && replaceable(a) && replaceable(b) && a.found.identity == b.found.identity) {
                return std::pair{i, j};
            }
            // Two documents through one stream would run together.
            const bool one_stream =
                a.way == b.way && (a.way == OutputWay::standard_output || a.way == OutputWay::standard_error ||
                                   (a.way == OutputWay::stream && a.found.identity == b.found.identity));
            if (one_stream) {
                return std::pair{i, j};
            }
        }
    }
    return std::nullopt;
}

// Needs an id from add and a plan made before. A refusal comes back in the result, and an output
// with rivals is refused before its way is looked at.
Written OutputSet::write(OutputId id, std::string_view bytes) {
    const Output& output = outputs_[id];
    if (!output.rivals.empty()) {
        return {.refusal = Refusal::rivals, .error = {}, .kept_as = {}, .why = {}, .owner_not_kept = {}};
    }
    switch (output.way) {
        case OutputWay::standard_output:
            if (standard_output_closed_) {
                return {.refusal = Refusal::closed,
                        .error = {},
                        .kept_as = {},
                        .why = "standard output is closed",
                        .owner_not_kept = {}};
            }
            if (out_ != nullptr) {
                *out_ << bytes << std::flush;
                // Set only where bytes were handed to the stream, not when an output was merely
                // planned for it.
                wrote_standard_output_ = true;
            }
            return {};
        case OutputWay::standard_error:
            if (standard_error_closed_) {
                return {.refusal = Refusal::closed,
                        .error = {},
                        .kept_as = {},
                        .why = "standard error is closed",
                        .owner_not_kept = {}};
            }
            errors_ << bytes << std::flush;
            return {};
        case OutputWay::kept:
            return {.refusal = Refusal::kept, .error = {}, .kept_as = output.kept_as, .why = {}, .owner_not_kept = {}};
        case OutputWay::stream:
            return ended(output, files_.stream(folder_.id, output.name, bytes));
        case OutputWay::replace:
            break;
    }
    if (folder_.id == no_folder) {
        return ended(output, {ReplaceResult::cannot_open, folder_.error});
    }
    // Built in the order of `kept_`, because a replacement names the file it ran into by its index
    // in this list, and ended uses that index on `kept_`.
    std::vector<FileIdentity> keep;
    keep.reserve(kept_.size());
    for (const KeptFile& file : kept_) {
        keep.push_back(file.identity);
    }
    return ended(output, files_.replace(folder_.id, output.name, bytes, keep));
}

// Turns the result of a stream or a replacement into what write returns, and records what the run
// now owns.
Written OutputSet::ended(const Output& output, const Replacement& replacement) {
    Written written{.refusal = Refusal::none,
                    .error = replacement.error,
                    .kept_as = {},
                    .why = replacement.why,
                    .owner_not_kept = replacement.owner_not_kept};
    switch (replacement.result) {
        case ReplaceResult::ok:
            if (replacement.held != no_file) {
                held_.push_back(replacement.held);
            }
            // From here on the new file is protected like the log. A later output that turns out
            // to be the same file is refused, with this text as the reason.
            if (replacement.made) {
                kept_.push_back({*replacement.made, output.shown + ", written by this run"});
            }
            break;
        case ReplaceResult::cannot_open:
            written.refusal = Refusal::cannot_open;
            break;
        case ReplaceResult::cannot_write:
            written.refusal = Refusal::cannot_write;
            break;
        case ReplaceResult::kept:
            written.refusal = Refusal::kept;
            written.kept_as = kept_[replacement.kept].as;
            break;
    }
    return written;
}

}  // namespace tambrix
