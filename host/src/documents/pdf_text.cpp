/*
 * Passes base64 text to a separate reader process and turns its outcome into the text or an error.
 * pdf_text checks the size, default_pdf_reader picks the program, and extract_pdf_text runs it.
 * The outcome is judged in order: how the process ended, whether the pipes worked, then what it
 * printed.
 */
#include "documents/pdf_text.hpp"

#include "process/process_runner.hpp"

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace morvo {

namespace documents {

PdfReader default_pdf_reader() {
  PdfReader reader;
  if (const char* configured = std::getenv("MORVO_PDF_READER"); configured && *configured) {
    reader.program = configured;
    return reader;
  }
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  reader.program = (ec ? std::filesystem::path("morvo-pdf-reader")
                       : executable.parent_path() / "morvo-pdf-reader")
                       .string();
  return reader;
}

Result<std::string> extract_pdf_text(const std::string& base64, const PdfReader& reader) {
  process::RunRequest request;
  request.argv = {reader.program};
  request.input = base64;
  request.time_limit = reader.time_limit;
  request.poll_interval = std::chrono::milliseconds(40);
  request.search_path = false;
#ifndef __SANITIZE_ADDRESS__
  // By default 128 << 20, which is 134217728 bytes.
  request.address_space_limit = reader.memory_limit;
#else
  // AddressSanitizer reserves far more address space than the limit allows, so the reader of a sanitizer
  // build could not even start under it; such builds look for memory faults, not for runaway PDFs.
#endif
  auto ran = process::run(request);
  if (!ran) return std::unexpected("could not start PDF reader: " + ran.error());
  const process::RunOutcome& outcome = *ran;

  using Ending = process::RunOutcome::Ending;
  // Tested ahead of the general failure below, so a timeout and a failed wait keep their own
  // texts.
  if (outcome.ending == Ending::timed_out) return std::unexpected("This PDF took too long to read.");
  if (outcome.ending == Ending::wait_failed) return std::unexpected(outcome.wait_error);
  if (!outcome.succeeded()) {
    // The reader's error output must contain this exact word; other failures get the general text.
    if (outcome.error_output.find("password-protected") != std::string::npos) {
      return std::unexpected("This PDF is password-protected.");
    }
    return std::unexpected("This PDF couldn't be opened.");
  }
  // Looked at after the ending, so a reader that quits before taking all its input is reported by
  // its own failure.
  if (outcome.input_error) return std::unexpected(*outcome.input_error);
  if (outcome.output_read_error) return std::unexpected(*outcome.output_read_error);
  try {
    const auto value = nlohmann::json::parse(outcome.output);
    // Valid JSON that is not a string throws here and is caught below like a parse error.
    return value.get<std::string>();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace documents

Result<std::string> pdf_text(const std::string& base64) {
  // Counts base64 characters: 14680064 still pass, which decode to at most 11010048 bytes.
  if (base64.empty() || base64.size() > documents::kPdfBase64Limit) {
    return std::unexpected("This PDF is empty or too large to read.");
  }
  return documents::extract_pdf_text(base64, documents::default_pdf_reader());
}

}  // namespace morvo
