#pragma once

// Internal to the audio layer: the codec libraries' headers and small helpers
// around their C interface. Not included by any public header, and only by
// sources built outside the unity batches: the names below stand for the
// libraries' functions as looked up when first used (FFmpegLibraries.h).

#include <KestranePlatform/FFmpegLibraries.h>

#define av_audio_fifo_alloc (::KestranePlatform::FFmpegLibraries::functions().av_audio_fifo_alloc)
#define av_audio_fifo_free (::KestranePlatform::FFmpegLibraries::functions().av_audio_fifo_free)
#define av_audio_fifo_read (::KestranePlatform::FFmpegLibraries::functions().av_audio_fifo_read)
#define av_audio_fifo_size (::KestranePlatform::FFmpegLibraries::functions().av_audio_fifo_size)
#define av_audio_fifo_write (::KestranePlatform::FFmpegLibraries::functions().av_audio_fifo_write)
#define av_channel_layout_copy (::KestranePlatform::FFmpegLibraries::functions().av_channel_layout_copy)
#define av_channel_layout_default (::KestranePlatform::FFmpegLibraries::functions().av_channel_layout_default)
#define av_channel_layout_uninit (::KestranePlatform::FFmpegLibraries::functions().av_channel_layout_uninit)
#define av_dict_free (::KestranePlatform::FFmpegLibraries::functions().av_dict_free)
#define av_dict_set (::KestranePlatform::FFmpegLibraries::functions().av_dict_set)
#define av_dict_set_int (::KestranePlatform::FFmpegLibraries::functions().av_dict_set_int)
#define av_frame_alloc (::KestranePlatform::FFmpegLibraries::functions().av_frame_alloc)
#define av_frame_free (::KestranePlatform::FFmpegLibraries::functions().av_frame_free)
#define av_frame_get_buffer (::KestranePlatform::FFmpegLibraries::functions().av_frame_get_buffer)
#define av_frame_unref (::KestranePlatform::FFmpegLibraries::functions().av_frame_unref)
#define av_free (::KestranePlatform::FFmpegLibraries::functions().av_free)
#define av_freep (::KestranePlatform::FFmpegLibraries::functions().av_freep)
#define av_get_bytes_per_sample (::KestranePlatform::FFmpegLibraries::functions().av_get_bytes_per_sample)
#define av_get_exact_bits_per_sample (::KestranePlatform::FFmpegLibraries::functions().av_get_exact_bits_per_sample)
#define av_log_set_level (::KestranePlatform::FFmpegLibraries::functions().av_log_set_level)
#define av_malloc (::KestranePlatform::FFmpegLibraries::functions().av_malloc)
#define av_packet_alloc (::KestranePlatform::FFmpegLibraries::functions().av_packet_alloc)
#define av_packet_free (::KestranePlatform::FFmpegLibraries::functions().av_packet_free)
#define av_packet_rescale_ts (::KestranePlatform::FFmpegLibraries::functions().av_packet_rescale_ts)
#define av_packet_unref (::KestranePlatform::FFmpegLibraries::functions().av_packet_unref)
#define av_read_frame (::KestranePlatform::FFmpegLibraries::functions().av_read_frame)
#define av_rescale_q (::KestranePlatform::FFmpegLibraries::functions().av_rescale_q)
#define av_sample_fmt_is_planar (::KestranePlatform::FFmpegLibraries::functions().av_sample_fmt_is_planar)
#define av_strerror (::KestranePlatform::FFmpegLibraries::functions().av_strerror)
#define av_write_frame (::KestranePlatform::FFmpegLibraries::functions().av_write_frame)
#define av_write_trailer (::KestranePlatform::FFmpegLibraries::functions().av_write_trailer)
#define avcodec_alloc_context3 (::KestranePlatform::FFmpegLibraries::functions().avcodec_alloc_context3)
#define avcodec_find_decoder (::KestranePlatform::FFmpegLibraries::functions().avcodec_find_decoder)
#define avcodec_find_encoder_by_name (::KestranePlatform::FFmpegLibraries::functions().avcodec_find_encoder_by_name)
#define avcodec_free_context (::KestranePlatform::FFmpegLibraries::functions().avcodec_free_context)
#define avcodec_open2 (::KestranePlatform::FFmpegLibraries::functions().avcodec_open2)
#define avcodec_parameters_from_context (::KestranePlatform::FFmpegLibraries::functions().avcodec_parameters_from_context)
#define avcodec_parameters_to_context (::KestranePlatform::FFmpegLibraries::functions().avcodec_parameters_to_context)
#define avcodec_receive_frame (::KestranePlatform::FFmpegLibraries::functions().avcodec_receive_frame)
#define avcodec_receive_packet (::KestranePlatform::FFmpegLibraries::functions().avcodec_receive_packet)
#define avcodec_send_frame (::KestranePlatform::FFmpegLibraries::functions().avcodec_send_frame)
#define avcodec_send_packet (::KestranePlatform::FFmpegLibraries::functions().avcodec_send_packet)
#define avformat_alloc_context (::KestranePlatform::FFmpegLibraries::functions().avformat_alloc_context)
#define avformat_alloc_output_context2 (::KestranePlatform::FFmpegLibraries::functions().avformat_alloc_output_context2)
#define avformat_close_input (::KestranePlatform::FFmpegLibraries::functions().avformat_close_input)
#define avformat_find_stream_info (::KestranePlatform::FFmpegLibraries::functions().avformat_find_stream_info)
#define avformat_free_context (::KestranePlatform::FFmpegLibraries::functions().avformat_free_context)
#define avformat_new_stream (::KestranePlatform::FFmpegLibraries::functions().avformat_new_stream)
#define avformat_open_input (::KestranePlatform::FFmpegLibraries::functions().avformat_open_input)
#define avformat_write_header (::KestranePlatform::FFmpegLibraries::functions().avformat_write_header)
#define avio_alloc_context (::KestranePlatform::FFmpegLibraries::functions().avio_alloc_context)
#define avio_closep (::KestranePlatform::FFmpegLibraries::functions().avio_closep)
#define avio_context_free (::KestranePlatform::FFmpegLibraries::functions().avio_context_free)
#define avio_flush (::KestranePlatform::FFmpegLibraries::functions().avio_flush)
#define avio_open (::KestranePlatform::FFmpegLibraries::functions().avio_open)
#define swr_alloc_set_opts2 (::KestranePlatform::FFmpegLibraries::functions().swr_alloc_set_opts2)
#define swr_convert (::KestranePlatform::FFmpegLibraries::functions().swr_convert)
#define swr_free (::KestranePlatform::FFmpegLibraries::functions().swr_free)
#define swr_get_out_samples (::KestranePlatform::FFmpegLibraries::functions().swr_get_out_samples)
#define swr_init (::KestranePlatform::FFmpegLibraries::functions().swr_init)

#include <KestranePlatform/AudioFormat.h>

#include <QString>

namespace KestranePlatform::FFmpegSupport {

// Keeps the libraries to errors on standard error; their progress notes and
// the expected complaints about a cut-off recording are noise. Once per process.
void quietenLibraryLog();

// The library's text for an error code.
QString errorText(int code);

AVSampleFormat interleavedSampleFormat(AudioSampleFormat format);

// Creates (or truncates) the file with owner-only permissions before the
// libraries open it, so that recordings are private from their first byte.
void createPrivateFile(const QString& path);

} // namespace KestranePlatform::FFmpegSupport
