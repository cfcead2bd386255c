// pdf_text on a 200-page PDF beside `pdftotext` on the same file, in the same run. The pages carry little
// text (about 30,000 characters in all) so that both read every page. Target: ours ≤ 1.2 × pdftotext.
//
//   bench/pdf [runs]          (builds the reader and this program, then runs it; default 15 runs each)
#include "documents/pdf_text.hpp"
#include "process/process_runner.hpp"
#include "pdf_sample.hpp"
#include "load_average.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median_ms(int runs, const std::function<bool()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto begun = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "a run failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<pdfsample::Page> pages;
  for (int i = 1; i <= 200; ++i) {
    pages.push_back({{"Page " + std::to_string(i) + " of the benchmark document.",
                      "The quick brown fox jumps over the lazy dog, again and again.",
                      "Pack my box with five dozen liquor jugs; sphinx of black quartz."}});
  }
  const std::string pdf = pdfsample::write_pdf(pages);
  const fs::path file = fs::temp_directory_path() / ("pdf-bench-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << pdf;
  auto encoded = morvo::process::run({.argv = {"base64", "-w0"}, .input = pdf});
  if (!encoded || !encoded->succeeded()) return 1;
  const std::string base64 = encoded->output;

  morvo::documents::PdfReader reader = morvo::documents::default_pdf_reader();
  std::size_t ours_chars = 0, peer_chars = 0;
  const auto ours = [&] {
    auto text = morvo::documents::extract_pdf_text(base64, reader);
    if (!text) std::fprintf(stderr, "pdf_text: %s\n", text.error().c_str());
    if (text) ours_chars = text->size();
    return text.has_value();
  };
  const auto peer = [&] {
    auto out = morvo::process::run({.argv = {"pdftotext", file.string(), "-"}});
    if (out) peer_chars = out->output.size();
    return out && out->succeeded();
  };
  ours();  // warm both once
  peer();
  double ours_ms = 0, peer_ms = 0;
  // Interleaved halves, so that a change in machine load falls on both.
  for (int half = 0; half < 2; ++half) {
    peer_ms += median_ms((runs + 1) / 2, peer) / 2;
    ours_ms += median_ms((runs + 1) / 2, ours) / 2;
  }
  fs::remove(file);
  std::printf("pdf_text, 200 pages (%zu bytes of text): %.1f ms\n", ours_chars, ours_ms);
  std::printf("pdftotext, same file (%zu bytes of text): %.1f ms\n", peer_chars, peer_ms);
  std::printf("ratio: %.2f (target <= 1.20; %s)\n", ours_ms / peer_ms, morvo::bench::load_average().c_str());
  return 0;
}
