/*
 * Finds a built-in page file by request path and unpacks it in memory. The lookup compares whole
 * names, case included, after stripping every leading slash.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

namespace pixmoor::shell {

const EmbeddedFile* find_page_file(std::string_view request_path) {
    while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
    if (request_path.empty()) request_path = "index.html";
    for (const EmbeddedFile& file : embedded_page_files()) {
        if (file.name == request_path) return &file;
    }
    return nullptr;
}

Result<std::string> decompress_page_file(const EmbeddedFile& file) {
    std::string text(file.size, '\0');
    std::size_t decoded_size = text.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded_size,
                                                               reinterpret_cast<std::uint8_t*>(text.data()));
    // decoded_size goes in as the buffer's capacity and comes back as the bytes written, so a file
    // that unpacks shorter than its recorded size fails too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
        return fail(fmt::format("the built-in page file {} is damaged", file.name));
    }
    return text;
}

}  // namespace pixmoor::shell
