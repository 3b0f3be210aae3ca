#pragma once
#include "app/proxy_ports/proxy_ports.hpp"
#include "app/translate/trans.hpp"
#include "app/translate/trans_image.hpp"
#include "app/translate/trans_init.hpp"
#include "app/translate/trans_voice.hpp"
#include "app/web/close.hpp"
#include "http/router.hpp"

namespace app::startup {

// What the API routes hand to their handlers; the owner keeps every part
// alive while the routes can run.
struct ApiParts {
  // Each translation route's parts.
  const translate::TextParts& text;  // the text and batch routes
  const translate::PictureParts& pictures;
  const translate::VoiceParts& voice;
  const translate::InitParts& init;
  platform::Notifier& notifier;  // the notification route
  web::Closer& closer;
  proxy_ports::ProxyPorts& proxyPorts;
  http::Handler tokenGate;    // runs before every translation route
  http::Handler tokenScreen;  // checks their heads before their bodies are read
};

// Registers the API routes on the router's table (published whole).
void Api(http::Router& router, ApiParts parts);

}  // namespace app::startup
