/*
 * Maps command names to handlers and builds the set of native commands. A call goes from invoke to
 * its handler, which reads the JSON arguments, answers at once with a failure if they are wrong,
 * and otherwise does the work and replies with JSON text. Resizing and thumbnails run on detached
 * threads, so their handlers return before the answer is given; the others answer on the caller's
 * thread. Handlers that must know of earlier calls share their state through shared pointers
 * captured in the lambdas.
 */
#include "commands/command_table.hpp"

#include <exception>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/expand_paths.hpp"
#include "commands/open_folder.hpp"
#include "commands/resize/batch_runner.hpp"
#include "commands/resize/request.hpp"
#include "commands/resize/running_batches.hpp"
#include "commands/settings_path.hpp"
#include "commands/system_info.hpp"
#include "commands/thumbnails.hpp"

namespace pixmoor {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Compact output. Invalid UTF-8 in a string is replaced with U+FFFD; the library's default error
// handler would throw instead.
std::string dump(const OrderedJson& json) { return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

}  // namespace

// On a duplicate name emplace leaves the first handler in place and the result is false.
bool CommandTable::add(std::string name, Handler handler) {
    return handlers_.emplace(std::move(name), std::move(handler)).second;
}

bool CommandTable::contains(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_) names.push_back(name);
    return names;
}

// The map's transparent comparison lets a string_view be looked up without building a string. The
// handler runs on the calling thread and takes over the reply.
void CommandTable::invoke(std::string_view name, const Json& args, Reply reply) const {
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) {
        reply(fail(fmt::format("Command {} not found", name)));
        return;
    }
    found->second(args, std::move(reply));
}

CommandTable make_native_commands(WorkerPool& pool, EventSink& events) {
    CommandTable table;
    // Shared by resize_images and cancel_resize, and kept alive by the copies their handlers hold
    // after this function returns.
    auto batches = std::make_shared<RunningBatches>();

    table.add("resize_images", [&pool, &events, batches](const Json& args, Reply reply) {
        auto request = read_argument(args, "resize_images", "req", &read_resize_request);
        if (!request) {
            reply(request.failure());
            return;
        }
        // Checked before batches->start(), so a refused request is answered here and never listed
        // as running.
        if (auto destination = check_destination(*request); !destination) {
            reply(destination.failure());
            return;
        }
        // Listed here, before its thread starts, so that a cancel_resize made after this call
        // always finds it. The batch runs on a thread of its own, never on a pool worker; the
        // answer follows its completion event.
        std::thread([&pool, &events, control = batches->start(), request = std::move(request).value(),
                     reply = std::move(reply)]() {
            // An exception that escapes a detached thread's function ends the whole process, so
            // failures are turned into an answer here.
            try {
                run_batch(request, pool, events, *control);
                reply(std::string("null"));
            } catch (const std::exception& error) {
                reply(fail(error.what()));
            } catch (...) {
                reply(fail("The batch ended abnormally"));
            }
        }).detach();
    });

    // Stops every batch running now: the page runs one at a time, and closing the window or a
    // signal means all of them.
    table.add("cancel_resize", [batches](const Json&, const Reply& reply) {
        batches->cancel_all();
        reply(std::string("null"));
    });

    table.add("expand_paths", [](const Json& args, const Reply& reply) {
        auto paths = read_argument(args, "expand_paths", "paths", &read_string_list);
        if (!paths) return reply(paths.failure());
        ExpandOptions options;
        // Optional: a missing or null value keeps the default of false, while another type, such
        // as the number 1, is an error. read_argument has already refused arguments that are not
        // an object.
        if (const auto recursive = args.find("recursive"); recursive != args.end() && !recursive->is_null()) {
            auto read = read_bool(*recursive);
            if (!read) return reply(invalid_argument("expand_paths", "recursive", read.error()));
            options.recursive = *read;
        }
        const auto expanded = expand_paths(*paths, options);
        if (!expanded) return reply(expanded.failure());
        const ExpandResult& found = *expanded;
        // Keys are written in the order they are assigned, not sorted.
        OrderedJson json;
        json["files"] = found.files;
        json["heic_count"] = found.heic_count;
        json["invalid_name_count"] = found.invalid_name_count;
        reply(dump(json));
    });

    // A new call ends the one before; a call with no files only ends it.
    auto thumbnails = std::make_shared<ThumbnailRuns>();
    table.add("make_thumbnails", [&pool, &events, thumbnails](const Json& args, Reply reply) {
        auto request = read_thumbnail_request(args);
        if (!request) return reply(request.failure());
        // Taken on the calling thread, so the order of the calls decides which run is newest, not
        // the order in which their threads get going. A request that failed to read has returned
        // by now and leaves the earlier run alone.
        const std::uint64_t run = thumbnails->start();
        // Off the caller's thread (the window's), as a batch is.
        std::thread([&pool, &events, thumbnails, run, request = std::move(request).value(),
                     reply = std::move(reply)]() {
            // As for a batch, nothing may be thrown out of the detached thread.
            try {
                const ThumbnailsMade made = make_thumbnails(request, pool, events, *thumbnails, run);
                OrderedJson json;
                json["made"] = made.made;
                json["failed"] = made.failed;
                json["superseded"] = made.superseded;
                reply(dump(json));
            } catch (const std::exception& error) {
                reply(fail(error.what()));
            } catch (...) {
                reply(fail("Making the thumbnails ended abnormally"));
            }
        }).detach();
    });

    table.add("open_folder", [](const Json& args, const Reply& reply) {
        auto path = read_argument(args, "open_folder", "path", &read_string);
        if (!path) return reply(path.failure());
        // A folder that no longer exists counts as success, so the page gets null for it too.
        if (auto opened = open_folder(*path); !opened) return reply(opened.failure());
        reply(std::string("null"));
    });

    // Going through JSON gives the answer its quotes and escapes; a bare path would not be JSON
    // text.
    table.add("get_settings_path", [](const Json&, const Reply& reply) { reply(dump(OrderedJson(settings_path()))); });

    table.add("get_system_info", [](const Json&, const Reply& reply) {
        OrderedJson json;
        json["cpu_cores"] = cpu_core_count();
        reply(dump(json));
    });

    return table;
}

}  // namespace pixmoor
