// The page tests' web server: answers every request on 127.0.0.1 from the asset table this build
// embedded, through the same assets::Server the app scheme uses, so each response carries the
// real content-security policy and a page loads exactly what the program would show.
//
// Prints its origin ("http://127.0.0.1:PORT") on the first line of standard output and serves
// until standard input is closed.
#include <iostream>
#include <string>

#include "app/assets.hpp"
#include "fakes/http_server.hpp"

int main() {
  const assets::Server assets_server(assets::embedded(), assets::default_policy);
  fakes::HttpServer http([&](const fakes::RecordedRequest& request) {
    const bool read = request.method == "GET" || request.method == "HEAD";
    assets::Response answer = read ? assets_server.respond(request.path) : assets_server.not_found();
    fakes::Reply reply;
    reply.status = answer.status;
    reply.headers.emplace_back("Content-Type", answer.content_type);
    reply.headers.emplace_back("Cache-Control", "no-store");
    for (auto& header : answer.headers) reply.headers.push_back(std::move(header));
    reply.body = std::move(answer.body);
    return reply;
  });
  std::cout << http.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  http.stop();
  return 0;
}
