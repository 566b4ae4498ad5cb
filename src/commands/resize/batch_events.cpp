/*
 * Turns the progress and completion records of a batch into one compact line of JSON each. The
 * ordered JSON type keeps keys as they were first assigned, so moving an assignment changes the
 * text the page receives. The completion record builds its error and warning lists through one
 * shared helper.
 */
#include "commands/resize/batch_events.hpp"

#include <nlohmann/json.hpp>

namespace pixmoor {

using OrderedJson = nlohmann::ordered_json;

// Texts that are not valid UTF-8 (file names can be anything) are written with U+FFFD.
constexpr auto kLenient = nlohmann::ordered_json::error_handler_t::replace;

std::string to_json_text(const ProgressPayload& payload) {
    OrderedJson json;
    json["done"] = payload.done;
    json["total"] = payload.total;
    json["current_file"] = payload.current_file;
    json["batch_id"] = payload.batch_id;
    // The key is written either way: a record without an output sends null here, not a missing
    // key.
    json["output"] = payload.output ? OrderedJson(*payload.output) : OrderedJson(nullptr);
    json["skipped"] = payload.skipped;
    return json.dump(-1, ' ', false, kLenient);
}

std::optional<std::string> failure_kind_name(FailureKind kind) {
    switch (kind) {
        case FailureKind::EmptyFile: return "empty_file";
        case FailureKind::OverMemoryCap: return "image_too_large";
        case FailureKind::FileOverLimit: return "file_too_large";
        case FailureKind::OverScanLimit: return "too_many_scans";
        // Both kinds leave the switch for the nullopt below, which entries_json turns into a null
        // "kind".
        case FailureKind::Stopped:
        case FailureKind::Other: break;
    }
    return std::nullopt;
}

namespace {

enum class EntryKind : bool { Warning, Failure };

OrderedJson entries_json(const std::vector<ErrorEntry>& entries, EntryKind entry_kind) {
    OrderedJson list = OrderedJson::array();
    for (const ErrorEntry& entry : entries) {
        OrderedJson item;
        item["file"] = entry.file;
        item["reason"] = entry.reason;
        // Warnings get no "kind" key at all, while a failure of unnamed kind has the key with
        // null, so the two lists differ in shape.
        if (entry_kind == EntryKind::Failure) {
            const auto kind = failure_kind_name(entry.kind);
            item["kind"] = kind ? OrderedJson(*kind) : OrderedJson(nullptr);
        }
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

std::string to_json_text(const CompletePayload& payload) {
    OrderedJson json;
    json["done"] = payload.done;
    json["skipped"] = payload.skipped;
    json["errors"] = entries_json(payload.errors, EntryKind::Failure);
    json["elapsed_ms"] = payload.elapsed_ms;
    json["adobe_rgb_count"] = payload.adobe_rgb_count;
    json["total"] = payload.total;
    json["cancelled"] = payload.cancelled;
    json["batch_id"] = payload.batch_id;
    json["warnings"] = entries_json(payload.warnings, EntryKind::Warning);
    json["skipped_existing"] = payload.skipped_existing;
    return json.dump(-1, ' ', false, kLenient);
}

}  // namespace pixmoor
