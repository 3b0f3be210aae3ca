#include "providers/deepl/deepl.hpp"

#include "http/client.hpp"
#include "utils/json.hpp"

namespace providers::deepl {
namespace {

using json = nlohmann::ordered_json;

constexpr std::chrono::seconds kNoDeadlineLimit{30};

std::string PlanBase(types::APIPlan plan, const Endpoints& endpoints) {
  switch (plan) {
    case types::APIPlan::Free:
      return endpoints.Url("LNV_DEEPL_FREE_URL", "https://api-free.deepl.com");
    case types::APIPlan::Pro:
      return endpoints.Url("LNV_DEEPL_PRO_URL", "https://api.deepl.com");
    default:
      return endpoints.Url("LNV_DEEPL_UPRO_URL", "https://api.deepl.com");
  }
}

utils::Error BadReply(std::string message) { return utils::Error{std::move(message), utils::ErrorKind::BadReply}; }

}  // namespace

utils::Result<TranslateTextResponse> DecodeSuccess(const std::string& body) {
  auto doc = utils::ParseJson(body);
  if (!doc) return BadReply(doc.error().message);
  if (!doc->is_object()) return BadReply("json: cannot unmarshal the DeepL reply into an object");
  TranslateTextResponse out;
  const json* list = utils::FindMember(*doc, "translations");
  // A missing or null list counts as success with no translations, so {} is not an error.
  if (!list || list->is_null()) return out;
  if (!list->is_array()) return BadReply("json: cannot unmarshal \"translations\" into a list");
  for (const auto& e : *list) {
    TranslateTextResult r;
    if (!e.is_object()) return BadReply("json: cannot unmarshal a translation into an object");
    const json* text = utils::FindMember(e, "text");
    const json* lang = utils::FindMember(e, "detected_source_language");
    // Absent and null members leave their field empty, while a value of another type rejects the
    // whole reply: {"text":null} still adds an entry, {"text":5} fails.
    if ((text && !text->is_null() && !text->is_string()) || (lang && !lang->is_null() && !lang->is_string()))
      return BadReply("json: cannot unmarshal a translation");
    if (text && text->is_string()) r.Text = text->get<std::string>();
    if (lang && lang->is_string()) r.DetectedSourceLanguage = lang->get<std::string>();
    out.Translations.push_back(std::move(r));
  }
  return out;
}

utils::Error DecodeError(const std::string& body, int status) {
  utils::Error refused{types::ErrorDescription(status), utils::ErrorKind::HttpStatus, status};
  auto doc = utils::ParseJson(body);
  if (!doc || !doc->is_object()) return refused;
  if (const json* m = utils::FindMember(*doc, "message"); m && m->is_string()) refused.message = m->get<std::string>();
  return refused;
}

utils::Result<TranslateTextResponse> Requester::Do(const providers::CallBounds& bounds) const {
  http::OutgoingRequest request{.method = "POST", .url = endpoint, .body = body};
  if (!authKey.empty()) request.headers.emplace_back("Authorization", "DeepL-Auth-Key " + authKey);
  request.headers.emplace_back("Content-Type", "application/json");
  providers::BindToBounds(request, bounds, kNoDeadlineLimit);
  auto reply = http::Send(request);
  if (!reply) return reply.error();
  if (reply->status == 200) return DecodeSuccess(reply->body);
  return DecodeError(reply->body, reply->status);
}

utils::Result<TranslateTextResponse> Client::TranslateText(const providers::CallBounds& bounds,
                                                           params::TranslateTextParams p) const {
  p.AuthKey = authenticationKey;
  if (p.Pieces().empty()) return TranslateTextResponse{};  // DeepL refuses an empty list of texts
  return Requester{endpointBase + "translate", authenticationKey, p.Body()}.Do(bounds);
}

utils::Result<Client> NewClientWithKey(const std::string& key, const std::string& planName,
                                       const Endpoints& endpoints) {
  auto plan = types::ToAPIPlan(planName);
  if (!plan) return utils::Error{"DEEPL_API_PLAN is empty or invalid. Set `free` or `pro`."};
  // The trailing slash matters: TranslateText appends "translate" directly, which gives
  // <base>/v2/translate.
  return Client{key, *plan, PlanBase(*plan, endpoints) + "/v2/"};
}

}  // namespace providers::deepl
