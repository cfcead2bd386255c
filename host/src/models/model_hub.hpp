#pragma once
// Where model files may come from. The hub's address is a setting so that tests and mirrors can point
// the host elsewhere; the page builds its download addresses from the same address.
#include <string>

namespace morvo::models {

inline constexpr const char* kDefaultModelHub = "https://huggingface.co";
inline constexpr const char* kModelHubVariable = "MORVO_MODEL_HUB_URL";

// The hub's address without a trailing "/", read from the environment on every call.
std::string model_hub_address();

// The host name inside an address ("huggingface.co" for "https://huggingface.co:443/x").
std::string host_name_of(const std::string& address);

// True when url lies under the hub: the hub's address and "/" must begin it, compared exactly.
bool is_model_hub_url(const std::string& url, const std::string& hub);

}  // namespace morvo::models
