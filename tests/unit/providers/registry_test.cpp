/*
 * Drives the registry with hand-made tables of rows and a fake client whose Translate answers the
 * address it was built with. The answer thus shows both which row served a name and which address
 * setting reached the client. Clients are compared by pointer, because a name's first lookup makes
 * the row's client and later lookups must hand back that same object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "providers/registry.hpp"

namespace {

// A client that only counts its key fetches.
class StandIn : public providers::Translator {
 public:
  explicit StandIn(std::string address) : address(std::move(address)) {}
  utils::Result<std::vector<providers::TranslateResult>> BatchTranslate(const providers::BatchRequest&) override {
    return utils::Error{"unused"};
  }
  void Refresh() override { ++refreshes; }
  utils::Result<std::string> Translate(const providers::TextRequest&) override { return address; }
  const std::string address;
  // Atomic because lookups run on several threads while the test's own thread reads the count.
  std::atomic<int> refreshes{0};
};

// Holds no keys: each fetch gives an empty list, and removing one changes nothing.
class NoKeys : public providers::APIKeyStore {
 public:
  std::vector<providers::TransKey> GetAPIKeys(const std::string&, int) override { return {}; }
  utils::Status RemoveKey(const std::string&, const std::string&, const std::string&, std::int64_t) override {
    return {};
  }
};

// Url answers the setting of that name, or the second argument when the settings lack it; both
// outcomes are checked below.
std::shared_ptr<providers::Translator> MakeStandIn(const providers::ClientParts& parts) {
  return std::make_shared<StandIn>(parts.endpoints.Url("LNV_STAND_IN_URL", "https://stand-in.example"));
}
std::shared_ptr<providers::Translator> MakeOthers(const providers::ClientParts&) {
  return std::make_shared<StandIn>("others");
}

}  // namespace

// A provider is one row: its names, its address setting with a default, and
// how its client is made. The registry makes one client per row, once.
TEST(Registry, ARowIsAllAProviderNeeds) {
  // Two names share the first row; the row with no names catches whatever no other row lists.
  const std::vector<providers::Channel> table{{.names = {"stand-in", "stand-in-confirm"}, .make = MakeStandIn},
                                              {.names = {}, .make = MakeOthers}};
  NoKeys keys;
  const utils::SystemClock clock{};
  providers::Workers workers(clock, std::chrono::seconds(5));
  providers::Registry registry(
      table, keys, workers,
      providers::Endpoints(std::map<std::string, std::string>{{"LNV_STAND_IN_URL", "http://127.0.0.1:9"}}));

  // Both names of one row are asked for at once on separate threads, so the client's first making
  // is contended. The lambdas return addresses, which lets the test compare identity.
  auto first = std::async(std::launch::async, [&] { return &registry.NewTranslators("stand-in"); });
  auto second = std::async(std::launch::async, [&] { return &registry.NewTranslators("stand-in-confirm"); });
  auto* client = first.get();
  ASSERT_EQ(client, second.get()) << "one client per row";
  EXPECT_EQ(dynamic_cast<StandIn&>(*client).refreshes.load(), 1) << "its first key is fetched once";
  EXPECT_EQ(*client->Translate({.text = "x"}), "http://127.0.0.1:9");

  auto& others = registry.NewTranslators("Stand-In");
  EXPECT_NE(&others, client) << "names are exact";
  EXPECT_EQ(&registry.NewTranslators("anything"), &others) << "the row listing no name takes the rest";
  EXPECT_EQ(*others.Translate({.text = "x"}), "others");

  // Same table with empty settings: a new registry makes its own clients, now with the default
  // address.
  providers::Registry defaults(table, keys, workers, providers::Endpoints());
  EXPECT_EQ(*defaults.NewTranslators("stand-in").Translate({.text = "x"}), "https://stand-in.example")
      << "an address the settings do not give is the provider's default";
}

// Pictures are the table's business: a row without a picture call is refused
// before its client is made; a row with one reaches its own client.
TEST(Registry, PicturesOnlyWhereTheRowOffersThem) {
  const std::vector<providers::Channel> table{
      {.names = {"painter"},
       .make = MakeStandIn,
       .picture = [](providers::Translator& client,
                     const providers::PictureRequest& request) -> utils::Result<providers::ImageResult> {
         // The reply joins the client's address and the requested format, so it proves that both
         // arrived.
         return providers::ImageResult{{"image", dynamic_cast<StandIn&>(client).address + "/" + request.format}};
       }},
      {.names = {}, .make = MakeOthers}};
  NoKeys keys;
  const utils::SystemClock clock{};
  providers::Workers workers(clock, std::chrono::seconds(5));
  providers::Registry registry(table, keys, workers, providers::Endpoints());

  // No row lists "writer", so it falls to the nameless row, which has no picture call.
  auto refused = registry.TranslateImage("writer", {.format = "png", .image = "x"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "暂不支持图片翻译");
  EXPECT_TRUE(refused.error().Is(utils::ErrorKind::NotSupported));
  // Created only looks up; NewTranslators here would make the very client whose absence is
  // checked.
  EXPECT_EQ(registry.Created("writer"), nullptr) << "no client is made to refuse";

  auto painted = registry.TranslateImage("painter", {.format = "png", .image = "x"});
  ASSERT_TRUE(painted) << painted.error().message;
  EXPECT_EQ(painted->at("image"), "https://stand-in.example/png");
}
