/*
 * Declares the search_documents table: the shared head columns, then the owner, the text and an
 * index on the owner.
 */
#include "store/search_document.hpp"

namespace store {

const Record<SearchDocument>& SearchDocumentRecord() {
  // Built on the first call, once even with several threads.
  static const Record<SearchDocument> kRecord = [] {
    auto r = WithBaseModel<SearchDocument>("search_documents");
    r.Column({.dbName = "user_id", .type = "varchar(36)"}, "user_id", &SearchDocument::UserId)
        .Column({.dbName = "content", .dataType = DataType::String}, "content", &SearchDocument::Content)
        .Index("idx_doc_user_id", "user_id");
    return r;
  }();
  return kRecord;
}

}  // namespace store
