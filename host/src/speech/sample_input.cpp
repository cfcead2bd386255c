/*
 * Decodes a 16-bit PCM WAV file into interleaved floats and plays such samples through the
 * AudioInput interface. read_wav walks the file's chunks, taking the format from one and the
 * samples from a later one, and make_sample_input moves the result into an input object. That
 * object delivers its audio synchronously inside start, on the caller's thread, so the tap has to
 * be installed first.
 */
#include "speech/sample_input.hpp"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace morvo::speech {
namespace {

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  // Little-endian; going through unsigned char keeps bytes of 0x80 and above from sign-extending
  // into the higher bits. The caller makes sure that four bytes exist.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}
std::uint16_t read_u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

class SampleInput final : public AudioInput {
 public:
  explicit SampleInput(Samples samples) : samples_(std::move(samples)) {}
  std::expected<AudioFormat, std::string> format() override { return samples_.format; }
  void install_tap(std::function<void(const AudioBuffer&)> tap) override { tap_ = std::move(tap); }
  std::expected<void, std::string> start() override {
    const std::uint32_t channels = samples_.format.channels;
    // Zero channels gives zero frames instead of a division by zero; samples short of a whole
    // frame are left out.
    const std::size_t frames = channels ? samples_.interleaved.size() / channels : 0;
    for (std::size_t at = 0; tap_ && at < frames; at += kTapFrames) {
      // The last buffer may be short: 5000 frames go out as 2048, 2048 and 904.
      auto count = static_cast<std::uint32_t>(std::min<std::size_t>(kTapFrames, frames - at));
      tap_(AudioBuffer{samples_.interleaved.data() + at * channels, count, channels});
    }
    return {};
  }
  void stop() override { tap_ = nullptr; }

 private:
  Samples samples_;
  std::function<void(const AudioBuffer&)> tap_;
};

}  // namespace

std::expected<Samples, std::string> read_wav(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return std::unexpected("not a WAV file");
  }
  Samples samples;
  std::uint16_t bits = 0;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    std::size_t size = read_u32(bytes, at + 4);
    std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      if (read_u16(bytes, body) != 1) return std::unexpected("not 16-bit PCM");
      samples.format.channels = read_u16(bytes, body + 2);
      samples.format.sample_rate = read_u32(bytes, body + 4);
      bits = read_u16(bytes, body + 14);
    } else if (id == "data") {
      // bits stays 0 until a format chunk has been read, so data that comes before one is refused
      // here too.
      if (bits != 16) return std::unexpected("not 16-bit PCM");
      // espeak-ng writing to a pipe leaves the size unset: take what is there.
      std::size_t end = std::min(bytes.size(), size == 0xFFFFFFFFu || size == 0 ? bytes.size() : body + size);
      for (std::size_t i = body; i + 1 < end; i += 2) {
        // The int16_t cast restores the sign: bytes 00 80 read as 0x8000, become -32768 and give
        // -1.0.
        samples.interleaved.push_back(static_cast<float>(static_cast<std::int16_t>(read_u16(bytes, i))) / 32768.0f);
      }
      return samples;
    }
    // Chunks are padded to an even length: after a body of 5 bytes the next header starts 6 bytes
    // on.
    at = body + size + (size & 1);
  }
  return std::unexpected("no audio in the WAV file");
}

std::unique_ptr<AudioInput> make_sample_input(Samples samples) { return std::make_unique<SampleInput>(std::move(samples)); }

}  // namespace morvo::speech
