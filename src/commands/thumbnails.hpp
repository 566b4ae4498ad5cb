#pragma once
// Small pictures of the files a drop brought, for the page's list of them: made on the worker
// pool, never on the caller's thread, each sent as an event as soon as it is made. A new call
// ends the one before it, as a new drop replaces the list.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "commands/event_sink.hpp"
#include "commands/json_read.hpp"
#include "commands/resize/worker_pool.hpp"
#include "processing/image.hpp"

namespace pixmoor {

inline constexpr const char* kThumbnailEvent = "thumbnail://ready";

// The largest long edge a thumbnail may be asked for.
inline constexpr std::uint32_t kLargestThumbnail = 512;

// Which call is the latest: the earlier ones stop starting files, and a JPEG one is decoding
// ends part way.
class ThumbnailRuns {
public:
    // The number of a new run; every earlier one is superseded from now on.
    std::uint64_t start() { return latest_.fetch_add(1) + 1; }
    bool superseded(std::uint64_t run) const { return latest_.load() != run; }

private:
    std::atomic<std::uint64_t> latest_{0};
};

struct ThumbnailRequest {
    std::vector<std::string> files;
    std::uint32_t size = 0;  // the longer edge, 1 to kLargestThumbnail
};

// The arguments of make_thumbnails: "files" (paths) and "size".
Result<ThumbnailRequest> read_thumbnail_request(const Json& args);

struct ThumbnailsMade {
    std::uint32_t made = 0;    // thumbnails sent
    std::uint32_t failed = 0;  // files sent with their failure instead
    bool superseded = false;   // a later call came before every file was done
};

// The payload of one thumbnail event: {"file", "width", "height", "rgb" (the packed 8-bit RGB
// pixels in base64), "error": null}, or for a file that could not be read {"file", "width": 0,
// "height": 0, "rgb": "", "error": text}.
std::string thumbnail_event_json(const std::string& file, const Result<Rgb8Image>& thumbnail);

// Makes the request's thumbnails on the pool, the files started in the order given, and sends
// each as kThumbnailEvent as soon as it is made. Returns when every file has ended or, once `run`
// is superseded, when the files already started have.
ThumbnailsMade make_thumbnails(const ThumbnailRequest& request, WorkerPool& pool, EventSink& events,
                               const ThumbnailRuns& runs, std::uint64_t run);

}  // namespace pixmoor
