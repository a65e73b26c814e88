/*
 * Defines FFmpeg functions under their own names, so calls linked against those names arrive here
 * and pass on to libraries opened at run time. The first call opens the utility library, then the
 * codec library; each function finds its target by name and keeps it in a static local. Failures
 * are kept too, so nothing is retried before the process ends. C++ initialises such statics
 * thread-safely, which is why no lock appears.
 */
#include "FfmpegLibrary.h"

#include "ApplicationLogging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <dlfcn.h>

#include <cerrno>

namespace {

// Two steps, because # does not expand its argument: the outer macro first turns the version macro
// into its number. With a major version of 58 the name becomes "libavutil.so.58"; one step alone
// would give "libavutil.so.LIBAVUTIL_VERSION_MAJOR".
#define OC_FFMPEG_STRINGIFY_(x) #x
#define OC_FFMPEG_STRINGIFY(x) OC_FFMPEG_STRINGIFY_(x)

// The sonames the headers were written for: another major version has another interface.
constexpr const char *utilName = "libavutil.so." OC_FFMPEG_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char *codecName = "libavcodec.so." OC_FFMPEG_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);

void *open(const char *name)
{
    // RTLD_NOW binds every function at once, so an unresolved symbol fails here and not in the
    // middle of decoding.
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle)
        OCLOG_INFO("FfmpegLibrary: opened {}", name);
    else
        OCLOG_ERROR("FfmpegLibrary: could not open {}: {}", name, dlerror());
    return handle;
}

struct Handles
{
    void *util = nullptr;
    void *codec = nullptr;
};

const Handles &handles()
{
    // The codec library needs the utility library; both stay open until the process ends.
    static const Handles opened = [] {
        Handles result;
        result.util = open(utilName);
        // Without the utility library the codec library is not tried, so one error is logged, not
        // two. If only the codec library fails, the Util functions still work.
        result.codec = result.util ? open(codecName) : nullptr;
        return result;
    }();
    return opened;
}

// Each forwarding function looks its target up once.
template<typename Function>
Function resolve(FfmpegLibrary::Part part, const char *name)
{
    return reinterpret_cast<Function>(FfmpegLibrary::function(part, name));
}

// The type comes from FFmpeg's own declaration, so the cast follows the headers.
#define OC_FFMPEG_TARGET(part, name) static const auto target = resolve<decltype(&::name)>(FfmpegLibrary::part, #name)

}

void *FfmpegLibrary::function(Part part, const char *name)
{
    const Handles &opened = handles();
    void *library = part == Codec ? opened.codec : opened.util;
    if (!library)
        return nullptr;
    // Searched through the handle: a global search could find the forwarding function of the same
    // name, which would then call itself.
    void *address = dlsym(library, name);
    if (!address)
        OCLOG_ERROR("FfmpegLibrary: {} has no {}", part == Codec ? codecName : utilName, name);
    return address;
}

// The functions of FFmpeg that the WebRTC archive calls, with FFmpeg's own declarations.
extern "C" {

// On null, freeBuffer has not run and the caller still owns data.
AVBufferRef *av_buffer_create(uint8_t *data, size_t size, void (*freeBuffer)(void *opaque, uint8_t *data),
                              void *opaque, int flags)
{
    OC_FFMPEG_TARGET(Util, av_buffer_create);
    return target ? target(data, size, freeBuffer, opaque, flags) : nullptr;
}

void *av_buffer_get_opaque(const AVBufferRef *buffer)
{
    OC_FFMPEG_TARGET(Util, av_buffer_get_opaque);
    return target ? target(buffer) : nullptr;
}

AVFrame *av_frame_alloc(void)
{
    OC_FFMPEG_TARGET(Util, av_frame_alloc);
    return target ? target() : nullptr;
}

void av_frame_free(AVFrame **frame)
{
    OC_FFMPEG_TARGET(Util, av_frame_free);
    if (target)
        target(frame);
}

void av_frame_unref(AVFrame *frame)
{
    OC_FFMPEG_TARGET(Util, av_frame_unref);
    if (target)
        target(frame);
}

// AVERROR negates the errno value, so a check for a result below zero sees a failure.
int av_image_check_size(unsigned int width, unsigned int height, int logOffset, void *logContext)
{
    OC_FFMPEG_TARGET(Util, av_image_check_size);
    return target ? target(width, height, logOffset, logContext) : AVERROR(ENOSYS);
}

AVPacket *av_packet_alloc(void)
{
    OC_FFMPEG_TARGET(Codec, av_packet_alloc);
    return target ? target() : nullptr;
}

void av_packet_free(AVPacket **packet)
{
    OC_FFMPEG_TARGET(Codec, av_packet_free);
    if (target)
        target(packet);
}

// Without a target, width and height stay as passed in.
void avcodec_align_dimensions(AVCodecContext *context, int *width, int *height)
{
    OC_FFMPEG_TARGET(Codec, avcodec_align_dimensions);
    if (target)
        target(context, width, height);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
    OC_FFMPEG_TARGET(Codec, avcodec_alloc_context3);
    return target ? target(codec) : nullptr;
}

const AVCodec *avcodec_find_decoder(enum AVCodecID id)
{
    OC_FFMPEG_TARGET(Codec, avcodec_find_decoder);
    return target ? target(id) : nullptr;
}

void avcodec_free_context(AVCodecContext **context)
{
    OC_FFMPEG_TARGET(Codec, avcodec_free_context);
    if (target)
        target(context);
}

int avcodec_open2(AVCodecContext *context, const AVCodec *codec, AVDictionary **options)
{
    OC_FFMPEG_TARGET(Codec, avcodec_open2);
    return target ? target(context, codec, options) : AVERROR(ENOSYS);
}

// ENOSYS differs from AVERROR(EAGAIN) and AVERROR_EOF, so a missing library is not mistaken for a
// decoder wanting more input or at its end.
int avcodec_receive_frame(AVCodecContext *context, AVFrame *frame)
{
    OC_FFMPEG_TARGET(Codec, avcodec_receive_frame);
    return target ? target(context, frame) : AVERROR(ENOSYS);
}

int avcodec_send_packet(AVCodecContext *context, const AVPacket *packet)
{
    OC_FFMPEG_TARGET(Codec, avcodec_send_packet);
    return target ? target(context, packet) : AVERROR(ENOSYS);
}

}
