/*
 * Routes calls to the PulseAudio client library through a table of pointers filled at run time, so
 * that sources can use the ordinary function names without linking to the library. One list of
 * names produces both the table's members and the lookups in the loader, and the macros at the end
 * redirect each name to its member. The table is reached through functions(), so whichever
 * redirected call comes first triggers the load and may throw. PulseAudioContext calls functions()
 * up front to turn that failure into its own error type.
 */
#pragma once

// Internal to the sound-server layer: the client library's header, and the
// functions of its that the layer calls, looked up when the sound server is
// first needed. The library (with the sound-file and codec libraries it
// brings) then loads on the first connection, not at every start.
//
// A source that includes this header calls the functions by their own names:
// each name stands for the loaded function. Such sources stay out of the
// shared unity translation units.

#include <pulse/pulseaudio.h>

namespace KestranePlatform::PulseAudioLibrary {

// A function the layer starts to call needs an entry here and a matching define at the end. With
// the define alone the code does not compile, as the table has no such member; with the entry
// alone a call refers to the library's own symbol, which then has to be linked. A name that cannot
// be found fails the whole load, so an entry also sets what an installed library must offer.
// Constants and inline helpers such as PA_CONTEXT_IS_GOOD come from the header and need no entry.
#define KESTRANE_PULSE_FUNCTIONS(X) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_errno) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_by_name) \
    X(pa_context_get_source_info_list) \
    X(pa_context_get_state) \
    X(pa_context_new_with_proplist) \
    X(pa_context_set_state_callback) \
    X(pa_context_set_subscribe_callback) \
    X(pa_context_subscribe) \
    X(pa_context_unref) \
    X(pa_operation_cancel) \
    X(pa_operation_get_state) \
    X(pa_operation_unref) \
    X(pa_proplist_free) \
    X(pa_proplist_new) \
    X(pa_proplist_sets) \
    X(pa_stream_connect_record) \
    X(pa_stream_disconnect) \
    X(pa_stream_drop) \
    X(pa_stream_get_state) \
    X(pa_stream_get_timing_info) \
    X(pa_stream_new) \
    X(pa_stream_peek) \
    X(pa_stream_readable_size) \
    X(pa_stream_set_read_callback) \
    X(pa_stream_set_state_callback) \
    X(pa_stream_unref) \
    X(pa_stream_update_timing_info) \
    X(pa_strerror) \
    X(pa_threaded_mainloop_free) \
    X(pa_threaded_mainloop_get_api) \
    X(pa_threaded_mainloop_lock) \
    X(pa_threaded_mainloop_new) \
    X(pa_threaded_mainloop_signal) \
    X(pa_threaded_mainloop_start) \
    X(pa_threaded_mainloop_stop) \
    X(pa_threaded_mainloop_unlock)

struct Functions {
// Each pointer takes its type from the header's declaration, so signatures cannot drift apart:
// pa_strerror becomes decltype(&::pa_strerror) pa_strerror = nullptr. The leading :: picks the
// global function rather than the member of the same name.
#define KESTRANE_PULSE_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    KESTRANE_PULSE_FUNCTIONS(KESTRANE_PULSE_FUNCTION_POINTER)
#undef KESTRANE_PULSE_FUNCTION_POINTER
};

// The functions, the library loaded on the first call (from any thread).
// Throws std::runtime_error when the library or a function is missing.
const Functions& functions();

} // namespace KestranePlatform::PulseAudioLibrary

#ifndef KESTRANE_PULSE_LIBRARY_IMPLEMENTATION
// These must follow both the library's header and the struct, whose declarations they would
// otherwise rewrite. The name inside its own replacement is not expanded again, so it ends at the
// member. The loader's source defines KESTRANE_PULSE_LIBRARY_IMPLEMENTATION to leave them out,
// because it assigns to the members by these very names. Macros ignore scope: in a source that
// includes this header, a variable or method with one of these names would be replaced too.
#define pa_context_connect (::KestranePlatform::PulseAudioLibrary::functions().pa_context_connect)
#define pa_context_disconnect (::KestranePlatform::PulseAudioLibrary::functions().pa_context_disconnect)
#define pa_context_errno (::KestranePlatform::PulseAudioLibrary::functions().pa_context_errno)
#define pa_context_get_server_info (::KestranePlatform::PulseAudioLibrary::functions().pa_context_get_server_info)
#define pa_context_get_sink_info_by_name (::KestranePlatform::PulseAudioLibrary::functions().pa_context_get_sink_info_by_name)
#define pa_context_get_source_info_list (::KestranePlatform::PulseAudioLibrary::functions().pa_context_get_source_info_list)
#define pa_context_get_state (::KestranePlatform::PulseAudioLibrary::functions().pa_context_get_state)
#define pa_context_new_with_proplist (::KestranePlatform::PulseAudioLibrary::functions().pa_context_new_with_proplist)
#define pa_context_set_state_callback (::KestranePlatform::PulseAudioLibrary::functions().pa_context_set_state_callback)
#define pa_context_set_subscribe_callback (::KestranePlatform::PulseAudioLibrary::functions().pa_context_set_subscribe_callback)
#define pa_context_subscribe (::KestranePlatform::PulseAudioLibrary::functions().pa_context_subscribe)
#define pa_context_unref (::KestranePlatform::PulseAudioLibrary::functions().pa_context_unref)
#define pa_operation_cancel (::KestranePlatform::PulseAudioLibrary::functions().pa_operation_cancel)
#define pa_operation_get_state (::KestranePlatform::PulseAudioLibrary::functions().pa_operation_get_state)
#define pa_operation_unref (::KestranePlatform::PulseAudioLibrary::functions().pa_operation_unref)
#define pa_proplist_free (::KestranePlatform::PulseAudioLibrary::functions().pa_proplist_free)
#define pa_proplist_new (::KestranePlatform::PulseAudioLibrary::functions().pa_proplist_new)
#define pa_proplist_sets (::KestranePlatform::PulseAudioLibrary::functions().pa_proplist_sets)
#define pa_stream_connect_record (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_connect_record)
#define pa_stream_disconnect (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_disconnect)
#define pa_stream_drop (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_drop)
#define pa_stream_get_state (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_get_state)
#define pa_stream_get_timing_info (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_get_timing_info)
#define pa_stream_new (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_new)
#define pa_stream_peek (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_peek)
#define pa_stream_readable_size (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_readable_size)
#define pa_stream_set_read_callback (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_set_read_callback)
#define pa_stream_set_state_callback (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_set_state_callback)
#define pa_stream_unref (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_unref)
#define pa_stream_update_timing_info (::KestranePlatform::PulseAudioLibrary::functions().pa_stream_update_timing_info)
// Even error texts come from the loaded library, so a failed load can only be described by the
// exception's own message.
#define pa_strerror (::KestranePlatform::PulseAudioLibrary::functions().pa_strerror)
// The main loop's functions go through the same table, so a loop that exists implies a finished
// load, and the calls that lock, stop or free it find their pointers already set.
#define pa_threaded_mainloop_free (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_free)
#define pa_threaded_mainloop_get_api (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_get_api)
#define pa_threaded_mainloop_lock (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_lock)
#define pa_threaded_mainloop_new (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_new)
#define pa_threaded_mainloop_signal (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_signal)
#define pa_threaded_mainloop_start (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_start)
#define pa_threaded_mainloop_stop (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_stop)
#define pa_threaded_mainloop_unlock (::KestranePlatform::PulseAudioLibrary::functions().pa_threaded_mainloop_unlock)
#endif
