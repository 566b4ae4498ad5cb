// pixmoor-invoke COMMAND [ARGS]: runs one native command through the same command table the
// window uses. stdout carries the program's log lines only; stderr one JSON line per event,
// then {"result": ...} or {"error": ...}. Exit 0 result, 1 error, 2 usage.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "commands/resize/worker_pool.hpp"
#include "platform/platform.hpp"

namespace {

using namespace pixmoor;

constexpr const char* kUsage =
    "usage: pixmoor-invoke COMMAND [ARGS]\n"
    "  COMMAND  open_folder | expand_paths | resize_images | get_system_info | get_settings_path\n"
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

bool read_argument_text(const std::string& spec, std::string& text) {
    if (spec == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    if (!spec.empty() && spec[0] == '@') {
        std::ifstream file(spec.substr(1), std::ios::binary);
        if (!file) return false;
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

    WorkerPool pool(worker_pool_size(platform::processor_count()));
    StderrEventSink events(lines);
    const CommandTable commands = make_native_commands(pool, events);

    std::promise<Result<std::string>> answer;
    commands.invoke(command, args, [&answer](Result<std::string> result) { answer.set_value(std::move(result)); });
    const Result<std::string> result = answer.get_future().get();

    std::fflush(stdout);
    if (result) {
        lines.write("{\"result\": " + result.value() + "}");
        return 0;
    }
    lines.write(error_line(result.error()));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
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
