// SPDX-License-Identifier: MIT
// The hub's HTTP server (Boost.Beast over Boost.Asio): asynchronous connections on a few I/O
// threads, so that a slow or idle client holds no thread, and complete requests handed to a pool
// of workers. Everything a client sends is bounded: the head's size, its header count and the
// time it may take; the body's size (from the head, before it is read), its time at a minimum
// rate, and the memory of all bodies in flight together; the connections of each address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

struct HttpLimits {
  uint32_t head_bytes = 16 * 1024;            // the request line and the headers together
  size_t header_count = 64;                   // header fields
  size_t target_bytes = 2048;                 // the request line's path and query
  int head_seconds = 10;                      // the whole head, from the connection or the last answer
  int body_seconds = 10;                      // the body: this much, plus its size at body_min_rate
  uint64_t body_min_rate = 64 * 1024;         // bytes per second
  uint64_t body_budget = uint64_t{64} << 20;  // all bodies being read or served, together
  size_t per_address = 32;                    // open connections of one client address
  size_t connections = 1024;                  // open connections in all
  int write_seconds = 30;                     // an answer's transfer
};

// What the application decides from a request's head, before any of its body is read.
struct HeadVerdict {
  uint64_t body_limit = 0;               // the largest body this request may carry
  std::unique_ptr<HttpResponse> answer;  // set: answered at once, without reading the body
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // On an I/O thread: must not wait for anything.
  virtual HeadVerdict head(const HttpRequest& head, const std::string& peer) = 0;
  // On a worker, once the whole body arrived (at `arrival`).
  virtual HttpResponse serve(const HttpRequest& request, const std::string& peer,
                             std::chrono::steady_clock::time_point arrival) = 0;
};

// The hub's error answer: {"erro": code, "mensagem": message} as JSON.
HttpResponse http_error_response(http::status status, const char* code, const std::string& message);

class HttpServer {
 public:
  HttpServer(HttpHandler& handler, const HttpLimits& limits, int workers);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves HTTPS with this certificate chain and private key (PEM files). Empty string on
  // success, else the reason. Without it the server speaks plain HTTP.
  std::string use_tls(const std::string& certificate, const std::string& key);

  // Listens on address:port (0: any free port). The port listened on, or -1 with *error set.
  int listen(const std::string& address, int port, std::string* error);

  // Serves until SIGINT or SIGTERM, or stop(). The workers may still hold requests then: the
  // server's end waits for them.
  void run(int io_threads);
  void stop();

  struct State;  // the connections' shared state (http_server.cpp)

 private:
  std::shared_ptr<State> state_;
};
