#pragma once
// pdf_text: the host side. The PDF reader is a separate program (next to the host executable, or named by
// MORVO_PDF_READER); it gets the base64 text on standard input and answers one JSON string.
#include "dispatch/commands.hpp"

#include <sys/resource.h>

#include <chrono>
#include <string>

namespace morvo::documents {

// The largest base64 text accepted: 14 MiB.
inline constexpr std::size_t kPdfBase64Limit = 14 * 1024 * 1024;

// The reader's address space. Reading the largest PDF accepted takes well under half of it; a small PDF
// whose content inflates to gigabytes fails its allocations here, in seconds, instead of taking the
// machine's memory until the time limit.
inline constexpr rlim_t kPdfReaderMemoryLimit = rlim_t{128} << 20;

struct PdfReader {
  std::string program;
  std::chrono::milliseconds time_limit{30000};
  rlim_t memory_limit = kPdfReaderMemoryLimit;
};

// The reader the command uses.
PdfReader default_pdf_reader();

// Runs the reader on the base64 text and maps its outcome to the text or an error text.
Result<std::string> extract_pdf_text(const std::string& base64, const PdfReader& reader);

}  // namespace morvo::documents
