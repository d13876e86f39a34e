// FLAC, Ogg Vorbis and MP3 from the engine's 16-bit frames, with the tempo and the loop as tags
// a music program reads, every byte through the checked sink.
#include "cli/renderEncoders.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include "song/deviceFormat.h"

bool sinkPut(OutputSink& sink, const void* data, std::size_t count) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (sink.error == 0 && count > 0) {
        const ssize_t n = write(sink.fd, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) sink.error = errno;
        if (n == 0) sink.error = EIO; // a write that takes nothing and says no reason
        if (n <= 0) break;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return sink.error == 0;
}

bool sinkPutAt(OutputSink& sink, off_t offset, const void* data, std::size_t count) {
    const off_t end = lseek(sink.fd, 0, SEEK_CUR);
    if (sink.error == 0 && (end < 0 || lseek(sink.fd, offset, SEEK_SET) != offset)) sink.error = errno;
    sinkPut(sink, data, count);
    if (sink.error == 0 && lseek(sink.fd, end, SEEK_SET) != end) sink.error = errno;
    return sink.error == 0;
}

std::string tempoComment(const RenderTags& tags) {
    return std::to_string(tags.tempo) + " bpm, " + std::to_string(tags.beats) + " beats";
}

namespace {

constexpr const char* software = "garnove-song";
constexpr std::size_t bufferFrames = renderBufferBytes / deviceFrameBytes;

// The engine's bytes are little-endian 16-bit samples, whatever the host.
int16_t sampleAt(const uint8_t* bytes, std::size_t i) {
    return static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// "TAG=value" pairs every Vorbis comment block carries: FLAC's and Ogg Vorbis's.
struct Comment {
    const char* tag;
    std::string value;
};

std::vector<Comment> vorbisComments(const RenderTags& tags) {
    return {{"SOFTWARE", software},
            {"COMMENT", tempoComment(tags)},
            {"BPM", std::to_string(tags.tempo)},
            // The whole file is the loop, in frames, as samplers and game engines read the pair.
            {"LOOPSTART", "0"},
            {"LOOPLENGTH", std::to_string(tags.frames)}};
}

std::string sinkFailure(const OutputSink& sink, const char* otherwise) {
    return std::string("cannot be written: ") + (sink.error != 0 ? std::strerror(sink.error) : otherwise);
}

// ---- FLAC ----

FLAC__StreamEncoderWriteStatus flacWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                         uint32_t, void* client) {
    return sinkPut(*static_cast<OutputSink*>(client), buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                     : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus flacSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    auto& sink = *static_cast<OutputSink*>(client);
    if (sink.error != 0) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    if (lseek(sink.fd, static_cast<off_t>(offset), SEEK_SET) >= 0) return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    sink.error = errno;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus flacTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    const off_t at = lseek(static_cast<OutputSink*>(client)->fd, 0, SEEK_CUR);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// ---- MP3 ----

constexpr int mp3BitRate = 320; // kbit/s, constant: the best LAME makes

// What LAME may make of `frames` frames, as its header asks of the buffer.
std::size_t mp3BufferBytes(std::size_t frames) { return frames * 5 / 4 + 7200; }

} // namespace

bool encodeFlac(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
                const RenderProgress& progress, std::string& error) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__StreamMetadata* blocks[2] = {FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT),
                                       FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)};
    bool ready = encoder != nullptr && blocks[0] != nullptr && blocks[1] != nullptr;
    for (const Comment& c : ready ? vorbisComments(tags) : std::vector<Comment>{}) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ready = ready &&
                FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, c.tag, c.value.c_str()) &&
                FLAC__metadata_object_vorbiscomment_append_comment(blocks[0], entry, false);
    }
    if (ready) {
        blocks[1]->length = 8192; // room for a tag editor to add to the comments without a rewrite
        FLAC__stream_encoder_set_channels(encoder, deviceChannels);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, deviceRate);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        FLAC__stream_encoder_set_total_samples_estimate(encoder, tags.frames);
        FLAC__stream_encoder_set_metadata(encoder, blocks, 2);
        ready = FLAC__stream_encoder_init_stream(encoder, flacWrite, flacSeek, flacTell, nullptr, &sink) ==
                FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }
    std::vector<FLAC__int32> samples(bufferFrames * deviceChannels);
    bool written =
        ready && playRange(
                     range, soloTrack,
                     [&](const uint8_t* bytes, std::size_t count) {
                         for (std::size_t i = 0; i < count / 2; ++i) samples[i] = sampleAt(bytes, i);
                         return FLAC__stream_encoder_process_interleaved(
                                    encoder, samples.data(), static_cast<uint32_t>(count / deviceFrameBytes)) != 0;
                     },
                     progress);
    // Finishing writes the last frames and goes back for STREAMINFO: its failure is a failure too.
    if (ready) written = FLAC__stream_encoder_finish(encoder) != 0 && written;
    if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
    for (FLAC__StreamMetadata* block : blocks)
        if (block != nullptr) FLAC__metadata_object_delete(block);
    if (!written) error = sinkFailure(sink, ready ? "the FLAC encoder failed" : "the FLAC encoder could not start");
    return written && sink.error == 0;
}

bool encodeOgg(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
               const RenderProgress& progress, std::string& error) {
    vorbis_info info;
    vorbis_info_init(&info);
    // Quality 0.4 (about 128 kbit/s for stereo): what the tool has always written.
    if (vorbis_encode_init_vbr(&info, deviceChannels, deviceRate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        error = "cannot be written: the Vorbis encoder could not start";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const Comment& c : vorbisComments(tags)) vorbis_comment_add_tag(&comment, c.tag, c.value.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x67617276); // one fixed serial number: the same render, the same bytes
    ogg_page page;
    auto putPage = [&] {
        return sinkPut(sink, page.header, page.header_len) && sinkPut(sink, page.body, page.body_len);
    };

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // The headers on pages of their own, before any audio, as the format asks.
    while (ogg_stream_flush(&stream, &page) != 0) putPage();

    // Takes every block the analysis has ready and writes every page that fills.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) putPage();
            }
        }
        return sink.error == 0;
    };
    bool written = playRange(
        range, soloTrack,
        [&](const uint8_t* bytes, std::size_t count) {
            const std::size_t frames = count / deviceFrameBytes;
            float** channels = vorbis_analysis_buffer(&dsp, static_cast<int>(frames));
            for (std::size_t f = 0; f < frames; ++f) {
                channels[0][f] = sampleAt(bytes, 2 * f) / 32768.0f;
                channels[1][f] = sampleAt(bytes, 2 * f + 1) / 32768.0f;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(frames));
            return drain();
        },
        progress);
    if (written) {
        vorbis_analysis_wrote(&dsp, 0); // the end of the stream
        written = drain();
        while (ogg_stream_flush(&stream, &page) != 0) putPage();
        written = written && sink.error == 0;
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (!written) error = sinkFailure(sink, "the Vorbis encoder failed");
    return written;
}

bool encodeMp3(OutputSink& sink, RenderRange range, int soloTrack, const RenderTags& tags,
               const RenderProgress& progress, std::string& error) {
    lame_t lame = lame_init();
    if (lame == nullptr) {
        error = "cannot be written: the MP3 encoder could not start";
        return false;
    }
    lame_set_in_samplerate(lame, deviceRate);
    lame_set_out_samplerate(lame, deviceRate);
    lame_set_num_channels(lame, deviceChannels);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, mp3BitRate);
    lame_set_quality(lame, 5); // LAME's usual search: its slower ones gain little at this rate
    // The whole band, and no threshold of hearing: at 320 kbit/s there are bits for both, and
    // a stem of hats or noise alone keeps its highs (0.996 correlated with the WAV, not 0.93).
    lame_set_lowpassfreq(lame, -1);
    lame_set_noATH(lame, 1);
    // The Info frame at the start holds the encoder's delay and padding, so that decoders give
    // back exactly the frames rendered (gapless playback).
    lame_set_bWriteVbrTag(lame, 1);
    // The ID3v2 tag is written here, before the audio; the Info frame goes in right after it.
    lame_set_write_id3tag_automatic(lame, 0);
    id3tag_init(lame);
    id3tag_add_v2(lame);
    id3tag_v2_only(lame);
    const std::string bpm = "TBPM=" + std::to_string(tags.tempo);
    const std::string encodedBy = std::string("TSSE=") + software;
    const std::string comment = tempoComment(tags);
    id3tag_set_fieldvalue(lame, bpm.c_str());
    id3tag_set_fieldvalue(lame, encodedBy.c_str());
    id3tag_set_comment(lame, comment.c_str());
    bool written = lame_init_params(lame) == 0;
    if (!written) {
        lame_close(lame);
        error = "cannot be written: the MP3 encoder could not start";
        return false;
    }
    std::vector<unsigned char> tag(lame_get_id3v2_tag(lame, nullptr, 0));
    const std::size_t tagBytes = lame_get_id3v2_tag(lame, tag.data(), tag.size());
    written = tagBytes == tag.size() && sinkPut(sink, tag.data(), tag.size());

    std::vector<short> samples(bufferFrames * deviceChannels);
    std::vector<unsigned char> mp3(mp3BufferBytes(bufferFrames));
    const auto mp3Bytes = static_cast<int>(mp3.size());
    written = written && playRange(
                             range, soloTrack,
                             [&](const uint8_t* bytes, std::size_t count) {
                                 const std::size_t frames = count / deviceFrameBytes;
                                 for (std::size_t i = 0; i < count / 2; ++i) samples[i] = sampleAt(bytes, i);
                                 const int n = lame_encode_buffer_interleaved(
                                     lame, samples.data(), static_cast<int>(frames), mp3.data(), mp3Bytes);
                                 return n >= 0 && sinkPut(sink, mp3.data(), static_cast<std::size_t>(n));
                             },
                             progress);
    if (written) {
        const int n = lame_encode_flush(lame, mp3.data(), mp3Bytes);
        written = n >= 0 && sinkPut(sink, mp3.data(), static_cast<std::size_t>(n));
    }
    if (written) {
        // The Info frame again, now with the counts filled in, over the blank one.
        unsigned char info[4096];
        const std::size_t n = lame_get_lametag_frame(lame, info, sizeof info);
        written = n > 0 && n <= sizeof info && sinkPutAt(sink, static_cast<off_t>(tagBytes), info, n);
    }
    lame_close(lame);
    if (!written) error = sinkFailure(sink, "the MP3 encoder failed");
    return written;
}
