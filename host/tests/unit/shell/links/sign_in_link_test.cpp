/*
 * Pins down which addresses count as a sign-in link: scheme and host match in any letter case, and
 * a port, path, query or fragment may follow the host.
 */
#include "shell/links/sign_in_link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SignInLink, IsTheAuthHostOfTheApplicationsScheme) {
  for (const std::string url : {"vedadav-desktop://auth", "vedadav-desktop://auth?code=abc", "vedadav-desktop://auth/",
                                "vedadav-desktop://auth/?code=abc", "vedadav-desktop://auth#done", "VEDADAV-DESKTOP://Auth?code=x",
                                "vedadav-desktop://auth:1/x"}) {
    EXPECT_TRUE(morvo::is_sign_in_link(url)) << url;
  }
  // The host must be exactly auth: longer ones that start with it, a shortened one and an address
  // without slashes all fail.
  for (const std::string url : {"vedadav-desktop://authority?code=x", "vedadav-desktop://auth.example.com", "vedadav-desktop://settings",
                                "vedadav-desktop:auth", "vedadav-desktop://", "https://auth?code=x", "vedadav-desktop-x://auth",
                                "", "vedadav-desktop://aut"}) {
    EXPECT_FALSE(morvo::is_sign_in_link(url)) << url;
  }
}

}  // namespace
