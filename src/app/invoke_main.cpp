// pixmoor-invoke COMMAND [ARGS]: runs one native command through the same command table the
// window uses. stdout carries the program's log lines only; stderr one JSON line per event,
// then {"result": ...} or {"error": ...}. Exit 0 result, 1 error, 2 usage. A first SIGINT or
// SIGTERM stops the batch as cancel_resize does and the process then ends by that signal; a
// second one ends it at once.

#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "commands/resize/worker_pool.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/stop_signals.hpp"

namespace {

using namespace pixmoor;

constexpr const char* kUsage =
    "usage: pixmoor-invoke COMMAND [ARGS]\n"
    "  COMMAND  open_folder | expand_paths | resize_images | cancel_resize | get_system_info |\n"
    "           get_settings_path | make_thumbnails\n"
    "  ARGS     the JSON argument object as text; @FILE reads it from FILE, - from standard input;\n"
    "           absent means {}\n";

// Writes one JSON line per call, whole, in the order of the calls, to what was stderr when the
// program started. Libraries print diagnostics of their own on stderr (the AV1 decoder does for
// damaged files); those go to /dev/null so that stderr keeps to one JSON object per line.
class StderrLines {
public:
    StderrLines() : out_(platform::divert_standard_error()) {}

    void write(const std::string& line) { print(line + "\n"); }

    // Text as it is, for the usage message.
    void print(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), out_);
        std::fflush(out_);
    }

private:
    std::mutex mutex_;
    std::FILE* out_;
};

class StderrEventSink final : public EventSink {
public:
    explicit StderrEventSink(StderrLines& lines) : lines_(lines) {}
    void emit(std::string_view event, std::string payload_json) override {
        lines_.write("{\"event\": " + nlohmann::json(std::string(event)).dump() + ", \"payload\": " + payload_json +
                     "}");
    }

private:
    StderrLines& lines_;
};

std::string error_line(const std::string& text) {
    return "{\"error\": " + nlohmann::json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

// What SIGINT and SIGTERM do while the command runs. The first one stops the batch and is kept,
// to end the process by it once the answer is out; the second ends the process at once (a job
// caught writing leaves its temporary file, never a partial output). A signal that comes before
// the command has listed its batch is acted on when the command is attached.
class StopOnSignal {
public:
    void on_signal(int signal) {
        std::lock_guard lock(mutex_);
        if (signal_ != 0) platform::end_by_signal(signal);
        signal_ = signal;
        if (commands_ != nullptr) cancel();
    }

    // Set once the command has been started; none once it has answered.
    void attach(const CommandTable* commands) {
        std::lock_guard lock(mutex_);
        commands_ = commands;
        if (commands_ != nullptr && signal_ != 0) cancel();
    }

    int signal() {
        std::lock_guard lock(mutex_);
        return signal_;
    }

private:
    void cancel() {
        commands_->invoke("cancel_resize", Json::object(), [](const Result<std::string>&) {});
    }

    std::mutex mutex_;
    int signal_ = 0;
    const CommandTable* commands_ = nullptr;
};

bool read_argument_text(const std::string& spec, std::string& text) {
    if (spec == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    if (!spec.empty() && spec[0] == '@') {
        const auto file = platform::read_whole_file(spec.substr(1));
        if (!file) return false;
        text.assign(file->begin(), file->end());
        return true;
    }
    text = spec;
    return true;
}

int run(int argc, char** argv, StderrLines& lines) {
    if (argc < 2 || argc > 3) {
        lines.print(kUsage);
        return 2;
    }
    const std::string command = argv[1];
    std::string text = "{}";
    if (argc == 3 && !read_argument_text(argv[2], text)) {
        lines.print(std::string("pixmoor-invoke: cannot read ") + (argv[2] + 1) + "\n" + kUsage);
        return 2;
    }
    Json args = Json::parse(text, nullptr, false);
    if (args.is_discarded()) {
        lines.print(std::string("pixmoor-invoke: ARGS is not valid JSON\n") + kUsage);
        return 2;
    }

    // Before the pool: its threads must inherit the blocked signals. The watcher outlives this
    // function, so it shares the state rather than borrowing it.
    auto stop = std::make_shared<StopOnSignal>();
    // Without the watcher the signals keep their default: the process ends at once.
    (void)platform::watch_stop_signals([stop](int signal) { stop->on_signal(signal); });

    WorkerPool pool(worker_pool_size(platform::processor_count()));
    StderrEventSink events(lines);
    const CommandTable commands = make_native_commands(pool, events);

    std::promise<Result<std::string>> answer;
    commands.invoke(command, args, [&answer](Result<std::string> result) { answer.set_value(std::move(result)); });
    stop->attach(&commands);
    const Result<std::string> result = answer.get_future().get();
    stop->attach(nullptr);

    std::fflush(stdout);
    if (result) {
        lines.write("{\"result\": " + result.value() + "}");
    } else {
        lines.write(error_line(result.error()));
    }
    if (const int signal = stop->signal(); signal != 0) platform::end_by_signal(signal);
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_broken_pipes();
    StderrLines lines;
    try {
        return run(argc, argv, lines);
    } catch (const std::exception& error) {
        lines.write(error_line(std::string("Internal error: ") + error.what()));
    } catch (...) {
        lines.write(error_line("Internal error"));
    }
    return 1;
}
