#include "driver/outputs.h"

namespace tambrix {

namespace {

// A file that a replacement would make or replace: a directory, a device or a name that leads
// nowhere fails at its turn with its own reason.
bool replaceable(const Output& output) {
    return !output.standard_output && !output.found.failed &&
           (output.found.kind == FileKind::missing || output.found.kind == FileKind::regular);
}

bool is(const Output& output, const std::optional<FileIdentity>& file) {
    return file.has_value() && !output.found.failed && output.found.kind != FileKind::missing &&
           output.found.identity == *file;
}

OutputWay way_of(const Output& output, const KnownFiles& known) {
    if (output.standard_output) {
        return OutputWay::standard_output;
    }
    if (is(output, known.log)) {
        return OutputWay::is_the_log;
    }
    if (output.may_stream && is(output, known.standard_output)) {
        return OutputWay::standard_output;
    }
    if (output.may_stream && is(output, known.standard_error)) {
        return OutputWay::standard_error;
    }
    if (output.may_stream && !output.found.failed && output.found.kind == FileKind::stream) {
        return OutputWay::stream;
    }
    return OutputWay::replace;
}

}  // namespace

OutputPlan plan_outputs(const std::vector<Output>& outputs, const KnownFiles& known) {
    OutputPlan plan;
    for (const Output& output : outputs) {
        plan.ways.push_back(way_of(output, known));
    }
    for (std::size_t i = 0; i < outputs.size() && !plan.same_file; ++i) {
        for (std::size_t j = i + 1; j < outputs.size() && !plan.same_file; ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            // Two writes through one stream follow each other; a replacement takes the file.
            const bool one_replaced = plan.ways[i] == OutputWay::replace || plan.ways[j] == OutputWay::replace;
            if (one_replaced && replaceable(a) && replaceable(b) && a.found.identity == b.found.identity) {
                plan.same_file = {i, j};
            }
        }
    }
    return plan;
}

}  // namespace tambrix
