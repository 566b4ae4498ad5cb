#pragma once
// The native commands the page may call, one entry per name. Every call is answered exactly
// once, with a result's JSON text or an error text.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/event_sink.hpp"
#include "commands/json_read.hpp"
#include "commands/resize/worker_pool.hpp"

namespace pixmoor {

// Receives the answer: the result as JSON text, or the error text. May be called on another
// thread than the one that invoked the command (resize_images answers from its batch thread).
using Reply = std::function<void(Result<std::string>)>;

class CommandTable {
public:
    using Handler = std::function<void(const Json& args, Reply reply)>;

    // Refuses a second handler for a name already present.
    bool add(std::string name, Handler handler);
    bool contains(std::string_view name) const;
    // Every name, in alphabetical order.
    std::vector<std::string> names() const;

    // Looks the name up exactly; an unknown name is answered with "Command {} not found".
    void invoke(std::string_view name, const Json& args, Reply reply) const;

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

// The native commands: resize_images, cancel_resize, expand_paths, make_thumbnails, open_folder,
// get_settings_path, get_system_info. The pool and the sink must outlive every batch.
CommandTable make_native_commands(WorkerPool& pool, EventSink& events);

}  // namespace pixmoor
