#pragma once
// One model file from the hub into a directory: resumes from "<file>.part", reports progress, stops when
// its id is cancelled, and puts the file in place only when its SHA-256 digest matches.
#include "dispatch/host_app.hpp"
#include "models/cancel_set.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace morvo::models {

inline constexpr const char* kProgressEvent = "model-download-progress";
// Extra trust anchors for the HTTPS client; only tests set it, to trust a certificate they made.
inline constexpr const char* kTestCaFileVariable = "MORVO_TEST_CA_FILE";
// Test-only address override in the HTTP client's connect-to form ("host:port:address:port"), so that a
// scripted server can stand in for the hub at the hub's own address.
inline constexpr const char* kTestConnectToVariable = "MORVO_TEST_CONNECT_TO";

struct FileDownload {
  std::string id;
  std::string url;
  std::string dir;
  std::string filename;
  std::uint64_t bytes = 0;
  std::string sha256;
};

// A bare file name that cannot leave its folder: not empty, no "/", no ".." and no NUL (which would end
// the name early on its way to the system).
bool is_acceptable_file_name(const std::string& name);

// The blocking job. The caller has already checked that the address lies under the hub.
std::expected<void, std::string> download_file(HostApp& app, CancelSet& cancels, const FileDownload& job);

}  // namespace morvo::models
