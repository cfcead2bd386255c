// The keyring's calls go one at a time; a failed or turned-away answer also answers the calls that waited
// for it (one prompt per action), and a later call asks the keyring again.
#include "keychain/secrets.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace {

using morvo::Result;
using morvo::Unit;
using morvo::secrets::share_failure_with_waiting;
using morvo::secrets::SecretStore;

// A keyring whose answers the test hands out one at a time, as a user answering prompts would.
class PromptingStore final : public SecretStore {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int inside = 0;
    int most_inside = 0;
    int released = 0;
    std::optional<std::string> failure;
    std::optional<std::string> value;
  };
  explicit PromptingStore(Shared& shared) : shared_(shared) {}

  Result<std::optional<std::string>> get(const std::string&) override {
    if (auto failed = answer()) return std::unexpected(*failed);
    std::lock_guard lock(shared_.mutex);
    return shared_.value;
  }
  Result<Unit> set(const std::string&, const std::string& value) override {
    if (auto failed = answer()) return std::unexpected(*failed);
    std::lock_guard lock(shared_.mutex);
    shared_.value = value;
    return Unit{};
  }

 private:
  // Waits until the test releases this call, then answers with the failure set at that moment, if any.
  std::optional<std::string> answer() {
    std::unique_lock lock(shared_.mutex);
    const int mine = ++shared_.calls;
    shared_.most_inside = std::max(shared_.most_inside, ++shared_.inside);
    shared_.changed.notify_all();
    shared_.changed.wait(lock, [&] { return shared_.released >= mine; });
    --shared_.inside;
    return shared_.failure;
  }
  Shared& shared_;
};

void wait_for_calls(PromptingStore::Shared& shared, int calls) {
  std::unique_lock lock(shared.mutex);
  shared.changed.wait(lock, [&] { return shared.calls >= calls; });
}

void release(PromptingStore::Shared& shared, int calls, std::optional<std::string> failure = std::nullopt) {
  std::unique_lock lock(shared.mutex);
  shared.changed.wait(lock, [&] { return shared.calls >= calls; });
  shared.failure = std::move(failure);
  shared.released = calls;
  shared.changed.notify_all();
}

TEST(SharedPrompt, ADismissedPromptAnswersTheCallsWaitingForItAndALaterCallAsksAgain) {
  PromptingStore::Shared shared;
  int in_line = 0;
  auto store = share_failure_with_waiting(std::make_unique<PromptingStore>(shared), [&] {
    std::lock_guard lock(shared.mutex);
    ++in_line;
    shared.changed.notify_all();
  });
  auto first = std::async(std::launch::async, [&] { return store->get("device-secret"); });
  wait_for_calls(shared, 1);
  // Two more callers arrive while the prompt is up; neither raises a prompt of its own.
  auto second = std::async(std::launch::async, [&] { return store->get("device-id"); });
  auto third = std::async(std::launch::async, [&] { return store->set("cloud-token", "t"); });
  {
    std::unique_lock lock(shared.mutex);
    shared.changed.wait(lock, [&] { return in_line >= 3; });
  }
  release(shared, 1, "the keyring is locked and was not unlocked");

  EXPECT_EQ(first.get().error(), "the keyring is locked and was not unlocked");
  EXPECT_EQ(second.get().error(), "the keyring is locked and was not unlocked");
  EXPECT_EQ(third.get().error(), "the keyring is locked and was not unlocked");
  {
    std::lock_guard lock(shared.mutex);
    EXPECT_EQ(shared.calls, 1);
  }

  // The user comes back and tries again: the keyring is asked once more, and this time it opens.
  {
    std::lock_guard lock(shared.mutex);
    shared.value = "kept";
  }
  auto later = std::async(std::launch::async, [&] { return store->get("device-secret"); });
  release(shared, 2);
  auto answer = later.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "kept");
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(shared.calls, 2);
  EXPECT_EQ(shared.most_inside, 1);
}

TEST(SharedPrompt, AMissingItemAndSuccessfulCallsKeepAskingTheKeyringOneAtATime) {
  PromptingStore::Shared shared;
  auto store = share_failure_with_waiting(std::make_unique<PromptingStore>(shared));
  auto missing = std::async(std::launch::async, [&] { return store->get("device-id"); });
  wait_for_calls(shared, 1);
  auto stored = std::async(std::launch::async, [&] { return store->set("device-id", "AAECAwQFBgc="); });
  release(shared, 1);
  auto missing_answer = missing.get();
  ASSERT_TRUE(missing_answer.has_value()) << missing_answer.error();
  EXPECT_EQ(*missing_answer, std::nullopt);
  release(shared, 2);
  ASSERT_TRUE(stored.get().has_value());

  auto read = std::async(std::launch::async, [&] { return store->get("device-id"); });
  release(shared, 3);
  EXPECT_EQ(read.get().value(), "AAECAwQFBgc=");
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(shared.calls, 3);
  EXPECT_EQ(shared.most_inside, 1);
}

}  // namespace
