/*
 * Checks how record descriptions turn structs into JSON and back. One bill is compared with its
 * exact text, one user is read from a reply with mixed key cases, and then single wrong values are
 * tried, each of which must fail the whole read.
 */
#include <gtest/gtest.h>

#include "providers/trans_key.hpp"
#include "store/bill_log.hpp"
#include "store/user.hpp"
#include "utils/json.hpp"

namespace {

// The result is dereferenced unchecked, so the text must be valid JSON; the tests below want
// failures from FromJson, not from parsing.
nlohmann::ordered_json Parse(const std::string& text) { return *utils::ParseJson(text); }

}  // namespace

TEST(RecordJson, BillLogGoldenForm) {
  store::BillLog bill;
  bill.ID = 7;
  // Unix seconds, nanoseconds and offset in seconds: 01:30 UTC plus eight hours is written as
  // 09:30+08:00.
  bill.CreateAt = {1767576600, 125000000, 8 * 3600};
  bill.UpdateAt = {1767576600, 0, 0};
  bill.App = "wa";
  bill.Channel = "baidu-proxy";
  bill.Delay = 321;
  bill.From = "en";
  bill.Length = 5;
  bill.Origin = "hello";
  bill.Result = "你好";
  bill.Status = "success";
  bill.To = "zh";
  bill.UserID = "u-1";
  bill.ExtraSetting = "<x&y>";
  // JSON keys differ from the column names, as in create_at for add_time and trans_from for from.
  // DeletedAt was never set, so it appears as the zero time with Valid false.
  EXPECT_EQ(utils::MarshalJson(utils::ToJson(store::BillLogRecord(), bill)),
            R"({"id":7,"create_at":"2026-01-05T09:30:00.125+08:00","update_at":"2026-01-05T01:30:00Z",)"
            R"("deleted_at":{"Time":"0001-01-01T00:00:00Z","Valid":false},"is_deleted":0,"app":"wa",)"
            R"("channel":"baidu-proxy","delay":321,"trans_from":"en","length":5,"origin":"hello","result":"你好",)"
            R"("status":"success","trans_to":"zh","userId":"u-1","extraSetting":"\u003cx\u0026y\u003e"})");
}

TEST(RecordJson, UserFromTheAccountServer) {
  store::User user;
  // The unknown key "extra" is skipped, and a null token is no error.
  auto failure = utils::FromJson(store::UserRecord(),
                                 Parse(R"({"ID":"u-9","name":"amy","Email":"a@x","status":1,"role":3,)"
                                       R"("package":2,"parent_id":0,"balance":1200,"mixed":1,"extra":[1,2],)"
                                       R"("create_at":"2026-01-05T09:30:00.125+08:00",)"
                                       R"("deleted_at":{"Time":"2026-02-01T00:00:00Z","Valid":true},"token":null})"),
                                 user);
  ASSERT_TRUE(failure.ok()) << failure.error().message;
  EXPECT_EQ(user.ID, "u-9") << "keys match without regard to case";
  EXPECT_EQ(user.Email, "a@x");
  EXPECT_EQ(user.Balance, 1200);
  EXPECT_EQ(user.Status, 1);
  EXPECT_EQ(user.Role, 3);
  EXPECT_EQ(user.Mixed, 1);
  EXPECT_EQ(user.CreateAt, (utils::Time{1767576600, 125000000, 8 * 3600}));
  EXPECT_TRUE(user.DeletedAt.Valid);
  EXPECT_TRUE(user.UpdateAt.IsZero()) << "missing keys leave the zero value";
}

TEST(RecordJson, WrongTypesAreErrors) {
  // The large balance is 2^63, one more than a signed 64-bit integer holds. deleted_at must be an
  // object with Time and Valid, so a bare time string fails.
  for (const char* body : {R"({"id":5})", R"({"balance":"12"})", R"({"balance":1.5})", R"({"status":true})",
                           R"({"create_at":"yesterday"})", R"({"deleted_at":"2026-01-01T00:00:00Z"})",
                           R"({"balance":9223372036854775808})", R"([])"}) {
    store::User user;
    EXPECT_FALSE(utils::FromJson(store::UserRecord(), Parse(body), user).ok()) << body;
  }
  store::BillLog bill;
  // 4294967296 is 2^32.
  EXPECT_FALSE(utils::FromJson(store::BillLogRecord(), Parse(R"({"delay":4294967296})"), bill).ok())
      << "out of range for a 32-bit field";
  providers::TransKey key;
  // A null is accepted for a number too, and reading goes on to the next key.
  EXPECT_TRUE(utils::FromJson(providers::TransKeyRecord(), Parse(R"({"is_deleted":null,"app_key":"k"})"), key).ok());
  EXPECT_EQ(key.AppKey, "k");
}
