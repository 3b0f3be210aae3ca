#include "store/bill_log.hpp"

namespace store {

const Record<BillLog>& BillLogRecord() {
  using DT = DataType;
  static const Record<BillLog> kRecord = [] {
    auto r = WithBaseModel<BillLog>("bill_logs");
    r.Column({.dbName = "app", .type = "varchar(30)"}, "app", &BillLog::App)
        .Column({.dbName = "channel", .type = "varchar(20)"}, "channel", &BillLog::Channel)
        .Column({.dbName = "delay", .dataType = DT::Int}, "delay", &BillLog::Delay)
        .Column({.dbName = "from", .type = "varchar(20)"}, "trans_from", &BillLog::From)
        .Column({.dbName = "length", .dataType = DT::Int}, "length", &BillLog::Length)
        .Column({.dbName = "origin", .dataType = DT::String}, "origin", &BillLog::Origin)
        .Column({.dbName = "result", .dataType = DT::String}, "result", &BillLog::Result)
        .Column({.dbName = "status", .type = "varchar(20)"}, "status", &BillLog::Status)
        .Column({.dbName = "to", .type = "varchar(20)"}, "trans_to", &BillLog::To)
        .Column({.dbName = "user_id", .type = "varchar(36)"}, "userId", &BillLog::UserID)
        .Column({.dbName = "extra_setting", .dataType = DT::String}, "extraSetting", &BillLog::ExtraSetting)
        .Index("idx_user_id", "user_id");
    return r;
  }();
  return kRecord;
}

}  // namespace store
