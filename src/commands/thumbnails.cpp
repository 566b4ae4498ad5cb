/*
 * Checks a thumbnail request's arguments, then makes the pictures on the worker pool and emits one
 * JSON event for each file that succeeds or fails. The run number is what stops the work: it is
 * compared before a file starts and handed on as a callback while one is being made. A newer run
 * therefore ends this one with no event for the files it cuts off.
 */
#include "commands/thumbnails.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "commands/resize/batch_resources.hpp"
#include "processing/process_file.hpp"

namespace pixmoor {

Result<ThumbnailRequest> read_thumbnail_request(const Json& args) {
    constexpr std::string_view kCommand = "make_thumbnails";
    auto files = read_argument(args, kCommand, "files", &read_path_list);
    if (!files) return files.failure();
    auto size = read_argument(args, kCommand, "size", &read_u32);
    if (!size) return size.failure();
    if (*size == 0 || *size > kLargestThumbnail) {
        return invalid_argument(kCommand, "size",
                                invalid_value(args["size"], fmt::format("1 to {}", kLargestThumbnail)).message);
    }
    return ThumbnailRequest{std::move(files).value(), *size};
}

std::string thumbnail_event_json(const std::string& file, const Result<Rgb8Image>& thumbnail) {
    nlohmann::ordered_json json;
    json["file"] = file;
    json["width"] = thumbnail ? thumbnail->width : 0;
    json["height"] = thumbnail ? thumbnail->height : 0;
    json["rgb"] = thumbnail ? base64(thumbnail->pixels) : std::string();
    json["error"] = thumbnail ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(thumbnail.error());
    // A file name on disk need not be valid UTF-8; the default strict handler would throw on it,
    // while this one puts replacement characters in.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ThumbnailsMade make_thumbnails(const ThumbnailRequest& request, WorkerPool& pool, EventSink& events,
                               const ThumbnailRuns& runs, std::uint64_t run) {
    std::atomic<std::uint32_t> made{0};
    std::atomic<std::uint32_t> failed{0};
    std::atomic<bool> cut_short{false};
    const auto superseded = [&runs, run] { return runs.superseded(run); };
    {
        // Thumbnails use the pixel blocks and weight tables a batch does.
        const BatchResources shared;
        pool.for_each_index(request.files.size(), [&](std::size_t i) {
            if (superseded()) {
                cut_short.store(true);
                return;
            }
            const std::string& file = request.files[i];
            const Result<Rgb8Image> thumbnail = make_thumbnail(file, request.size, superseded);
            // Being stopped is not the file's failure: it is neither counted nor sent, so made
            // plus failed can be less than the number of files.
            if (!thumbnail && thumbnail.kind() == FailureKind::Stopped) {
                cut_short.store(true);
                return;
            }
            (thumbnail ? made : failed).fetch_add(1);
            events.emit(kThumbnailEvent, thumbnail_event_json(file, thumbnail));
        });
    }
    return {made.load(), failed.load(), cut_short.load()};
}

}  // namespace pixmoor
