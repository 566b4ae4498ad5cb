/*
 * Defines C functions of libavif, libheif and libjxl inside the program itself, so that ordinary
 * calls to them resolve here. Each definition fetches the real function's address from the one
 * LateLibrary object of its codec library, which opens the library if that is the first use, and
 * passes the call on; without an address it returns a failure value picked by the return type. The
 * load functions at the end open the same objects ahead of time and report why a library could not
 * be opened, which the forwarded calls cannot. Addresses and load outcomes, failed ones included,
 * are kept for the rest of the run.
 */
#include "processing/codec_libraries.hpp"

#include <type_traits>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <libheif/heif.h>

#include "platform/shared_library.hpp"

namespace pixmoor {
namespace {

// The one object that stands for libavif. load_avif_library() and every avif forwarder below reach
// it through this function, so they share a single open and a single outcome: after a failed
// load_avif_library(), a forwarder does not try the loader again.
platform::LateLibrary& avif_library() {
    // Built on the first call, also when several threads arrive together, and building it opens
    // nothing. LateLibrary keeps only the pointer to the name, so the macro has to supply text
    // that lives as long as the process, as a string literal does.
    static platform::LateLibrary library(PIXMOOR_AVIF_LIBRARY);
    return library;
}

// Separate from the other two, so a system without libheif still gets working AVIF and JPEG XL
// calls, and a run that never calls a heif function never opens it.
platform::LateLibrary& heif_library() {
    static platform::LateLibrary library(PIXMOOR_HEIF_LIBRARY);
    return library;
}

// Decoder and encoder functions are both looked up through this one object, so the library named
// here has to give access to the two sets.
platform::LateLibrary& jxl_library() {
    static platform::LateLibrary library(PIXMOOR_JXL_LIBRARY);
    return library;
}

// What a function gives when its library cannot be opened: each kind's own way of failing.
template <typename R>
R unavailable() {
    // The choice is made at compile time and only the matching branch is compiled for a given R.
    // An ordinary if would not do: a heif_error, a null pointer and a plain return cannot all be
    // valid in one function.
    if constexpr (std::is_void_v<R>) {
        // The call simply has no effect. For the destroy and free functions nothing is lost,
        // because the matching create functions gave null when the library did not open. Functions
        // that fill a struct, such as avifRGBImageSetDefaults or JxlEncoderInitBasicInfo, leave it
        // exactly as the caller passed it.
        return;
    } else if constexpr (std::is_same_v<R, heif_error>) {
        // libheif hands out errors as a struct by value: code, subcode, message. The message is a
        // string literal, so it stays valid however long the caller keeps the struct, and nobody
        // has to free it.
        return heif_error{heif_error_Unsupported_feature, heif_suberror_Unspecified, "libheif could not be loaded"};
    } else if constexpr (std::is_same_v<R, avifResult>) {
        // The zero value of this enum is AVIF_RESULT_OK, so a zeroed result would be taken for
        // success; this one is an error that libavif itself has for a codec that is not there.
        return AVIF_RESULT_NO_CODEC_AVAILABLE;
    } else if constexpr (std::is_same_v<R, JxlDecoderStatus>) {
        // JxlDecoderProcessInput uses this enum for its progress events too. Only the error value
        // ends a decoding loop: JXL_DEC_SUCCESS, which is zero, would claim a finished image, and
        // JXL_DEC_NEED_MORE_INPUT would ask for data that cannot help.
        return JXL_DEC_ERROR;
    } else if constexpr (std::is_same_v<R, JxlEncoderStatus>) {
        // Neither of the other two statuses would fit: JXL_ENC_SUCCESS is zero and claims finished
        // output, and JXL_ENC_NEED_MORE_OUTPUT invites the caller to enlarge its buffer and call
        // again without end.
        return JXL_ENC_ERROR;
    } else if constexpr (std::is_same_v<R, JxlEncoderError>) {
        // Returned by JxlEncoderGetError, which callers ask for the reason after a JXL_ENC_ERROR;
        // the zero value would answer that there was no error.
        return JXL_ENC_ERR_GENERIC;
    } else if constexpr (std::is_same_v<R, heif_color_profile_type>) {
        // This enum has no error value, so the answer is the one for an image that carries no
        // colour profile.
        return heif_color_profile_type_not_present;
    } else {
        // Stops the build for a return type that has no branch above, instead of letting it fall
        // through to zero. A new forwarder that returns another enum, say JxlSignature, fails to
        // compile here until its failure value is chosen, since zero often means success in an
        // enum. The condition depends on R, so it is checked only for types that get this far.
        static_assert(std::is_pointer_v<R> || std::is_integral_v<R>);
        // Null for pointers and 0 for integers. avifDecoderCreate then looks as if it had run out
        // of memory, heif_have_decoder_for_format answers that there is no decoder, and the
        // metadata and profile sizes are 0. The text functions avifCodecName and
        // avifResultToString give null as well, so their result is not always printable.
        return R{};
    }
}

// The function's address in the opened library, looked up once per function.
template <auto Function>
auto resolved(platform::LateLibrary& library, const char* name) {
    // Function is a template argument, so each forwarded function has its own static, filled by
    // the first call while other threads wait for it. The library and name passed by later calls
    // are not looked at. A null address is kept too, so a function that was not found once stays
    // unavailable for the whole run.
    static void* const address = library.symbol(name);
    // Function is the address of the forwarder in this program and serves only as a key and as the
    // source of the type. Calling it instead of the looked-up address would make the forwarder
    // call itself without end. dlsym() searches from the opened library's handle, so it finds the
    // library's own function.
    return reinterpret_cast<decltype(Function)>(address);
}

}  // namespace
}  // namespace pixmoor

// Each definition takes the declaration's type from the library's own header, so a parameter
// list written here that differs from it does not compile.
#define PIXMOOR_FORWARD(LIBRARY, RETURN, NAME, PARAMETERS, ARGUMENTS)                \
    RETURN NAME PARAMETERS {                                                         \
        const auto function = pixmoor::resolved<&::NAME>(pixmoor::LIBRARY(), #NAME); \
        if (function == nullptr) return pixmoor::unavailable<RETURN>();              \
        return function ARGUMENTS;                                                   \
    }

extern "C" {

// Here avifCodecName(choice, flags) looks up "avifCodecName" in avif_library() and calls what it
// finds with (choice, flags). The parentheses around both lists keep their commas from splitting
// them into further macro arguments; a function without parameters is written (void) and (). The
// compiler checks the parameter types against the header, but not the order of arguments of the
// same type: width and height swapped in an argument list would still compile. A further library
// function needs one more entry like these.
PIXMOOR_FORWARD(avif_library, const char*, avifCodecName, (avifCodecChoice choice, avifCodecFlags flags),
                (choice, flags))
PIXMOOR_FORWARD(avif_library, avifBool, avifCropRectConvertCleanApertureBox,
                (avifCropRect * rect, const avifCleanApertureBox* clap, uint32_t width, uint32_t height,
                 avifPixelFormat format, avifDiagnostics* diagnostics),
                (rect, clap, width, height, format, diagnostics))
PIXMOOR_FORWARD(avif_library, avifDecoder*, avifDecoderCreate, (void), ())
PIXMOOR_FORWARD(avif_library, void, avifDecoderDestroy, (avifDecoder * decoder), (decoder))
PIXMOOR_FORWARD(avif_library, avifResult, avifDecoderNextImage, (avifDecoder * decoder), (decoder))
PIXMOOR_FORWARD(avif_library, avifResult, avifDecoderParse, (avifDecoder * decoder), (decoder))
PIXMOOR_FORWARD(avif_library, avifResult, avifDecoderReset, (avifDecoder * decoder), (decoder))
PIXMOOR_FORWARD(avif_library, avifResult, avifDecoderSetIOMemory,
                (avifDecoder * decoder, const uint8_t* data, size_t size), (decoder, data, size))
PIXMOOR_FORWARD(avif_library, avifEncoder*, avifEncoderCreate, (void), ())
PIXMOOR_FORWARD(avif_library, void, avifEncoderDestroy, (avifEncoder * encoder), (encoder))
PIXMOOR_FORWARD(avif_library, avifResult, avifEncoderWrite,
                (avifEncoder * encoder, const avifImage* image, avifRWData* output), (encoder, image, output))
PIXMOOR_FORWARD(avif_library, void, avifGetPixelFormatInfo, (avifPixelFormat format, avifPixelFormatInfo* info),
                (format, info))
PIXMOOR_FORWARD(avif_library, avifImage*, avifImageCreate,
                (uint32_t width, uint32_t height, uint32_t depth, avifPixelFormat format),
                (width, height, depth, format))
PIXMOOR_FORWARD(avif_library, avifImage*, avifImageCreateEmpty, (void), ())
PIXMOOR_FORWARD(avif_library, void, avifImageDestroy, (avifImage * image), (image))
PIXMOOR_FORWARD(avif_library, avifResult, avifImageRGBToYUV, (avifImage * image, const avifRGBImage* rgb), (image, rgb))
PIXMOOR_FORWARD(avif_library, avifResult, avifImageSetViewRect,
                (avifImage * target, const avifImage* source, const avifCropRect* rect), (target, source, rect))
PIXMOOR_FORWARD(avif_library, avifResult, avifImageYUVToRGB, (const avifImage* image, avifRGBImage* rgb), (image, rgb))
PIXMOOR_FORWARD(avif_library, void, avifRGBImageSetDefaults, (avifRGBImage * rgb, const avifImage* image), (rgb, image))
PIXMOOR_FORWARD(avif_library, void, avifRWDataFree, (avifRWData * data), (data))
PIXMOOR_FORWARD(avif_library, const char*, avifResultToString, (avifResult result), (result))

PIXMOOR_FORWARD(heif_library, heif_context*, heif_context_alloc, (void), ())
PIXMOOR_FORWARD(heif_library, void, heif_context_free, (heif_context * context), (context))
PIXMOOR_FORWARD(heif_library, heif_error, heif_context_get_primary_image_handle,
                (heif_context * context, heif_image_handle** handle), (context, handle))
PIXMOOR_FORWARD(heif_library, heif_error, heif_context_read_from_memory_without_copy,
                (heif_context * context, const void* data, size_t size, const heif_reading_options* options),
                (context, data, size, options))
PIXMOOR_FORWARD(heif_library, void, heif_context_set_maximum_image_size_limit,
                (heif_context * context, int maximum_width), (context, maximum_width))
PIXMOOR_FORWARD(heif_library, void, heif_context_set_max_decoding_threads, (heif_context * context, int threads),
                (context, threads))
PIXMOOR_FORWARD(heif_library, heif_error, heif_decode_image,
                (const heif_image_handle* handle, heif_image** image, heif_colorspace colorspace, heif_chroma chroma,
                 const heif_decoding_options* options),
                (handle, image, colorspace, chroma, options))
PIXMOOR_FORWARD(heif_library, heif_decoding_options*, heif_decoding_options_alloc, (void), ())
PIXMOOR_FORWARD(heif_library, void, heif_decoding_options_free, (heif_decoding_options * options), (options))
PIXMOOR_FORWARD(heif_library, int, heif_have_decoder_for_format, (heif_compression_format format), (format))
PIXMOOR_FORWARD(heif_library, int, heif_image_get_bits_per_pixel_range, (const heif_image* image, heif_channel channel),
                (image, channel))
PIXMOOR_FORWARD(heif_library, int, heif_image_get_height, (const heif_image* image, heif_channel channel),
                (image, channel))
PIXMOOR_FORWARD(heif_library, const uint8_t*, heif_image_get_plane_readonly,
                (const heif_image* image, heif_channel channel, int* stride), (image, channel, stride))
PIXMOOR_FORWARD(heif_library, int, heif_image_get_width, (const heif_image* image, heif_channel channel),
                (image, channel))
PIXMOOR_FORWARD(heif_library, heif_color_profile_type, heif_image_handle_get_color_profile_type,
                (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_height, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_ispe_height, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_ispe_width, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_list_of_metadata_block_IDs,
                (const heif_image_handle* handle, const char* type, heif_item_id* ids, int count),
                (handle, type, ids, count))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_luma_bits_per_pixel, (const heif_image_handle* handle),
                (handle))
PIXMOOR_FORWARD(heif_library, heif_error, heif_image_handle_get_metadata,
                (const heif_image_handle* handle, heif_item_id id, void* data), (handle, id, data))
PIXMOOR_FORWARD(heif_library, size_t, heif_image_handle_get_metadata_size,
                (const heif_image_handle* handle, heif_item_id id), (handle, id))
PIXMOOR_FORWARD(heif_library, heif_error, heif_image_handle_get_nclx_color_profile,
                (const heif_image_handle* handle, heif_color_profile_nclx** profile), (handle, profile))
PIXMOOR_FORWARD(heif_library, heif_error, heif_image_handle_get_raw_color_profile,
                (const heif_image_handle* handle, void* data), (handle, data))
PIXMOOR_FORWARD(heif_library, size_t, heif_image_handle_get_raw_color_profile_size, (const heif_image_handle* handle),
                (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_get_width, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, int, heif_image_handle_has_alpha_channel, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, void, heif_image_handle_release, (const heif_image_handle* handle), (handle))
PIXMOOR_FORWARD(heif_library, void, heif_image_release, (const heif_image* image), (image))
PIXMOOR_FORWARD(heif_library, void, heif_nclx_color_profile_free, (heif_color_profile_nclx * profile), (profile))

PIXMOOR_FORWARD(jxl_library, void, JxlDecoderCloseInput, (JxlDecoder * dec), (dec))
PIXMOOR_FORWARD(jxl_library, JxlDecoder*, JxlDecoderCreate, (const JxlMemoryManager* memory_manager), (memory_manager))
PIXMOOR_FORWARD(jxl_library, void, JxlDecoderDestroy, (JxlDecoder * dec), (dec))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderGetBasicInfo, (const JxlDecoder* dec, JxlBasicInfo* info),
                (dec, info))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderGetBoxType,
                (JxlDecoder * dec, JxlBoxType type, JXL_BOOL decompressed), (dec, type, decompressed))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderGetColorAsEncodedProfile,
                (const JxlDecoder* dec, const JxlPixelFormat* unused_format, JxlColorProfileTarget target,
                 JxlColorEncoding* color_encoding),
                (dec, unused_format, target, color_encoding))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderGetColorAsICCProfile,
                (const JxlDecoder* dec, const JxlPixelFormat* unused_format, JxlColorProfileTarget target,
                 uint8_t* icc_profile, size_t size),
                (dec, unused_format, target, icc_profile, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderGetICCProfileSize,
                (const JxlDecoder* dec, const JxlPixelFormat* unused_format, JxlColorProfileTarget target,
                 size_t* size),
                (dec, unused_format, target, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderImageOutBufferSize,
                (const JxlDecoder* dec, const JxlPixelFormat* format, size_t* size), (dec, format, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderProcessInput, (JxlDecoder * dec), (dec))
PIXMOOR_FORWARD(jxl_library, size_t, JxlDecoderReleaseBoxBuffer, (JxlDecoder * dec), (dec))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSetBoxBuffer, (JxlDecoder * dec, uint8_t* data, size_t size),
                (dec, data, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSetDecompressBoxes, (JxlDecoder * dec, JXL_BOOL decompress),
                (dec, decompress))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSetImageOutBuffer,
                (JxlDecoder * dec, const JxlPixelFormat* format, void* buffer, size_t size),
                (dec, format, buffer, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSetInput, (JxlDecoder * dec, const uint8_t* data, size_t size),
                (dec, data, size))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSetPreferredColorProfile,
                (JxlDecoder * dec, const JxlColorEncoding* color_encoding), (dec, color_encoding))
PIXMOOR_FORWARD(jxl_library, JxlDecoderStatus, JxlDecoderSubscribeEvents, (JxlDecoder * dec, int events_wanted),
                (dec, events_wanted))

PIXMOOR_FORWARD(jxl_library, void, JxlColorEncodingSetToSRGB, (JxlColorEncoding * color_encoding, JXL_BOOL is_gray),
                (color_encoding, is_gray))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderAddImageFrame,
                (const JxlEncoderFrameSettings* frame_settings, const JxlPixelFormat* pixel_format, const void* buffer,
                 size_t size),
                (frame_settings, pixel_format, buffer, size))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderAddJPEGFrame,
                (const JxlEncoderFrameSettings* frame_settings, const uint8_t* buffer, size_t size),
                (frame_settings, buffer, size))
PIXMOOR_FORWARD(jxl_library, void, JxlEncoderCloseInput, (JxlEncoder * enc), (enc))
PIXMOOR_FORWARD(jxl_library, JxlEncoder*, JxlEncoderCreate, (const JxlMemoryManager* memory_manager), (memory_manager))
PIXMOOR_FORWARD(jxl_library, void, JxlEncoderDestroy, (JxlEncoder * enc), (enc))
PIXMOOR_FORWARD(jxl_library, JxlEncoderFrameSettings*, JxlEncoderFrameSettingsCreate,
                (JxlEncoder * enc, const JxlEncoderFrameSettings* source), (enc, source))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderFrameSettingsSetOption,
                (JxlEncoderFrameSettings * frame_settings, JxlEncoderFrameSettingId option, int64_t value),
                (frame_settings, option, value))
PIXMOOR_FORWARD(jxl_library, JxlEncoderError, JxlEncoderGetError, (JxlEncoder * enc), (enc))
PIXMOOR_FORWARD(jxl_library, void, JxlEncoderInitBasicInfo, (JxlBasicInfo * info), (info))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderProcessOutput,
                (JxlEncoder * enc, uint8_t** next_out, size_t* avail_out), (enc, next_out, avail_out))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderSetBasicInfo, (JxlEncoder * enc, const JxlBasicInfo* info),
                (enc, info))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderSetColorEncoding,
                (JxlEncoder * enc, const JxlColorEncoding* color), (enc, color))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderSetFrameDistance,
                (JxlEncoderFrameSettings * frame_settings, float distance), (frame_settings, distance))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderSetFrameLossless,
                (JxlEncoderFrameSettings * frame_settings, JXL_BOOL lossless), (frame_settings, lossless))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderStoreJPEGMetadata,
                (JxlEncoder * enc, JXL_BOOL store_jpeg_metadata), (enc, store_jpeg_metadata))
PIXMOOR_FORWARD(jxl_library, JxlEncoderStatus, JxlEncoderUseContainer, (JxlEncoder * enc, JXL_BOOL use_container),
                (enc, use_container))

}  // extern "C"

namespace pixmoor {

// Success means that the library is open, not that it has every function forwarded above. Names
// are looked up one by one at their first call, and one that is missing makes only its own
// forwarder return the unavailable value. Calling this again is cheap and repeats the first
// outcome, with the same text after a failure.
Result<void> load_avif_library() { return avif_library().load(); }
// An open libheif may still have been built without a decoder for a given format, so success here
// does not replace asking heif_have_decoder_for_format.
Result<void> load_heif_library() { return heif_library().load(); }
// Threads that call this together, or that reach a jxl forwarder meanwhile, wait for the one open
// in progress and then all see its outcome.
Result<void> load_jxl_library() { return jxl_library().load(); }

}  // namespace pixmoor
