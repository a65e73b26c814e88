#pragma once

// FFmpeg's codec and utility libraries, opened when the WebRTC archive first calls into them.
//
// Only the archive's H.264 decoder uses FFmpeg, and a session that never receives H.264 never
// calls it; linked directly, the two libraries would bring some fifty more (every encoder and
// image format FFmpeg was built with) into each start of the program. The archive's calls land on
// forwarding functions of the same names (FfmpegLibrary.cpp), which open the libraries once, on
// the first call. A library that cannot be opened leaves the decoder without FFmpeg: the calls
// answer as FFmpeg does when it has no memory or codec (a null pointer, a negative error), and
// the decoder reports that it could not start.
class FfmpegLibrary
{
public:
    enum Part { Codec, Util };

    // The address of the named function in the given library, or null when the library or the
    // function is missing (said once in the log). Thread-safe: decoders run on threads of their own.
    static void *function(Part part, const char *name);
};
